// Club creation, a club's name, permissions, introduction and image, and the
// club items a player asks for.
#include <glog/logging.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ClubMgr.h"
#include "ClubRoles.h"
#include "CommandRegistry.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "Players.h"
#include "Tracer.h"
#include "UserRight.h"
#include "Wallet.h"
#include "club.pb.h"
#include "helper.h"

namespace {

// 1229 knows only 0 (stored) and 1 (not stored).
const int kImageNotStored = 1;

// News of the club's settings.
const int kNewsIntroduction = 1;
// The create flag and the search flag each have an on code and an off code, so one settings change
// that flips both files two separate news.
const int kNewsCreateOn = 2;
const int kNewsCreateOff = 3;
const int kNewsSearchOn = 4;
const int kNewsSearchOff = 5;

// Gives back a creation's diamonds when the club could not be made.
void RefundCreation(int mid, int cost, const std::string& event_id) {
    // A free creation took nothing from the player, so there is nothing to give back. Past this
    // line cost is above 0 and can be added as it is.
    if (cost <= 0) return;
    // The sign is the reverse of the charge: a creation that took -50 is given back as 50. The
    // caller does not wait for the outcome, so a refund that was not applied shows up in the log
    // alone, with what is needed to settle it by hand.
    Wallet::ChangeCardCount(mid, cost, Tracer::emCreateClubCost, event_id, true,
                            [mid, cost, event_id](Wallet::CardChange outcome, int) {
                                if (outcome == Wallet::CardChange::kApplied) return;
                                LOG(ERROR) << "(ERROR) CreateClub|refund failed,mid:" << mid
                                           << ",cost:" << cost << ",event_id:" << event_id;
                            });
}

}  // namespace

void RegisterClubInfoCommands(CommandRegistry& r) {
    r.Add(pt_club::ReqCreateClub, &ClubMgr::OnCreateClub, kFromClients);               // 1161
    r.Add(pt_club::ReqClubSetting, &ClubMgr::OnClubSetting, kFromClients);             // 1175
    r.Add(pt_club::ReqMyClubList, &ClubMgr::OnGetMyClubList, kFromClients);            // 1177
    r.Add(pt_club::ReqMyLastClubInfo, &ClubMgr::OnReqMyLastClubInfo, kFromClients);    // 1187
    r.Add(pt_club::ReqSetIntroduction, &ClubMgr::OnReqSetIntroduction, kFromClients);  // 1189
    r.Add(pt_club::ReqGetIntroduction, &ClubMgr::OnReqGetIntroduction, kFromClients);  // 1191
    r.Add(pt_club::ReqQueryClubInfo, &ClubMgr::OnReqQueryClubInfo, kFromClients);      // 1224
    // This handler also learns where the request came from, because the gateway may change the
    // image of any club while a player must be an officer of it.
    r.AddWithSource(pt_club::ReqChangeClubInfo, &ClubMgr::OnNotifyChangeClubInfo,      // 1228
                    kFromClientsAndGateway);
}

// ---- creation

void ClubMgr::OnCreateClub(int mid, pt_club::CProtoReqCreateClub* msg) {
    // The answer may be given from the wallet's callback, after this method has returned, so the
    // lambda keeps its own copy of the request instead of the pointer.
    const pt_club::CProtoReqCreateClub req = *msg;
    CreateClub(mid, req, [mid, req](int32_t err, Club* club) {
        pt_club::CProtoRspCreateClub rsp;
        rsp.set_err(err);
        // The club is packed whenever there is one, even beside an error: a club that was stored
        // but kept without its president is answered with ERROR_SERVER_ERROR and its item.
        if (club != nullptr) club->PackMyClubItem(mid, *rsp.mutable_club_info());
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspCreateClub, &rsp);
        if (err == proto::ERROR_OK) LOG(INFO) << "(INFO) OnCreateClub|" << req.ShortDebugString();
    });
}

