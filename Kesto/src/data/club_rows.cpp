// Statements on the game database's club, member and news-template rows.
#include <glog/logging.h>

#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

// Reads and changes clubs, their members and applicants, leagues and their applications, and the
// news templates. Most methods run one statement at once through Exec, Query, ReadRow or Stream,
// but those whose names end in Sql only build the text and leave running it to the caller. The
// statistics texts depend on each other: ClubStatDeltaSql only updates, so today's row must have
// been made by ClubStatOpenSql or ClubStatDaySql before it. Some statements name the game database
// and others rely on the connection's default one, so both have to lead to the same tables.
std::string DataLayer::QueryClubName(int club_id) {
    std::string name;
    // The outcome of the read is not passed on: the caller gets only the text, which stays empty
    // unless the read fills it.
    ReadString(Sprintf("SELECT `club_name` FROM `%s`.`club` WHERE `club_id` = %d;", GameDb(), club_id),
               "club_name", &name);
    return name;
}

// Returns the template's parameter count. A 0 can also mean that there is no such template or that
// the read failed; vec gains nothing then. Callers that must tell these apart use
// QueryNewsTemplate.
int DataLayer::QueryClubNewTemplate(int new_id, int new_type, std::vector<std::string>& vec) {
    int param_count = 0;
    QueryNewsTemplate(new_id, new_type, &vec, &param_count);
    return param_count;
}

DataLayer::Found DataLayer::QueryNewsTemplate(int new_id, int new_type, std::vector<std::string>* texts,
                                              int* param_count) {
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(
        Sprintf("SELECT `content`, `title`, `param_count` FROM `%s`.`club_news_template` WHERE `new_id` = %d "
                "and `new_type`=%d;",
                GameDb(), new_id, new_type),
        &failed);
    // A null row stands for both an empty result and a failed query; only the flag tells which.
    if (!row) return failed ? Found::kFailed : Found::kNoRow;
    // Callers find the texts by position: title first, then content, the reverse of the SELECT's
    // order. They go behind whatever the vector already holds.
    texts->push_back(row->GetItemString(0, "title"));
    texts->push_back(row->GetItemString(0, "content"));
    *param_count = static_cast<int>(row->GetItemLong(0, "param_count"));
    return Found::kRow;
}

// club_id is an output: it is no part of the INSERT but goes to the Exec overload with a second
// argument.
int DataLayer::InsertClub(const std::string& name, int creater, bool allow_oc, bool allow_os,
                          const std::string& address, const std::string& img, int league_id, int club_type,
                          int level, int& club_id) {
    // The escaped strings are temporaries that live until the whole call ends, so their c_str()
    // pointers hold while Sprintf reads them.
    return Exec(
        Sprintf("INSERT INTO `club`(`club_name`,`creater_mid`,`allow_other_create`,`allow_other_search`, "
                "`address`, `club_img`, `league_id`, `club_type`, `level`) VALUE('%s',%d,%d,%d,'%s', "
                "'%s', %d, %d,%d);",
                EscapeString(name).c_str(), creater, allow_oc ? 1 : 0, allow_os ? 1 : 0,
                EscapeString(address).c_str(), EscapeString(img).c_str(), league_id, club_type, level),
        club_id);
}

// Writes the name and both flags each time, so a caller changing one must pass the present values
// of the others.
int DataLayer::UpdateClubSetting(int club_id, const std::string& name, bool allow_oc, bool allow_os) {
    return Exec(
        Sprintf("UPDATE `club` SET `club_name` = '%s', `allow_other_create`=%d, `allow_other_search`=%d "
                "WHERE `club_id` = %d;",
                EscapeString(name).c_str(), allow_oc ? 1 : 0, allow_os ? 1 : 0, club_id));
}

int DataLayer::UpdateClubIntroduction(int club_id, const std::string& text) {
    return Exec(Sprintf("UPDATE `%s`.`club` SET `Introduction`='%s' WHERE `club_id` = %d; ", GameDb(),
                        EscapeString(text).c_str(), club_id));
}

int DataLayer::UpdateClubLeague(int club_id, int league_id) {
    return Exec(Sprintf("UPDATE `club` SET `league_id` = %d WHERE `club_id` = %d;", league_id, club_id));
}

