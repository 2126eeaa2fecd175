// Statements of the wallet: the money procedures and the journal of their
// moves (the arguments they journal a move with, and the look-ups of moves
// whose outcome a lost link left unknown), the member funds they change, and
// the card_log, gold_log and transfer rows of the changes.
#include <glog/logging.h>

#include <boost/algorithm/hex.hpp>
#include <iterator>

#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

namespace {

// The procedures' err of an attempt whose journal row was there already.
const int kVoidedBefore = 9;

// QueryMoneyMove and QueryUnsettledMoves both select this list and ReadMove looks the cells up by
// these names, so a column added or renamed here has to change there too. The note is sent as hex
// but keeps the name `note`, so the cell of that name holds hex digits, not the bytes.
const char kMoveColumns[] =
    "`event_id`,`kind`,`state`,`err`,`settled`,`mid`,`club_id`,`other_mid`,`amount`,`cards`,`after_a`,"
    "`after_b`,HEX(`note`) AS `note`";

// Fills a move from row i of a result that selected kMoveColumns. What after_a and after_b mean
// depends on the procedure behind the move: after ChangeCard, after_a is a card count, after
// MoveMemberFund the two are the receiver's and the giver's funds, and after FundToCards they are
// the fund and the cards of one member.
void ReadMove(const brenlox2::IQueryResult& rows, std::size_t i, DataLayer::MoneyRow* move) {
    move->event_id = rows.GetItemString(i, "event_id");
    move->kind = static_cast<int>(rows.GetItemLong(i, "kind"));
    move->state = static_cast<int>(rows.GetItemLong(i, "state"));
    move->err = static_cast<int>(rows.GetItemLong(i, "err"));
    move->settled = rows.GetItemLong(i, "settled") != 0;
    move->mid = static_cast<int>(rows.GetItemLong(i, "mid"));
    move->club_id = static_cast<int>(rows.GetItemLong(i, "club_id"));
    move->other_mid = static_cast<int>(rows.GetItemLong(i, "other_mid"));
    move->amount = fund_type(rows.GetItemDouble(i, "amount"));
    move->cards = static_cast<int>(rows.GetItemLong(i, "cards"));
    move->after_a = fund_type(rows.GetItemDouble(i, "after_a"));
    move->after_b = fund_type(rows.GetItemDouble(i, "after_b"));
    // Bytes come back as hex: a cell is read as text up to its first NUL.
    const std::string hex = rows.GetItemString(i, "note");
    // The bytes are appended below, so a MoneyRow used before would otherwise keep its old note in
    // front of the new one. A note of the three bytes 41 00 42 arrives as "410042" and becomes
    // three bytes again, its NUL included.
    move->note.clear();
    boost::algorithm::unhex(hex.begin(), hex.end(), std::back_inserter(move->note));
}

}  // namespace

// Builds the three journal arguments that the money procedures share: event id, kind and note.
// Event e1 of kind 2 with the note bytes 00 FF gives 'e1',2,X'00FF'. The caller must have filled
// these three fields before the call. Amounts and members are not part of it; each procedure takes
// them as arguments of its own.
std::string DataLayer::MoveArgs(const MoneyRow& move) const {
    // The note is bytes: a hex literal carries them whatever the character set.
    std::string note;
    boost::algorithm::hex(move.note.begin(), move.note.end(), std::back_inserter(note));
    return Sprintf("'%s',%d,X'%s'", EscapeString(move.event_id).c_str(), move.kind, note.c_str());
}

// Turns a procedure's err into the state of the move: 0 is applied, 9 is void, and other values
// are refused, with err kept as the reason. The callers run it from their row callback, so a call
// that brought no answer leaves the state as it was before.
void DataLayer::SetMoveOutcome(int err, MoneyRow* move) {
    move->err = err;
    if (err == kVoidedBefore) {
        move->state = MoneyRow::kVoid;
    } else {
        move->state = err == 0 ? MoneyRow::kApplied : MoneyRow::kRefused;
    }
}

// Looks up what the journal holds for one event id. The caller has to keep the results apart:
// kNoRow says the journal had no such move when it was read, while kFailed says nothing about the
// move.
DataLayer::Found DataLayer::QueryMoneyMove(const std::string& event_id, MoneyRow* row) {
    return ReadRow("QueryMoneyMove",
                   Sprintf("SELECT %s FROM `%s`.`money_move` WHERE `event_id` = '%s';", kMoveColumns,
                           GameDb(), EscapeString(event_id).c_str()),
                   [&](const brenlox2::IQueryResult& rows) { ReadMove(rows, 0, row); });
}