// Goes through everything that can refuse a creation, then charges the cost and lets MakeClub
// store the club. Each path ends in done, either before this method returns or later from the
// wallet's callback, so whatever done captures must still be valid then. The club handed to done
// is null unless one is held.
void ClubMgr::CreateClub(int mid, const pt_club::CProtoReqCreateClub& msg,
                         const std::function<void(int32_t err, Club* club)>& done) {
    // A club of player 0 would stop the next start.
    if (mid <= 0) return done(kTextRefused, nullptr);
    // The texts are tested against their column sizes before any query or charge, so a text that
    // is too long costs the player nothing.
    if (!TextFits(msg.name(), DataLayer::kClubNameChars) ||
        !TextFits(msg.address(), DataLayer::kClubAddressChars) ||
        !TextFits(msg.img(), DataLayer::kClubImageChars)) {
        return done(kTextRefused, nullptr);
    }
    // Both are looked up here but judged further down. The order of the tests decides what the
    // player hears: the creation limit first, then the join limit, then the taken name.
    const int created = CreatedBy(mid);
    const bool named = !ClubsNamed(msg.name()).empty();
    DataLayer* dl = DataLayer::getInstance();
    int vip = 0;
    // Only a failed read stops the creation. A player without a row goes on with vip, which starts
    // at 0.
    if (dl->QueryVipLevel(mid, &vip) == DataLayer::Found::kFailed)
        return done(proto::ERROR_SERVER_ERROR, nullptr);
    const std::optional<vip_cfg> vip_settings = ConfigMgr::getInstance()->GetVipCfg(vip);
    // A level without settings has no creation limit to test against, so the creation is refused
    // rather than left unlimited.
    if (!vip_settings) return done(proto::ERROR_SERVER_ERROR, nullptr);
    // The limit is the number of clubs allowed: with a limit of 3, a player with 2 clubs may make
    // another and one with 3 may not.
    if (created >= vip_settings->create_club_limit) return done(proto::ERROR_CLUB_CREATE_LIMIT, nullptr);
    const club_cfg& cfg = ConfigMgr::getInstance()->GetClubCfg();
    // The creator becomes a member of his own club, so a creation uses up one of his memberships
    // too.
    if (MembershipCount(mid) >= cfg.join_limit) return done(proto::ERROR_CLUB_JOIN_LIMIT, nullptr);
    if (named) return done(proto::ERROR_CLUB_NAME_HAS_BEEN_USED, nullptr);

    const int cost = cfg.create_cost;
    if (cost < 0) {
        // A negative cost would hand out diamonds.
        LOG(ERROR) << "(ERROR) CreateClub|create_cost:" << cost << " below 0, creation refused";
        return done(proto::ERROR_SERVER_ERROR, nullptr);
    }
    DataLayer::TargetRow player;
    const DataLayer::Found found = dl->QueryTargetRow(mid, &player);
    if (found == DataLayer::Found::kFailed) return done(proto::ERROR_SERVER_ERROR, nullptr);
    // This answers the common case before the wallet is asked: 40 diamonds against a cost of 50
    // end here. It does not replace the charge, which can still be refused. A player without a row
    // is refused even when the cost is 0.
    if (found == DataLayer::Found::kNoRow || player.cards < cost)
        return done(proto::ERROR_GOLD_LACK, nullptr);

    // Charged first: a refused charge makes nothing, and every later failure
    // gives the diamonds back under the same event id.
    const std::string event_id = GenGuid();
    // A plain copy of the limit goes into the lambda, as the settings are local to this call and
    // the club may be made after it has ended.
    const int create_limit = vip_settings->create_club_limit;
    // The message, the event id and done are captured by value for the same reason. The manager is
    // captured by pointer and must outlive a pending charge.
    auto make = [this, mid, msg, cost, create_limit, event_id, done]() {
        Club* club = nullptr;
        const int32_t err = MakeClub(mid, msg, cost, create_limit, event_id, club);
        done(err, club);
    };
    // Without a cost the wallet is left out and the club is made within this call.
    if (cost == 0) return make();
    Wallet::ChangeCardCount(mid, -cost, Tracer::emCreateClubCost, event_id, true,
                            [make, done](Wallet::CardChange outcome, int) {
                                // No club row exists yet at this point, so a charge that was not
                                // applied leaves nothing to remove.
                                if (outcome != Wallet::CardChange::kApplied)
                                    return done(proto::ERROR_GOLD_LACK, nullptr);
                                make();
                            });
}

