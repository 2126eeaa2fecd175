// Statements of the web back end's payment notices and of VIP levels: the
// orders taken on the hall's own connection, and the log and office rows that
// go to the logger server.
#include <glog/logging.h>

#include "DataLayer.h"
#include "helper.h"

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
            move->after_a = order.type == 1 ? fund_type(static_cast<double>(row.GetItemLong(0, "card_count")))
                                            : fund_type(row.GetItemDouble(0, "fund"));
            err = read_err;
            SetMoveOutcome(read_err, move);
        });
    if (found != Found::kRow) return PayTaken::kFailed;
    return PayTakenOf(err);
}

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

DataLayer::Found DataLayer::QueryUserVip(int mid, int* vip, std::string* vip_time) {
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(
        Sprintf("SELECT `vip`, `vip_time` FROM `%s`.`user`  WHERE `Id` = %d; ", GameDb(), mid), &failed);
    if (!row) return failed ? Found::kFailed : Found::kNoRow;
    *vip = static_cast<int>(row->GetItemLong(0, "vip"));
    *vip_time = row->GetItemString(0, "vip_time");
    return Found::kRow;
}

std::string DataLayer::PayNoticeSql(int mid, int type, int club_id, int param) const {
    return Sprintf("INSERT INTO `pay_notice`(`mid`,`type`,`club_id`, `param`) VALUE(%d,%d,%d,%d);", mid, type,
                   club_id, param);
}

std::string DataLayer::PayTransferSql(int club_id, int mid, int amount, fund_type fund, int log_type,
                                      const std::string& event_id) const {
    return Sprintf(
        "INSERT INTO "
        "`%s`.`transfer`(`club_id`,`src_mid`,`transfer_count`,`src_remain`,`dst_mid`,`dst_remain`,"
        "`opt_type`, `opt_sub_type`,`event_id`) VALUE(%d, %d, %.1lf, %.1lf, %d, %.1lf, %d, 2,'%s');",
        LogDb(), club_id, mid, static_cast<double>(amount), fund.GetValue(), 0, 0.0, log_type,
        EscapeString(event_id).c_str());
}

std::string DataLayer::PayGoldLogSql(int club_id, int mid, int amount, fund_type fund, int log_type,
                                     const std::string& event_id, const std::string& country) const {
    const std::string escaped_event = EscapeString(event_id);
    return Sprintf(
        "INSERT INTO `gold_log`(`club_id`,`mid`,`change`,`after_gold`,`type`,`game_id`, `param2`,`country`) "
        "VALUE(%d,%d,%d,%.1lf,%d,%d,'%s','%s');",
        club_id, mid, amount, fund.GetValue(), log_type, 0, escaped_event.c_str(),
        EscapeString(country).c_str());
}

std::string DataLayer::PayCardFundSql(int mid, const std::string& order_id, fund_type fund) const {
    return Sprintf(
        "update `%s`.`paycard` set `fund_after` = %.1lf where `user_id` = %d and `order_num`='%s';",
        OfficeDb(), fund.GetValue(), mid, EscapeString(order_id).c_str());
}

std::string DataLayer::ChangeVipOrLevelSql(int mid, int club_id, int type) const {
    return Sprintf("CAll `%s`.`ChangeVipOrLevel` (%d, %d, %d)", GameDb(), mid, club_id, type);
}