// Claims an event id with a void row, so that a later attempt under the same id meets a row that
// is there already. It relies on a unique key over `event_id`: without one the insert would
// succeed each time and never report an earlier row.
int DataLayer::VoidMoneyMove(const std::string& event_id) {
    // IGNORE: a row there already is the answer, not a failure.
    const int count = Exec(Sprintf("INSERT IGNORE INTO `%s`.`money_move`(`event_id`,`state`) VALUES('%s',3);",
                                   GameDb(), EscapeString(event_id).c_str()));
    // 1 means this call put the void row in. 0 means a row was there first, and the caller must
    // read it to learn how that move ended. -1 means the statement failed and nothing is known.
    return count < 0 ? -1 : count == 1 ? 1 : 0;
}

// Takes a move out of what QueryUnsettledMoves returns.
int DataLayer::SettleMoneyMove(const std::string& event_id) {
    const int count = Exec(Sprintf("UPDATE `%s`.`money_move` SET `settled` = 1 WHERE `event_id` = '%s';",
                                   GameDb(), EscapeString(event_id).c_str()));
    // Zero changed rows still count as success, so settling a move twice is harmless. An event id
    // the journal does not hold gives 0 as well.
    return count < 0 ? -1 : 0;
}

// Reads one page of the moves in state 1 that are not settled yet. The caller passes the last
// event id of a page as `after` to get the next one: with the ids a, b, c and a limit of 2, the
// first page ends at b, and `after` = b gives c. Paging by id instead of by offset means that
// moves settled between two pages do not shift the next page.
bool DataLayer::QueryUnsettledMoves(const std::string& after, int limit, std::vector<MoneyRow>* rows) {
    std::shared_ptr<brenlox2::IQueryResult> result =
        Query(Sprintf("SELECT %s FROM `%s`.`money_move` WHERE `settled` = 0 AND `state` = 1 AND "
                      "`event_id` > '%s' ORDER BY `event_id` LIMIT %d;",
                      kMoveColumns, GameDb(), EscapeString(after).c_str(), limit));
    // A failed query leaves the caller's rows untouched, while a query that finds nothing returns
    // true with an empty vector. Only the second means the end of the list.
    if (!result) return false;
    rows->resize(result->RowCount());
    for (std::size_t i = 0; i < rows->size(); ++i) ReadMove(*result, i, &(*rows)[i]);
    return true;
}

// Calls ChangeCard for one player and takes over its answer. The member and the delta go into the
// move before the call, so the move still describes the attempt when no answer comes back. err and
// card_count are written only from an answer row, so check for kRow before using them.
DataLayer::Found DataLayer::CallChangeCard(MoneyRow* move, int mid, int delta, int* err, int* card_count) {
    move->mid = mid;
    move->cards = delta;
    return ReadRow(
        "CallChangeCard",
        Sprintf("CALL `%s`.`ChangeCard`(%s,%d,%d);", GameDb(), MoveArgs(*move).c_str(), mid, delta),
        [&](const brenlox2::IQueryResult& row) {
            const int read_err = static_cast<int>(row.GetItemLong(0, "err"));
            *card_count = static_cast<int>(row.GetItemLong(0, "card_count"));
            *err = read_err;
            // A card change has a single balance, so the count goes to after_a as a fund_type and
            // after_b is not touched.
            move->after_a = fund_type(static_cast<double>(*card_count));
            SetMoveOutcome(read_err, move);
        });
}

// Only builds the statement; running it is up to the caller. `card_log` is named without a
// database, so it is looked up in the connection's current one, unlike the transfer rows, which
// name LogDb().
std::string DataLayer::CardLogSql(int mid, int delta, int after_card, int type,
                                  const std::string& param) const {
    return Sprintf(
        "INSERT INTO `card_log`(`mid`,`change`,`after_card`,`type`,`game_id`,`param`) "
        "VALUE(%d,%d,%d,%d,%d,'%s');",
        mid, delta, after_card, type, 0, EscapeString(param).c_str());
}

