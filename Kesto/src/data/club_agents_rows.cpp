// Statements of club funds moved by agents and the web back end: club fund
// turned into diamonds, signed agent-fund changes, a club's transfer rows and
// its agents' rows.
#include "DataLayer.h"
#include "helper.h"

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

std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryClubTransferLog(int club_id) {
    // The names in the same read: a long log would otherwise cost two reads
    // per row.
    return Query(
        Sprintf("SELECT t.`opt_type` AS `type`, t.`src_mid` AS `mid`, IFNULL(s.`Nike`, '') AS `src_name`, "
                "t.`dst_mid` AS `param`, IFNULL(d.`Nike`, '') AS `dst_name`, t.`transfer_count` AS `change`, "
                "t.`src_remain` AS `after_gold`, t.`log_time` FROM `%s`.`transfer` AS t "
                "LEFT JOIN `%s`.`user` AS s ON s.`Id` = t.`src_mid` LEFT JOIN `%s`.`user` AS d ON d.`Id` = "
                "t.`dst_mid` "
                "WHERE t.`club_id` = %d AND t.`opt_sub_type` = 2 AND DATEDIFF(NOW(), t.`log_time`) <= 30 "
                "ORDER BY t.`log_time` DESC, t.`id` DESC;",
                LogDb(), GameDb(), GameDb(), club_id));
}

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

std::string DataLayer::ClubAgentSql(int club_id, int agent_id, int game_id) const {
    // A repeated registration adds nothing.
    return Sprintf(
        "INSERT IGNORE INTO `%s`.`club_agent` (`club_id`, `agent_id`, `game_id`) VALUES (%d, %d, %d);",
        GameDb(), club_id, agent_id, game_id);
}
