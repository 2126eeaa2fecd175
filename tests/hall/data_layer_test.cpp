// The data-access layer against MariaDB: the named reads with a row and
// without one, the named writes with their result codes, and the general
// operations.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DataLayer.h"
#include "HallEngine.h"
#include "RowCells.h"
#include "brenlox2/database.h"
#include "hall_db.h"
#include "helper.h"
#include "log_capture.h"

namespace {

// The layer is one process-wide instance, so each test points it at its own fresh databases in
// SetUp and nothing of an earlier test's rows is seen.
class DataLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // init has to succeed before the first statement, because the seed rows below go in
        // through the layer itself.
        ASSERT_EQ(0, dl_->init(halltest::MysqlConfig(dbs_.game), dbs_.Names()));
        // Times are relative to the server's NOW() so that "ahead" and "passed" hold whenever the
        // test runs. 101 is an agent with a current vip time, 102 has the same vip level with its
        // time passed, 103 has no times at all, and 104 has a hide time ahead and an agent id
        // below zero. 102 and 103 are bound to 101.
        const char* rows[] = {
            "INSERT INTO `user`(`Id`,`Nike`,`change_nike`,`HeadImageUrl`,`parent_country`,`LastLoginTime`,"
            "`LastLogoutTime`,`linestate`,`jinyan`,`NumsCard2`,`vip`,`vip_time`,`hide_open`,`hide_time`,"
            "`bind_agent`,`user_type`) VALUES"
            "(101,'Alice',2,'http://img/a','Malaysia',1700000000,1700000500,1,1,120,3,NOW() + INTERVAL 1 "
            "DAY,1,"
            "NOW() - INTERVAL 100 SECOND,0,1),"
            "(102,'Bob',0,'','',0,0,0,0,0,3,NOW() - INTERVAL 1 DAY,1,NOW() - INTERVAL 86400 SECOND,101,0),"
            "(103,'Carol',0,'','',0,0,0,0,0,0,NULL,1,NULL,101,0),"
            "(104,'Dan',0,'','',0,0,0,0,0,2,NULL,1,NOW() + INTERVAL 1 HOUR,-1,1)",
            "INSERT INTO `club`(`club_id`,`club_name`,`club_type`) VALUES(1001,'Official',1),(1002,'Side',0)",
            "INSERT INTO `club_members`(`club_id`,`mid`,`club_fund`) VALUES(1001,101,35.5),(1002,101,7.0),"
            "(1002,102,12.3)",
            "INSERT INTO `club_news_template`(`new_id`,`new_type`,`title`,`content`,`param_count`) "
            "VALUES(5,2,'Title','Body %s',1)",
        };
        for (const char* sql : rows) ASSERT_GE(dl_->Exec(sql), 1) << sql;
    }

    std::string Cell(const std::string& sql) { return dbs_.Cell(sql); }

    halltest::HallDatabases dbs_;
    DataLayer* dl_ = DataLayer::getInstance();
};

// Each read is turned into text, so that reads returning names, numbers and funds fit one table.
struct ReadCase {
    const char* what;
    std::function<std::string(DataLayer*)> read;
    std::string expected;
};