// Card transfers are written with opt_sub_type 1, while the transfer rows of funds and payments
// below use 2. That number tells the two units apart in the shared table, since transfer_count is
// a card count here and a fund there.
std::string DataLayer::CardTransferSql(int src_mid, int src_type, int count, int src_remain, int dst_mid,
                                       int dst_remain, const std::string& event_id) const {
    return Sprintf(
        "INSERT INTO `%s`.`transfer`(`src_mid`,`src_type`,`transfer_count`,`src_remain`,`dst_mid`,"
        "`dst_remain`,`remake`,`opt_type`, `opt_sub_type`,`event_id`) VALUE(%d, %d, %d, %d, %d, %d,'%s',1,1,"
        "'%s');",
        LogDb(), src_mid, src_type, count, src_remain, dst_mid, dst_remain, "",
        EscapeString(event_id).c_str());
}

// The fund is set to zero unless a row was read, so the caller never sees a stale value. A zero
// fund counts as a real balance only together with kRow.
DataLayer::Found DataLayer::QueryClubFund(int club_id, int mid, fund_type* fund) {
    double value = 0.0;
    const Found found =
        ReadDouble(Sprintf("SELECT `club_fund` FROM `%s`.`club_members` WHERE `club_id` = %d AND `mid` = %d;",
                           GameDb(), club_id, mid),
                   "club_fund", &value);
    *fund = found == Found::kRow ? fund_type(value) : fund_type();
    return found;
}

// The plain case of CallMoveMemberFund, with src_agent false so that the procedure gets 0 for that
// argument.
DataLayer::Found DataLayer::CallTransferClubFund(MoneyRow* move, int club_id, int src_mid, int dst_mid,
                                                 fund_type amount, int* err, fund_type* src_fund,
                                                 fund_type* dst_fund) {
    return CallMoveMemberFund(move, club_id, src_mid, false, dst_mid, amount, err, src_fund, dst_fund);
}

// Records the move from the receiver's side: mid is dst_mid, other_mid is src_mid, after_a is the
// receiver's fund and after_b the giver's. Moving 5.0 from member 7 to member 9 gives mid 9 and
// other_mid 7, although the procedure itself takes 7 before 9. Code that reads the journal depends
// on this order, so keep both pairs together.
DataLayer::Found DataLayer::CallMoveMemberFund(MoneyRow* move, int club_id, int src_mid, bool src_agent,
                                               int dst_mid, fund_type amount, int* err, fund_type* src_fund,
                                               fund_type* dst_fund) {
    move->mid = dst_mid;
    move->club_id = club_id;
    move->other_mid = src_mid;
    move->amount = amount;
    return ReadRow(
        "CallMoveMemberFund",
        Sprintf("CALL `%s`.`MoveMemberFund`(%s,%d,%d,%d,%d,%.1lf);", GameDb(), MoveArgs(*move).c_str(),
                club_id, src_mid, src_agent ? 1 : 0, dst_mid, amount.GetValue()),
        [&](const brenlox2::IQueryResult& row) {
            const int read_err = static_cast<int>(row.GetItemLong(0, "err"));
            *src_fund = fund_type(row.GetItemDouble(0, "src_fund"));
            *dst_fund = fund_type(row.GetItemDouble(0, "dst_fund"));
            *err = read_err;
            move->after_a = *dst_fund;
            move->after_b = *src_fund;
            SetMoveOutcome(read_err, move);
        });
}

// The other member goes into `param` as quoted text and the event id into `param2`, which ties the
// log row to its move. It differs from GoldLogSql in carrying gm_type where that one carries
// op_type.
std::string DataLayer::FundGoldLogSql(int club_id, int mid, fund_type change, fund_type after, int type,
                                      int param_mid, const std::string& event_id, int gm_type,
                                      const std::string& country) const {
    const std::string escaped_event = EscapeString(event_id);
    return Sprintf(
        "INSERT INTO `gold_log`(`club_id`,`mid`,`change`,`after_gold`,`type`,`game_id`,`param`, "
        "`param2`,`gm_type`,`country`) VALUE(%d,%d,%.1lf,%.1lf,%d,%d,'%d','%s',%d,'%s');",
        club_id, mid, change.GetValue(), after.GetValue(), type, 0, param_mid, escaped_event.c_str(), gm_type,
        EscapeString(country).c_str());
}

