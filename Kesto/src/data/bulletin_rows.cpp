// Statements on the notices of the back office: velmar_pk's notice for the
// bulletin list, the game database's notice for the newest bulletin.
#include "DataLayer.h"
#include "helper.h"

namespace {

// Both notice queries select this one column list and turn each row into a BulletinInfo through
// ReadNotice, which reads cells by name, so a column used there must also stand here. The list
// query gathers the notices for one country, whose text passes LikeLiteral before it enters a LIKE
// pattern. The newest query takes a single unexpired notice from the game database, whatever its
// country.
const char kNoticeColumns[] =
    "`id`, `zh_cn_title`, `zh_cn_details`, `zh_hk_title`, `zh_hk_details`, `en_us_title`, `en_us_details`, "
    "`country`";

// The text for a LIKE pattern between two %: its wildcards and the escape
// character match only themselves.
std::string LikeLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

DataLayer::BulletinInfo ReadNotice(const brenlox2::IQueryResult& r, std::size_t row) {
    DataLayer::BulletinInfo info;
    info.bulletin_id = static_cast<int32_t>(r.GetItemLong(row, "id"));
    info.bulletin_title = r.GetItemString(row, "zh_cn_title");
    info.bulletin_message = r.GetItemString(row, "zh_cn_details");
    info.bulletin_title_hk = r.GetItemString(row, "zh_hk_title");
    info.bulletin_message_hk = r.GetItemString(row, "zh_hk_details");
    info.bulletin_title_en = r.GetItemString(row, "en_us_title");
    info.bulletin_message_en = r.GetItemString(row, "en_us_details");
    info.country = r.GetItemString(row, "country");
    return info;
}

}  // namespace

bool DataLayer::QueryBulletinList(const std::string& country, std::vector<BulletinInfo>* notices) {
    // LikeLiteral runs before EscapeString, so the backslashes it adds are escaped for the SQL
    // string in turn and still reach LIKE. An empty country makes the last pattern %%, which
    // matches every non-null country.
    std::shared_ptr<brenlox2::IQueryResult> result = Query(Sprintf(
        "SELECT %s FROM `%s`.`notice` WHERE `type` = 4 and (`country` like '%%World%%' or `country` = '' or "
        "`country` like '%%%s%%') ORDER BY `log_time` DESC, `id` DESC;",
        kNoticeColumns, names_.velmar_pk.c_str(), EscapeString(LikeLiteral(country)).c_str()));
    if (!result) return false;
    // Rows are appended; what the caller's vector already held stays in front.
    for (std::size_t row = 0; row < result->RowCount(); ++row) notices->push_back(ReadNotice(*result, row));
    return true;
}

DataLayer::Found DataLayer::QueryNewestBulletin(BulletinInfo* notice) {
    // The higher id decides between notices with an equal log_time.
    return ReadRow("QueryNewestBulletin",
                   Sprintf("SELECT %s FROM `%s`.`notice` WHERE `type` = 4 and `end_time` >= NOW() ORDER BY "
                           "`log_time` DESC, `id` DESC limit 1;",
                           kNoticeColumns, GameDb()),
                   [notice](const brenlox2::IQueryResult& r) { *notice = ReadNotice(r, 0); });
}
