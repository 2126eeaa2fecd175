/*
 * Creates, changes and deletes a member's row, and reports what happens to the two funds held in
 * it. Position changes write the row first and then the cached value. A fund change goes through
 * ChangeFund, which updates the row and then calls FundChanged for the log and the push. When a
 * member goes, the funds his row held are logged as taken out, under the same event id as the
 * removal.
 */
#include "ClubMember.h"

#include "ClubRoles.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "RedisWrapper.h"
#include "Tracer.h"
#include "game_client.pb.h"
#include "helper.h"

namespace {
const fund_type kPresidentAgentFund(15000.0);
// gold_log origin of the hall's own changes.
const int kOriginHall = 1;
}  // namespace

bool ClubMember::Init(int club_id, int mid, const std::string& name, int position, int on_line_state_value,
                      int64_t logout_time_value) {
    // Tested before anything is assigned, so a refused call leaves the object untouched and the
    // cast to int8_t below cannot lose bits.
    if (!IsValidPosition(position)) return false;
    club_id_ = club_id;
    mid_ = mid;
    name_ = name;
    position_ = static_cast<int8_t>(position);
    SetOnLineState(on_line_state_value);
    logout_time = logout_time_value;
    return true;
}

ClubMember ClubMember::OfPlayer(int club_id, int mid, int position) {
    std::string nick;
    int state = 0;
    int64_t logout_time = 0;
    DataLayer::getInstance()->QueryMemberState(mid, &nick, &state, &logout_time);
    ClubMember member;
    // The result is not looked at, so the caller must pass a position in range; a refused one
    // would give back a member whose club_id and mid are 0.
    member.Init(club_id, mid, nick, position, state, logout_time);
    return member;
}

bool ClubMember::Insert_DB() const {
    DataLayer* dl = DataLayer::getInstance();
    const fund_type agent_fund = position_ == kPresident ? kPresidentAgentFund : fund_type();
    return dl->InsertClubMember(club_id_, mid_, position_, dl->QueryPlayerName(mid_), agent_fund) > 0;
}

int32_t ClubMember::Delete_DB(LeaveReason reason, bool keep_held) const {
    DataLayer::MoneyRow move;  // kind 0: not journalled
    // The id ties the removal to the log rows written by LogLeft.
    move.event_id = GenGuid();
    if (DataLayer::getInstance()->CallRemoveClubMember(&move, club_id_, mid_, reason, keep_held) !=
        DataLayer::Found::kRow)
        return proto::ERROR_SERVER_ERROR;
    // Told apart from the other errors because it is a refusal and not a failure: the member still
    // has his row and his fund.
    if (move.err == DataLayer::kFundHeld) return proto::ERROR_FUND_LESS_LEAVE_FUND;
    if (move.err != 0) return proto::ERROR_SERVER_ERROR;
    // No journal entry will complete this removal later, so its funds are logged at once;
    // ClubMgr::Leave leaves that to CompleteLeave.
    LogLeft(move);
    return proto::ERROR_OK;
}

void ClubMember::LogLeft(const DataLayer::MoneyRow& move) {
    // Leaves before the country is fetched from Redis, which is needed only when there is a row to
    // log.
    if (move.amount == fund_type() && move.after_a == fund_type()) return;
    LogFundsKept(move.club_id, move.mid, move.amount, move.after_a, move.event_id,
                 CRedisWrapper::getInstance()->get_user_country(move.mid));
}

void ClubMember::LogFundsKept(int club_id, int mid, fund_type club_fund, fund_type agent_fund,
                              const std::string& event_id, const std::string& country) {
    for (const fund_type& fund : {club_fund, agent_fund}) {
        if (fund == fund_type()) continue;
        // Logged as a loss down to zero: a club fund of 12.5 gives a change of -12.5 with 0 left.
        // If the agent fund is 0, that is the one row written.
        Tracer::getInstance()->WriteLog(DataLayer::getInstance()->GoldLogSql(
            club_id, mid, -fund, fund_type(), Tracer::emFundKept, kOriginHall, 0, event_id, country));
    }
}

bool ClubMember::SetPosition(int position) {
    if (!IsValidPosition(position)) return false;
    // The cached position follows the row, so a failed update changes neither.
    if (DataLayer::getInstance()->UpdateMemberPosition(club_id_, mid_, position) < 1) return false;
    position_ = static_cast<int8_t>(position);
    return true;
}

fund_type ClubMember::GetClubFund() const {
    fund_type fund;
    DataLayer::getInstance()->ReadMemberFund("GetClubFund", "club_fund", club_id_, mid_, &fund);
    return fund;
}

fund_type ClubMember::GetAgentFund() const {
    fund_type fund;
    DataLayer::getInstance()->ReadMemberFund("GetAgentFund", "agent_fund", club_id_, mid_, &fund);
    return fund;
}

int32_t ClubMember::ChangeMemberClubFund(fund_type change, fund_type after, int op_type,
                                         const std::string& event_id, int target, int origin) const {
    return ChangeFund("club_fund", true, change, after, op_type, event_id, target, origin);
}

int32_t ClubMember::ChangeMemberAgentFund(fund_type change, fund_type after, int op_type,
                                          const std::string& event_id, int target, int origin) const {
    return ChangeFund("agent_fund", false, change, after, op_type, event_id, target, origin);
}

int32_t ClubMember::ChangeFund(const char* column, bool push, fund_type change, fund_type after, int op_type,
                               const std::string& event_id, int target, int origin) const {
    // The row moves by change. The after value is not written to it but only logged and pushed, so
    // the caller has to have worked out the balance that matches.
    if (DataLayer::getInstance()->ChangeMemberFund(column, club_id_, mid_, change) < 1) return -7;
    OnFundChanged(push, change, after, op_type, event_id, target, origin);
    return 0;
}

void ClubMember::OnFundChanged(bool club_fund, fund_type change, fund_type after, int op_type,
                               const std::string& event_id, int target, int origin) const {
    FundChanged(club_id_, mid_, club_fund, change, after, op_type, event_id, target, origin);
}

void ClubMember::FundChanged(int club_id, int mid, bool club_fund, fund_type change, fund_type after,
                             int op_type, const std::string& event_id, int target, int origin) {
    const std::string country = CRedisWrapper::getInstance()->get_user_country(mid);
    Tracer::getInstance()->WriteLog(DataLayer::getInstance()->GoldLogSql(club_id, mid, change, after, op_type,
                                                                         origin, target, event_id, country));
    // Agent fund changes end here: they are logged but the member gets no message.
    if (!club_fund) return;
    proto::CProtoNotifyFundChange notify;
    notify.set_mid(mid);
    notify.set_cur_fund(after.str(1));
    notify.set_club_id(club_id);
    notify.set_change(change.str(1));
    GwConnector::getInstance()->SendToClient(mid, proto::NotifyFundChange, &notify);
}