// Funds go through GetValue() because %.1lf needs a plain double, and the row then holds one
// decimal. opt_type is fixed at 1 here; ClubTransferSql takes it from its caller.
std::string DataLayer::FundTransferSql(int club_id, int src_mid, int src_type, fund_type count,
                                       fund_type src_remain, int dst_mid, fund_type dst_remain,
                                       const std::string& event_id) const {
    return Sprintf(
        "INSERT INTO `%s`.`transfer`(`club_id`,`src_mid`,`src_type`,`transfer_count`,`src_remain`,`dst_mid`,"
        "`dst_remain`,`remake`,`opt_type`, `opt_sub_type`,`event_id`) VALUE(%d, %d, %d, %.1lf, %.1lf, %d, "
        "%.1lf, '%s', 1, 2, '%s');",
        LogDb(), club_id, src_mid, src_type, count.GetValue(), src_remain.GetValue(), dst_mid,
        dst_remain.GetValue(), "", EscapeString(event_id).c_str());
}

// Changes a member's club fund into cards. The caller works out both amounts, as no rate is
// applied here. Both balances belong to the same member, so after_a is the fund left and after_b a
// card count, not a second member's fund.
DataLayer::Found DataLayer::CallFundToCards(MoneyRow* move, int club_id, int mid, fund_type fund, int cards,
                                            int* err, fund_type* club_fund, int* card_count) {
    move->mid = mid;
    move->club_id = club_id;
    move->amount = fund;
    move->cards = cards;
    return ReadRow("CallFundToCards",
                   Sprintf("CALL `%s`.`FundToCards`(%s,%d,%d,%.1lf,%d);", GameDb(), MoveArgs(*move).c_str(),
                           club_id, mid, fund.GetValue(), cards),
                   [&](const brenlox2::IQueryResult& row) {
                       const int read_err = static_cast<int>(row.GetItemLong(0, "err"));
                       *club_fund = fund_type(row.GetItemDouble(0, "club_fund"));
                       *card_count = static_cast<int>(row.GetItemLong(0, "card_count"));
                       *err = read_err;
                       move->after_a = *club_fund;
                       move->after_b = fund_type(static_cast<double>(*card_count));
                       SetMoveOutcome(read_err, move);
                   });
}

// The change is a whole number and is sent as %d, while the move keeps it as a fund_type like
// other amounts. `sign` goes to the procedure only and is not copied into the move.
DataLayer::Found DataLayer::CallApplyAgentFundChange(MoneyRow* move, const std::string& sign, int club_id,
                                                     int mid, int change, int* err, fund_type* agent_fund) {
    move->mid = mid;
    move->club_id = club_id;
    move->amount = fund_type(static_cast<double>(change));
    return ReadRow("CallApplyAgentFundChange",
                   Sprintf("CALL `%s`.`ApplyAgentFundChange`(%s,'%s',%d,%d,%d);", GameDb(),
                           MoveArgs(*move).c_str(), EscapeString(sign).c_str(), club_id, mid, change),
                   [&](const brenlox2::IQueryResult& row) {
                       const int read_err = static_cast<int>(row.GetItemLong(0, "err"));
                       *agent_fund = fund_type(row.GetItemDouble(0, "agent_fund"));
                       *err = read_err;
                       move->after_a = *agent_fund;
                       SetMoveOutcome(read_err, move);
                   });
}

// Unlike FundTransferSql it has no src_type and stores the caller's remark in `remake`. The event
// id comes before the remark in the column list, the reverse of FundTransferSql, so the arguments
// must not be copied from one to the other.
std::string DataLayer::ClubTransferSql(int club_id, int src_mid, fund_type count, fund_type src_remain,
                                       int dst_mid, fund_type dst_remain, int opt_type,
                                       const std::string& event_id, const std::string& remark) const {
    const std::string escaped_event = EscapeString(event_id);
    return Sprintf(
        "INSERT INTO "
        "`%s`.`transfer`(`club_id`,`src_mid`,`transfer_count`,`src_remain`,`dst_mid`,`dst_remain`,"
        "`opt_type`, `opt_sub_type`,`event_id`, `remake`) VALUE(%d, %d, %.1lf, %.1lf, %d, %.1lf, %d, 2,'%s', "
        "'%s');",
        LogDb(), club_id, src_mid, count.GetValue(), src_remain.GetValue(), dst_mid, dst_remain.GetValue(),
        opt_type, escaped_event.c_str(), EscapeString(remark).c_str());
}

