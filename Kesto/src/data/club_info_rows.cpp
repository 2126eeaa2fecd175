// Statements of club creation and of the club-information requests.
#include <glog/logging.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

int DataLayer::UpdateClubImage(int club_id, const std::string& img) {
    return Exec(Sprintf("UPDATE `%s`.`club` SET `club_img` = '%s' WHERE `club_id` = %d;", GameDb(),
                        EscapeString(img).c_str(), club_id));
}

int DataLayer::DeleteClub(int club_id) {
    return Exec(Sprintf("DELETE FROM `%s`.`club` WHERE `club_id` = %d;", GameDb(), club_id));
}

namespace {

// "1,2,3": ids are numbers, nothing to escape.
std::string IdList(const std::set<int>& ids) {
    std::string list;
    for (int id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
    return list;
}

// Walks a statement's rows into a map that replaces *out only when the walk
// completed.
template <class Value, class ReadRow>
bool WalkInto(std::unique_ptr<brenlox2::IRowStream> rows, const char* op,
              std::initializer_list<const char*> columns, std::map<int, Value>* out, ReadRow read) {
    std::map<int, Value> found;
    if (!RowCells::Walk(std::move(rows), op, columns, [&](const RowCells& c) { read(c, found); }))
        return false;
    out->swap(found);
    return true;
}

}  // namespace

bool DataLayer::QueryClubInfos(const std::set<int>& club_ids, std::map<int, ClubInfoRow>* rows) {
    if (club_ids.empty()) return true;
    const std::string ids = IdList(club_ids);
    // A club with two president rows takes the first row, as a read of one club does.
    return WalkInto(
        Stream(
            Sprintf("select a.*, if (b.`agent_fund` is NULL , 0 , b.`agent_fund`) agent_fund from (select "
                    "DATE(`create_time`) create_time_date, club_id from `%s`.`club` where `club_id` in (%s) "
                    "and `club_stat`=1) as a LEFT JOIN (select club_id, agent_fund from `%s`.`club_members` "
                    "where `club_id` in (%s) and `position`=2) as b on a.`club_id` = b.`club_id`; ",
                    GameDb(), ids.c_str(), GameDb(), ids.c_str())),
        "QueryClubInfos", {"club_id", "create_time_date", "agent_fund"}, rows,
        [](const RowCells& c, std::map<int, ClubInfoRow>& found) {
            found.emplace(static_cast<int>(c.Long("club_id")),
                          ClubInfoRow{c.Text("create_time_date"), fund_type(c.Double("agent_fund"))});
        });
}

bool DataLayer::QueryLeagueNames(const std::set<int>& league_ids, std::map<int, std::string>* names) {
    if (league_ids.empty()) return true;
    return WalkInto(Stream(Sprintf("SELECT `league_id`, `name` from `club_league` WHERE `league_id` IN (%s);",
                                   IdList(league_ids).c_str())),
                    "QueryLeagueNames", {"league_id", "name"}, names,
                    [](const RowCells& c, std::map<int, std::string>& found) {
                        found.emplace(static_cast<int>(c.Long("league_id")), c.Text("name"));
                    });
}

bool DataLayer::ReadMemberFunds(const char* op, const char* column, int mid, const std::set<int>& club_ids,
                                std::map<int, fund_type>* funds) {
    if (club_ids.empty()) return true;
    const std::string sql =
        Sprintf("SELECT `club_id`, `%s` from `club_members`  WHERE `mid` = %d AND `club_id` IN (%s);", column,
                mid, IdList(club_ids).c_str());
    const bool read =
        WalkInto(Stream(sql), op, {"club_id", column}, funds,
                 [column](const RowCells& c, std::map<int, fund_type>& found) {
                     found.emplace(static_cast<int>(c.Long("club_id")), fund_type(c.Double(column)));
                 });
    // Each club without its row is logged as a read of its own would be.
    for (int club_id : club_ids) {
        if (funds->count(club_id) == 0) LOG(ERROR) << "(ERROR) " << op << "|load data is fail! sql:" << sql;
    }
    return read;
}
