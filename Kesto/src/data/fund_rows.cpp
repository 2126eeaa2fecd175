// Statements of a player's transfer logs.
#include "DataLayer.h"
#include "helper.h"

// Reads a player's outgoing transfers, newest first, as a plain list, within a time range or to a
// single target. The log holds only the target's id, so the first two join the user table of the
// game database for the nickname.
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
    // The INNER JOIN leaves out transfers whose target has no user row, which QueryTransferLog
    // keeps with an empty name. The bounds compare the full time, so a `to` with only a date ends
    // at that day's midnight.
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
