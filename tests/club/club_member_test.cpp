// Memberships and applications against MariaDB: their rows, positions and
// the two funds kept only in the member's row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClubApplicant.h"
#include "ClubMember.h"
#include "club_db.h"
#include "log_capture.h"

namespace {

using clubtest::ClubDbTest;

class ClubMemberTest : public ClubDbTest {
protected:
    // Exists only in memory until Insert_DB is called. The name "cached" matches no user row, so a
    // test can see whether a stored name came from the object or from the user table.
    ClubMember Member(int mid, int position) {
        ClubMember m;
        EXPECT_TRUE(m.Init(1001, mid, "cached", position, 1, 5));
        return m;
    }
    // Reads the column straight from the table, past the object under test. The column name goes
    // into the statement as it is, so pass only literals.
    std::string Fund(const char* column, int mid) {
        return Cell(std::string("SELECT `") + column + "` FROM " + Game("club_members") +
                    " WHERE `club_id` = 1001 AND `mid` = " + std::to_string(mid));
    }
};

TEST_F(ClubMemberTest, InsertStoresFreshNicknameAndOpeningAgentFund) {
    // Only position 2 opens with an agent fund of 15000.0. Player 999 has no user row, and the
    // membership is still stored, with an empty nickname.
    struct Case {
        int mid;
        int position;
        const char* nick;
        const char* agent_fund;
    } cases[] = {
        {101, 0, "Alice", "0.0"}, {102, 1, "B'ob", "0.0"}, {103, 2, "Carol", "15000.0"}, {999, 0, "", "0.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mid);
        ClubMember m = Member(c.mid, c.position);
        ASSERT_TRUE(m.Insert_DB());
        EXPECT_EQ(Cell("SELECT `NikeName` FROM " + Game("club_members") +
                       " WHERE `mid` = " + std::to_string(c.mid)),
                  c.nick);
        EXPECT_EQ(Fund("agent_fund", c.mid), c.agent_fund);
        // The fresh nickname goes to the row alone; the object keeps the one it was given.
        EXPECT_EQ(m.GetName(), "cached");
        EXPECT_FALSE(m.Insert_DB()) << "a second row of the same membership";
    }
}

TEST_F(ClubMemberTest, PositionsOutsideTheEnumerationAreRefused) {
    ClubMember m;
    for (int position : {-1, 3, 100}) EXPECT_FALSE(m.Init(1001, 101, "x", position, 0, 0)) << position;
    EXPECT_EQ(m.GetMid(), 0) << "a refused Init sets nothing";

    m = Member(101, 0);
    ASSERT_TRUE(m.Insert_DB());
    // The cases run in order on one row, so each starts from the position the last one left.
    // Setting the position already held changes no row and returns false, like the values 3 and -1
    // outside the range, and in each refused case both the object and the row stay as they were.
    struct Case {
        int position;
        bool ok;
        int after;
    } cases[] = {{0, false, 0}, {1, true, 1}, {1, false, 1}, {3, false, 1}, {-1, false, 1}, {2, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(m.SetPosition(c.position), c.ok);
        EXPECT_EQ(m.GetPosition(), c.after);
        EXPECT_EQ(Cell("SELECT `position` FROM " + Game("club_members") + " WHERE `mid` = 101"),
                  std::to_string(c.after));
    }
    // The member ends the cases at position 2, which may audit applications; position 0 may not.
    EXPECT_TRUE(m.HasRightToAuditApply());
    EXPECT_FALSE(Member(102, 0).HasRightToAuditApply());
}

TEST_F(ClubMemberTest, FundChangesNeedAChangedRowAndNeverGoBelowZero) {
    ClubMember m = Member(101, 0);
    ASSERT_TRUE(m.Insert_DB());
    // The cases build on one another: 10.5 is paid in, taking 10.6 would leave -0.1 and is
    // refused, and taking exactly 10.5 is allowed and leaves zero. The agent fund starts from
    // zero, as position 0 opens with none. A change of zero alters no row and so gives -7 as well.
    struct Case {
        const char* what;
        bool club;
        double change;
        int result;
        const char* stored;
    } cases[] = {
        {"club fund up", true, 10.5, 0, "10.5"}, {"zero change", true, 0.0, -7, "10.5"},
        {"overdraw", true, -10.6, -7, "10.5"},   {"down to zero", true, -10.5, 0, "0.0"},
        {"agent fund up", false, 3.0, 0, "3.0"}, {"agent overdraw", false, -3.1, -7, "3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = c.club ? m.ChangeMemberClubFund(c.change, 0.0, 24, "event-'1", 102, 0)
                                  : m.ChangeMemberAgentFund(c.change, 0.0, 50, "event-'1", 102, 0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Fund(c.club ? "club_fund" : "agent_fund", 101), c.stored);
    }
    EXPECT_EQ(m.GetClubFund().str(1), "0.0");
    EXPECT_EQ(m.GetAgentFund().str(1), "3.0");
    EXPECT_EQ(dl_->GetClubFund(1001, 101).str(1), "0.0") << "the engine reads the same row";
    // This member was never inserted, so there is no row to change, even though the amount is
    // valid.
    EXPECT_EQ(Member(102, 0).ChangeMemberClubFund(1.0, 1.0, 24, "e", 0, 0), -7) << "no row";
}

TEST_F(ClubMemberTest, FundReadOfAMissingRowLogsAndGivesZero) {
    testenv::LogCapture log;
    // User 103 exists but has no membership row, which the read must log and answer with zero.
    EXPECT_EQ(Member(103, 0).GetClubFund().str(1), "0.0");
    EXPECT_TRUE(
        log.Contains("(ERROR) GetClubFund|load data is fail! sql:SELECT `club_fund` from `club_members`  "
                     "WHERE `club_id` = 1001 AND `mid` = 103;",
                     google::GLOG_ERROR));
    EXPECT_EQ(Member(103, 0).GetAgentFund().str(1), "0.0");
    EXPECT_TRUE(log.Contains("(ERROR) GetAgentFund|load data is fail!", google::GLOG_ERROR));
}

TEST_F(ClubMemberTest, GoldLogRowHoldsEscapedTexts) {
    // GoldLogSql returns only the text of the statement, so the test puts a USE in front to run it
    // on the log database. The 1 is the inserted row.
    ASSERT_EQ(dbs_.Exec(dl_->GoldLogSql(1001, 101, 2.5, 12.5, 25, 1, 102, "ev'1", "Ma\\lay'sia")
                            .insert(0, "USE `" + dbs_.log + "`; ")),
              1)
        << dbs_.LastError();
    EXPECT_EQ(
        Cell("SELECT CONCAT_WS('|', `change`, `after_gold`, `type`, `op_type`, `param`, `param2`, `country`) "
             "FROM " +
             Log("gold_log")),
        "2.5|12.5|25|1|102|ev'1|Ma\\lay'sia");
}

TEST_F(ClubMemberTest, ApplicantRowKeepsItsTextsIntact) {
    ClubApplicant a;
    // The closing backslash is the hard part: left unescaped, it would swallow the quote that ends
    // the SQL string.
    a.Init(102, 1001, 1700000000, "cached", "let me in, it's \"me\"\\");
    ASSERT_TRUE(a.Insert_DB());
    // The stored nickname is the one in the user table, B'ob, and not the "cached" given to Init.
    EXPECT_EQ(Cell("SELECT CONCAT_WS('|', `verification`, `NikeName`, UNIX_TIMESTAMP(`apply_time`)) FROM " +
                   Game("club_applicants")),
              "let me in, it's \"me\"\\|B'ob|1700000000");
    EXPECT_TRUE(a.Delete_DB());
    EXPECT_FALSE(a.Delete_DB()) << "no row left";
}

}  // namespace