// The result of ReadDouble is not passed on. A caller that must tell an empty fund from a missing
// member or a failed read needs QueryClubFund.
fund_type DataLayer::GetClubFund(int club_id, int mid) {
    double fund = 0.0;
    ReadDouble(
        Sprintf("SELECT `club_fund` FROM  `club_members` WHERE `club_id` = %d and `mid`=%d;", club_id, mid),
        "club_fund", &fund);
    return fund_type(fund);
}

// Finds the member's fund in the club whose club_type is 1 by joining the memberships with the
// clubs, so the caller need not know the club id.
DataLayer::Found DataLayer::QueryOfficialClubFund(int mid, fund_type* fund) {
    const std::string sql = Sprintf(
        "SELECT a.`club_fund` FROM  `club_members` as a, `club` as b  WHERE a.`club_id`= b.`club_id` and "
        "a.mid=%d and b.`club_type`=1;",
        mid);
    double value = 0.0;
    const Found found = ReadDouble(sql, "club_fund", &value);
    if (found != Found::kRow) {
        // A player without such a membership is logged here too, although GetTargetInfo takes
        // kNoRow as a normal case. The line carries the name of GetUserOfficialClubFund whichever
        // caller asked.
        LOG(ERROR) << "(ERROR) GetUserOfficialClubFund|" << sql << ",query failed";
    }
    *fund = fund_type(value);
    return found;
}

// For callers that need only the amount; the Found that separates no membership from a failed read
// is dropped.
fund_type DataLayer::GetUserOfficialClubFund(int mid) {
    fund_type fund;
    QueryOfficialClubFund(mid, &fund);
    return fund;
}

// Checks and changes the fund in a single statement, so no other change can come between the two.
// With a fund of 3.0 and a change of -5.0 the condition 3.0 - 5.0 >= 0 fails and no row is
// touched.
int DataLayer::UpdateClubFund(int club_id, int mid, fund_type change) {
    const int count = Exec(
        Sprintf("update `%s`.`club_members` set `club_fund` = `club_fund` + %.1lf where `club_id` = %d and "
                "`mid` = %d and `club_fund` + %.1lf >= 0;",
                GameDb(), change.GetValue(), club_id, mid, change.GetValue()));
    // -1 stands for a failed statement, a missing member and a fund too small alike.
    return count == 1 ? 0 : -1;
}

// The column name is put into the SQL as it is, so it must be a fixed name from the code and never
// text from a request. `op` only names the caller in the log.
DataLayer::Found DataLayer::ReadMemberFund(const char* op, const char* column, int club_id, int mid,
                                           fund_type* fund) {
    const std::string sql = Sprintf("SELECT `%s` from `club_members`  WHERE `club_id` = %d AND `mid` = %d;",
                                    column, club_id, mid);
    double value = 0.0;
    const Found found = ReadDouble(sql, column, &value);
    if (found != Found::kRow) LOG(ERROR) << "(ERROR) " << op << "|load data is fail! sql:" << sql;
    *fund = found == Found::kRow ? fund_type(value) : fund_type();
    return found;
}

// Returns the row count of Exec, not the 0 or -1 of UpdateClubFund: 1 is a change made, 0 is no
// such member or a fund too small, and a negative count is a failure. The column must be a fixed
// name here too.
int DataLayer::ChangeMemberFund(const char* column, int club_id, int mid, fund_type change) {
    // The guard in the row keeps two changes at once from overdrawing.
    return Exec(
        Sprintf("UPDATE  `club_members` SET `%s`=`%s` + %.1lf  WHERE `club_id` = %d and `mid`=%d AND "
                "`%s` + %.1lf >= 0;",
                column, column, change.GetValue(), club_id, mid, column, change.GetValue()));
}