// The fund enters the statement with one decimal: 12.34 is written as 12.3.
int DataLayer::InsertClubMember(int club_id, int mid, int position, const std::string& nick,
                                fund_type agent_fund) {
    return Exec(
        Sprintf("INSERT INTO `club_members`(`club_id`,`mid`,`position`,`NikeName`, `agent_fund`) "
                "VALUE(%d,%d,%d,'%s', %.1lf);",
                club_id, mid, position, EscapeString(nick).c_str(), agent_fund.GetValue()));
}

// Tests for membership by selecting a constant, so the answer is in the returned Found, not in the
// value: kRow for a member, kNoRow for none, kFailed when it could not be read.
DataLayer::Found DataLayer::QueryMemberRow(int club_id, int mid) {
    int64_t here = 0;
    return ReadLong(
        Sprintf("SELECT 1 AS `here` FROM `%s`.`club_members` WHERE `club_id` = %d AND `mid` = %d;", GameDb(),
                club_id, mid),
        "here", &here);
}

// The caller sets event_id, kind and note beforehand, since MoveArgs puts them into the call as
// the journal's arguments. The event_id is also the key by which QueryMoneyMove finds the move
// later.
DataLayer::Found DataLayer::CallRemoveClubMember(MoneyRow* move, int club_id, int mid, int reason,
                                                 bool refuse_held) {
    // Set before the call, so the move names its member and club even if no row comes back.
    move->mid = mid;
    move->club_id = club_id;
    return ReadRow("CallRemoveClubMember",
                   Sprintf("CALL `%s`.`RemoveClubMember`(%s,%d,%d,%d,%d);", GameDb(), MoveArgs(*move).c_str(),
                           club_id, mid, reason, refuse_held ? 1 : 0),
                   [&](const brenlox2::IQueryResult& row) {
                       // A removal reports two funds in the general fields of a move: the club
                       // fund as amount, the agent fund as after_a.
                       move->amount = fund_type(row.GetItemDouble(0, "club_fund"));
                       move->after_a = fund_type(row.GetItemDouble(0, "agent_fund"));
                       // An err of 0 makes the move applied, 9 (its journal row was there already)
                       // makes it void, and any other value refused.
                       SetMoveOutcome(static_cast<int>(row.GetItemLong(0, "err")), move);
                   });
}

bool DataLayer::QueryKeptFunds(const std::string& event_id, std::vector<KeptFund>* funds) {
    std::shared_ptr<brenlox2::IQueryResult> rows =
        Query(Sprintf("SELECT `mid`, `club_fund`, `agent_fund` FROM `%s`.`former_member_fund` WHERE "
                      "`event_id` = '%s' ORDER BY `id`;",
                      GameDb(), EscapeString(event_id).c_str()));
    // Only a failed query returns false; an event without rows returns true and adds nothing to
    // funds.
    if (!rows) return false;
    for (std::size_t i = 0; i < rows->RowCount(); ++i) {
        KeptFund kept;
        kept.mid = static_cast<int>(rows->GetItemLong(i, "mid"));
        kept.club_fund = fund_type(rows->GetItemDouble(i, "club_fund"));
        kept.agent_fund = fund_type(rows->GetItemDouble(i, "agent_fund"));
        funds->push_back(kept);
    }
    return true;
}

int DataLayer::UpdateMemberPosition(int club_id, int mid, int position) {
    return Exec(Sprintf("UPDATE `club_members` SET `position` = %d WHERE `club_id` = %d AND `mid` = %d;",
                        position, club_id, mid));
}

// apply_time is in Unix seconds; FROM_UNIXTIME turns it into the column's time, and
// QueryAllClubApplicants turns it back.
int DataLayer::InsertClubApplicant(int club_id, int mid, int64_t apply_time, const std::string& verification,
                                   const std::string& nick) {
    const std::string escaped_verification = EscapeString(verification);
    return Exec(
        Sprintf("INSERT INTO `club_applicants`(`club_id`,`mid`,`apply_time`, `verification`, "
                "`NikeName`) VALUE(%d,%d,FROM_UNIXTIME(%lld),'%s','%s');",
                club_id, mid, static_cast<long long>(apply_time), escaped_verification.c_str(),
                EscapeString(nick).c_str()));
}

int DataLayer::DeleteClubApplicant(int club_id, int mid) {
    return Exec(Sprintf("DELETE FROM `club_applicants` WHERE `club_id` = %d AND `mid` = %d;", club_id, mid));
}

int DataLayer::InsertLeague(const std::string& name, int creater_mid, int creater_clubid, int& league_id) {
    return Exec(Sprintf("INSERT INTO `club_league`(`name`,`creater_mid`,`creater_clubid`) VALUE('%s',%d,%d);",
                        EscapeString(name).c_str(), creater_mid, creater_clubid),
                league_id);
}

