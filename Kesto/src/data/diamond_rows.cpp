// Statements of the card transfer logs.
#include "DataLayer.h"
#include "helper.h"

// Reads a player's card transfers from the log database, either to one target or to anyone within
// a range of dates. Both queries take only opt_type 1 with the caller's sub type and return the
// newest first, with id settling equal times and a fixed cap of 100 or 300 rows.
std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryCardTransfersTo(int src_mid, int dst_mid,
                                                                        int sub_type) {
    return Query(Sprintf(
        "SELECT `dst_mid`,`transfer_count`,`dst_remain` as `after_card`, unix_timestamp(`log_time`) as "
        "`log_ts` FROM `%s`.`transfer` WHERE `src_mid` = %d and `dst_mid` = %d and `opt_type`=1 and "
        "`opt_sub_type`=%d ORDER BY `log_time` DESC, `id` DESC limit 100;",
        LogDb(), src_mid, dst_mid, sub_type));
}

std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryCardTransfersBetween(int src_mid, int sub_type,
                                                                             const std::string& begin_date,
                                                                             const std::string& end_date) {
    const std::string begin = EscapeString(begin_date);
    // Both dates are included in full, since date() drops the time of day: the 1st to the 2nd
    // covers two whole days.
    return Query(Sprintf(
        "SELECT `dst_mid`,`transfer_count`,`dst_remain` as `after_card`, unix_timestamp(`log_time`) as "
        "`log_ts` FROM `%s`.`transfer` WHERE `src_mid` = %d and `opt_type`=1 and `opt_sub_type`=%d "
        "and date(`log_time`)>='%s' and date(`log_time`)<='%s' ORDER BY `log_time` DESC, `id` DESC "
        "limit 300;",
        LogDb(), src_mid, sub_type, begin.c_str(), EscapeString(end_date).c_str()));
}
