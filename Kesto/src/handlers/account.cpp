// User types, bans, muting, a player's user data and a target's information.
#include <glog/logging.h>

#include "CommandRegistry.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "Players.h"
#include "UserRight.h"

// Connects the account requests of clients to their handlers and answers them. A handler gets the
// sender's id and the decoded request, and the sender's type, read through Players::ReadUserType,
// decides what he may do to or see of another player. DataLayer then reads or changes the row, and
// the result goes back to the sender. A type that cannot be read ends in ERROR_PHP_DB_ERROR, so a
// database failure is not mistaken for a missing right. GetTargetInfo checks no rights itself and
// relies on OnGetTargetInfo having done so.
void RegisterAccountCommands(CommandRegistry& r) {
    r.Add(proto::ReqTargetInfo, &HallEngine::OnGetTargetInfo, kFromClients);      // 1131
    r.Add(proto::ReqSetUserType, &HallEngine::OnSetUserType, kFromClients);       // 1134
    r.AddReadOnly(proto::ReqUserData, &HallEngine::OnGetUserData, kFromClients);  // 1144
    r.Add(proto::ReqFengUser, &HallEngine::OnFengUser, kFromClients);             // 1136
    r.Add(proto::ReqMutedUser, &HallEngine::OnMutedUser, kFromClients);           // 1155
}

// The right is checked before the type, so a sender without it gets -2 whatever he asked for. -3
// is a type out of range and -1 an update that did not succeed.
int HallEngine::SetUserType(int mid, int target_mid, int type) {
    int sender_type = 0;
    if (!Players::ReadUserType(mid, &sender_type)) return proto::ERROR_PHP_DB_ERROR;
    if (!UserRight::HasRight(sender_type, UserRight::emRight_Auth)) return -2;
    // The cast covers both ends in one comparison: -1 becomes a huge unsigned number and is
    // refused like 2, so only 0 and 1 pass.
    if (static_cast<unsigned int>(type) > 1) return -3;
    if (DataLayer::getInstance()->UpdatePlayerType(target_mid, type) != 0) return -1;
    LOG(INFO) << "(INFO) SetUserType|mid:" << mid << ",target_mid:" << target_mid << ",user_type:" << type;
    return 0;
}

namespace {

// Bans and mutes are for staff with the manager right: 0 when the sender may,
// -1 when not, -101 when his type could not be read.
int MayBanOrMute(int mid) {
    int type = 0;
    if (!Players::ReadUserType(mid, &type)) return proto::ERROR_PHP_DB_ERROR;
    // Both conditions are needed: an agent is refused even if his type has the manager right. The
    // comparison depends on the numeric order of the user types, so a new type's value decides
    // which side it falls on.
    return type > UserRight::emUser_Agency && UserRight::HasRight(type, UserRight::emRight_Manager) ? 0 : -1;
}

}  // namespace

// A non-zero answer of MayBanOrMute goes back unchanged. -2 means the sender was allowed but no
// row was updated or the update failed.
int HallEngine::FengUser(int mid, int target_mid, int status) {
    if (const int refused = MayBanOrMute(mid)) return refused;
    return DataLayer::getInstance()->UpdateUserBanned(target_mid, status) >= 1 ? 0 : -2;
}

// Follows the same path and gives the same codes as FengUser, but changes the muted flag.
int HallEngine::MutedUser(int mid, int target_mid, int status) {
    if (const int refused = MayBanOrMute(mid)) return refused;
    return DataLayer::getInstance()->UpdateUserMuted(target_mid, status) >= 1 ? 0 : -2;
}

