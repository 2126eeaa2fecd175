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

// Changes a club's image, deletes a club's row, and gathers the rows behind a list of clubs in one
// go. QueryClubItemRows first collects statements, one per id list of each Kind, then hands them
// all to WalkParts, and only afterwards lets each Kind publish its map. The collected parts point
// back to the Kind objects and to locals of that method, so these must stay in place until the
// walk has ended.
int DataLayer::UpdateClubImage(int club_id, const std::string& img) {
    return Exec(Sprintf("UPDATE `%s`.`club` SET `club_img` = '%s' WHERE `club_id` = %d;", GameDb(),
                        EscapeString(img).c_str(), club_id));
}

// The statement names the `club` table alone; the club's rows in `club_members` are not part of
// it.
int DataLayer::DeleteClub(int club_id) {
    return Exec(Sprintf("DELETE FROM `%s`.`club` WHERE `club_id` = %d;", GameDb(), club_id));
}

namespace {

// The parts of one kind of rows, a statement per id list, read into a map
// that replaces *out only when every part was walked whole.
template <class Value>
class Kind {
public:
    explicit Kind(std::map<int, Value>* out) : out_(out) {}

    // The set hands its ids over ascending and without repeats. statement_of is called right here,
    // once per list and in list order, while read is kept for the walk.
    template <class StatementOf, class ReadRow>
    void Add(const std::set<int>& ids, const char* op, std::vector<std::string> columns,
             StatementOf statement_of, ReadRow read, std::vector<DataLayer::Part>* parts) {
        for (const std::string& list : DataLayer::IdLists(std::vector<int>(ids.begin(), ids.end()))) {
            // Taken before the push, so it is the new part's own position: with three parts
            // already collected, 3 is noted and later looked up as walked[3].
            indexes_.push_back(parts->size());
            // The reader holds this, so a Kind must not be copied or moved once it has parts.
            parts->push_back(
                {statement_of(list), op, columns, [this, read](const RowCells& c) { read(c, found_); }});
        }
    }
    // One failed part discards the whole kind: with parts 2 and 3 noted and walked[3] false, the
    // rows of part 2 are dropped too and *out keeps what it had. Needs the result of the walk over
    // the same parts vector.
    void Keep(const std::vector<bool>& walked) {
        for (std::size_t i : indexes_) {
            if (!walked[i]) return;
        }
        // The old content of *out ends up in found_, so a second call would swap it back.
        out_->swap(found_);
    }

private:
    std::map<int, Value>* out_;
    std::map<int, Value> found_;
    std::vector<std::size_t> indexes_;
};

}  // namespace