// The statement touches only the league's own row. The league_id of its clubs and its applications
// are changed by UpdateClubLeague and DeleteLeagueApplys.
int DataLayer::DeleteLeague(int league_id) {
    return Exec(Sprintf("DELETE FROM `club_league` WHERE `league_id` = %d;", league_id));
}

std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryLeagueClubs(int league_id) {
    return Query(Sprintf("SELECT  `club_id` FROM  club WHERE `league_id`= %d;", league_id));
}

// Status 0 is a pending application, as ReplaceLeagueApply writes it; once UpdateLeagueApplyState
// sets another value, the row no longer shows here.
std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryLeaguePendingApplys(int league_id) {
    return Query(
        Sprintf("select `club_id`,`mid`,UNIX_TIMESTAMP(`apply_time`) AS `apply_time`,`status` from  "
                "`club_league_applicants` where `league_id`=%d and `status`=0; ",
                league_id));
}

int DataLayer::ReplaceLeagueApply(int league_id, int club_id, int mid, int64_t apply_time) {
    // Goes first so that applying again leaves one pending row with the new time. In the other
    // order it would delete the row just inserted.
    Exec(Sprintf("DELETE FROM  `club_league_applicants` where `league_id`=%d  and `club_id`=%d and `mid`=%d ",
                 league_id, club_id, mid));
    // The result returned is that of the INSERT; the DELETE may well find nothing on a first
    // application.
    return Exec(
        Sprintf("INSERT INTO `club_league_applicants`(`league_id`,`club_id`,`mid`,`status`,`apply_time`) "
                "VALUE(%d,%d,%d,%d,FROM_UNIXTIME(%lld)) ; ",
                league_id, club_id, mid, 0, static_cast<long long>(apply_time)));
}

int DataLayer::DeleteLeagueApplys(int league_id, int club_id) {
    return Exec(Sprintf("DELETE FROM `club_league_applicants` WHERE `league_id` = %d AND `club_id` = %d;",
                        league_id, club_id));
}

// Matches by league and club without the mid, so applications sent by different members of one
// club change together.
int DataLayer::UpdateLeagueApplyState(int league_id, int club_id, int status) {
    return Exec(
        Sprintf("UPDATE  `club_league_applicants` SET `status`= %d WHERE `league_id` = %d and "
                "`club_id`= %d ;",
                status, league_id, club_id));
}

int DataLayer::UpdateLeagueRoomPerm(int league_id, bool perm) {
    return Exec(Sprintf("UPDATE  `club_league` SET `league_room_perm`= %d WHERE `league_id` = %d ;",
                        perm ? 1 : 0, league_id));
}

std::string DataLayer::ClubStatOpenSql(int club_id, int total_members) const {
    return Sprintf(
        "INSERT INTO `%s`.`club_stat`(`date`,`club_id`) VALUE(CURDATE(),%d) ON DUPLICATE KEY UPDATE "
        "`total_members_count` = %d;",
        LogDb(), club_id, total_members);
}

// Adds one to the day's joins or exits but sets the total outright: a join that brings the club to
// 31 members passes 31, not 1. Without a row for today the statement changes nothing.
std::string DataLayer::ClubStatDeltaSql(int club_id, bool joined, int total_members) const {
    // A column name cannot be escaped like a value, so it is chosen from these two literals.
    const char* column = joined ? "new_members_count" : "exit_members_count";
    return Sprintf(
        "UPDATE `%s`.`club_stat` SET `%s` = `%s` + 1,`total_members_count` = %d WHERE `club_id` = %d  "
        "AND `date` = CURDATE();",
        LogDb(), column, column, total_members, club_id);
}

// params must point to at least three strings; the [3] in the signature does not enforce it.
std::string DataLayer::ClubNewsSql(int club_id, int new_id, int new_type, const std::string params[3]) const {
    const std::string p1 = EscapeString(params[0]);
    const std::string p2 = EscapeString(params[1]);
    const std::string p3 = EscapeString(params[2]);
    return Sprintf(
        "INSERT INTO `%s`.`club_news` (`club_id`, `new_id`, `new_type`, `new_time`, `param1`, "
        "`param2`, `param3`)  VALUES(%d, %d, %d, NOW(), '%s', '%s', '%s');",
        GameDb(), club_id, new_id, new_type, p1.c_str(), p2.c_str(), p3.c_str());
}

