// The league record against MariaDB: its row, the lazily read member clubs
// and applications, and the application rows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ClubLeague.h"
#include "club_db.h"
#include "log_capture.h"

namespace {

class ClubLeagueTest : public clubtest::ClubDbTest {
protected:
    // The application rows of one club in league 10001 as player:status:time, ordered by player,
    // such as 102:0:900,122:0:1100. The tests expect an empty text when the club has no row.
    std::string Applys(int club_id) {
        return Cell(
            "SELECT GROUP_CONCAT(CONCAT_WS(':', `mid`, `status`, UNIX_TIMESTAMP(`apply_time`)) ORDER BY "
            "`mid`) FROM " +
            Game("club_league_applicants") +
            " WHERE `league_id` = 10001 AND `club_id` = " + std::to_string(club_id));
    }
};

TEST_F(ClubLeagueTest, NewLeagueGetsItsIdAndOnlyItsFoundingClub) {
    ClubLeague league;
    league.Init(0, "L'eague", 101, 1001, false);
    // With false as the last argument Init leaves the member clubs unloaded; true loads them, as
    // the next test shows.
    EXPECT_FALSE(league.ClubsLoaded());
    ASSERT_EQ(league.Insert_DB(), 0);
    EXPECT_EQ(league.GetLeagueID(), 10001);
    EXPECT_EQ(Cell("SELECT `name` FROM " + Game("club_league")), "L'eague");
    league.AddClubID(1001);
    EXPECT_EQ(league.GetClubs(), (std::set<int>{1001}));

    // An update that changes no row is reported as a failure: the new row already holds 0, so
    // setting false fails and setting true succeeds.
    EXPECT_FALSE(league.SetLeagueRoomPerm(false)) << "unchanged row";
    EXPECT_TRUE(league.SetLeagueRoomPerm(true));
    EXPECT_EQ(Cell("SELECT `league_room_perm` FROM " + Game("club_league")), "1");

    EXPECT_EQ(league.Delete_DB(), 0);
    EXPECT_EQ(league.Delete_DB(), -7) << "row already gone";
    // Deleting the row does not clear the id in the object.
    EXPECT_EQ(league.GetLeagueID(), 10001);
}

TEST_F(ClubLeagueTest, LoadedLeagueReadsItsClubsOnceAndPendingApplicationsOnDemand) {
    // Club 1003 has league 0, so it must be missing from the loaded set.
    ASSERT_GE(
        Exec("INSERT INTO `club`(`club_id`,`club_name`,`league_id`) VALUES(1001,'a',10001),(1002,'b',10001),"
             "(1003,'c',0)"),
        3);
    ASSERT_GE(
        Exec("INSERT INTO `club_league_applicants`(`league_id`,`club_id`,`mid`,`status`,`apply_time`) VALUES"
             "(10001,1003,103,0,FROM_UNIXTIME(1000)),(10001,1004,104,1,FROM_UNIXTIME(2000)),"
             "(10001,1005,105,0,FROM_UNIXTIME(3000))"),
        3);
    ClubLeague league;
    league.Init(10001, "L", 101, 1001, true);
    EXPECT_TRUE(league.ClubsLoaded());
    EXPECT_EQ(league.GetClubs(), (std::set<int>{1001, 1002}));

    // An application added since the start wins over its stored row.
    ASSERT_EQ(league.AddApply(1003, 113, 5000), 0);
    // The added application is held in memory, but that alone does not count as having loaded the
    // rest.
    EXPECT_FALSE(league.ApplysLoaded());
    // Of the stored rows, 1005 is added, 1004 is skipped for its status 1, and 1003 keeps the
    // entry of player 113 instead of the row of player 103. That leaves two.
    league.LoadApplys();
    ASSERT_TRUE(league.ApplysLoaded());
    ASSERT_EQ(league.GetApplys().size(), 2u) << "pending ones only";
    EXPECT_EQ(league.GetApplyByClubID(1003)->mid, 113);
    EXPECT_EQ(league.GetApplyByClubID(1005)->apply_time, 3000);
    EXPECT_EQ(league.GetApplyByClubID(1004), nullptr);
    EXPECT_EQ(league.GetLastApplyTime(), 5000);

    // The table now has two rows for club 1003, player 103 at 1000 and player 113 at 5000, but a
    // league holds one application per club. The expected 3000, from club 1005, means that the
    // later row of 1003 is not the one held.
    ClubLeague reloaded;
    reloaded.Init(10001, "L", 101, 1001, true);
    reloaded.LoadApplys();
    EXPECT_EQ(reloaded.GetLastApplyTime(), 3000) << "the latest of the pending ones it holds";
}

TEST_F(ClubLeagueTest, ApplicationRowsAreReplacedAuditedAndRemoved) {
    ClubLeague league;
    league.Init(0, "L", 101, 1001, false);
    ASSERT_EQ(league.Insert_DB(), 0);
    ASSERT_EQ(league.AddApply(1002, 102, 1000), 0);
    ASSERT_EQ(league.UpdateApplyState(2, 1002), 0);
    EXPECT_EQ(league.UpdateApplyState(2, 1002), -7) << "unchanged status";
    // Applying again puts the status back from 2 to 0 and stores the older time 900, while the
    // league's last time stays at its maximum.
    ASSERT_EQ(league.AddApply(1002, 102, 900), 0);
    EXPECT_EQ(Applys(1002), "102:0:900") << "one pending row per league, club and player";
    EXPECT_EQ(league.GetLastApplyTime(), 1000) << "an older time does not lower it";

    EXPECT_EQ(league.RemoveApply(1009), -7);
    EXPECT_EQ(league.GetApplys().size(), 1u);
    league.RemoveApplyList(1009);
    EXPECT_EQ(league.GetApplys().size(), 1u);
    // A second player applying for the same club gets a row of his own, where the same player's
    // row was replaced.
    ASSERT_EQ(league.AddApply(1002, 122, 1100), 0);
    EXPECT_EQ(Applys(1002), "102:0:900,122:0:1100");
    EXPECT_EQ(league.RemoveApply(1002), 0);
    EXPECT_EQ(Applys(1002), "") << "every row of the club goes";
    EXPECT_TRUE(league.GetApplys().empty());
}

// A refused statement leaves the record as it was.
TEST_F(ClubLeagueTest, RefusedRowsLeaveTheRecordAsItWas) {
    ClubLeague league;
    league.Init(0, "L", 101, 1001, false);
    ASSERT_EQ(league.Insert_DB(), 0);
    ASSERT_EQ(league.AddApply(1002, 102, 1000), 0);
    // The triggers make the server refuse these statements, so the calls fail after a normal
    // start. Creating them changes no rows, hence the 0.
    ASSERT_EQ(Exec("CREATE TRIGGER `refuse_apply` BEFORE INSERT ON `club_league_applicants` FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000';"
                   "CREATE TRIGGER `refuse_league` BEFORE UPDATE ON `club_league` FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000'"),
              0);
    EXPECT_EQ(league.AddApply(1003, 103, 2000), -7);
    EXPECT_FALSE(league.SetLeagueRoomPerm(true));
    ASSERT_EQ(Exec("DROP TRIGGER `refuse_apply`; DROP TRIGGER `refuse_league`"), 0);
    // A 2000 here would mean that AddApply changed the object before its row was accepted.
    EXPECT_EQ(league.GetLastApplyTime(), 1000);
    EXPECT_EQ(league.GetApplyByClubID(1003), nullptr);
    EXPECT_FALSE(league.GetLeagueRoomPerm());
    EXPECT_EQ(Applys(1003), "");
    EXPECT_EQ(Cell("SELECT `league_room_perm` FROM " + Game("club_league")), "0");
}

}  // namespace