TEST_F(DataLayerTest, NamedReadsGiveTheRowOrTheirDefault) {
    // No seeded player has this id. The lambdas capture it by reference, which holds because the
    // table is walked inside this function.
    const int kNoRow = 9999;
    // std::to_string promotes a bool to int, so a yes or no answer would compare as "1" or "0".
    auto s = [](auto v) { return std::to_string(v); };
    // Stored values count under conditions. Vip 3 of 102 gives 0 because its time has passed, and
    // vip 2 of 104 gives 0 because it has none. A hide flag of 1 holds at 100 seconds and is over
    // at 86400; with no time or a time ahead it still holds. An agent id of 0 or -1 leaves a
    // player free to bind, 101 does not. The official fund of 101 is the 35.5 of the club with
    // type 1, not the 7.0 of the other.
    const std::vector<ReadCase> cases = {
        {"country", [](DataLayer* d) { return d->QueryPlayerParentCountry(101); }, "Malaysia"},
        {"country, no row", [&](DataLayer* d) { return d->QueryPlayerParentCountry(kNoRow); }, ""},
        {"name", [](DataLayer* d) { return d->QueryPlayerName(101); }, "Alice"},
        {"name, no row", [&](DataLayer* d) { return d->QueryPlayerName(kNoRow); }, ""},
        {"name and flag",
         [](DataLayer* d) {
             // A start value no row holds tells a flag that was written from one left alone: 101
             // overwrites it with 2.
             int flag = -7;
             std::string name = d->QueryPlayerNameAndParam(101, &flag);
             return name + "/" + std::to_string(flag);
         },
         "Alice/2"},
        {"name and flag, no row",
         [&](DataLayer* d) {
             // Without a row the name comes back empty and the caller's flag keeps its -7.
             int flag = -7;
             std::string name = d->QueryPlayerNameAndParam(kNoRow, &flag);
             return name + "/" + std::to_string(flag);
         },
         "/-7"},
        {"club name", [](DataLayer* d) { return d->QueryClubName(1002); }, "Side"},
        {"club name, no row", [](DataLayer* d) { return d->QueryClubName(77); }, ""},
        {"image", [](DataLayer* d) { return d->QueryPlayerImgURL(101); }, "http://img/a"},
        {"image, no row", [&](DataLayer* d) { return d->QueryPlayerImgURL(kNoRow); }, ""},
        {"image and name",
         [](DataLayer* d) {
             // The name goes out through the parameter and the address is the return value, so
             // both are joined to be checked in one string.
             std::string name = "unset";
             std::string url = d->QueryPlayerImgAndName(101, name);
             return url + "/" + name;
         },
         "http://img/a/Alice"},
        {"image and name, no row",
         [&](DataLayer* d) {
             // A missing row leaves the caller's name as it was, so a caller that needs an empty
             // one has to clear it beforehand.
             std::string name = "unset";
             std::string url = d->QueryPlayerImgAndName(kNoRow, name);
             return url + "/" + name;
         },
         "/unset"},
        {"login time", [&](DataLayer* d) { return s(d->QueryPlayerLoginTime(101)); }, "1700000000"},
        {"login time, no row", [&](DataLayer* d) { return s(d->QueryPlayerLoginTime(kNoRow)); }, "0"},
        {"logout time", [&](DataLayer* d) { return s(d->QueryPlayerLogoutTime(101)); }, "1700000500"},
        {"logout time, no row", [&](DataLayer* d) { return s(d->QueryPlayerLogoutTime(kNoRow)); }, "0"},
        {"line state", [&](DataLayer* d) { return s(d->QueryPlayerLinestate(101)); }, "1"},
        {"line state, no row", [&](DataLayer* d) { return s(d->QueryPlayerLinestate(kNoRow)); }, "-1"},
        {"muted", [&](DataLayer* d) { return s(d->QueryPlayerMuted(101)); }, "1"},
        {"muted, no row", [&](DataLayer* d) { return s(d->QueryPlayerMuted(kNoRow)); }, "-1"},
        {"diamonds", [&](DataLayer* d) { return s(d->QueryPlayerNumsCard(101)); }, "120"},
        {"diamonds, no row", [&](DataLayer* d) { return s(d->QueryPlayerNumsCard(kNoRow)); }, "0"},
        {"vip, time ahead", [&](DataLayer* d) { return s(d->QueryPlayerVip(101)); }, "3"},
        {"vip, time passed", [&](DataLayer* d) { return s(d->QueryPlayerVip(102)); }, "0"},
        {"vip, no time", [&](DataLayer* d) { return s(d->QueryPlayerVip(104)); }, "0"},
        {"vip, no row", [&](DataLayer* d) { return s(d->QueryPlayerVip(kNoRow)); }, "0"},
        {"club fund", [](DataLayer* d) { return d->GetClubFund(1002, 102).str(1); }, "12.3"},
        {"club fund, no row", [](DataLayer* d) { return d->GetClubFund(1002, 103).str(1); }, "0.0"},
        {"hidden 100 s ago", [&](DataLayer* d) { return s(d->GetHideFlag(101)); }, "1"},
        {"hidden a day ago", [&](DataLayer* d) { return s(d->GetHideFlag(102)); }, "0"},
        {"hidden, no time", [&](DataLayer* d) { return s(d->GetHideFlag(103)); }, "1"},
        {"hidden, time ahead", [&](DataLayer* d) { return s(d->GetHideFlag(104)); }, "1"},
        {"hidden, no row", [&](DataLayer* d) { return s(d->GetHideFlag(kNoRow)); }, "0"},
        {"can bind, unbound", [&](DataLayer* d) { return s(d->CanBindAgent(101)); }, "1"},
        {"can bind, below zero", [&](DataLayer* d) { return s(d->CanBindAgent(104)); }, "1"},
        {"can bind, bound", [&](DataLayer* d) { return s(d->CanBindAgent(102)); }, "0"},
        {"can bind, no row", [&](DataLayer* d) { return s(d->CanBindAgent(kNoRow)); }, "0"},
        {"is agent", [&](DataLayer* d) { return s(d->AuditBindAgent(101)); }, "1"},
        {"is agent, ordinary", [&](DataLayer* d) { return s(d->AuditBindAgent(102)); }, "0"},
        {"is agent, no row", [&](DataLayer* d) { return s(d->AuditBindAgent(kNoRow)); }, "0"},
        {"bound agent", [&](DataLayer* d) { return s(d->GetUserBindAgent(102)); }, "101"},
        {"bound agent, no row", [&](DataLayer* d) { return s(d->GetUserBindAgent(kNoRow)); }, "0"},
        {"official fund", [](DataLayer* d) { return d->GetUserOfficialClubFund(101).str(1); }, "35.5"},
        {"official fund, not a member", [](DataLayer* d) { return d->GetUserOfficialClubFund(102).str(1); },
         "0.0"},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(c.expected, c.read(dl_)) << c.what;
    }
}

