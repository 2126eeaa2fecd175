// Statements of club-fund transfers: the MoveMemberFund procedure, their
// gold_log and transfer rows, and the transfer logs.
#include "DataLayer.h"
#include "helper.h"

DataLayer::Found DataLayer::QueryClubFund(int club_id, int mid, fund_type* fund) {
    double value = 0.0;
    const Found found =
        ReadDouble(Sprintf("SELECT `club_fund` FROM `%s`.`club_members` WHERE `club_id` = %d AND `mid` = %d;",
                           GameDb(), club_id, mid),
                   "club_fund", &value);
    *fund = found == Found::kRow ? fund_type(value) : fund_type();
    return found;
}

DataLayer::Found DataLayer::CallTransferClubFund(MoneyRow* move, int club_id, int src_mid, int dst_mid,
                                                 fund_type amount, int* err, fund_type* src_fund,
                                                 fund_type* dst_fund) {
    return CallMoveMemberFund(move, club_id, src_mid, false, dst_mid, amount, err, src_fund, dst_fund);
}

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

std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryTransferLog(int src_mid, int limit) {
    // The table keeps no name of the target: the nickname he has now.
    return Query(Sprintf(
        "SELECT t.`dst_mid`, IFNULL(u.`Nike`, '') AS `name`, t.`transfer_count`, t.`log_time` FROM "
        "`%s`.`transfer` AS t LEFT JOIN `%s`.`user` AS u ON u.`Id` = t.`dst_mid` WHERE t.`src_mid` = %d "
        "ORDER BY t.`log_time` DESC, t.`id` DESC LIMIT %d;",
        LogDb(), GameDb(), src_mid, limit));
}

std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryTransferLogByTime(int src_mid,
                                                                          const std::string& from,
                                                                          const std::string& to, int limit) {
    const std::string escaped_from = EscapeString(from);
    return Query(Sprintf(
        "SELECT t.`dst_mid`, t.`transfer_count`, t.`log_time`, u.`Nike` FROM `%s`.`transfer` AS t "
        "INNER JOIN `%s`.`user` AS u ON u.`Id` = t.`dst_mid` WHERE t.`src_mid` = %d AND t.`log_time` >= "
        "'%s' AND t.`log_time` <= '%s' ORDER BY t.`log_time` DESC, t.`id` DESC LIMIT %d;",
        LogDb(), GameDb(), src_mid, escaped_from.c_str(), EscapeString(to).c_str(), limit));
}

std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryTransferLogByMid(int src_mid, int dst_mid) {
    return Query(Sprintf(
        "SELECT `transfer_count`,`log_time` FROM `%s`.`transfer` WHERE `src_mid` = %d AND `dst_mid` = %d "
        "ORDER BY `log_time` DESC, `id` DESC LIMIT 60;",
        LogDb(), src_mid, dst_mid));
}