// message_time must be in Unix seconds, because QueryChatMessages passes log_time through
// FROM_UNIXTIME for its seven-day window.
std::string DataLayer::ClubChatSql(int club_id, const google::protobuf::Message& msg,
                                   int64_t message_time) const {
    return Sprintf(
        "INSERT INTO `%s`.`club_chat_message` (`club_id`, `content`, `log_time`) VALUES (%d, '%s', "
        "%lld);",
        GameDb(), club_id, ProtoToEscapeString(msg).c_str(), static_cast<long long>(message_time));
}

DataLayer::Found DataLayer::QueryClubLevel(int club_id, int* level) {
    int64_t value = 0;
    const Found found =
        ReadLong(Sprintf("SELECT `level` FROM `%s`.`club`  WHERE `club_id` = %d; ", GameDb(), club_id),
                 "level", &value);
    // The caller's level is left untouched when there is no row or the read failed.
    if (found == Found::kRow) *level = static_cast<int>(value);
    return found;
}

bool DataLayer::QueryClubLevels(const std::vector<int>& club_ids, std::map<int, int>* levels) {
    // The ids are asked for in lists, one statement for each; a club without a row simply gets no
    // entry in the map.
    for (const std::string& ids : IdLists(club_ids)) {
        const bool read = RowCells::Walk(
            Stream(Sprintf("SELECT `club_id`, `level` FROM `%s`.`club` WHERE `club_id` IN (%s);", GameDb(),
                           ids.c_str())),
            "QueryClubLevels", {"club_id", "level"}, [levels](const RowCells& c) {
                // emplace keeps an entry that is already in the map, so a level put there earlier
                // is not overwritten.
                levels->emplace(static_cast<int>(c.Long("club_id")), static_cast<int>(c.Long("level")));
            });
        // Levels from the lists read before the failure stay in the map, so on false it may be
        // partly filled.
        if (!read) return false;
    }
    return true;
}

std::unique_ptr<brenlox2::IRowStream> DataLayer::QueryAllClubs() {
    return Stream(Sprintf("SELECT * FROM `%s`.`club`;", GameDb()));
}

std::unique_ptr<brenlox2::IRowStream> DataLayer::QueryAllLeagues() {
    return Stream("SELECT * FROM `club_league`;");
}

// The LEFT JOIN keeps members without a user row; their nickname, line state and logout time are
// then NULL, which the reader of the stream has to expect.
std::unique_ptr<brenlox2::IRowStream> DataLayer::QueryAllClubMembers() {
    return Stream(Sprintf(
        "SELECT `club_id`,`mid`,`position`,`Nike`,`linestate`,`LastLogoutTime` FROM `%s`.`club_members` "
        "LEFT JOIN `%s`.`user` ON `mid` = `user`.`Id`;",
        GameDb(), GameDb()));
}

// The name is the nickname in the user table now, not the NikeName stored with the application,
// and is NULL without a user row.
std::unique_ptr<brenlox2::IRowStream> DataLayer::QueryAllClubApplicants() {
    return Stream(Sprintf(
        "SELECT `club_id`,`mid`,UNIX_TIMESTAMP(`apply_time`) AS apply_time, `verification`, `Nike` FROM "
        "`%s`.`club_applicants` LEFT JOIN `%s`.`user` ON `mid` = `user`.`Id`;",
        GameDb(), GameDb()));
}

// MySQL does not set the counter below the ids in use: an empty table starts at 1001, one whose
// highest id is 1500 goes on at 1501.
void DataLayer::ResetClubIds() { Exec("ALTER TABLE `club` AUTO_INCREMENT = 1001;"); }

void DataLayer::ResetLeagueIds() { Exec("ALTER TABLE `club_league` AUTO_INCREMENT = 10001;"); }

// One statement counts the members of each club that has some. VALUES() is the count the INSERT
// would have written, so a second run on the same day refreshes the total and leaves the join and
// exit counts alone.
std::string DataLayer::ClubStatDaySql() const {
    return Sprintf(
        "INSERT INTO `%s`.`club_stat`(`date`,`club_id`,`total_members_count`) SELECT CURDATE(), "
        "`club_id`,COUNT(`mid`) FROM `%s`.`club_members` GROUP BY `club_id` ON DUPLICATE KEY UPDATE "
        "`total_members_count` = VALUES(`total_members_count`); ",
        LogDb(), GameDb());
}
