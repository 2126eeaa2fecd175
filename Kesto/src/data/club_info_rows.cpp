// Statements of club creation and of the club-information requests.
#include <glog/logging.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// Walks the statement of each id list into a map that replaces *out only
// when every walk completed.
template <class Value, class StreamOf, class ReadRow>
bool WalkInto(const std::vector<std::string>& lists, StreamOf stream_of, const char* op,
              std::initializer_list<const char*> columns, std::map<int, Value>* out, ReadRow read) {
    std::map<int, Value> found;
    for (const std::string& list : lists) {
        if (!RowCells::Walk(stream_of(list), op, columns, [&](const RowCells& c) { read(c, found); }))
            return false;
    }
    out->swap(found);
    return true;
}

}  // namespace

bool DataLayer::QueryClubInfos(const std::set<int>& club_ids, std::map<int, ClubInfoRow>* rows) {
    // A club with two president rows takes the first row, as a read of one club does.
    return WalkInto(
        IdLists(std::vector<int>(club_ids.begin(), club_ids.end())),
        [this](const std::string& ids) {
            return Stream(Sprintf(
                "select a.*, if (b.`agent_fund` is NULL , 0 , b.`agent_fund`) agent_fund from (select "
                "DATE(`create_time`) create_time_date, club_id from `%s`.`club` where `club_id` in (%s) "
                "and `club_stat`=1) as a LEFT JOIN (select club_id, agent_fund from `%s`.`club_members` "
                "where `club_id` in (%s) and `position`=2) as b on a.`club_id` = b.`club_id`; ",
                GameDb(), ids.c_str(), GameDb(), ids.c_str()));
        },
        "QueryClubInfos", {"club_id", "create_time_date", "agent_fund"}, rows,
        [](const RowCells& c, std::map<int, ClubInfoRow>& found) {
            found.emplace(static_cast<int>(c.Long("club_id")),
                          ClubInfoRow{c.Text("create_time_date"), fund_type(c.Double("agent_fund"))});
        });
}

bool DataLayer::QueryLeagueNames(const std::set<int>& league_ids, std::map<int, std::string>* names) {
    return WalkInto(
        IdLists(std::vector<int>(league_ids.begin(), league_ids.end())),
        [this](const std::string& ids) {
            return Stream(Sprintf("SELECT `league_id`, `name` from `club_league` WHERE `league_id` IN (%s);",
                                  ids.c_str()));
        },
        "QueryLeagueNames", {"league_id", "name"}, names,
        [](const RowCells& c, std::map<int, std::string>& found) {
            found.emplace(static_cast<int>(c.Long("league_id")), c.Text("name"));
        });
}

bool DataLayer::ReadMemberFunds(const char* op, const char* column, int mid, const std::set<int>& club_ids,
                                std::map<int, fund_type>* funds) {
    const std::vector<std::string> lists = IdLists(std::vector<int>(club_ids.begin(), club_ids.end()));
    std::map<std::string, std::string> statements;
    std::map<int, std::string> asked;  // for the line of a club without its row
    auto next = club_ids.begin();
    for (const std::string& ids : lists) {
        const std::string& sql = statements[ids] =
            Sprintf("SELECT `club_id`, `%s` from `club_members`  WHERE `mid` = %d AND `club_id` IN (%s);",
                    column, mid, ids.c_str());
        for (auto n = std::count(ids.begin(), ids.end(), ',') + 1; n > 0; --n) asked[*next++] = sql;
    }
    const bool read = WalkInto(
        lists, [&](const std::string& ids) { return Stream(statements[ids]); }, op, {"club_id", column},
        funds,
        [column](const RowCells& c, std::map<int, fund_type>& found) {
            found.emplace(static_cast<int>(c.Long("club_id")), fund_type(c.Double(column)));
        });
    // Each club without its row is logged as a read of its own would be.
    for (int club_id : club_ids) {
        if (funds->count(club_id) == 0)
            LOG(ERROR) << "(ERROR) " << op << "|load data is fail! sql:" << asked[club_id];
    }
    return read;
}
