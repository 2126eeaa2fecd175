// Statements behind the club member list, the search and player profiles:
// the player rows as one viewer sees them, with the viewer's own notes
// (user_mark rows), and the members' play records in a club.
#include <string>

#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

namespace {

// The one row of a statement read through its cells, which keep texts whole
// (NUL bytes included).
template <class Read>
DataLayer::Found ReadOneRow(std::unique_ptr<brenlox2::IRowStream> rows, const char* op,
                            std::initializer_list<const char*> columns, Read read) {
    // Counts every row but passes only the first to read; later rows are walked and ignored.
    int count = 0;
    const bool ok = RowCells::Walk(std::move(rows), op, columns, [&](const RowCells& cells) {
        if (count++ == 0) read(cells);
    });
    // The walk can fail after the first row was already read, so on kFailed the caller's row may
    // be filled and must not be taken as a result.
    if (!ok) return DataLayer::Found::kFailed;
    return count == 0 ? DataLayer::Found::kNoRow : DataLayer::Found::kRow;
}

// remark and playmark come from the viewer's user_mark row and are NULL in the result when the
// viewer has no note on this player.
void ReadProfile(const RowCells& c, DataLayer::MemberProfileRow* row) {
    row->nick = c.Text("Nike");
    row->linestate = c.Long("linestate");
    row->logout_time = c.Long("LastLogoutTime");
    row->remark = c.Text("remark");
    row->play_mark = c.Text("playmark");
    row->sign = c.Text("personal_sign");
}

// total_score is the alias the statement gives to the `score` column; the cell is found by that
// alias.
void ReadRecord(const RowCells& c, DataLayer::MemberRecordRow* row) {
    row->score = c.Double("total_score");
    row->game_count = c.Long("game_count");
    row->fuwu_cost = c.Double("fuwu_cost");
    row->club_fund = c.Double("club_fund");
}

}  // namespace

// The viewer's id stands in the join condition, not in WHERE, so players without a note from this
// viewer still come back. An id without a user row simply gets no entry.
bool DataLayer::QueryMemberProfiles(int viewer, const std::vector<int>& mids,
                                    std::map<int, MemberProfileRow>* rows) {
    for (const std::string& ids : IdLists(mids)) {
        const bool read = RowCells::Walk(
            Stream(
                Sprintf("SELECT a.`Id`, a.`Nike`, a.`linestate`, a.`LastLogoutTime`, b.`remark`, "
                        "b.`playmark`, a.`personal_sign` FROM `%s`.`user` AS a LEFT JOIN `%s`.`user_mark` AS "
                        "b ON a.`Id` = b.`dst_mid` AND b.`src_mid` = %d WHERE a.`Id` IN (%s);",
                        GameDb(), GameDb(), viewer, ids.c_str())),
            "QueryMemberProfiles",
            {"Id", "Nike", "linestate", "LastLogoutTime", "remark", "playmark", "personal_sign"},
            [rows](const RowCells& c) {
                // The first row of an id wins: a second user_mark row for the same pair, or an
                // entry the caller's map already held, changes nothing.
                const auto added = rows->emplace(static_cast<int>(c.Long("Id")), MemberProfileRow());
                if (added.second) ReadProfile(c, &added.first->second);
            });
        // Stops at the first list that fails. Rows read until then stay in *rows, so after false
        // the map may be partial.
        if (!read) return false;
    }
    return true;
}

// Reads the totals kept in the members' own rows of this club. A player without a row there has no
// entry, which callers must tell apart from a record of zeros; false can leave a partial map here
// too.
bool DataLayer::QueryMemberRecords(int club_id, const std::vector<int>& mids,
                                   std::map<int, MemberRecordRow>* rows) {
    for (const std::string& ids : IdLists(mids)) {
        const bool read = RowCells::Walk(
            Stream(
                Sprintf("select `mid`, `score` total_score, `game_count` game_count, `fuwu_cost`,`club_fund` "
                        "from `%s`.`club_members` where `club_id`=%d and `mid` in (%s) ;",
                        GameDb(), club_id, ids.c_str())),
            "QueryMemberRecords", {"mid", "total_score", "game_count", "fuwu_cost", "club_fund"},
            [rows](const RowCells& c) {
                // A repeated mid keeps its first record and is not added up.
                const auto added = rows->emplace(static_cast<int>(c.Long("mid")), MemberRecordRow());
                if (added.second) ReadRecord(c, &added.first->second);
            });
        if (!read) return false;
    }
    return true;
}

// kNoRow means that the player does not exist; a missing note alone still gives a row, since the
// join is a left one.
DataLayer::Found DataLayer::QueryPlayerProfile(int viewer, int mid, PlayerProfileRow* row) {
    return ReadOneRow(
        Stream(
            Sprintf("SELECT a.`Id`, a.`NumsCard2`, a.`Nike`, a.`Sex`, a.`HeadImageUrl`, a.`personal_sign`, "
                    "b.`remark`, b.`playmark` FROM `%s`.`user` AS a LEFT JOIN `%s`.`user_mark` AS b ON "
                    "a.`Id` = b.`dst_mid` AND b.`src_mid` = %d WHERE a.`Id` = %d;",
                    GameDb(), GameDb(), viewer, mid)),
        "QueryPlayerProfile",
        {"Id", "NumsCard2", "Nike", "Sex", "HeadImageUrl", "personal_sign", "remark", "playmark"},
        [row](const RowCells& c) {
            row->id = c.Long("Id");
            row->cards = c.Long("NumsCard2");
            row->nick = c.Text("Nike");
            row->sex = c.Long("Sex");
            row->head_img = c.Text("HeadImageUrl");
            row->sign = c.Text("personal_sign");
            row->remark = c.Text("remark");
            row->play_mark = c.Text("playmark");
        });
}

// Adds to what *mids already holds. When the walk fails, ids inserted before the failure remain,
// so the set counts only after true.
bool DataLayer::QueryAgentMids(int agent, std::set<int>* mids) {
    return RowCells::Walk(
        Stream(Sprintf("SELECT `Id` FROM `%s`.`user` WHERE `bind_agent` = %d;", GameDb(), agent)),
        "QueryAgentMids", {"Id"},
        [mids](const RowCells& cells) { mids->insert(static_cast<int>(cells.Long("Id"))); });
}

// mid is the one who writes the note and becomes src_mid, the column the profile reads match with
// their viewer. Both texts are replaced together, so a caller changing one must pass the other's
// current value as well. The update branch depends on a unique key that covers the pair; without
// one, each call would insert another row.
int DataLayer::UpsertMemberRemark(int mid, int dst_mid, const std::string& remark,
                                  const std::string& play_mark) {
    // Both are free text placed between single quotes: the quote in a remark like "Tom's friend"
    // would otherwise end the SQL string early.
    const std::string escaped_remark = EscapeString(remark);
    const std::string escaped_play_mark = EscapeString(play_mark);
    return Exec(
        Sprintf("INSERT INTO `%s`.`user_mark`(`src_mid`, `dst_mid`, `remark`, `playmark`) VALUES(%d, %d, "
                "'%s', '%s') ON DUPLICATE KEY UPDATE `remark` = VALUES(`remark`), `playmark` = "
                "VALUES(`playmark`);",
                GameDb(), mid, dst_mid, escaped_remark.c_str(), escaped_play_mark.c_str()));
}
