// Club membership: applications and their audit, positions, removal, exit,
// and the servers' direct join.
#include <glog/logging.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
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
#include "MoneyMoves.h"
#include "brenlox2/log_throttle.h"
#include "club.pb.h"

namespace {

// Applications one list shows at most (a frame also bounds it by bytes).
const int kApplyListItems = 100;

// Lines about single requests, at a bounded rate.
brenlox2::LogThrottle refused_frame_log;
// Kept apart from refused_frame_log, so a flood of refused frames does not use up the rate of
// lines about cut lists, nor the other way round.
brenlox2::LogThrottle apply_list_cut_log;

// Ends a throttled line with the number of lines dropped before it: 3 gives " (3 more not
// logged)", while 0 gives an empty string and leaves the line as it is.
std::string NotLogged(int64_t suppressed) {
    return suppressed > 0 ? " (" + std::to_string(suppressed) + " more not logged)" : std::string();
}

// The member acting in a request that may come from a server: the sender, or
// for a server's frame (sender id 0) the body's src_mid. 0 when refused.
int ActingMember(const char* handler, int cmd, int mid, int src_type, int src_mid) {
    // A client acts only as itself: its src_mid is not looked at here, so a client frame from
    // player 7 with src_mid 9 acts as 7. Both the id and the source type must agree, so a server
    // frame with a nonzero sender id falls through to the refusal.
    if (mid != 0 && src_type == common::emEpType_Client) return mid;
    if (mid == 0 && IsServerSource(src_type) && src_mid > 0) return src_mid;
    int64_t suppressed = 0;
    // The throttle decides only whether the refusal is logged; the frame is refused either way.
    if (refused_frame_log.Allow(&suppressed)) {
        LOG(ERROR) << "(ERROR) " << handler << "|refused,cmd:" << cmd << ",src_type:" << src_type
                   << ",src_id:" << mid << ",src_mid:" << src_mid << NotLogged(suppressed);
    }
    // 0 is free to mean refused, because the returns above give a nonzero sender or a src_mid
    // above 0.
    return 0;
}

// Whether a player id of a request is 0 or below, logged at a bounded rate: a
// member row of such a player would stop the next start.
bool RefusedPlayerId(const char* handler, const char* field, int id) {
    // True means refused, so callers return at once on true and go on with an id of 1 or more.
    if (id > 0) return false;
    int64_t suppressed = 0;
    if (refused_frame_log.Allow(&suppressed)) {
        LOG(ERROR) << "(ERROR) " << handler << "|refused," << field << ":" << id << NotLogged(suppressed);
    }
    return true;
}

}  // namespace

// Ties each request to its handler and to the kind of sender allowed to send it. The two commands
// open to both clients and servers use AddWithSource, since their handlers need src_type to work
// out through ActingMember who is acting.
void RegisterClubMembershipCommands(CommandRegistry& r) {
    r.Add(pt_club::ReqJoinClub, &ClubMgr::OnApplyJoinClub, kFromClients);                         // 1163
    r.Add(pt_club::ReqApplyList, &ClubMgr::OnGetApplyList, kFromClients);                         // 1167
    r.Add(pt_club::ReqSetPosition, &ClubMgr::OnSetPostion, kFromClients);                         // 1169
    r.AddWithSource(pt_club::ReqRemoveMember, &ClubMgr::OnRemoveMember, kFromClientsAndServers);  // 1171
    r.AddWithSource(pt_club::ReqAuditApply, &ClubMgr::OnAuditApply, kFromClientsAndServers);      // 1173
    r.Add(pt_club::ReqExitClub, &ClubMgr::OnReqExitClub, kFromClients);                           // 1181
    r.Add(pt_club::ReqAutoJoinClub, &ClubMgr::OnAutoJoinClub, kFromServers);                      // 1252
}

// ---- applications

