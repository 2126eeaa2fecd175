// Statements on the game database's club, member and news-template rows.
#include <glog/logging.h>

#include "DataLayer.h"
#include "helper.h"

std::string DataLayer::QueryClubName(int club_id) {
    std::string name;
    ReadString(Sprintf("SELECT `club_name` FROM `%s`.`club` WHERE `club_id` = %d;", GameDb(), club_id),
               "club_name", &name);
    return name;
}

fund_type DataLayer::GetClubFund(int club_id, int mid) {
    double fund = 0.0;
    ReadDouble(
        Sprintf("SELECT `club_fund` FROM  `club_members` WHERE `club_id` = %d and `mid`=%d;", club_id, mid),
        "club_fund", &fund);
    return fund_type(fund);
}

fund_type DataLayer::GetUserOfficialClubFund(int mid) {
    const std::string sql = Sprintf(
        "SELECT a.`club_fund` FROM  `club_members` as a, `club` as b  WHERE a.`club_id`= b.`club_id` and "
        "a.mid=%d and b.`club_type`=1;",
        mid);
    double fund = 0.0;
    if (ReadDouble(sql, "club_fund", &fund) != Found::kRow) {
        LOG(ERROR) << "(ERROR) GetUserOfficialClubFund|" << sql << ",query failed";
    }
    return fund_type(fund);
}

int DataLayer::QueryClubNewTemplate(int new_id, int new_type, std::vector<std::string>& vec) {
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(Sprintf(
        "SELECT `content`, `title`, `param_count` FROM `%s`.`club_news_template` WHERE `new_id` = %d and "
        "`new_type`=%d;",
        GameDb(), new_id, new_type));
    if (!row) return 0;
    vec.push_back(row->GetItemString(0, "title"));
    vec.push_back(row->GetItemString(0, "content"));
    return static_cast<int>(row->GetItemLong(0, "param_count"));
}

int DataLayer::UpdateClubFund(int club_id, int mid, fund_type change) {
    const int count = Exec(
        Sprintf("update `%s`.`club_members` set `club_fund` = `club_fund` + %.1lf where `club_id` = %d and "
                "`mid` = %d;",
                GameDb(), change.GetValue(), club_id, mid));
    return count == 1 ? 0 : -1;
}