// Makes the club once the charge has gone through. On an exit without a club the cost is refunded
// and club is null. In one case an error comes with a club set, so callers must look at both the
// result and club.
int32_t ClubMgr::MakeClub(int mid, const pt_club::CProtoReqCreateClub& msg, int cost, int create_limit,
                          const std::string& event_id, Club*& club) {
    club = nullptr;
    DataLayer* dl = DataLayer::getInstance();
    // While the charge was looked up the player may have made or joined a
    // club, and another may have taken the name.
    int32_t refused = proto::ERROR_OK;
    // The tests run again in the order of CreateClub. The creation limit is the one taken before
    // the charge, while the join limit is read anew from the settings.
    if (CreatedBy(mid) >= create_limit)
        refused = proto::ERROR_CLUB_CREATE_LIMIT;
    else if (MembershipCount(mid) >= ConfigMgr::getInstance()->GetClubCfg().join_limit)
        refused = proto::ERROR_CLUB_JOIN_LIMIT;
    else if (!ClubsNamed(msg.name()).empty())
        refused = proto::ERROR_CLUB_NAME_HAS_BEEN_USED;
    if (refused != proto::ERROR_OK) {
        RefundCreation(mid, cost, event_id);
        return refused;
    }
    Club item;
    // The new club starts as a local object. Its id is asked for only after Insert_DB has
    // succeeded, since the president's row has to name the stored club.
    item.Init(0, 0, msg.name(), mid, true, true, msg.address(), msg.img(), "", 0, kOrdinaryClub);
    if (!item.Insert_DB()) {
        LOG(ERROR) << "(ERROR) CreateClub|item.Insert_DB failed";
        RefundCreation(mid, cost, event_id);
        return proto::ERROR_SERVER_ERROR;
    }
    const ClubMember president = ClubMember::OfPlayer(item.GetClubId(), mid, kPresident);
    if (!president.Insert_DB()) {
        LOG(ERROR) << "(ERROR) CreateClub|member.Insert_DB failed";
        // The refund depends on the club row really being gone. Refunding while the row stays
        // would leave the player with both the club and his diamonds.
        if (dl->DeleteClub(item.GetClubId()) > 0) {
            RefundCreation(mid, cost, event_id);
            return proto::ERROR_SERVER_ERROR;
        }
        // The row stays, so the club is the player's and is kept, paid for.
        LOG(ERROR) << "(ERROR) CreateClub|club_id:" << item.GetClubId() << " kept without members";
        AddClub(item);
        club = GetClubByID(item.GetClubId());
        return proto::ERROR_SERVER_ERROR;
    }
    // The president is added before the club is handed to the manager, so the club is complete
    // from the moment others can find it.
    item.AddMember(president);
    AddClub(item);
    // The caller gets the club the manager holds, not the address of item, which ends with this
    // method. OnCreate and OnMembersDelta then run on the held club as well.
    club = GetClubByID(item.GetClubId());
    club->OnCreate();
    club->OnMembersDelta(true);
    return proto::ERROR_OK;
}

// ---- name, permissions and introduction

void ClubMgr::OnClubSetting(int mid, pt_club::CProtoReqClubSetting* msg) {
    pt_club::CProtoRspClubSetting rsp;
    // The result goes in first, and the requested values are echoed whatever it is. After a
    // refusal they are what the player asked for, not what the club has.
    rsp.set_err(ClubSetting(mid, msg->club_id(), msg->name(), msg->allow_other_create(),
                            msg->allow_other_search(), msg->club_img()));
    rsp.set_club_id(msg->club_id());
    rsp.set_name(msg->name());
    rsp.set_allow_other_search(msg->allow_other_search());
    rsp.set_allow_other_create(msg->allow_other_create());
    rsp.set_club_img(msg->club_img());
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspClubSetting, &rsp);
    if (rsp.err() == proto::ERROR_OK) LOG(INFO) << "(INFO) OnClubSetting|" << msg->ShortDebugString();
}