void ClubMgr::OnApplyJoinClub(int mid, pt_club::CProtoReqJoinClub* msg) {
    pt_club::CProtoRspJoinClub rsp;
    // The reply goes out for refusals as well, with the code of the first check that failed; only
    // a stored application is logged.
    rsp.set_err(ApplyJoinClub(mid, *msg));
    rsp.set_club_id(msg->club_id());
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspJoinClub, &rsp);
    if (rsp.err() == proto::ERROR_OK) LOG(INFO) << "(INFO) OnApplyJoinClub|" << msg->ShortDebugString();
}

// Every check comes before the first write, so a refused request leaves no application and starts
// no cool-down. The order of the checks decides which code a player sees when several would fail.
int32_t ClubMgr::ApplyJoinClub(int mid, const pt_club::CProtoReqJoinClub& msg) {
    if (RefusedPlayerId("ApplyJoinClub", "mid", mid)) return kTextRefused;
    Club* club = GetClubByID(msg.club_id());
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    if (club->GetMemberByMid(mid) != nullptr) return proto::ERROR_CLUB_ALREADY_IS_MEMBER;
    // Reloaded before the member limit is read below; SetPostion does the same before it reads the
    // limit of vice presidents.
    club->ReloadClubCfg();
    // A club exactly at its limit is full: with a limit of 100, the 100th member fits and a
    // further application is refused.
    if (static_cast<int64_t>(club->GetAllMembers().size()) >= club->GetClubMemberLimit())
        return proto::ERROR_CLUB_MEMBERS_LIMIT;
    // Counts the clubs the player is already in. AuditApply checks it again, because he may join
    // other clubs while the application waits.
    if (MembershipCount(mid) >= ConfigMgr::getInstance()->GetClubCfg().join_limit)
        return proto::ERROR_CLUB_JOIN_LIMIT;
    // Asked before the cool-down: right after applying both hold, and the player is then told that
    // his application is still being audited.
    if (club->GetApplicantByMid(mid) != nullptr) return proto::ERROR_CLUB_APPLY_STILL_IN_AUDIT;
    if (club->IsInApplyCd(mid)) return proto::ERROR_CLUB_IN_APPLY_CD;
    // The text is stored with the application, so its length is checked before the name is queried
    // and the row written.
    if (!TextFits(msg.verification(), DataLayer::kVerificationChars)) return kTextRefused;
    // One reading of the clock serves both the application and the cool-down, so the two start at
    // the same second.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    ClubApplicant applicant;
    applicant.Init(mid, club->GetClubId(), now, DataLayer::getInstance()->QueryPlayerName(mid),
                   msg.verification());
    // The row is stored before memory changes. When this fails, the club holds no applicant and no
    // cool-down has begun, so the player may apply again at once.
    if (!applicant.Insert_DB()) return proto::ERROR_SERVER_ERROR;
    club->AddApplicant(applicant);
    club->AddApplyCd(mid, now);
    return proto::ERROR_OK;
}

void ClubMgr::OnGetApplyList(int mid, pt_club::CProtoReqApplyList* msg) {
    pt_club::CProtoRspApplyList rsp;
    GetApplyList(mid, msg->club_id(), rsp);
    Replies::CutToFit(&rsp, "items", "OnGetApplyList", mid);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspApplyList, &rsp);
}

