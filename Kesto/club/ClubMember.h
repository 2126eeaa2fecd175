#pragma once
// One player's membership of one club: the position and the cached nickname,
// line state and logout time the member list shows. The two funds live only
// in the member's club_members row and are read afresh on every use.
#include <cstdint>
#include <string>

#include "ClubRoles.h"
#include "DataLayer.h"
#include "decimal_double.h"

class ClubMember {
public:
    // A position outside 0..2 is never stored (see IsValidPosition).
    static bool IsValidPosition(int position) { return pt_club::emMemberPositon_IsValid(position); }

    // False, with nothing set, when the position is out of range.
    bool Init(int club_id, int mid, const std::string& name, int position, int on_line_state,
              int64_t logout_time);

    // A new member with the player's current name, line state and logout
    // time, read in one statement (defaults when the read fails).
    static ClubMember OfPlayer(int club_id, int mid, int position);

    // Writes the row with the player's current nickname; presidents open with
    // an agent fund of 15000.0.
    bool Insert_DB() const;
    // Why a member row goes, as former_member_fund records it.
    enum LeaveReason { kRemoved = 1, kLeft = 2, kClubDismissed = 3 };
    // Deletes the row; a fund it held is kept for settling with the delete
    // and logged. 0, -253 when keep_held and a fund above 0 is held (the row
    // stays), or -7.
    int32_t Delete_DB(LeaveReason reason, bool keep_held) const;
    // The gold_log rows of funds taken from a former member into
    // former_member_fund: one per fund that was not 0, with his country.
    static void LogFundsKept(int club_id, int mid, fund_type club_fund, fund_type agent_fund,
                             const std::string& event_id, const std::string& country);
    // The same for a removal's or an exit's move (amount and after_a the
    // club and agent fund the row held), the country read here.
    static void LogLeft(const DataLayer::MoneyRow& move);
    // False, with the position kept, when the row did not change or the
    // position is out of range. A member a club holds changes position
    // through Club::SetMemberPosition, which keeps the club's count.
    bool SetPosition(int position);
    bool HasRightToAuditApply() const { return position_ >= kVicePresident; }

    fund_type GetClubFund() const;
    fund_type GetAgentFund() const;
    // 0, or -7 when no row changed (a change of 0.0 or one that would take
    // the fund below 0 included); then nothing is logged or pushed.
    int32_t ChangeMemberClubFund(fund_type change, fund_type after, int op_type, const std::string& event_id,
                                 int target, int origin) const;
    int32_t ChangeMemberAgentFund(fund_type change, fund_type after, int op_type, const std::string& event_id,
                                  int target, int origin) const;
    // What follows a change of one of the funds made by a statement of its
    // own: the gold_log row and, for the club fund, the push to the member.
    void OnFundChanged(bool club_fund, fund_type change, fund_type after, int op_type,
                       const std::string& event_id, int target, int origin) const;
    // The same by ids: a move completed from its journal row may outlive the member.
    static void FundChanged(int club_id, int mid, bool club_fund, fund_type change, fund_type after,
                            int op_type, const std::string& event_id, int target, int origin);

    int GetMid() const { return mid_; }
    int GetClubId() const { return club_id_; }
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    int GetPosition() const { return position_; }
    void SetOnLineState(int state) { on_line_state = static_cast<int8_t>(state != 0 ? 1 : 0); }
    void SetLogoutTime(int64_t time) { logout_time = time; }
    int GetOnLineState() const { return on_line_state; }
    int64_t GetLogoutTime() const { return logout_time; }

private:
    int32_t ChangeFund(const char* column, bool push, fund_type change, fund_type after, int op_type,
                       const std::string& event_id, int target, int origin) const;

    // Ordered for size: the record is held once per membership.
    std::string name_;
    int64_t logout_time = 0;  // Unix seconds; 64 bits to pass 2038
    int32_t club_id_ = 0;
    int32_t mid_ = 0;
    int8_t position_ = 0;
    int8_t on_line_state = 0;
};
