// Statements of the web back end's payment notices and of VIP levels: the
// notice and office rows that go to the logger server (the orders are taken
// by the wallet's rows).
#include <glog/logging.h>

#include "DataLayer.h"
#include "helper.h"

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

std::string DataLayer::PayCardFundSql(int mid, const std::string& order_id, fund_type fund) const {
    return Sprintf(
        "update `%s`.`paycard` set `fund_after` = %.1lf where `user_id` = %d and `order_num`='%s';",
        OfficeDb(), fund.GetValue(), mid, EscapeString(order_id).c_str());
}

std::string DataLayer::ChangeVipOrLevelSql(int mid, int club_id, int type) const {
    return Sprintf("CAll `%s`.`ChangeVipOrLevel` (%d, %d, %d)", GameDb(), mid, club_id, type);
}