// Returns nothing: each way out sets err in rsp itself. The club id is filled in once the club is
// found, so only the answer for an unknown club goes without it.
void ClubMgr::GetApplyList(int mid, int club_id, pt_club::CProtoRspApplyList& rsp) {
    Club* club = GetClubByID(club_id);
    if (club == nullptr) {
        rsp.set_err(proto::ERROR_CLUB_NOT_EXSIT);
        return;
    }
    rsp.set_club_id(club->GetClubId());
    const ClubMember* member = club->GetMemberByMid(mid);
    if (member == nullptr) {
        rsp.set_err(proto::ERROR_CLUB_SELF_NOT_MEMBER);
        return;
    }
    if (!member->HasRightToAuditApply()) {
        rsp.set_err(proto::ERROR_CLUB_NO_AUTHORITY);
        return;
    }
    // The map is ordered by player id, so a list that is cut keeps the lowest ids and not the
    // oldest applications: of 130 applicants, the 100 smallest ids are shown.
    const std::map<int, ClubApplicant>& applicants = club->GetAllApplicants();
    std::vector<int> mids;
    for (const auto& entry : applicants) {
        if (static_cast<int>(mids.size()) >= kApplyListItems) break;
        mids.push_back(entry.first);
    }
    // The head images of the whole page in one read.
    std::map<int, DataLayer::NameAndImage> players;
    // With no applicants the read is skipped and an empty list is a success. A failed read refuses
    // the whole list before any item is added, so the client never gets half of it.
    if (!mids.empty() && !DataLayer::getInstance()->QueryNamesAndImages(mids, &players)) {
        rsp.set_err(proto::ERROR_SERVER_ERROR);
        return;
    }
    rsp.set_err(proto::ERROR_OK);
    int64_t suppressed = 0;
    // The size is tested first so that Allow is asked only when the list really is cut.
    if (static_cast<int>(applicants.size()) > kApplyListItems && apply_list_cut_log.Allow(&suppressed)) {
        LOG(ERROR) << "(ERROR) OnGetApplyList|club_id:" << club_id << " lists " << kApplyListItems << " of "
                   << applicants.size() << " applications" << NotLogged(suppressed);
    }
    for (int applicant_mid : mids) {
        // at() finds every id, since mids was filled from this same map and nothing in between
        // changes it.
        const ClubApplicant& applicant = applicants.at(applicant_mid);
        pt_club::CProtoRspApplyList::CProtoItem* item = rsp.add_items();
        // The name comes from the application, which ApplyJoinClub filled when the player applied;
        // only the image is looked up now.
        item->set_name(applicant.GetName());
        item->set_mid(applicant_mid);
        item->set_apply_time(static_cast<int32_t>(applicant.GetApplyTime()));
        auto player = players.find(applicant_mid);
        // An applicant the read returned nothing for is still listed, with an empty image, so he
        // can still be audited.
        item->set_imgurl(player == players.end() ? std::string() : player->second.head_img);
        item->set_verification(applicant.GetVerification());
    }
    rsp.set_last_apply_time(applicants.empty() ? 0 : static_cast<int32_t>(club->GetLastApplyTime()));
}

void ClubMgr::OnAuditApply(int mid, int src_type, pt_club::CProtoReqAuditApply* msg) {
    // From here on actor stands for the player, not the sender: a server's frame comes with mid 0,
    // and its answer goes to the player named in src_mid.
    const int actor = ActingMember("OnAuditApply", pt_club::ReqAuditApply, mid, src_type, msg->src_mid());
    // A refused frame gets no reply, as there is no acting player to send it to.
    if (actor == 0) return;
    pt_club::CProtoRspAuditApply rsp;
    rsp.set_err(AuditApply(actor, msg->club_id(), msg->target_mid(), msg->agree()));
    rsp.set_club_id(msg->club_id());
    rsp.set_target_mid(msg->target_mid());
    rsp.set_agree(msg->agree());
    GwConnector::getInstance()->SendToClient(actor, pt_club::RspAuditApply, &rsp);
    LOG(INFO) << "(INFO) OnAuditApply|" << rsp.ShortDebugString();
}