// Player 103 is in no club. The fund still reads as 0.0, so the log is the one place that tells a
// missing membership from an empty fund.
TEST_F(DataLayerTest, OfficialFundWithoutMembershipIsLogged) {
    // The capture has to exist before the call whose log lines it collects.
    testenv::LogCapture log;
    EXPECT_EQ("0.0", dl_->GetUserOfficialClubFund(103).str(1));
    // The text is matched to the character, double spaces and the closing ";," included, so
    // reformatting the statement in the layer changes what is expected here.
    EXPECT_TRUE(
        log.Contains("(ERROR) GetUserOfficialClubFund|SELECT a.`club_fund` FROM  `club_members` as a, "
                     "`club` as b  WHERE a.`club_id`= b.`club_id` and a.mid=103 and b.`club_type`=1;,"
                     "query failed",
                     google::GLOG_ERROR));
}

TEST_F(DataLayerTest, ListReadsAppendToWhatTheCallerHolds) {
    // The 7 stands for what a caller gathered earlier and must survive the call. 102 and 103 are
    // added because they are bound to 101; 104 holds -1 and stays out.
    std::set<int> mids = {7};
    dl_->GetAgentMids(101, mids);
    EXPECT_EQ((std::set<int>{7, 102, 103}), mids);
    // An agent without players neither clears the set nor adds to it.
    dl_->GetAgentMids(9999, mids);
    EXPECT_EQ((std::set<int>{7, 102, 103}), mids);

    std::vector<std::string> texts = {"kept"};
    // The title is appended before the content, behind the text already held, so callers have to
    // count from the size they had.
    EXPECT_EQ(1, dl_->QueryClubNewTemplate(5, 2, texts));
    EXPECT_EQ((std::vector<std::string>{"kept", "Title", "Body %s"}), texts);
    // Template 5 exists with type 2 and not with type 3, so nothing matches: the result is 0 and
    // the list keeps its three texts.
    EXPECT_EQ(0, dl_->QueryClubNewTemplate(5, 3, texts));
    EXPECT_EQ(3u, texts.size());
}