void DataLayer::QueryClubItemRows(int mid, const ClubItemAsk& ask, ClubItemRows* rows,
                                  const std::function<void()>& meanwhile) {
    std::vector<Part> parts;
    Kind<NameAndImage> creaters(&rows->creaters);
    creaters.Add(
        ask.creaters, "QueryNamesAndImages", {"Id", "Nike", "HeadImageUrl"},
        [this](const std::string& ids) {
            return Sprintf("SELECT `Id`, `Nike`, `HeadImageUrl` FROM `%s`.`user` WHERE `Id` IN (%s);",
                           GameDb(), ids.c_str());
        },
        [](const RowCells& c, std::map<int, NameAndImage>& found) {
            found[static_cast<int>(c.Long("Id"))] = NameAndImage{c.Text("Nike"), c.Text("HeadImageUrl")};
        },
        &parts);
    // A club with two president rows takes the first row, as a read of one club does.
    Kind<ClubInfoRow> infos(&rows->infos);
    infos.Add(
        ask.club_ids, "QueryClubInfos", {"club_id", "create_time_date", "agent_fund"},
        [this](const std::string& ids) {
            // The left join keeps a club that has no member at position 2, with an agent fund of
            // 0. A club whose club_stat is not 1 gets no entry at all.
            return Sprintf(
                "select a.*, if (b.`agent_fund` is NULL , 0 , b.`agent_fund`) agent_fund from (select "
                "DATE(`create_time`) create_time_date, club_id from `%s`.`club` where `club_id` in (%s) "
                "and `club_stat`=1) as a LEFT JOIN (select club_id, agent_fund from `%s`.`club_members` "
                "where `club_id` in (%s) and `position`=2) as b on a.`club_id` = b.`club_id`; ",
                GameDb(), ids.c_str(), GameDb(), ids.c_str());
        },
        [](const RowCells& c, std::map<int, ClubInfoRow>& found) {
            found.emplace(static_cast<int>(c.Long("club_id")),
                          ClubInfoRow{c.Text("create_time_date"), fund_type(c.Double("agent_fund"))});
        },
        &parts);
    // The statement that asked for each club, for the line of a club without its row.
    std::map<int, std::string> asked;
    // Moves through member_of in step with the lists that Add builds from the same set, so it
    // relies on their ids keeping the set's order.
    auto next_asked = ask.member_of.begin();
    Kind<fund_type> funds(&rows->funds);
    funds.Add(
        ask.member_of, "GetClubFund", {"club_id", "club_fund"},
        [&](const std::string& ids) {
            std::string sql = Sprintf(
                "SELECT `club_id`, `club_fund` from `club_members`  WHERE `mid` = %d AND `club_id` IN (%s);",
                mid, ids.c_str());
            // A list holds one id more than it has commas: "7,9,12" has two, so the next three
            // clubs are mapped to this statement.
            for (auto n = std::count(ids.begin(), ids.end(), ',') + 1; n > 0; --n) asked[*next_asked++] = sql;
            return sql;
        },
        [](const RowCells& c, std::map<int, fund_type>& found) {
            found.emplace(static_cast<int>(c.Long("club_id")), fund_type(c.Double("club_fund")));
        },
        &parts);
    Kind<int> levels(&rows->levels);
    levels.Add(
        ask.club_ids, "QueryClubLevels", {"club_id", "level"},
        [this](const std::string& ids) {
            // There is no club_stat condition here, so a club can have a level while it is missing
            // from infos.
            return Sprintf("SELECT `club_id`, `level` FROM `%s`.`club` WHERE `club_id` IN (%s);", GameDb(),
                           ids.c_str());
        },
        [](const RowCells& c, std::map<int, int>& found) {
            found.emplace(static_cast<int>(c.Long("club_id")), static_cast<int>(c.Long("level")));
        },
        &parts);
    Kind<std::string> leagues(&rows->league_names);
    leagues.Add(
        ask.leagues, "QueryLeagueNames", {"league_id", "name"},
        [](const std::string& ids) {
            return Sprintf("SELECT `league_id`, `name` from `club_league` WHERE `league_id` IN (%s);",
                           ids.c_str());
        },
        [](const RowCells& c, std::map<int, std::string>& found) {
            found.emplace(static_cast<int>(c.Long("league_id")), c.Text("name"));
        },
        &parts);
    int64_t agent_rows = 0;
    if (ask.agent) {
        // Must stay the last part added, because its outcome is read below as walked.back().
        parts.push_back(
            {Sprintf("SELECT count(*) row_count FROM `user`  WHERE `Id` = %d and `user_type`=1;", mid),
             "AuditBindAgent",
             {"row_count"},
             [&agent_rows](const RowCells& c) { agent_rows = c.Long("row_count"); }});
    }

    const std::vector<bool> walked = WalkParts(parts, true, meanwhile);
    creaters.Keep(walked);
    infos.Keep(walked);
    funds.Keep(walked);
    levels.Keep(walked);
    leagues.Keep(walked);
    // ask.agent is tested first: without the agent part, walked.back() would be the result of some
    // other statement, or be read from an empty vector.
    rows->is_agent = ask.agent && walked.back() && agent_rows == 1;
    // Each club without its row is logged as a read of its own would be.
    for (int club_id : ask.member_of) {
        // A failed fund statement leaves its clubs without entries as well, so each of them gets a
        // line here, not just clubs where the player has no member row.
        if (rows->funds.count(club_id) == 0)
            LOG(ERROR) << "(ERROR) GetClubFund|load data is fail! sql:" << asked[club_id];
    }
}