// Decides one application. The actor's rights are settled before anything about the target is
// answered, so a player without them does not learn whether the target is a member or has applied.
int32_t ClubMgr::AuditApply(int mid, int club_id, int target_mid, bool agree) {
    if (RefusedPlayerId("AuditApply", "target_mid", target_mid)) return kTextRefused;
    Club* club = GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    const ClubMember* member = club->GetMemberByMid(mid);
    if (member == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;
    if (!member->HasRightToAuditApply()) return proto::ERROR_CLUB_NO_AUTHORITY;
    // Comes before the look at the application because a player can have both, when an admission
    // below could neither remove the application nor take the member row back. Another audit of it
    // then ends here.
    if (club->GetMemberByMid(target_mid) != nullptr) return proto::ERROR_CLUB_ALREADY_IS_MEMBER;
    if (club->GetApplicantByMid(target_mid) == nullptr) return proto::ERROR_CLUB_APPLY_NOT_EXSIT;
    // The application goes only once its outcome is stored: an admission's
    // member row comes first, and a failure keeps the application.
    auto remove_apply = [&]() {
        // Shared by all three outcomes below; on false each of them must treat the application as
        // still there.
        if (club->RemoveApply(target_mid)) return true;
        LOG(ERROR) << "(ERROR) AuditApply|apply->Update_DB failed,club_id:" << club_id
                   << ",mid:" << target_mid;
        return false;
    };
    // Three outcomes: refused, refused by the join limit, or admitted. With a join_limit of 5,
    // agreeing to a player already in 5 clubs removes his application and answers
    // ERROR_CLUB_JOIN_LIMIT, without the notification at the end.
    if (!agree) {
        if (!remove_apply()) return proto::ERROR_SERVER_ERROR;
    } else if (MembershipCount(target_mid) >= ConfigMgr::getInstance()->GetClubCfg().join_limit) {
        // An admission the limit refuses ends the application all the same.
        return remove_apply() ? proto::ERROR_CLUB_JOIN_LIMIT : proto::ERROR_SERVER_ERROR;
    } else {
        const ClubMember joined = ClubMember::OfPlayer(club_id, target_mid, kMember);
        // On failure nothing has changed yet: the application stays in place and can be audited
        // again.
        if (!joined.Insert_DB()) {
            LOG(ERROR) << "(ERROR) AuditApply|member.Insert_DB failed,club_id:" << club_id
                       << ",mid:" << target_mid;
            return proto::ERROR_SERVER_ERROR;
        }
        if (!remove_apply()) {
            // Not admitted after all: the member row goes back and the
            // application stays to be audited again.
            if (joined.Delete_DB(ClubMember::kRemoved, false) == 0) return proto::ERROR_SERVER_ERROR;
            // The player is in: both rows stay, and memory holds both as the
            // next start would.
            LOG(ERROR) << "(ERROR) AuditApply|member row of club_id:" << club_id << ",mid:" << target_mid
                       << " not taken back, its application kept";
        }
        // Memory learns of the member only after the database steps are settled, so no path that
        // returns an error for a failed admission leaves a member behind in the club.
        club->AddMember(joined);
        club->OnMembersDelta(true);
    }
    // Reached by a plain refusal and by an admission, and agree tells the target which. It is sent
    // before OnAuditApply answers the actor.
    pt_club::CProtoNotifyAuditApply notify;
    notify.set_club_name(club->GetName());
    notify.set_agree(agree);
    notify.set_club_type(club->GetClubType());
    GwConnector::getInstance()->SendToClient(target_mid, pt_club::NotifyAuditApply, &notify);
    return proto::ERROR_OK;
}

// ---- positions

void ClubMgr::OnSetPostion(int mid, pt_club::CProtoReqSetPosition* msg) {
    pt_club::CProtoRspSetPosition rsp;
    SetPostion(mid, *msg, rsp);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspSetPosition, &rsp);
    if (rsp.err() == proto::ERROR_OK) LOG(INFO) << "(INFO) OnSetPostion|" << msg->ShortDebugString();
}