// Reads of many players or clubs at once: every id asked for that has a
// row comes back under its own id, whichever statement of the read it fell
// in; repeated ids count once, ids without a row are left out.
TEST_F(DataLayerTest, ReadsOfManyIdsGiveEachRowUnderItsId) {
    // Ids 5000 to 6199 make 1200 players, and those divisible by 3 join club 1002: 5001, 5004 and
    // so on to 6198, which is 400 members. Line state and game count are derived from the id, so a
    // row filed under the wrong id shows.
    std::string users, members;
    for (int id = 5000; id < 6200; ++id) {
        users += std::string(users.empty() ? "" : ",") + "(" + std::to_string(id) + ",'n" +
                 std::to_string(id) + "'," + std::to_string(id % 2) + ")";
        if (id % 3 == 0)
            members += std::string(members.empty() ? "" : ",") + "(1002," + std::to_string(id) + "," +
                       std::to_string(id - 5000) + ")";
    }
    ASSERT_GE(dl_->Exec("INSERT INTO `user`(`Id`,`Nike`,`linestate`) VALUES" + users), 1);
    ASSERT_GE(dl_->Exec("INSERT INTO `club_members`(`club_id`,`mid`,`game_count`) VALUES" + members), 1);
    // The two notes have different viewers. The read below is made for 101, so the note of 102 on
    // player 6199 must not appear in it.
    ASSERT_EQ(2, dl_->Exec("INSERT INTO `user_mark` VALUES(101,5001,'r1','p1'),(102,6199,'other','x')"));
    ASSERT_EQ(1, dl_->Exec("UPDATE `club` SET `level` = 4 WHERE `club_id` = 1002"));

    // The list is out of order on purpose: 6199 and 5000 occur again in the loop and 9999 has no
    // row, so 1203 ids asked for must give 1200 profiles.
    std::vector<int> ids = {6199, 9999, 5000};
    for (int id = 5000; id < 6200; ++id) ids.push_back(id);
    std::map<int, DataLayer::MemberProfileRow> profiles;
    ASSERT_TRUE(dl_->QueryMemberProfiles(101, ids, &profiles));
    EXPECT_EQ(1200u, profiles.size());
    EXPECT_EQ(0u, profiles.count(9999));
    // The first and last ids and some from between are checked. For 5499 the name is "n5499" and
    // the line state 1.
    for (int id : {5000, 5001, 5499, 5500, 6199}) {
        SCOPED_TRACE(id);
        // The presence check comes first because operator[] on the map would add an empty row for
        // a missing id.
        ASSERT_EQ(1u, profiles.count(id));
        EXPECT_EQ("n" + std::to_string(id), profiles[id].nick);
        EXPECT_EQ(id % 2, profiles[id].linestate);
    }
    EXPECT_EQ("r1", profiles[5001].remark);
    EXPECT_EQ("p1", profiles[5001].play_mark);
    EXPECT_EQ("", profiles[6199].remark) << "another viewer's notes";

    std::map<int, DataLayer::MemberRecordRow> records;
    ASSERT_TRUE(dl_->QueryMemberRecords(1002, ids, &records));
    // Of the 1200 players asked for, the 800 outside the club have no record and must be absent,
    // not present with zeros.
    EXPECT_EQ(400u, records.size());
    for (const auto& entry : records) {
        EXPECT_EQ(0, entry.first % 3);
        EXPECT_EQ(entry.first - 5000, entry.second.game_count);
    }

    std::map<int, int> levels;
    // 1002 is asked for twice and 4242 does not exist, so two levels come back.
    ASSERT_TRUE(dl_->QueryClubLevels({1002, 1001, 1002, 4242}, &levels));
    ASSERT_EQ(2u, levels.size());
    EXPECT_EQ(4, levels[1002]);
    EXPECT_EQ(0u, levels.count(4242));

    // An empty IN list is a syntax error in SQL, so asking for no ids has to succeed without such
    // a statement.
    std::map<int, int> none;
    EXPECT_TRUE(dl_->QueryClubLevels({}, &none));
    EXPECT_TRUE(none.empty());
}

