// Statements on the game database's user rows.
#include <glog/logging.h>

#include <algorithm>
#include <ctime>

#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

// Comes back with dflt when ReadLong stores nothing, so a caller cannot tell that from a stored
// value equal to dflt. The column name is used both in the SELECT and to find the cell.
int64_t DataLayer::UserLong(int mid, const char* column, int64_t dflt) {
    int64_t value = dflt;
    ReadLong(Sprintf("SELECT `%s` FROM `%s`.`user` WHERE `Id` = %d;", column, GameDb(), mid), column, &value);
    return value;
}

// An empty string stands both for an empty column and for a value that could not be read;
// QueryParentCountry is the form that reports which it was.
std::string DataLayer::UserString(int mid, const char* column) {
    std::string value;
    ReadString(Sprintf("SELECT `%s` FROM `%s`.`user` WHERE `Id` = %d;", column, GameDb(), mid), column,
               &value);
    return value;
}

std::string DataLayer::QueryPlayerParentCountry(int mid) { return UserString(mid, "parent_country"); }

DataLayer::Found DataLayer::QueryParentCountry(int mid, std::string* country) {
    return ReadString(Sprintf("SELECT `parent_country` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid),
                      "parent_country", country);
}

std::string DataLayer::QueryPlayerName(int mid) { return UserString(mid, "Nike"); }

// The flag may be null for callers that want only the name. Without a row it is not written, so
// the caller should set it beforehand.
std::string DataLayer::QueryPlayerNameAndParam(int mid, int* flag) {
    std::shared_ptr<brenlox2::IQueryResult> row =
        QueryRow(Sprintf("SELECT `Nike`, `change_nike` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid));
    if (!row) return std::string();
    if (flag != nullptr) *flag = static_cast<int>(row->GetItemLong(0, "change_nike"));
    return row->GetItemString(0, "Nike");
}

std::string DataLayer::QueryPlayerImgURL(int mid) { return UserString(mid, "HeadImageUrl"); }

// The image is returned and the name goes into the reference, which keeps its old content when no
// row is read.
std::string DataLayer::QueryPlayerImgAndName(int mid, std::string& name) {
    std::shared_ptr<brenlox2::IQueryResult> row =
        QueryRow(Sprintf("SELECT `HeadImageUrl`, `Nike` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid));
    if (!row) return std::string();
    name = row->GetItemString(0, "Nike");
    return row->GetItemString(0, "HeadImageUrl");
}

int64_t DataLayer::QueryPlayerLoginTime(int mid) { return UserLong(mid, "LastLoginTime", 0); }

int64_t DataLayer::QueryPlayerLogoutTime(int mid) { return UserLong(mid, "LastLogoutTime", 0); }

// 0 is the offline state, so the default is -1 to keep an unread player apart from an offline one.
int DataLayer::QueryPlayerLinestate(int mid) { return static_cast<int>(UserLong(mid, "linestate", -1)); }

int DataLayer::QueryPlayerMuted(int mid) { return static_cast<int>(UserLong(mid, "jinyan", -1)); }

int DataLayer::QueryPlayerNumsCard(int mid) { return static_cast<int>(UserLong(mid, "NumsCard2", 0)); }

// Drops the Found of QueryVipLevel, so a failed read looks the same as a player without a level.
int DataLayer::QueryPlayerVip(int mid) {
    int level = 0;
    QueryVipLevel(mid, &level);
    return level;
}

// The expiry is judged by the database's clock. A player with vip 3 whose vip_time has passed
// gives flag 0, so the level stays 0 although the result is kRow; a NULL vip_time gives flag 0 as
// well.
DataLayer::Found DataLayer::QueryVipLevel(int mid, int* level) {
    *level = 0;
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(
        Sprintf("SELECT `vip`, if(`vip_time` > NOW(), 1, 0) as flag FROM `%s`.`user` WHERE `Id` = %d;",
                GameDb(), mid),
        &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    const long vip = row->GetItemLong(0, "vip");
    if (vip > 0 && row->GetItemLong(0, "flag") == 1) *level = static_cast<int>(vip);
    return Found::kRow;
}

// A failed read counts as not hidden; callers that must tell the difference use QueryHideFlag.
bool DataLayer::GetHideFlag(int mid) {
    bool hide = false;
    QueryHideFlag(mid, &hide);
    return hide;
}

// The whole rule is worked out in the statement. With hide_open at 1, a hide_time 23 hours back
// still hides the player and one 25 hours back no longer does.
DataLayer::Found DataLayer::QueryHideFlag(int mid, bool* hide) {
    *hide = false;
    bool failed = false;
    // Hiding lasts a day from hide_time; a switch without a time hides.
    std::shared_ptr<brenlox2::IQueryResult> row =
        QueryRow(Sprintf("SELECT `hide_open` = 1 AND (`hide_time` IS NULL OR `hide_time` > NOW() - INTERVAL "
                         "86400 SECOND) AS hidden FROM `%s`.`user` WHERE `Id` = %d;",
                         GameDb(), mid),
                 &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    *hide = row->GetItemLong(0, "hidden") == 1;
    return Found::kRow;
}

// False covers a player already bound, one who does not exist and a failed read alike. A NULL
// bind_agent is not counted either, as NULL <= 0 is not true in SQL.
bool DataLayer::CanBindAgent(int mid) {
    int64_t count = 0;
    ReadLong(Sprintf("SELECT count(*) row_count FROM `user`  WHERE `Id` = %d and (`bind_agent` <= 0);", mid),
             "row_count", &count);
    return count > 0;
}

// The count starts at 0, so a failed read answers false, the same as a user of another type.
bool DataLayer::AuditBindAgent(int mid) {
    int64_t count = 0;
    ReadLong(Sprintf("SELECT count(*) row_count FROM `user`  WHERE `Id` = %d and `user_type`=1;", mid),
             "row_count", &count);
    return count == 1;
}

int DataLayer::GetUserBindAgent(int mid) {
    int agent = 0;
    QueryBindAgent(mid, &agent);
    return agent;
}

// *agent is written whatever the outcome, unlike in QueryUserType, so a caller must not expect an
// earlier value to survive.
DataLayer::Found DataLayer::QueryBindAgent(int mid, int* agent) {
    int64_t value = 0;
    const Found found = ReadLong(
        Sprintf("select `bind_agent` from `%s`.`user` where `Id`=%d;", GameDb(), mid), "bind_agent", &value);
    *agent = static_cast<int>(value);
    return found;
}

// Adds to the set without clearing it. A failed query leaves it as it was, which looks the same as
// an agent without players.
void DataLayer::GetAgentMids(int mid, std::set<int>& result_set) {
    std::shared_ptr<brenlox2::IQueryResult> result =
        Query(Sprintf("SELECT `Id`  FROM `user`  WHERE `bind_agent`=%d;", mid));
    if (!result) return;
    for (std::size_t row = 0; row < result->RowCount(); ++row) {
        result_set.insert(static_cast<int>(result->GetItemLong(row, "Id")));
    }
}

DataLayer::Found DataLayer::QueryUserType(int mid, int* user_type) {
    int64_t type = 0;
    const Found found = ReadLong(
        Sprintf("SELECT `user_type` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid), "user_type", &type);
    // Written only when a row was read, so the caller's preset value survives kNoRow and kFailed.
    if (found == Found::kRow) *user_type = static_cast<int>(type);
    return found;
}

DataLayer::Found DataLayer::QueryTargetRow(int mid, TargetRow* target) {
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(
        Sprintf("SELECT `Nike`,`user_type`,`status`,`jinyan`,`NumsCard2` FROM `%s`.`user` WHERE `Id` = %d;",
                GameDb(), mid),
        &failed);
    // A failure is told apart from an unknown player before anything is written, so target is
    // filled from a row or left alone.
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    target->name = row->GetItemString(0, "Nike");
    target->user_type = static_cast<int32_t>(row->GetItemLong(0, "user_type"));
    target->status = static_cast<int32_t>(row->GetItemLong(0, "status"));
    target->muted = static_cast<int32_t>(row->GetItemLong(0, "jinyan"));
    target->cards = row->GetItemLong(0, "NumsCard2");
    return Found::kRow;
}

DataLayer::Found DataLayer::QueryMemberState(int mid, std::string* name, int* state, int64_t* logout_time) {
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row =
        QueryRow(Sprintf("SELECT `Nike`,`linestate`,`LastLogoutTime` FROM `%s`.`user` WHERE `Id` = %d;",
                         GameDb(), mid),
                 &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    *name = row->GetItemString(0, "Nike");
    *state = static_cast<int>(row->GetItemLong(0, "linestate"));
    *logout_time = row->GetItemLong(0, "LastLogoutTime");
    return Found::kRow;
}

// The batch form of QueryMemberState. Ids without a user row get no entry, and after false the map
// may hold only the lists read so far.
bool DataLayer::QueryMemberStates(const std::vector<int>& mids, std::map<int, MemberState>* found) {
    for (const std::string& ids : IdLists(mids)) {
        std::shared_ptr<brenlox2::IQueryResult> result = Query(
            Sprintf("SELECT `Id`,`Nike`,`linestate`,`LastLogoutTime` FROM `%s`.`user` WHERE `Id` IN (%s);",
                    GameDb(), ids.c_str()));
        if (!result) return false;
        for (std::size_t i = 0; i < result->RowCount(); ++i) {
            // Creates the entry on first sight and reuses it otherwise, so an id already in the
            // map is overwritten.
            MemberState& player = (*found)[static_cast<int>(result->GetItemLong(i, "Id"))];
            player.name = result->GetItemString(i, "Nike");
            player.state = static_cast<int>(result->GetItemLong(i, "linestate"));
            player.logout_time = result->GetItemLong(i, "LastLogoutTime");
        }
    }
    return true;
}

// An empty country never reaches the database, so this cannot clear the column; 0 is returned
// without a statement.
int DataLayer::UpdatePlayerParentCountry(int mid, const std::string& parent_country) {
    if (mid == 0 || parent_country.empty()) return 0;
    return Exec(Sprintf("update `%s`.`user` set `parent_country` = '%s' where `Id` = %d;", GameDb(),
                        EscapeString(parent_country).c_str(), mid));
}

int DataLayer::UpdatePlayerType(int mid, int type) {
    const int count =
        Exec(Sprintf("UPDATE  `%s`.`user` SET `user_type`=%d WHERE `Id` = %d;", GameDb(), type, mid));
    // Folds the count into a status: 0 for success, -101 both for a failure and for no row
    // counted.
    return count >= 1 ? 0 : -101;
}

// logout_time is an SQL expression, not a quoted value: the direct writes pass UNIX_TIMESTAMP(),
// FlushLineStates the number of seconds it kept. The flag appears twice, once as the new state and
// once in the CASE, so only flag 0 moves LastLogoutTime and any other flag leaves it as it was.
std::string DataLayer::LineStateSql(int mid, int flag, const std::string& logout_time) const {
    return Sprintf(
        "UPDATE `%s`.`user` SET `linestate` = %d, `LastLogoutTime`= case when %d=0 then %s "
        "else `LastLogoutTime` end WHERE `Id` = %d;",
        GameDb(), flag, flag, logout_time.c_str(), mid);
}

// The count goes to the caller unchanged; a negative one is what marks the write as failed.
int DataLayer::UpdateUserLineState(int mid, int flag) {
    const int count = Exec(LineStateSql(mid, flag, "UNIX_TIMESTAMP()"));
    KeepLineStateIfUnreachable(mid, flag, count < 0);
    return count;
}

// Must be called after each write of a line state, successful ones too, because that is what
// removes an older kept state. True means the state was kept for FlushLineStates; a write the
// reachable database refused is not kept and gives false.
bool DataLayer::KeepLineStateIfUnreachable(int mid, int flag, bool failed) {
    if (failed && Unreachable()) {
        // One entry per player, so a later state replaces an earlier one. The time is taken now,
        // so a logout flushed an hour later is still stored with the moment it happened.
        kept_line_states_[mid] = KeptLineState{flag, static_cast<int64_t>(time(nullptr))};
        LOG(ERROR) << "(ERROR) UpdateUserLineState|mid:" << mid << ",linestate:" << flag
                   << ",kept until the database can be reached";
        return true;
    }
    // A newer state was written, or refused: an older kept one must not
    // overwrite it later.
    kept_line_states_.erase(mid);
    return false;
}

// An UPDATE yields no rows, hence the empty column list and the handler that does nothing. The
// caller has to pass the outcome to KeepLineStateIfUnreachable itself, as SessionFound does.
DataLayer::Part DataLayer::LineStatePart(int mid, int flag) const {
    return Part{
        LineStateSql(mid, flag, "UNIX_TIMESTAMP()"), "UpdateUserLineState", {}, [](const RowCells&) {}};
}

// Both pointers are captured and must outlive the walk. *has_row is cleared when the part is
// built, not when it runs, so a second attempt needs a newly built part.
DataLayer::Part DataLayer::SessionRowPart(int mid, SessionRow* row, bool* has_row) const {
    *has_row = false;
    return Part{Sprintf("SELECT `Nike`,`linestate`,`LastLogoutTime`,`parent_country` FROM `%s`.`user` WHERE "
                        "`Id` = %d;",
                        GameDb(), mid),
                "SessionRow",
                {"Nike", "linestate", "LastLogoutTime", "parent_country"},
                [row, has_row](const RowCells& cells) {
                    // Keeps the first row and passes over later ones.
                    if (*has_row) return;
                    *has_row = true;
                    row->name = cells.Text("Nike");
                    row->state = static_cast<int>(cells.Long("linestate"));
                    row->logout_time = cells.Long("LastLogoutTime");
                    row->country = cells.Text("parent_country");
                }};
}

// The order matters: the line state is settled before the read is looked at, so a failed read
// cannot skip keeping the new state or dropping an old one. A write refused by a reachable
// database does not by itself give kFailed; the read then decides.
DataLayer::Found DataLayer::SessionFound(int mid, int flag, bool written, bool read, bool has_row) {
    if (KeepLineStateIfUnreachable(mid, flag, !written)) return Found::kFailed;
    if (!read) return Found::kFailed;
    return has_row ? Found::kRow : Found::kNoRow;
}

DataLayer::Found DataLayer::UpdateLineStateAndRead(int mid, int flag, SessionRow* row,
                                                   const std::function<void()>& meanwhile) {
    bool has_row = false;
    // The server stops at a statement it refuses: the read then goes alone.
    const std::vector<bool> walked =
        WalkParts({LineStatePart(mid, flag), SessionRowPart(mid, row, &has_row)}, true, meanwhile);
    // The results stand in the order of the parts: 0 is the write, 1 the read. The read follows
    // the write, so the row shows the new state.
    return SessionFound(mid, flag, walked[0], walked[1], has_row);
}

// Marks the player online and reads the session row, the shields and, if asked for, the task row
// in one walk. The positions 0 to 3 in parts are the ones used on walked below, so a new part
// belongs at the end or the indexes must move with it.
DataLayer::Found DataLayer::OpenSession(int mid, SessionRow* row, std::vector<int>* shielded,
                                        bool* shields_read, TaskRow* task, Found* task_found,
                                        const std::function<void()>& meanwhile) {
    bool has_row = false;
    // Shields are gathered here first, so a walk that breaks off midway leaves the caller's list
    // without a partial set.
    std::vector<int> read;
    std::vector<Part> parts = {
        LineStatePart(mid, 1), SessionRowPart(mid, row, &has_row),
        Part{ShieldedMidsSql(mid), "QueryShieldedMids", {"shield_mid"}, [&read](const RowCells& cells) {
                 read.push_back(static_cast<int>(cells.Long("shield_mid")));
             }}};
    Found task_read = Found::kFailed;
    // TaskRowPart sets task_read to kNoRow as it is built, so that value alone does not show that
    // the read took place.
    if (task != nullptr) parts.push_back(TaskRowPart(mid, task, &task_read));
    const std::vector<bool> walked = WalkParts(parts, true, meanwhile);
    *shields_read = walked[2];
    if (walked[2]) shielded->insert(shielded->end(), read.begin(), read.end());
    // walked has a fourth entry only when a task was given; the test of task has to come first or
    // the index would run past the end.
    if (task != nullptr && task_found != nullptr) *task_found = walked[3] ? task_read : Found::kFailed;
    return SessionFound(mid, 1, walked[0], walked[1], has_row);
}

// The parts are 0 START TRANSACTION, 1 the line state, 2 the task row, 3 COMMIT and 4 the read.
// Only the COMMIT at 3 shows that the writes lasted, so task_written follows it and not the result
// of part 2.
DataLayer::Found DataLayer::CloseSession(int mid, const TaskRow& task, SessionRow* row, bool* task_written,
                                         const std::function<void()>& meanwhile) {
    const auto none = [](const RowCells&) {};
    bool has_row = false;
    // One commit for both writes; the row is read after it.
    const std::vector<bool> walked =
        WalkParts({Part{"START TRANSACTION", "CloseSession", {}, none}, LineStatePart(mid, 0),
                   Part{TaskRowSql(mid, task), "ReplaceTaskRow", {}, none},
                   Part{"COMMIT", "CloseSession", {}, none}, SessionRowPart(mid, row, &has_row)},
                  false, meanwhile);
    *task_written = walked[3];
    if (walked[3]) {
        // Committed and read, so the write counts as done, and SessionFound also drops any older
        // kept state.
        if (walked[4]) return SessionFound(mid, 0, true, true, has_row);
        // The writes are already in, so only the read is repeated, with a new part that clears
        // has_row again.
        const std::vector<bool> read = WalkParts({SessionRowPart(mid, row, &has_row)});
        return SessionFound(mid, 0, true, read[0], has_row);
    }
    // Not committed (refused, or the link lost on the way): nothing of it
    // may stay open to take in the statements that follow; the line state
    // then goes alone, the task row is the caller's.
    if (!Unreachable()) Exec("ROLLBACK;");
    // Writes the line state outside the transaction and keeps it if the database is unreachable.
    // meanwhile is not passed on to this second walk.
    return UpdateLineStateAndRead(mid, 0, row);
}

// Goes through the players in batches of 500: 1200 ids make statements of 500, 500 and 200, and an
// empty list makes none. A batch that fails does not stop those after it.
void DataLayer::UpdateUsersOffline(const std::vector<int>& mids) {
    const std::size_t kBatch = 500;
    for (std::size_t from = 0; from < mids.size(); from += kBatch) {
        const std::size_t to = std::min(mids.size(), from + kBatch);
        std::string ids;
        for (std::size_t i = from; i < to; ++i) ids += (i == from ? "" : ",") + std::to_string(mids[i]);
        const int count = Exec(Sprintf(
            "UPDATE `%s`.`user` SET `linestate` = 0, `LastLogoutTime` = UNIX_TIMESTAMP() WHERE `Id` IN (%s);",
            GameDb(), ids.c_str()));
        // The same rule as in KeepLineStateIfUnreachable, applied to a whole batch: states are
        // kept only when the link is down, and otherwise older kept ones are dropped even if the
        // statement was refused.
        const bool keep = count < 0 && Unreachable();
        for (std::size_t i = from; i < to; ++i) {
            if (keep) {
                kept_line_states_[mids[i]] = KeptLineState{0, static_cast<int64_t>(time(nullptr))};
            } else {
                kept_line_states_.erase(mids[i]);
            }
        }
        if (keep) {
            LOG(ERROR) << "(ERROR) UpdateUsersOffline|" << (to - from)
                       << " players offline,kept until the database can be reached";
        }
    }
}

// Writes the kept states once the database answers again and returns how many were written. Each
// entry is erased as soon as it is dealt with, so a run that breaks off leaves just the rest for
// the next call.
int DataLayer::FlushLineStates() {
    int written = 0;
    for (auto it = kept_line_states_.begin(); it != kept_line_states_.end();) {
        // Uses the time the state was kept, not the present one, so LastLogoutTime does not jump
        // to the moment of the flush.
        const int count = Exec(LineStateSql(it->first, it->second.flag, std::to_string(it->second.at)));
        if (count < 0 && Unreachable()) break;  // still down: keep them all
        LOG(INFO) << "(INFO) FlushLineStates|mid:" << it->first << ",linestate:" << it->second.flag
                  << (count < 0 ? ",failed, dropped" : ",written");
        // A refused entry is not counted but is erased all the same; keeping it would have it
        // tried again at each flush.
        written += count >= 0 ? 1 : 0;
        // erase returns the next entry, which is why the loop header has no increment.
        it = kept_line_states_.erase(it);
    }
    return written;
}

// The column is placed in the statement as an identifier between backticks, so it must be the name
// of an integer column of user.
int DataLayer::UpdateUserInt(int mid, const char* column, int value) {
    return Exec(Sprintf("UPDATE `%s`.`user` SET `%s` = %d WHERE `Id` = %d;", GameDb(), column, value, mid));
}

int DataLayer::UpdateUserBanned(int mid, int status) { return UpdateUserInt(mid, "status", status); }

int DataLayer::UpdateUserMuted(int mid, int status) { return UpdateUserInt(mid, "jinyan", status); }

// The test for an unbound player sits in the UPDATE itself, so of two bindings sent at once only
// the first finds bind_agent <= 0, even if CanBindAgent allowed both. The second gets -101, as do
// an unknown player and a failed statement.
int DataLayer::UserBindAgent(int mid, int agent_id) {
    const int count =
        // Only an unbound player: a binding is made once, and so is its reward.
        Exec(Sprintf(
            "update `user` set `bind_agent`=%d, `bind_time` = NOW() where `Id`=%d and `bind_agent` <= 0;",
            agent_id, mid));
    return count >= 1 ? 0 : -101;
}