// `mid` is the player being looked at, not the sender. It is set first, so an error reply still
// says whom it is about.
int HallEngine::GetTargetInfo(int mid, int gold_type, proto::CProtoRspTargetInfo& rsp) {
    rsp.set_mid(mid);
    DataLayer::TargetRow row;
    switch (DataLayer::getInstance()->QueryTargetRow(mid, &row)) {
        case DataLayer::Found::kFailed:
            return proto::ERROR_PHP_DB_ERROR;
        case DataLayer::Found::kNoRow:
            return proto::ERROR_PLAYER_NOT_EXIST;
        case DataLayer::Found::kRow:
            break;
    }
    // No official membership shows 0.0; a fund that could not be read is no 0.0.
    fund_type fund;
    // Read before the other fields are filled, so a failed read leaves no half-filled reply. Other
    // gold types skip the query.
    if (gold_type == 2 &&
        DataLayer::getInstance()->QueryOfficialClubFund(mid, &fund) == DataLayer::Found::kFailed)
        return proto::ERROR_PHP_DB_ERROR;
    rsp.set_name(row.name);
    rsp.set_user_type(row.user_type);
    rsp.set_user_status(row.status);
    rsp.set_user_muted(row.muted);
    rsp.set_gold_type(gold_type);
    // remain_gold is text because it holds either a card count or a fund. For gold types other
    // than 1 and 2 it stays unset.
    if (gold_type == 1) {
        rsp.set_remain_gold(std::to_string(row.cards));
    } else if (gold_type == 2) {
        rsp.set_remain_gold(fund.str(1));
    }
    return proto::ERROR_OK;
}

void HallEngine::OnGetTargetInfo(int mid, proto::CProtoReqTargetInfo* msg) {
    const int target = msg->mid();
    proto::CProtoRspTargetInfo rsp;
    int err = proto::ERROR_OK;
    // A player's balances are for the player, the staff, and the agent the
    // player is bound to.
    if (target != mid) {
        int type = 0;
        // Starts at 0 so that a target without a bound agent does not match the asking agent and
        // is refused.
        int agent = 0;
        if (!Players::ReadUserType(mid, &type)) {
            err = proto::ERROR_PHP_DB_ERROR;
        } else if (type == UserRight::emUser_Agency) {
            if (DataLayer::getInstance()->QueryBindAgent(target, &agent) == DataLayer::Found::kFailed) {
                err = proto::ERROR_PHP_DB_ERROR;
            } else if (agent != mid) {
                err = proto::ERROR_NOT_BIND_PLAYER;
            }
        } else if (!UserRight::HasRight(type, UserRight::emRight_Manager)) {
            err = proto::EROOR_NO_PERMISSION;
        }
    }
    // Runs only once the checks have passed, so a refused sender gets the error and none of the
    // target's data.
    if (err == proto::ERROR_OK) err = GetTargetInfo(target, msg->gold_type(), rsp);
    rsp.set_error(err);
    SendToClient(proto::RspTargetInfo, mid, &rsp);
}

namespace {

// The replies of the administration requests carry only their result.
template <class Rsp>
void ReplyErr(int cmd, int mid, int err) {
    // Works only for replies that have set_err; the target info and user data replies name their
    // error field differently and are sent by their own handlers.
    Rsp rsp;
    rsp.set_err(err);
    HallEngine::SendToClient(cmd, mid, &rsp);
}

}  // namespace

// The message's mid is the target here, while the parameter is the sender whose right is checked.
// Swapping them would check the target's right instead.
void HallEngine::OnSetUserType(int mid, proto::CProtoReqSetUserType* msg) {
    ReplyErr<proto::CProtoRspSetUserType>(proto::RspSetUserType, mid,
                                          SetUserType(mid, msg->mid(), msg->type()));
}

void HallEngine::OnFengUser(int mid, proto::CProtoReqFengUser* msg) {
    ReplyErr<proto::CProtoRspFengUser>(proto::RspFengUser, mid,
                                       FengUser(mid, msg->target_mid(), msg->status()));
}

void HallEngine::OnMutedUser(int mid, proto::CProtoReqMutedUser* msg) {
    ReplyErr<proto::CProtoRspMutedUser>(proto::RspMutedUser, mid,
                                        MutedUser(mid, msg->target_mid(), msg->status()));
}

void HallEngine::OnGetUserData(int mid, proto::CProtoReqUserData* msg) {
    int type = 0;
    if (!Players::ReadUserType(msg->m_id(), &type)) {
        // No rights and no type: a failed read is not a common player.
        proto::CProtoRspUserData rsp;
        rsp.set_error_code(proto::ERROR_PHP_DB_ERROR);
        rsp.set_m_user_type(0);
        SendToClient(proto::RspUserData, mid, &rsp);
        // Going on would sync the player with type 0, as if that had been read.
        return;
    }
    // On success this handler sends no reply of its own and leaves the rest to SyncUserData.
    Players::SyncUserData(mid, type);
}
