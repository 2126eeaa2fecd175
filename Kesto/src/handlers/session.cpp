// The gateway's notices of a player's login (2) and of his closed connection
// (2002).
#include "ClubMgr.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "RedisWrapper.h"

void RegisterSessionCommands(CommandRegistry& r) {
    r.AddBodiless(proto::NotifyClientClosed, &HallEngine::OnClientClose, kFromGateway);
    r.AddBodiless(proto::RspLogin, &HallEngine::OnPlayerLogin, kFromGateway);
}

void HallEngine::OnPlayerLogin(int mid, google::protobuf::Message* /*msg*/) {
    SetUserLineState(mid, 1);
    if (club_mgr_) {
        club_mgr_->AutoJoinOfficialClub(mid);
        club_mgr_->ChangClubMemberStateLogoutTime(mid, 0);
    }

    // MySQL holds the player's country; Redis gets a copy when it differs,
    // an empty one included.
    const std::string country = DataLayer::getInstance()->QueryPlayerParentCountry(mid);
    const std::string cached = CRedisWrapper::getInstance()->get_user_country(mid);
    if (country != cached) CRedisWrapper::getInstance()->set_user_country(mid, country);
}

void HallEngine::OnClientClose(int mid, google::protobuf::Message* /*msg*/) {
    SetUserLineState(mid, 0);
    if (club_mgr_) club_mgr_->ChangClubMemberStateLogoutTime(mid, 0);
}

int HallEngine::SetUserLineState(int mid, int flag) {
    return DataLayer::getInstance()->UpdateUserLineState(mid, flag) >= 1 ? 0 : -1;
}
