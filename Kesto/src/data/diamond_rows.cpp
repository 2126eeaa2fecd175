// Statements on diamonds: the ChangeCard procedure and the card_log and
// transfer rows of diamond changes.
#include "DataLayer.h"
#include "helper.h"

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
            move->after_a = fund_type(static_cast<double>(*card_count));
            SetMoveOutcome(read_err, move);
        });
}

std::string DataLayer::CardLogSql(int mid, int delta, int after_card, int type,
                                  const std::string& param) const {
    return Sprintf(
        "INSERT INTO `card_log`(`mid`,`change`,`after_card`,`type`,`game_id`,`param`) "
        "VALUE(%d,%d,%d,%d,%d,'%s');",
        mid, delta, after_card, type, 0, EscapeString(param).c_str());
}

std::string DataLayer::CardTransferSql(int src_mid, int src_type, int count, int src_remain, int dst_mid,
                                       int dst_remain, const std::string& event_id) const {
    return Sprintf(
        "INSERT INTO `%s`.`transfer`(`src_mid`,`src_type`,`transfer_count`,`src_remain`,`dst_mid`,"
        "`dst_remain`,`remake`,`opt_type`, `opt_sub_type`,`event_id`) VALUE(%d, %d, %d, %d, %d, %d,'%s',1,1,"
        "'%s');",
        LogDb(), src_mid, src_type, count, src_remain, dst_mid, dst_remain, "",
        EscapeString(event_id).c_str());
}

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
    return Query(Sprintf(
        "SELECT `dst_mid`,`transfer_count`,`dst_remain` as `after_card`, unix_timestamp(`log_time`) as "
        "`log_ts` FROM `%s`.`transfer` WHERE `src_mid` = %d and `opt_type`=1 and `opt_sub_type`=%d "
        "and date(`log_time`)>='%s' and date(`log_time`)<='%s' ORDER BY `log_time` DESC, `id` DESC "
        "limit 300;",
        LogDb(), src_mid, sub_type, begin.c_str(), EscapeString(end_date).c_str()));
}