int32_t ClubMgr::ClubSetting(int mid, int club_id, const std::string& club_name, bool allow_oc, bool allow_os,
                             const std::string& club_img) {
    Club* club = GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    const ClubMember* member = club->GetMemberByMid(mid);
    if (member == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;
    // Positions are ordered by rank, so the comparison lets the vice president and those above him
    // through.
    if (member->GetPosition() < kVicePresident) return proto::ERROR_CLUB_NO_AUTHORITY;
    if (!TextFits(club_name, DataLayer::kClubNameChars)) return kTextRefused;
    // The club's own name must not count as taken, or its flags could not be changed without
    // renaming it. Club 7 sending its present name again finds only id 7 and passes; finding id 9
    // refuses it.
    for (int named : ClubsNamed(club_name)) {
        if (named != club_id) return proto::ERROR_CLUB_NAME_HAS_BEEN_USED;
    }
    // The old flags are compared before the store, because afterwards the club may already hold
    // the new ones and no change would be seen.
    const bool create_changed = allow_oc != club->AllowOtherCreate();
    const bool search_changed = allow_os != club->AllowOtherSearch();
    // Settings equal to the stored ones change no row, which answers -7.
    if (!club->ClubSetting(club_name, allow_oc, allow_os, club_img)) return proto::ERROR_SERVER_ERROR;
    // News only of what was stored.
    if (create_changed || search_changed) {
        // The player's name is looked up only when there is news to file, and both news share the
        // same parameters.
        const std::vector<std::string> params = {DataLayer::getInstance()->QueryPlayerName(mid), club_name};
        if (create_changed)
            Club::InsertClubNewToDb(params, club_id, kClubNews, allow_oc ? kNewsCreateOn : kNewsCreateOff);
        if (search_changed)
            Club::InsertClubNewToDb(params, club_id, kClubNews, allow_os ? kNewsSearchOn : kNewsSearchOff);
    }
    return proto::ERROR_OK;
}

void ClubMgr::OnReqSetIntroduction(int mid, pt_club::CProtoReqSetIntroduction* msg) {
    pt_club::CProtoRspSetIntroduction rsp;
    rsp.set_err(SetIntroduction(mid, msg->club_id(), msg->introduction()));
    rsp.set_introduction(msg->introduction());
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspSetIntroduction, &rsp);
}

int32_t ClubMgr::SetIntroduction(int mid, int club_id, const std::string& introduction) {
    Club* club = GetClubByID(club_id);
    const ClubMember* member = club != nullptr ? club->GetMemberByMid(mid) : nullptr;
    // With no club there is no member either, so this one test covers both, and an outsider gets
    // the same answer as for a club that does not exist.
    if (member == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    if (member->GetPosition() < kVicePresident) return proto::ERROR_CLUB_NO_AUTHORITY;
    if (!TextFits(introduction, DataLayer::kClubIntroductionChars)) return kTextRefused;
    // An unchanged text counts as done. It is neither stored again nor announced as news.
    if (introduction == club->GetIntroduction()) return proto::ERROR_OK;
    if (!club->SetIntroduction(introduction)) return proto::ERROR_SERVER_ERROR;
    Club::InsertClubNewToDb({DataLayer::getInstance()->QueryPlayerName(mid), club->GetName(), introduction},
                            club_id, kClubNews, kNewsIntroduction);
    return proto::ERROR_OK;
}

void ClubMgr::OnReqGetIntroduction(int mid, pt_club::CProtoReqGetIntroduction* msg) {
    // Answered to whoever may find the club in the directory.
    const Club* club = GetClubByID(msg->club_id());
    // The null test has to come first, as both other tests use the club. A club closed to search
    // is still visible to its own members.
    const bool visible =
        club != nullptr && (club->AllowOtherSearch() || club->GetMemberByMid(mid) != nullptr);
    pt_club::CProtoRspGetIntroduction rsp;
    rsp.set_err(visible ? proto::ERROR_OK : proto::ERROR_CLUB_NOT_EXSIT);
    // A hidden club is answered exactly like a missing one, with the same error and an empty text.
    rsp.set_introduction(visible ? club->GetIntroduction() : std::string());
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspGetIntroduction, &rsp);
}

// ---- club items