void ClubMgr::SetPostion(int mid, const pt_club::CProtoReqSetPosition& msg,
                         pt_club::CProtoRspSetPosition& rsp) {
    // The checks sit in a lambda so that each can simply return its code, while rsp is filled in
    // one place after it.
    auto check = [&]() -> int32_t {
        Club* club = GetClubByID(msg.club_id());
        if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
        const ClubMember* actor = club->GetMemberByMid(mid);
        if (actor == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;
        const ClubMember* target = club->GetMemberByMid(msg.target_mid());
        if (target == nullptr) return proto::ERROR_CLUB_TARGET_NOT_MEMBER;
        // The table is read as [actor's position][target's current position]; the position asked
        // for is judged separately below. Nobody changes his own position, whatever the table
        // says.
        if (mid == msg.target_mid() || !kSetPosRight[actor->GetPosition()][target->GetPosition()])
            return proto::ERROR_CLUB_NO_AUTHORITY;
        // Positions are 0 to 2 only; 2 is never given.
        if (msg.position() >= kPresident) return proto::ERROR_CLUB_CAN_NOT_SET_PRESIDENT_POSITION;
        // Together with the check above this lets only 0 and 1 through, so no other value reaches
        // SetMemberPosition.
        if (msg.position() < 0) return kTextRefused;
        if (msg.position() == target->GetPosition()) return proto::ERROR_CLUB_TARGET_ALREADY_SET_POS;
        // Only a promotion is held to the limit; setting a player back to member needs no free
        // place. The target is not in the count, since one who already holds the position was
        // answered above: with a limit of 3, two vice presidents leave room for him and three do
        // not.
        if (msg.position() == kVicePresident) {
            const int32_t vice_presidents = club->MangerCount();
            club->ReloadClubCfg();
            if (vice_presidents >= club->GetClubLeaderNum()) return proto::ERROR_CLUB_VP_COUNT_LIMIT;
        }
        if (!club->SetMemberPosition(msg.target_mid(), msg.position())) return proto::ERROR_SERVER_ERROR;
        return proto::ERROR_OK;
    };
    rsp.set_err(check());
    // A refusal carries err alone; the club, target and position are echoed only when the change
    // was made.
    if (rsp.err() != proto::ERROR_OK) return;
    rsp.set_club_id(msg.club_id());
    rsp.set_target_mid(msg.target_mid());
    rsp.set_position(msg.position());
}

// ---- removal and exit

void ClubMgr::OnRemoveMember(int mid, int src_type, pt_club::CProtoReqRemoveMember* msg) {
    const int actor = ActingMember("OnRemoveMember", pt_club::ReqRemoveMember, mid, src_type, msg->src_mid());
    if (actor == 0) return;
    const int club_id = msg->club_id();
    const int target_mid = msg->target_mid();
    // Taken as text now because reply may run after this handler has returned, when msg can no
    // longer be relied on.
    const std::string request = msg->ShortDebugString();
    // Captures by value for the same reason: the answer may be sent late, and references to locals
    // of this handler would dangle by then.
    auto reply = [actor, club_id, target_mid, request](int32_t err) {
        pt_club::CProtoRspRemoveMember rsp;
        rsp.set_err(err);
        rsp.set_club_id(club_id);
        rsp.set_target_mid(target_mid);
        GwConnector::getInstance()->SendToClient(actor, pt_club::RspRemoveMember, &rsp);
        LOG(INFO) << "(INFO) OnRemoveMember|" << rsp.ShortDebugString();
        LOG(INFO) << "(INFO) OnRemoveMember|" << request;
    };
    const int32_t err = RemoveMember(actor, club_id, target_mid, reply);
    // kAnswerOwed means the outcome is not known yet and reply will be called with it later.
    // Answering here as well would send the actor two answers.
    if (err != MoneyMoves::kAnswerOwed) reply(err);
}

// Returns either the final code, which the caller must send, or kAnswerOwed, after which late
// delivers it. The refusals here are all immediate; only Leave can owe an answer.
int32_t ClubMgr::RemoveMember(int mid, int club_id, int target_mid,
                              const std::function<void(int32_t)>& late) {
    Club* club = GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    const ClubMember* actor = club->GetMemberByMid(mid);
    if (actor == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;
    const ClubMember* target = club->GetMemberByMid(target_mid);
    if (target == nullptr) return proto::ERROR_CLUB_TARGET_NOT_MEMBER;
    // Removing oneself is refused here whatever the position; leaving goes through ExitClub, which
    // records kLeft instead of kRemoved.
    if (mid == target_mid || !kRemoveRight[actor->GetPosition()][target->GetPosition()])
        return proto::ERROR_CLUB_NO_AUTHORITY;
    // He is forgotten, and hears of it, once his row is known to be gone.
    return Leave(*club, target_mid, ClubMember::kRemoved, late);
}

void ClubMgr::OnReqExitClub(int mid, pt_club::CProtoReqExitClub* msg) {
    const int club_id = msg->club_id();
    // Handed on as the late answer, so it holds copies of both ids and nothing of msg.
    auto reply = [mid, club_id](int32_t err) {
        pt_club::CProtoRspExitClub rsp;
        rsp.set_err(err);
        rsp.set_club_id(club_id);
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspExitClub, &rsp);
    };
    const int32_t err = ExitClub(mid, club_id, reply);
    if (err != MoneyMoves::kAnswerOwed) reply(err);
}

// Follows the same contract as RemoveMember: a returned code is sent by the caller, and
// kAnswerOwed leaves the answer to late.
int32_t ClubMgr::ExitClub(int mid, int club_id, const std::function<void(int32_t)>& late) {
    Club* club = GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    const ClubMember* member = club->GetMemberByMid(mid);
    if (member == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;
    // Checked before Leave is called, so a president's exit changes nothing.
    if (member->GetPosition() == kPresident) return proto::ERROR_CLUB_PRESIDENT_CAN_NOT_EXIT;
    return Leave(*club, mid, ClubMember::kLeft, late);
}

// ---- the servers' direct join

void ClubMgr::OnAutoJoinClub(int mid, pt_club::CProtoReqAutoJoinClub* msg) {
    pt_club::CProtoRspAutoJoinClub rsp;
    // Two ids are in play: mid is the sender of the frame, msg->mid() the player who joins.
    rsp.set_err(AutoJoinClub(mid, msg->club_id(), msg->mid(), msg->anent_id()));
    rsp.set_club_id(msg->club_id());
    rsp.set_mid(msg->mid());
    rsp.set_anent_id(msg->anent_id());
    // Set to 1 whatever the outcome; whether the player joined is told by err.
    rsp.set_agree(1);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspAutoJoinClub, &rsp);
    LOG(INFO) << "(INFO) OnAutoJoinClub|" << rsp.ShortDebugString();
}

// Admits a player without an application or an audit, so no right of an acting member is checked.
// The sender and anent_id have no part in the decision; the handler only echoes anent_id.
int32_t ClubMgr::AutoJoinClub(int /*mid*/, int club_id, int player_mid, int /*anent_id*/) {
    if (RefusedPlayerId("AutoJoinClub", "mid", player_mid)) return kTextRefused;
    Club* club = GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    if (club->GetMemberByMid(player_mid) != nullptr) return proto::ERROR_CLUB_ALREADY_IS_MEMBER;
    if (MembershipCount(player_mid) >= ConfigMgr::getInstance()->GetClubCfg().join_limit)
        return proto::ERROR_CLUB_JOIN_LIMIT;
    const ClubMember joined = ClubMember::OfPlayer(club_id, player_mid, kMember);
    // The row comes before memory, as in AuditApply: a failed insert leaves the club as it was,
    // and the request can be sent again.
    if (!joined.Insert_DB()) {
        LOG(ERROR) << "(ERROR) AutoJoinClub|member.Insert_DB failed";
        return proto::ERROR_SERVER_ERROR;
    }
    club->AddMember(joined);
    club->OnMembersDelta(true);
    return proto::ERROR_OK;
}