std::string DataLayer::GoldLogSql(int club_id, int mid, fund_type change, fund_type after, int type,
                                  int op_type, int target, const std::string& event_id,
                                  const std::string& country) const {
    const std::string escaped_event = EscapeString(event_id);
    return Sprintf(
        "INSERT INTO `gold_log`(`club_id`,`mid`,`change`,`after_gold`,`type`,`op_type`,`game_id`,"
        "`param`, `param2`,`country`) VALUE(%d,%d,%.1lf,%.1lf,%d,%d,%d,'%d', '%s','%s');",
        club_id, mid, change.GetValue(), after.GetValue(), type, op_type, 0, target, escaped_event.c_str(),
        EscapeString(country).c_str());
}

// Applies a paid order through ApplyPayOrder and journals it under the order's event id. The
// caller sets only the kind and the note of the move, as the rest is filled from the order. An
// order of type 1 pays cards: an amount of 60 gives amount 60.0 and cards 60, while for other
// types cards stays 0.
DataLayer::PayTaken DataLayer::TakePayOrder(const PayOrder& order, MoneyRow* move) {
    move->event_id = order.event_id;
    move->mid = order.mid;
    move->club_id = order.club_id;
    move->amount = fund_type(static_cast<double>(order.amount));
    move->cards = order.type == 1 ? order.amount : 0;
    int err = -1;
    const Found found = ReadRow(
        "TakePayOrder",
        Sprintf("CALL `%s`.`ApplyPayOrder`('%s', %d, %d, %d, %d, %d, %s);", GameDb(),
                EscapeString(order.order_id).c_str(), order.mid, order.type, order.club_id, order.amount,
                order.official_club ? 1 : 0, MoveArgs(*move).c_str()),
        [&](const brenlox2::IQueryResult& row) {
            const int read_err = static_cast<int>(row.GetItemLong(0, "err"));
            // The balance comes from a different column by order type: the card count for type 1,
            // the fund for the rest.
            move->after_a = order.type == 1 ? fund_type(static_cast<double>(row.GetItemLong(0, "card_count")))
                                            : fund_type(row.GetItemDouble(0, "fund"));
            err = read_err;
            SetMoveOutcome(read_err, move);
        });
    // Without an answer row the order may still have been applied before the link was lost. The
    // event id in the move lets QueryMoneyMove find out.
    if (found != Found::kRow) return PayTaken::kFailed;
    return PayTakenOf(err);
}

// Translates the err of ApplyPayOrder. An err of 9 falls to the default and gives kFailed, but
// SetMoveOutcome has already made the move kVoid, so its state tells that case from an unknown
// err.
DataLayer::PayTaken DataLayer::PayTakenOf(int err) {
    switch (err) {
        case 0:
            return PayTaken::kApplied;
        case 1:
            return PayTaken::kDuplicate;
        case 2:
            return PayTaken::kNoMember;
        case 3:
            return PayTaken::kNoPlayer;
        case 4:
            return PayTaken::kNoClub;
        default:
            return PayTaken::kFailed;
    }
}

// A payment has no second member, so dst_mid and dst_remain are written as 0. The whole amount is
// cast to double because the format reads it with %.1lf, and an int there would be misread.
std::string DataLayer::PayTransferSql(int club_id, int mid, int amount, fund_type fund, int log_type,
                                      const std::string& event_id) const {
    return Sprintf(
        "INSERT INTO "
        "`%s`.`transfer`(`club_id`,`src_mid`,`transfer_count`,`src_remain`,`dst_mid`,`dst_remain`,"
        "`opt_type`, `opt_sub_type`,`event_id`) VALUE(%d, %d, %.1lf, %.1lf, %d, %.1lf, %d, 2,'%s');",
        LogDb(), club_id, mid, static_cast<double>(amount), fund.GetValue(), 0, 0.0, log_type,
        EscapeString(event_id).c_str());
}

// The change is written with %d, as payments are whole amounts, while the balance after it keeps
// one decimal. The event id goes to `param2`, as in the other gold_log rows.
std::string DataLayer::PayGoldLogSql(int club_id, int mid, int amount, fund_type fund, int log_type,
                                     const std::string& event_id, const std::string& country) const {
    const std::string escaped_event = EscapeString(event_id);
    return Sprintf(
        "INSERT INTO `gold_log`(`club_id`,`mid`,`change`,`after_gold`,`type`,`game_id`, `param2`,`country`) "
        "VALUE(%d,%d,%d,%.1lf,%d,%d,'%s','%s');",
        club_id, mid, amount, fund.GetValue(), log_type, 0, escaped_event.c_str(),
        EscapeString(country).c_str());
}
