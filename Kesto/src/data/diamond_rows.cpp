// Statements on diamonds: the ChangeCard procedure and the card_log and
// transfer rows of diamond changes.
#include <glog/logging.h>

#include <stdexcept>

#include "DataLayer.h"
#include "helper.h"

DataLayer::Found DataLayer::CallChangeCard(int mid, int delta, int* err, int* card_count) {
    const std::string sql = Sprintf("CALL `%s`.`ChangeCard`(%d,%d);", GameDb(), mid, delta);
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(sql, &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    try {
        *err = static_cast<int>(row->GetItemLong(0, "err"));
        *card_count = static_cast<int>(row->GetItemLong(0, "card_count"));
    } catch (const std::exception& e) {
        // A procedure of another shape: what it did is unknown, so nothing
        // may be reported as applied.
        LOG(ERROR) << "(ERROR) CallChangeCard|" << sql << ",unreadable row:" << e.what();
        return Found::kFailed;
    }
    return Found::kRow;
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