void ClubMgr::OnGetMyClubList(int mid, pt_club::CProtoReqMyClubList* /*msg*/) {
    pt_club::CProtoRspMyClubList rsp;
    std::vector<Club*> clubs;
    for (int club_id : ClubsOf(mid)) {
        Club* club = GetClubByID(club_id);
        if (club != nullptr) {
            clubs.push_back(club);
        } else {
            // An id without a held club is logged and left out, so one bad entry does not cost the
            // player the rest of his list.
            LOG(ERROR) << "(ERROR) OnGetMyClubList|club_id:" << club_id << " of mid:" << mid << " not held";
        }
    }
    Club::PackMyClubItems(mid, clubs, rsp);
    Replies::CutToFit(&rsp, "items", "OnGetMyClubList", mid);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspMyClubList, &rsp);
}

void ClubMgr::OnReqMyLastClubInfo(int mid, pt_club::CProtoReqMyLastClubInfo* msg) {
    pt_club::CProtoRspMyLastClubInfo rsp;
    rsp.set_err(GetMyLastClubInfo(mid, msg->last_club_id(), rsp));
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspMyLastClubInfo, &rsp);
}

int32_t ClubMgr::GetMyLastClubInfo(int mid, int club_id, pt_club::CProtoRspMyLastClubInfo& rsp) {
    Club* club = GetClubByID(club_id);
    // The club last used may be gone, or the player may have left it. The first club of his set
    // then takes its place: if he left club 12 and his set begins with 5, he gets 5.
    if (club == nullptr || club->GetMemberByMid(mid) == nullptr) {
        const ClubIndex::ClubIds& clubs = ClubsOf(mid);
        club = clubs.empty() ? nullptr : GetClubByID(*clubs.begin());
    }
    // This covers a player without clubs as well as one whose first club is not held.
    if (club == nullptr) return proto::ERROR_CLUB_HAVE_NO_CLUB;
    club->PackMyClubItem(mid, *rsp.mutable_last_club_info());
    return proto::ERROR_OK;
}

void ClubMgr::OnReqQueryClubInfo(int mid, pt_club::CProtoReqQueryClubInfo* msg) {
    pt_club::CProtoRspQueryClubInfo rsp;
    int type = 0;
    Club* club = nullptr;
    // The tests run from the asker to the club: his type, then his right, then whether the club
    // exists. A player without the right therefore gets the same answer for any club id.
    if (!Players::ReadUserType(mid, &type)) {
        rsp.set_err(proto::ERROR_SERVER_ERROR);
    } else if (!UserRight::HasRight(type, UserRight::emRight_Card)) {
        rsp.set_err(proto::ERROR_CLUB_NO_AUTHORITY);
    } else if ((club = GetClubByID(msg->club_id())) == nullptr) {
        rsp.set_err(proto::ERROR_CLUB_NOT_EXSIT);
    } else {
        rsp.set_err(proto::ERROR_OK);
        // The item is packed as the club's creator would see it, because the asker need not be a
        // member and has no position of his own to show.
        club->PackMyClubItem(club->GetCreater(), *rsp.mutable_club_info());
    }
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspQueryClubInfo, &rsp);
}

// ---- the club's image

void ClubMgr::OnNotifyChangeClubInfo(int mid, int src_type, pt_club::CProtoReqChangeClubInfo* msg) {
    pt_club::CProtoRspChangeClubInfo rsp;
    rsp.set_club_id(msg->club_id());
    rsp.set_head_img(msg->head_img());
    // The failure is set in advance, so each path that does not reach the store, whether for a
    // missing club, a missing right or a long text, needs no answer of its own.
    rsp.set_err(kImageNotStored);
    Club* club = GetClubByID(msg->club_id());
    if (club != nullptr) {
        // A player changes only the image of a club he is an officer of.
        const ClubMember* member = club->GetMemberByMid(mid);
        const bool allowed = src_type == common::emEpType_GateWay ||
                             (member != nullptr && member->GetPosition() >= kVicePresident);
        // The table is written last, after the right and the length are known to be good. The held
        // image follows only when a row was changed, so memory does not run ahead of the table.
        if (allowed && TextFits(msg->head_img(), DataLayer::kClubImageChars) &&
            DataLayer::getInstance()->UpdateClubImage(msg->club_id(), msg->head_img()) > 0) {
            club->SetIMG(msg->head_img());
            rsp.set_err(proto::ERROR_OK);
        }
    }
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspChangeClubInfo, &rsp);
}