// Statements sent together: each part's rows under its own columns, and a
// failed one costs only its own part, wherever it stands.
TEST_F(DataLayerTest, PartsSentTogetherAreWalkedEachWithItsOwnRows) {
    // The three statements end in a semicolon, in a semicolon between spaces and in nothing, so
    // the layer has to cope with each ending when it joins them. Their columns differ in name and
    // number.
    const std::string users = "SELECT `Id`, `Nike` FROM `user` WHERE `Id` IN (101,102,9999) ORDER BY `Id`;";
    const std::string clubs = "SELECT `club_type`, `club_id` FROM `club` ORDER BY `club_id` ; ";
    const std::string funds = "SELECT `club_fund` FROM `club_members` WHERE `mid` = 102";
    // The column does not exist, so the server refuses this statement, while the next one succeeds
    // without rows. Both leave the row text empty; the walked flag tells them apart.
    const std::string broken = "SELECT `nope` FROM `user`;";
    const std::string none = "SELECT `Id` FROM `user` WHERE `Id` = 9999";
    struct Case {
        const char* what;
        std::vector<std::string> statements;
        std::vector<bool> walked;
        std::vector<std::string> rows;  // each part's rows, "cell,cell;" each
    } cases[] = {
        {"all read",
         {users, clubs, funds},
         {true, true, true},
         {"101,Alice;102,Bob;", "1,1001;0,1002;", "12.3;"}},
        {"the first fails", {broken, users, funds}, {false, true, true}, {"", "101,Alice;102,Bob;", "12.3;"}},
        {"one in the middle fails",
         {users, broken, none, clubs},
         {true, false, true, true},
         {"101,Alice;102,Bob;", "", "", "1,1001;0,1002;"}},
        {"the last fails", {funds, broken}, {true, false}, {"12.3;", ""}},
        {"two fail", {broken, broken, funds}, {false, false, true}, {"", "", "12.3;"}},
        {"nothing asked", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One slot per part exists before any walker runs, since a walker writes to its slot by
        // index.
        std::vector<std::string> rows(c.statements.size());
        std::vector<DataLayer::Part> parts;
        for (std::size_t i = 0; i < c.statements.size(); ++i) {
            // The columns as the statement names them, so a part read under
            // another part's columns shows.
            std::vector<std::string> columns;
            const std::string& sql = c.statements[i];
            // The loop collects the backquoted names before " FROM". In the funds statement the
            // quotes at 7 and 17 enclose club_fund; the next quote, at 24, lies past " FROM" at 18
            // and ends the loop.
            for (std::size_t at = sql.find('`'); at < sql.find(" FROM"); at = sql.find('`', at + 1)) {
                const std::size_t end = sql.find('`', at + 1);
                columns.push_back(sql.substr(at + 1, end - at - 1));
                // Moving to the closing quote makes the next search start behind it, so it isn't
                // taken for the opening of another name.
                at = end;
            }
            // The walker keeps copies of i and columns, because both are gone when WalkParts calls
            // it after this loop; rows outlives that call and is held by reference.
            parts.push_back({sql, "WalkPartsTest", columns, [&rows, i, columns](const RowCells& cells) {
                                 for (std::size_t n = 0; n < columns.size(); ++n)
                                     rows[i] += (n == 0 ? "" : ",") + cells.Text(columns[n].c_str());
                                 rows[i] += ";";
                             }});
        }
        // The flags come back in the order of the parts, one for each, and an empty list gives an
        // empty result.
        EXPECT_EQ(c.walked, dl_->WalkParts(parts));
        EXPECT_EQ(c.rows, rows);
        // A MySQL connection refuses a new statement while results of an earlier one are unread,
        // so this read fails if a failed part left the rest undrained.
        EXPECT_EQ("Malaysia", dl_->QueryPlayerParentCountry(101)) << "the connection is free again";
    }
}

// The return code and the stored cell are checked separately, so a write that reports success
// without storing anything is caught.
struct WriteCase {
    const char* what;
    std::function<int(DataLayer*)> write;
    int expected;
    std::string check_sql;  // a cell that shows the row afterwards
    std::string check_value;
};

TEST_F(DataLayerTest, NamedWritesReportChangedRows) {
    // The checks name the database in full, so they don't depend on which one the reading
    // connection has selected.
    const std::string g = "`" + dbs_.game + "`";
    // The cases build on each other, so their order matters. The fund goes from 7.0 to 4.5 in the
    // first change, and the later ones must leave 4.5: a change of -4.6 would give -0.1 and is
    // refused. The codes differ by method: a type already stored and a missing player both give
    // -101, a refused fund change gives -1, and a changed country gives 1, the number of rows.
    const std::vector<WriteCase> cases = {
        {"type changed", [](DataLayer* d) { return d->UpdatePlayerType(102, 1); }, 0,
         "SELECT user_type FROM " + g + ".user WHERE Id=102", "1"},
        {"type already stored", [](DataLayer* d) { return d->UpdatePlayerType(101, 1); }, -101,
         "SELECT user_type FROM " + g + ".user WHERE Id=101", "1"},
        {"type, no row", [](DataLayer* d) { return d->UpdatePlayerType(9999, 1); }, -101,
         "SELECT COUNT(*) FROM " + g + ".user WHERE Id=9999", "0"},
        {"fund lowered", [](DataLayer* d) { return d->UpdateClubFund(1002, 101, fund_type(-2.5)); }, 0,
         "SELECT club_fund FROM " + g + ".club_members WHERE club_id=1002 AND mid=101", "4.5"},
        {"fund change of zero", [](DataLayer* d) { return d->UpdateClubFund(1002, 101, fund_type(0.0)); }, -1,
         "SELECT club_fund FROM " + g + ".club_members WHERE club_id=1002 AND mid=101", "4.5"},
        {"fund never below 0", [](DataLayer* d) { return d->UpdateClubFund(1002, 101, fund_type(-4.6)); }, -1,
         "SELECT club_fund FROM " + g + ".club_members WHERE club_id=1002 AND mid=101", "4.5"},
        {"fund, no member", [](DataLayer* d) { return d->UpdateClubFund(1002, 9999, fund_type(1.0)); }, -1,
         "SELECT COUNT(*) FROM " + g + ".club_members WHERE mid=9999", "0"},
        {"country of player 0", [](DataLayer* d) { return d->UpdatePlayerParentCountry(0, "HS"); }, 0,
         "SELECT COUNT(*) FROM " + g + ".user WHERE parent_country='HS'", "0"},
        {"empty country", [](DataLayer* d) { return d->UpdatePlayerParentCountry(101, ""); }, 0,
         "SELECT parent_country FROM " + g + ".user WHERE Id=101", "Malaysia"},
        {"country with quotes",
         [](DataLayer* d) { return d->UpdatePlayerParentCountry(102, "O'Hare\\'; --"); }, 1,
         "SELECT parent_country FROM " + g + ".user WHERE Id=102", "O'Hare\\'; --"},
        {"agent bound", [](DataLayer* d) { return d->UserBindAgent(104, 101); }, 0,
         "SELECT bind_agent FROM " + g + ".user WHERE Id=104", "101"},
        {"agent of a bound player", [](DataLayer* d) { return d->UserBindAgent(103, 104); }, -101,
         "SELECT bind_agent FROM " + g + ".user WHERE Id=103", "101"},
        {"agent, no row", [](DataLayer* d) { return d->UserBindAgent(9999, 104); }, -101,
         "SELECT COUNT(*) FROM " + g + ".user WHERE bind_agent=104", "0"},
    };
    for (const WriteCase& c : cases) {
        EXPECT_EQ(c.expected, c.write(dl_)) << c.what;
        // The cell is read right after its own write, before a later case touches the same row.
        EXPECT_EQ(c.check_value, Cell(c.check_sql)) << c.what;
    }
    EXPECT_NE("<none>", Cell("SELECT bind_time FROM " + g + ".user WHERE Id=104 AND bind_time IS NOT NULL"));
    EXPECT_EQ("<none>", Cell("SELECT bind_time FROM " + g + ".user WHERE Id=103 AND bind_time IS NOT NULL"));
}

TEST_F(DataLayerTest, GeneralOperations) {
    // Changed rows are summed over the statements of one text.
    EXPECT_EQ(3, dl_->Exec("UPDATE `user` SET `jinyan` = 5 WHERE `Id` IN (101, 102); "
                           "UPDATE `user` SET `status` = 2 WHERE `Id` = 103;"));
    // Repeating the stored values changes nothing.
    EXPECT_EQ(0, dl_->Exec("UPDATE `user` SET `jinyan` = 5 WHERE `Id` = 101;"));

    int insert_id = -1;
    // This overload does not sum: it returns 1 although the text changes three rows. The id of the
    // inserted club has to survive the UPDATE that follows it in the same text.
    EXPECT_EQ(1, dl_->Exec("INSERT INTO `club`(`club_name`) VALUES('New'); "
                           "UPDATE `user` SET `jinyan` = 6 WHERE `Id` IN (101, 102);",
                           insert_id));
    EXPECT_EQ(1003, insert_id);

    std::shared_ptr<brenlox2::IQueryResult> rows = dl_->Query("SELECT `Id` FROM `user` ORDER BY `Id`;");
    ASSERT_TRUE(rows);
    EXPECT_EQ(4u, rows->RowCount());
}

TEST_F(DataLayerTest, FailuresAreLoggedWithTheirStatement) {
    testenv::LogCapture log;
    // A failed statement gives -1 here, which callers can tell from the 0 of a statement that
    // changed nothing.
    EXPECT_EQ(-1, dl_->Exec("UPDATE `no_such_table` SET `a` = 1;"));
    EXPECT_TRUE(log.Contains("UPDATE `no_such_table` SET `a` = 1;,error:SQL:=UPDATE `no_such_table`",
                             google::GLOG_ERROR));

    // The overload with an insert id reports failure as 0, not -1, and leaves the caller's
    // variable alone, so the id means something only after a nonzero result.
    int insert_id = 42;
    EXPECT_EQ(0, dl_->Exec("INSERT INTO `no_such_table` VALUES(1);", insert_id));
    EXPECT_EQ(42, insert_id);
    EXPECT_TRUE(log.Contains("INSERT INTO `no_such_table` VALUES(1);exec failed", google::GLOG_ERROR));

    // A failed query gives an empty pointer, so callers have to test it before asking for rows.
    EXPECT_FALSE(dl_->Query("SELECT * FROM `no_such_table`;"));
    EXPECT_TRUE(log.Contains("error:SQL:=SELECT * FROM `no_such_table`;", google::GLOG_ERROR));
    EXPECT_TRUE(log.Contains(",sql:SELECT * FROM `no_such_table`;", google::GLOG_ERROR));
}

TEST_F(DataLayerTest, HallAndDatabaseAgreeOnLocalTime) {
    // Dates the hall builds and dates the server builds must name the same day.
    std::shared_ptr<brenlox2::IQueryResult> r =
        dl_->Query("SELECT UNIX_TIMESTAMP(NOW()) - UNIX_TIMESTAMP('" + CurrDatetime() + "') AS diff;");
    ASSERT_TRUE(r);
    ASSERT_EQ(1u, r->RowCount());
    // Two seconds leave room for the time between building the text and running the statement.
    EXPECT_LE(std::labs(r->GetItemLong(0, "diff")), 2);
}

// The hall's own work lifts the statement limit of the main connection, an
// answer to a request within it has the limit again, and each scope gives
// back the one before it.
TEST(DataLayerLimits, ScopesNestAndGiveBackTheLimitBefore) {
    halltest::HallDatabases dbs;
    DataLayer* dl = DataLayer::getInstance();
    brenlox2::DBConfig_type config = halltest::MysqlConfig(dbs.game);
    // The limit of 300 ms lies below the half second that the probing statement sleeps, so that
    // statement is cut off whenever the limit is in force.
    config.statement_timeout_ms = 300;
    ASSERT_EQ(0, dl->init(config, dbs.Names()));
    EXPECT_EQ(300u, dl->ConfiguredStatementLimit());
    // Whether a statement of 0.5 s runs whole here.
    auto runs_long = [dl] { return dl->Exec("SELECT SLEEP(0.5);") == 0; };
    EXPECT_FALSE(runs_long());
    {
        const DataLayer::OwnWork own;
        EXPECT_TRUE(runs_long()) << dl->LastFailure();
        {
            // A scope opened inside another of its kind must not bring the limit back when it
            // closes; the check after its block shows that the outer scope still holds.
            const DataLayer::OwnWork nested;
            EXPECT_TRUE(runs_long()) << dl->LastFailure();
            {
                // The request scope puts the limit back in the middle of two scopes that lifted
                // it, and its end must return to the lifted state, not to the configured one.
                const DataLayer::ForRequest request;
                EXPECT_FALSE(runs_long());
            }
            EXPECT_TRUE(runs_long()) << dl->LastFailure();
        }
        EXPECT_TRUE(runs_long()) << dl->LastFailure();
    }
    EXPECT_FALSE(runs_long());
}

// A failure names the setting that bounded it; a refusal names none.
TEST(DataLayerLimits, FailuresNameTheSettingThatBoundedThem) {
    halltest::HallDatabases dbs;
    // The row goes in through HallDatabases because the layer is not yet connected to these
    // databases.
    ASSERT_GE(dbs.Exec("INSERT INTO `" + dbs.game + "`.`user`(`Id`,`Nike`) VALUES(101,'a')"), 1);
    DataLayer* dl = DataLayer::getInstance();
    brenlox2::DBConfig_type config = halltest::MysqlConfig(dbs.game);
    // The three limits are spaced so that each can be the one that strikes: a lock wait ends after
    // 1 s, before the read timeout of 2 s, and a statement is cut off after 300 ms unless the
    // limit is lifted.
    config.read_timeout_s = 2;
    config.lock_wait_timeout_s = 1;
    config.statement_timeout_ms = 300;
    ASSERT_EQ(0, dl->init(config, dbs.Names()));
    // The lock has to be held by a second connection, since a connection does not wait for its own
    // locks.
    brenlox2::Database locker;
    ASSERT_TRUE(locker.Connect(halltest::MysqlConfig(dbs.game))) << locker.GetLastError();
    // FOR UPDATE inside the open transaction keeps the row locked until the ROLLBACK at the end,
    // so the UPDATE of the same row has to wait.
    ASSERT_GE(locker.PExecute_("START TRANSACTION; SELECT * FROM `user` WHERE `Id` = 101 FOR UPDATE"), 0)
        << locker.GetLastError();

    const struct Case {
        const char* sql;
        // With the statement limit in force the 300 ms would end the lock wait and the long sleep
        // first, so those two cases run as the hall's own work.
        bool own_work;
        std::string failure;
    } cases[] = {
        {"SELEC 1;", false, "SQL:=SELEC 1;, You have an error in your SQL syntax"},
        // The hall's own work keeps the lock wait.
        {"UPDATE `user` SET `Nike` = 'b' WHERE `Id` = 101;", true,
         "SQL:=UPDATE `user` SET `Nike` = 'b' WHERE `Id` = 101;, Lock wait timeout exceeded; try restarting "
         "transaction (bounded by DB/lock_wait_timeout_s:=1)"},
        {"SELECT SLEEP(0.5);", false,
         "SQL:=SELECT SLEEP(0.5);, Query execution was interrupted (max_statement_time exceeded) (bounded by "
         "DB/statement_timeout_ms:=300)"},
        // Last: the connection then goes down until it reconnects.
        {"DO SLEEP(2.5);", true,
         "SQL:=DO SLEEP(2.5);, Lost connection to server during query (bounded by DB/read_timeout_s:=2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // The optional opens the scope just for the cases that need it and closes it at the end of
        // the pass, so the next case starts with the limit again.
        std::optional<DataLayer::OwnWork> own;
        if (c.own_work) own.emplace();
        testenv::LogCapture log;
        EXPECT_EQ(-1, dl->Exec(c.sql));
        const std::string failure = dl->LastFailure();
        // The expected text is compared as a beginning, because the server's message can go on, as
        // it does for the syntax error.
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure);
        // The comparison of beginnings would miss a setting named behind the syntax error, so the
        // marker must be in both texts or in neither.
        EXPECT_EQ(failure.find("(bounded by ") == std::string::npos,
                  c.failure.find("(bounded by ") == std::string::npos)
            << failure;
        EXPECT_TRUE(log.Contains(std::string(c.sql) + ",error:" + failure, google::GLOG_ERROR));
    }
    locker.PExecute_("ROLLBACK");
}

TEST(DataLayerInit, UnreachableServerFails) {
    brenlox2::DBConfig_type config = halltest::MysqlConfig("");
    // A port that was just found free has no server behind it, so connecting is refused at once.
    config.port = std::to_string(testenv::FreePort());
    EXPECT_EQ(-1, DataLayer::getInstance()->init(
                      config, DataLayer::DbNames{"game", "log", "plog", "office", "vlog"}));
    // Statements then fail and give their defaults instead of ending the hall.
    EXPECT_EQ(-1, DataLayer::getInstance()->QueryPlayerLinestate(1));
}

}  // namespace
