// The club manager's start-up load and its login, logout and daily hooks,
// against MariaDB scratch databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "ClubMgr.h"
#include "ConfigMgr.h"
#include "club.pb.h"
#include "club_db.h"
#include "game_client.pb.h"
#include "log_capture.h"

namespace {

// The load tests plant club, member, applicant and league rows in a scratch game database, run
// ClubMgr::Init, and compare what the manager then holds with what the tables say. Rows have to be
// in place before Init, because lookups are answered from the memory it fills and a row added
// later stays unknown until another load. The hook tests start from a derived fixture with three
// clubs already loaded, and change state through the manager's own calls. The last test replays a
// chain of such changes on one manager and, after each step, checks its lookups against a plain
// walk over the held clubs.
class ClubMgrTest : public clubtest::ClubDbTest {
protected:
    // A club row: id, creator, state, type and league.
    void ClubRow(int id, int creater, int stat, int type, int league = 0) {
        // The 1 is the number of rows inserted. A failed ASSERT returns from this helper alone, so
        // the calling test runs on. The name is built from the id, so club 2002 is called "c2002",
        // a name that later tests ask for.
        ASSERT_EQ(
            Exec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_stat`,`club_type`,"
                 "`league_id`) VALUES(" +
                 std::to_string(id) + ",'c" + std::to_string(id) + "'," + std::to_string(creater) + "," +
                 std::to_string(stat) + "," + std::to_string(type) + "," + std::to_string(league) + ")"),
            1);
    }
    // The position is stored as given, and neither the club nor the player has to exist, which is
    // what lets tests plant broken or orphaned rows.
    void MemberRow(int club, int mid, int position) {
        ASSERT_EQ(
            Exec("INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(" + std::to_string(club) +
                 "," + std::to_string(mid) + "," + std::to_string(position) + ")"),
            1);
    }
    // Gives the next id the table would hand out, as text. Reading it from information_schema uses
    // up no id, as a trial insert would.
    std::string AutoIncrement(const char* table) {
        return Cell("SELECT `AUTO_INCREMENT` FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                    dbs_.game + "' AND TABLE_NAME = '" + table + "'");
    }

    // Has to be declared before mgr_: members are built in order of declaration and destroyed in
    // reverse, so the context exists before the manager is given it and outlives the manager.
    boost::asio::io_context ios_;
    ClubMgr mgr_{ios_};
};

TEST_F(ClubMgrTest, EmptyTablesRestartIdsAndCreateTheOfficialClub) {
    // Both counters are pushed well away from their starting values, so ids of 1001 and 10001
    // after the load can only mean that the load reset them.
    ASSERT_EQ(
        Exec("ALTER TABLE `club` AUTO_INCREMENT = 5000; ALTER TABLE `club_league` AUTO_INCREMENT = 20000"),
        0);
    // The capture is created before Init so that it sees the lines the load writes.
    testenv::LogCapture log;
    ASSERT_EQ(mgr_.Init(), 0);
    const Club* official = mgr_.GetOfficialClub();
    ASSERT_NE(official, nullptr);
    EXPECT_EQ(official->GetClubId(), 1001);
    // This getter is static and takes no manager, so the id is shared across the process and the
    // load has to set it for the club it picked or created.
    EXPECT_EQ(ClubMgr::GetOfficialClubId(), 1001);
    EXPECT_EQ(official->GetName(), "Velmar");
    EXPECT_EQ(official->GetCreater(), 999999);
    EXPECT_EQ(official->GetHeldLevel(), 5);
    // The new club must exist twice with the same values, in memory as checked above and as a row
    // here. Type 1 is what marks a club as official.
    EXPECT_EQ(Cell("SELECT CONCAT_WS('|',`club_name`,`creater_mid`,`level`,`club_type`,`address`) FROM " +
                   Game("club")),
              "Velmar|999999|5|1|MYS-MYS-NS-LB-JH-JHB");
    EXPECT_EQ(AutoIncrement("club_league"), "10001");
    EXPECT_TRUE(log.Contains("(INFO) LoadDataFromDB|clubs_.size:1"));
}

TEST_F(ClubMgrTest, DismissedClubsAndTheirRowsAreSkipped) {
    // State 2 means dismissed and type 1 official, so 2001 is an official club that must not count
    // as one. 2002 is live and ordinary.
    ClubRow(2001, 101, 2, 1);
    ClubRow(2002, 102, 1, 0);
    MemberRow(2001, 101, 7);  // even a bad position: the club is dismissed
    MemberRow(2002, 102, 2);
    MemberRow(2002, 999, 0);  // no user row
    // Three rows go in but two are expected in memory, since the one for 2001 goes with its
    // dismissed club. The doubled quote is SQL escaping and is stored as a single one.
    ASSERT_EQ(Exec("INSERT INTO `club_applicants`(`club_id`,`mid`,`apply_time`,`verification`) VALUES"
                   "(2001,103,NOW(),'x'),(2002,103,FROM_UNIXTIME(1700000000),'let''s'),(2002,-5,NOW(),'')"),
              3);
    // A league follows the club that created it: 10005 belongs to dismissed 2001 and is not held,
    // 10006 belongs to live 2002 and is.
    ASSERT_EQ(Exec("INSERT INTO `club_league`(`league_id`,`name`,`creater_mid`,`creater_clubid`) VALUES"
                   "(10005,'gone',101,2001),(10006,'kept',102,2002)"),
              2);
    ASSERT_EQ(mgr_.Init(), 0);
    EXPECT_EQ(mgr_.GetClubByID(2001), nullptr);
    ASSERT_NE(mgr_.GetClubByID(2002), nullptr);
    const Club* official = mgr_.GetOfficialClub();
    ASSERT_NE(official, nullptr) << "only a dismissed official club: a new one";
    // The highest club id in the table is 2002, so the inserted official club gets 2002 + 1 =
    // 2003, where an empty table would have given 1001.
    EXPECT_EQ(official->GetClubId(), 2003) << "rows existed: ids not restarted";
    EXPECT_EQ(mgr_.GetLeagueByID(10005), nullptr);
    EXPECT_NE(mgr_.GetLeagueByID(10006), nullptr);
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM " + Game("club_league")), "2") << "rows stay";

    const Club& club = *mgr_.GetClubByID(2002);
    ASSERT_EQ(club.GetAllMembers().size(), 2u);
    // A member whose player has no user row is still a member. The fields that come from that row
    // fall back to an empty name, offline and a logout time of 0.
    const ClubMember* ghost = club.GetMemberByMid(999);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->GetName(), "");
    EXPECT_EQ(ghost->GetOnLineState(), 0);
    EXPECT_EQ(ghost->GetLogoutTime(), 0);
    EXPECT_EQ(club.GetMemberByMid(102)->GetName(), "B'ob");
    EXPECT_EQ(club.GetMemberByMid(102)->GetPosition(), 2);
    ASSERT_EQ(club.GetAllApplicants().size(), 2u) << "an applicant loads whatever its player id";
    // The last apply time is the latest among the loaded applicants, whatever order their rows
    // come in. One has a fixed time and the other the server's NOW(), so the expected value is
    // computed from what was loaded.
    EXPECT_EQ(club.GetLastApplyTime(),
              std::max<int64_t>(1700000000, club.GetAllApplicants().at(-5).GetApplyTime()));
    EXPECT_EQ(club.GetAllApplicants().at(103).GetVerification(), "let's");
    EXPECT_EQ(club.GetAllApplicants().at(103).GetName(), "Carol");
}

TEST_F(ClubMgrTest, BrokenRowsStopTheLoad) {
    // Each case pairs the planted rows with the text that its own check must log. The first shows
    // that the creator is checked before a dismissed club is skipped, whereas the members of a
    // dismissed club are skipped unchecked, as the position 7 in the test above shows.
    struct Case {
        const char* name;
        const char* rows;
        const char* line;
    } cases[] = {
        {"creator 0 of a dismissed club",
         "INSERT INTO `club`(`club_id`,`creater_mid`,`club_stat`) VALUES(2001,0,2)", "creater_mid > 0 (0)"},
        {"position 3",
         "INSERT INTO `club`(`club_id`,`creater_mid`) VALUES(2001,101);"
         "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(2001,101,3)",
         "position 3"},
        {"position -1",
         "INSERT INTO `club`(`club_id`,`creater_mid`) VALUES(2001,101);"
         "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(2001,101,-1)",
         "position -1"},
        {"member id 0",
         "INSERT INTO `club`(`club_id`,`creater_mid`) VALUES(2001,101);"
         "INSERT INTO `club_members`(`club_id`,`mid`) VALUES(2001,0)",
         "mid > 0 (0)"},
        {"member of no club", "INSERT INTO `club_members`(`club_id`,`mid`) VALUES(3001,101)",
         "club != nullptr (3001)"},
        {"applicant of no club", "INSERT INTO `club_applicants`(`club_id`,`mid`) VALUES(3002,101)",
         "club != nullptr (3002)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a broken row of the case before could stop the load first and hide the one
        // under test. A count of 0 is fine, as there may be nothing to delete.
        ASSERT_GE(Exec("DELETE FROM `club`; DELETE FROM `club_members`; DELETE FROM `club_applicants`"), 0);
        ASSERT_GE(Exec(c.rows), 1);
        testenv::LogCapture log;
        // A fresh manager for each case, so nothing kept from a load that stopped halfway can
        // affect the next one.
        ClubMgr mgr(ios_);
        EXPECT_NE(mgr.Init(), 0);
        EXPECT_TRUE(log.Contains("(ERROR) LoadDataFromDB|Check failed: ", google::GLOG_ERROR));
        // The line above matches any failed check of the load; this one ties the failure to the
        // row planted by the case, including the offending value.
        EXPECT_TRUE(log.Contains(c.line, google::GLOG_ERROR));
    }
}

TEST_F(ClubMgrTest, FailedQueryStopsTheLoad) {
    // With the table gone the select itself fails. That differs from an empty table, which loads
    // normally as a club without applicants.
    ASSERT_GE(Exec("DROP TABLE `club_applicants`"), 0);
    testenv::LogCapture log;
    EXPECT_NE(mgr_.Init(), 0);
    // The load, its statement and the server's refusal.
    EXPECT_TRUE(
        log.Contains("(ERROR) LoadDataFromDB|the club applicants not loaded: SQL:=SELECT `club_id`,`mid`,"
                     "UNIX_TIMESTAMP(`apply_time`)",
                     google::GLOG_ERROR));
    EXPECT_TRUE(log.Contains("club_applicants' doesn't exist", google::GLOG_ERROR));
}

TEST_F(ClubMgrTest, AMissingColumnStopsTheLoadInsteadOfEndingTheProcess) {
    ClubRow(2001, 101, 1, 0);
    // No league row is inserted here, so the load has to notice the column from the shape of the
    // result and not from a value it reads.
    ASSERT_GE(Exec("ALTER TABLE `club_league` DROP COLUMN `league_room_perm`"), 0);
    testenv::LogCapture log;
    EXPECT_NE(mgr_.Init(), 0);
    // The log names the absent column, so the mismatch between schema and program can be found
    // without a debugger.
    EXPECT_TRUE(log.Contains("Check failed: c.missing.empty() (league_room_perm)", google::GLOG_ERROR));
}

TEST_F(ClubMgrTest, OneOfficialClubForEveryCallerAndClubsLeaveLeaguesNotHeld) {
    // 2005 and 2003 are both official, and the higher id is inserted first so that insertion order
    // and id order disagree. The lower id, 2003, must win.
    ClubRow(2005, 101, 1, 1);
    ClubRow(2003, 102, 1, 1, 10009);
    ClubRow(2004, 103, 1, 0, 10007);
    ClubRow(2006, 103, 1, 0, 10008);
    ClubRow(2002, 103, 2, 0);
    ClubRow(2007, 104, 2, 0, 10007);  // dismissed, its row still names the league
    // League 10007 was created by live club 2004 and is held. 10008 was created by dismissed 2002
    // and is not, and 10009 has no row at all.
    ASSERT_EQ(Exec("INSERT INTO `club_league`(`league_id`,`name`,`creater_mid`,`creater_clubid`,"
                   "`league_room_perm`) VALUES(10007,'L',103,2004,1),(10008,'of dismissed',103,2002,0)"),
              2);
    testenv::LogCapture log;
    ASSERT_EQ(mgr_.Init(), 0);
    ASSERT_NE(mgr_.GetOfficialClub(), nullptr);
    EXPECT_EQ(mgr_.GetOfficialClub()->GetClubId(), 2003);
    EXPECT_EQ(ClubMgr::GetOfficialClubId(), 2003);
    EXPECT_TRUE(log.Contains("second official club:2005", google::GLOG_ERROR));
    // Six rows less the two dismissed clubs, 2002 and 2007, leaves four. An official club was
    // found, so none is added.
    EXPECT_EQ(mgr_.GetAllClubs().size(), 4u) << "no club created";
    EXPECT_TRUE(mgr_.GetLeagueByID(10007)->GetLeagueRoomPerm());
    // Member clubs come with the club rows: every row naming the league.
    EXPECT_TRUE(mgr_.GetLeagueByID(10007)->ClubsLoaded());
    // 2007 is not held in memory but still appears here, because the set is filled from the club
    // rows and not from the held clubs.
    EXPECT_EQ(mgr_.GetLeagueByID(10007)->GetClubs(), (std::set<int>{2004, 2007}));

    // 2003 and 2006 name leagues that are not held and must end at 0, while 2004 keeps 10007.
    struct Case {
        int club;
        int league;
    } cases[] = {{2003, 0}, {2004, 10007}, {2006, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.club);
        EXPECT_EQ(mgr_.GetClubByID(c.club)->GetLeagueID(), c.league);
        // The detaching has to reach the row as well as memory, or the next load would find the
        // same stale league id again.
        EXPECT_EQ(
            Cell("SELECT `league_id` FROM " + Game("club") + " WHERE `club_id` = " + std::to_string(c.club)),
            std::to_string(c.league));
    }
    EXPECT_TRUE(log.Contains("club:2003 league:10009 not loaded, detached", google::GLOG_ERROR));
    EXPECT_TRUE(log.Contains("club:2006 league:10008 not loaded, detached", google::GLOG_ERROR));
}

TEST_F(ClubMgrTest, AddClubReplacesTheWholeEntry) {
    Club a;
    a.Init(7, 0, "a", 101, true, true, "", "", "", 1, 0);
    // The lambda is called on the spot: Init works on an existing object, so this builds the
    // member and hands it over in one expression.
    a.AddMember([] {
        ClubMember m;
        m.Init(7, 101, "x", 0, 0, 0);
        return m;
    }());
    mgr_.AddClub(a);
    Club b;
    b.Init(7, 0, "b", 102, true, true, "", "", "", 1, 0);
    mgr_.AddClub(b);
    EXPECT_EQ(mgr_.GetClubByID(7)->GetName(), "b");
    // Club b had no members, so finding none proves that the old entry was replaced and not merged
    // with the new one.
    EXPECT_TRUE(mgr_.GetClubByID(7)->GetAllMembers().empty());
    // Asking for an unknown id gives null and does not create an entry.
    EXPECT_EQ(mgr_.GetClubByID(8), nullptr);
}

TEST(ClubRightsTest, OnlyThePresidentSetsPositionsAndNobodyActsOnAPresident) {
    // Both tables are indexed by the actor's position, then the target's: 0 member, 1 vice
    // president, 2 president. The loops cover all nine pairs. Setting a position is allowed for
    // 2->0 and 2->1, removing for 1->0, 2->0 and 2->1.
    for (int actor = 0; actor < 3; ++actor) {
        for (int target = 0; target < 3; ++target) {
            SCOPED_TRACE(std::to_string(actor) + "->" + std::to_string(target));
            EXPECT_EQ(ClubMgr::kSetPosRight[actor][target], actor == 2 && target < 2);
            EXPECT_EQ(ClubMgr::kRemoveRight[actor][target], target < actor && target < 2);
        }
    }
}

// Starts from a loaded manager. Official club 2001 has no members, and 102 created and belongs to
// both ordinary clubs, 2002 as president and 2003 as plain member. Rows that a test adds
// afterwards are unknown to memory until it calls Init again.
class ClubHookTest : public ClubMgrTest {
protected:
    void SetUp() override {
        // The base has to run first, since the rows below need its database.
        ClubMgrTest::SetUp();
        ClubRow(2001, 101, 1, 1);
        ClubRow(2002, 102, 1, 0);
        ClubRow(2003, 102, 1, 0);
        MemberRow(2002, 102, 2);
        MemberRow(2003, 102, 0);
        ASSERT_EQ(mgr_.Init(), 0);
    }
    // Counts rows in the table and not members in memory, so a test can tell the two apart. The
    // result is text.
    std::string Members(int club) {
        return Cell("SELECT COUNT(*) FROM " + Game("club_members") +
                    " WHERE `club_id` = " + std::to_string(club));
    }
};

TEST_F(ClubHookTest, LoginJoinsTheOfficialClubOnceWithinTheJoinLimit) {
    testenv::LogCapture log;
    // 101 created the official club but has no member row, so for the join it counts as an
    // outsider.
    mgr_.AutoJoinOfficialClub(101);
    const ClubMember* m = mgr_.GetClubByID(2001)->GetMemberByMid(101);
    ASSERT_NE(m, nullptr);
    // The call is given nothing but the player id, so the name and the logout time have to be
    // looked up from the player's own data.
    EXPECT_EQ(m->GetName(), "Alice");
    EXPECT_EQ(m->GetPosition(), 0);
    EXPECT_EQ(m->GetOnLineState(), 1);
    EXPECT_EQ(m->GetLogoutTime(), 1700000000);
    EXPECT_EQ(Members(2001), "1");
    EXPECT_TRUE(log.Contains("mid:=101, cmd:=1211")) << "the notice went out";

    // Cleared so that the check for an empty log covers the second call alone.
    log.Clear();
    mgr_.AutoJoinOfficialClub(101);
    EXPECT_EQ(Members(2001), "1");
    EXPECT_TRUE(log.Lines().empty()) << "a member: nothing written or sent";

    // 102 is in two clubs; the default limit is one.
    mgr_.AutoJoinOfficialClub(102);
    EXPECT_EQ(mgr_.GetClubByID(2001)->GetMemberByMid(102), nullptr);
    EXPECT_TRUE(log.Contains("(ERROR) AutoJoinOfficialClub|upper join_limit! mid:102", google::GLOG_ERROR));
    // The log was cleared before the repeated login and that call wrote nothing, so this covers
    // the refusal: no notice goes out for a join that did not happen.
    EXPECT_FALSE(log.Contains("cmd:=1211"));
}

// A club whose charge was looked up late is made only within the limits as
// they are then: the player may have made or joined a club meanwhile.
TEST_F(ClubHookTest, AClubIsMadeOnlyWithinTheLimitsAsTheyAreOnceItsChargeIsDone) {
    // The cases build on each other. 103 makes "new" and is then in one club, so the second
    // attempt meets the join limit although a create limit of 5 leaves room. 101 belongs to no
    // club but created 2001, which fills a create limit of 1. 102 has room to create but is
    // already in two clubs.
    struct Case {
        const char* what;
        int mid;
        int create_limit;
        const char* name;
        int32_t err;
    } cases[] = {
        {"within the limits", 103, 1, "new", 0},
        {"at the join limit now", 103, 5, "newer", proto::ERROR_CLUB_JOIN_LIMIT},
        {"at the create limit now", 101, 1, "mine", proto::ERROR_CLUB_CREATE_LIMIT},
        {"in two clubs", 102, 5, "more", proto::ERROR_CLUB_JOIN_LIMIT},
        {"a name taken meanwhile", 104, 1, "c2002", proto::ERROR_CLUB_NAME_HAS_BEEN_USED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pt_club::CProtoReqCreateClub req;
        req.set_name(c.name);
        req.set_address("MYS");
        req.set_img("1");
        // Starts as null so that a refusal can be seen to leave it unset.
        Club* club = nullptr;
        EXPECT_EQ(mgr_.MakeClub(c.mid, req, 0, c.create_limit, "event", club), c.err);
        EXPECT_EQ(club != nullptr, c.err == 0);
        // A success leaves one row of that name, and so does a taken name, whose single row is the
        // earlier club's. A refusal for a limit must leave none.
        EXPECT_EQ(Cell("SELECT COUNT(*) FROM " + Game("club") + " WHERE `club_name` = '" + c.name + "'"),
                  c.err == proto::ERROR_CLUB_NAME_HAS_BEEN_USED || c.err == 0 ? "1" : "0");
    }
}

TEST_F(ClubHookTest, LoginWithoutOfficialClubOrRowOnlyLogs) {
    testenv::LogCapture log;
    // The two rows are the fixture's memberships of 102. They are deleted from the table alone;
    // the manager still holds them.
    ASSERT_EQ(Exec("DELETE FROM `club_members`"), 2);
    ASSERT_EQ(Exec("INSERT INTO `club_members`(`club_id`,`mid`) VALUES(2001,103)"), 1);
    mgr_.AutoJoinOfficialClub(103);  // the row exists though memory does not know it
    EXPECT_TRUE(log.Contains("(ERROR) AutoJoinOfficialClub|member.Insert_DB failed", google::GLOG_ERROR));
    // The member goes into memory only once its row is stored, so a failed insert must leave the
    // club unchanged.
    EXPECT_EQ(mgr_.GetClubByID(2001)->GetMemberByMid(103), nullptr);

    // This manager has not loaded anything. The official id is static and may be set by the
    // fixture's load, but there is no held club to go with it.
    ClubMgr none(ios_);
    log.Clear();
    none.AutoJoinOfficialClub(101);
    EXPECT_TRUE(log.Contains("(ERROR) AutoJoinOfficialClub|official club is nullptr!", google::GLOG_ERROR));
}

TEST_F(ClubHookTest, StateRefreshReachesEveryMembershipOrTheOneAsked) {
    ASSERT_EQ(
        Exec("UPDATE `user` SET `Nike`='Bobby',`linestate`=1,`LastLogoutTime`=1800000000 WHERE `Id`=102"), 1);
    // A club id as second argument limits the refresh to that club, so 2002 keeps the old name
    // until the call with 0 further down, which reaches both.
    ASSERT_EQ(mgr_.ChangClubMemberStateLogoutTime(102, 2003), 0);
    EXPECT_EQ(mgr_.GetClubByID(2003)->GetMemberByMid(102)->GetName(), "Bobby");
    EXPECT_EQ(mgr_.GetClubByID(2002)->GetMemberByMid(102)->GetName(), "B'ob");

    ASSERT_EQ(Exec("UPDATE `user` SET `linestate`=0,`LastLogoutTime`=1800000100 WHERE `Id`=102"), 1);
    ASSERT_EQ(mgr_.ChangClubMemberStateLogoutTime(102, 0), 0);
    for (int club : {2002, 2003}) {
        const ClubMember* m = mgr_.GetClubByID(club)->GetMemberByMid(102);
        EXPECT_EQ(m->GetName(), "Bobby");
        EXPECT_EQ(m->GetOnLineState(), 0);
        EXPECT_EQ(m->GetLogoutTime(), 1800000100);
    }
    EXPECT_EQ(mgr_.ChangClubMemberStateLogoutTime(555, 0), -1) << "no user row";
    // Having no such club to refresh counts as success, unlike a player without a user row.
    EXPECT_EQ(mgr_.ChangClubMemberStateLogoutTime(102, 4242), 0) << "a club not held";
}

TEST_F(ClubHookTest, DailyRowsAreOpenedForEveryClubWithMemberRowsAndReplaced) {
    // Club 9999 has members but no club row. It must still be counted, because the statement works
    // from the member rows.
    ASSERT_EQ(Exec("INSERT INTO `club_members`(`club_id`,`mid`) VALUES(9999,101),(9999,103)"), 2);
    // Puts a wrong total of 40 for today in place, which the daily statement has to overwrite with
    // 1.
    ASSERT_EQ(dbs_.Exec(dl_->ClubStatOpenSql(2002, 40)), 1);
    // The second run must give the same rows: no duplicates and no doubled totals.
    for (int round = 0; round < 2; ++round) {
        ASSERT_GE(dbs_.Exec(dl_->ClubStatDaySql()), 0) << dbs_.LastError();
    }
    // 2001 is absent because it has no member rows; a club without members gets no row of the day.
    EXPECT_EQ(
        Cell("SELECT GROUP_CONCAT(CONCAT(`club_id`,':',`total_members_count`) ORDER BY `club_id`) FROM " +
             Log("club_stat") + " WHERE `date` = CURDATE()"),
        "2002:1,2003:1,9999:2");
}

// Every player's clubs and created clubs, the clubs of every name and
// league, the directory and the official club, as the index gives them and
// as a walk over every club held finds them.
void ExpectIndexMatchesWalk(ClubMgr& mgr, const std::set<int>& players, const std::set<std::string>& names) {
    // These are built from the held clubs alone. Asking one of them for an unknown key yields an
    // empty set or 0, which is what the index must answer too.
    std::map<int, std::set<int>> walked;
    std::map<int, int> created;
    std::map<std::string, std::set<int>> named;
    std::map<int, std::set<int>> in_league;
    const Club* official = nullptr;
    for (const auto& club : mgr.GetAllClubs()) {
        for (const auto& member : club.second.GetAllMembers()) walked[member.first].insert(club.first);
        ++created[club.second.GetCreater()];
        named[club.second.GetName()].insert(club.first);
        in_league[club.second.GetLeagueID()].insert(club.first);
        if (official == nullptr && club.second.GetClubType() == 1) official = &club.second;
    }
    // The held official id goes first; with it gone, the first in id order.
    if (mgr.GetClubByID(ClubMgr::GetOfficialClubId()) == nullptr) {
        EXPECT_EQ(mgr.GetOfficialClub(), official);
    }
    for (int league_id : {5, 6}) {
        const ClubIndex::ClubIds& indexed = mgr.ClubsInLeague(league_id);
        // Compared as sets, because the order in which the index lists its clubs is not part of
        // what is checked.
        EXPECT_EQ(std::set<int>(indexed.begin(), indexed.end()), in_league[league_id])
            << "league " << league_id;
    }
    const int show_limit = ConfigMgr::getInstance()->GetClubCfg().show_limit;
    for (int mid : players) {
        std::string walked_list;
        int shown = 0;
        for (const auto& club : mgr.GetAllClubs()) {
            if (shown >= show_limit) break;
            // A hidden club is listed to its own members only, and skipping it does not use up the
            // limit. With a limit of 2 and clubs 1, 2 (hidden) and 3, an outsider gets 1 and 3.
            if (!club.second.AllowOtherSearch() && club.second.GetMemberByMid(mid) == nullptr) continue;
            walked_list += std::to_string(club.first) + ",";
            ++shown;
        }
        pt_club::CProtoRspAllClubList rsp;
        EXPECT_EQ(mgr.ReqAllClubList(mid, pt_club::CProtoReqAllClubList(), rsp), 0);
        std::string listed;
        for (const auto& item : rsp.item()) listed += std::to_string(item.club_id()) + ",";
        // Joined into text so that the order of the directory is compared as well as its content.
        EXPECT_EQ(listed, walked_list) << "directory of " << mid;
    }
    // The given players are asked even when the walk finds them nowhere, which catches entries
    // left behind in the index. Players found by the walk are added so that none of them goes
    // unchecked.
    std::set<int> asked = players;
    for (const auto& entry : walked) asked.insert(entry.first);
    for (const auto& entry : created) asked.insert(entry.first);
    for (int mid : asked) {
        const ClubIndex::ClubIds& indexed = mgr.ClubsOf(mid);
        EXPECT_EQ(std::set<int>(indexed.begin(), indexed.end()), walked[mid]) << "player " << mid;
        EXPECT_EQ(mgr.CreatedBy(mid), created[mid]) << "player " << mid;
    }
    // The given names include ones that a rename has retired; they must then give no clubs.
    std::set<std::string> asked_names = names;
    for (const auto& entry : named) asked_names.insert(entry.first);
    for (const std::string& name : asked_names) {
        const ClubIndex::ClubIds& indexed = mgr.ClubsNamed(name);
        EXPECT_EQ(std::set<int>(indexed.begin(), indexed.end()), named[name]) << "name " << name;
    }
}

TEST_F(ClubHookTest, TheIndexFollowsEveryChangeOfAHeldClubsMembers) {
    const std::set<int> players = {101, 102, 103, 104};
    const std::set<std::string> names = {"c2002", "c2003", "r"};
    // The steps run in order on one manager, each starting from the state the last one left.
    // clubs_of_102 is worked out by hand, as a check that does not depend on the walk.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::set<int> clubs_of_102;
    } steps[] = {
        {"loaded", [] {}, {2002, 2003}},
        {"the official club joined at a login", [&] { mgr_.AutoJoinOfficialClub(101); }, {2002, 2003}},
        {"a member added to a held club",
         [&] {
             ClubMember m;
             ASSERT_TRUE(m.Init(2003, 103, "", 0, 0, 0));
             mgr_.GetClubByID(2003)->AddMember(m);
             // The same player is added again with another name and position, which replaces the
             // entry and must not index the club twice.
             ASSERT_TRUE(m.Init(2003, 103, "again", 1, 0, 0));
             mgr_.GetClubByID(2003)->AddMember(m);
         },
         {2002, 2003}},
        {"a member's row deleted",
         [&] { ASSERT_EQ(mgr_.GetClubByID(2003)->RemoveMember(102, ClubMember::kLeft), 0); },
         {2002}},
        {"a club replaced whole",
         [&] {
             // The new entry for 2002 has another name and holds 104 in place of 102. As 102 has
             // already left 2003, no club remains for that player.
             Club replaced;
             replaced.Init(2002, 0, "r", 102, true, true, "", "", "", 1, 0);
             ClubMember m;
             ASSERT_TRUE(m.Init(2002, 104, "", 0, 0, 0));
             replaced.AddMember(m);
             mgr_.AddClub(replaced);
             // The copy handed in is not the held club.
             ASSERT_TRUE(m.Init(2002, 101, "", 0, 0, 0));
             replaced.AddMember(m);
         },
         {}},
        {"a club renamed to a name in use",
         [&] { ASSERT_TRUE(mgr_.GetClubByID(2003)->ClubSetting("r", true, true, "")); },
         {}},
        {"a club dismissed",
         [&] {
             // 102 is no longer a member of 2003 but is its creator, and the request is accepted.
             pt_club::CProtoReqDismissClub req;
             req.set_club_id(2003);
             pt_club::CProtoRspDismissClub rsp;
             ASSERT_EQ(mgr_.ReqDismissClub(102, req, rsp), 0);
             ASSERT_EQ(mgr_.GetClubByID(2003), nullptr);
         },
         {}},
        {"loaded again", [&] { ASSERT_EQ(mgr_.Init(), 0); }, {2002}},
        {"a member added after the load",
         [&] {
             // The reload before this step put 102 back into 2002, since replacing the club in
             // memory had not touched the member row. This new membership is again in memory only.
             ClubMember m;
             ASSERT_TRUE(m.Init(2001, 102, "", 0, 0, 0));
             mgr_.GetClubByID(2001)->AddMember(m);
         },
         {2001, 2002}},
        {"clubs join leagues",
         [&] {
             // Both clubs share league 5 first, so that the move of one to league 6 has to leave
             // the other in place.
             ASSERT_EQ(mgr_.GetClubByID(2002)->SetLeagueID(5), 0);
             ASSERT_EQ(mgr_.GetClubByID(2001)->SetLeagueID(5), 0);
         },
         {2001, 2002}},
        {"a club moves to another league",
         [&] { ASSERT_EQ(mgr_.GetClubByID(2002)->SetLeagueID(6), 0); },
         {2001, 2002}},
        {"a club hidden",
         [&] { ASSERT_TRUE(mgr_.GetClubByID(2002)->ClubSetting("c2002", true, false, "")); },
         {2001, 2002}},
        {"a club detached from its league", [&] { mgr_.GetClubByID(2001)->DetachLeague(); }, {2001, 2002}},
        {"loaded with a second official club and leagues not held",
         [&] {
             // No league row 5 or 6 exists, so the load detaches 2002. 102 loses 2001 again
             // because that membership had no row.
             ClubRow(2004, 104, 1, 1);
             ASSERT_EQ(mgr_.Init(), 0);
             ASSERT_EQ(mgr_.GetClubByID(2002)->GetLeagueID(), 0);
         },
         {2002}},
        {"the official club dismissed",
         [&] {
             pt_club::CProtoReqDismissClub req;
             req.set_club_id(2001);
             pt_club::CProtoRspDismissClub rsp;
             ASSERT_EQ(mgr_.ReqDismissClub(101, req, rsp), 0);
             ASSERT_NE(mgr_.GetOfficialClub(), nullptr);
             // The role passes to 2004, the one other club of type 1 still held.
             EXPECT_EQ(mgr_.GetOfficialClub()->GetClubId(), 2004);
         },
         {2002}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // An ASSERT inside a step's lambda leaves only the lambda. This wrapper stops the test as
        // well, so later steps do not run on a broken state.
        ASSERT_NO_FATAL_FAILURE(step.change());
        ExpectIndexMatchesWalk(mgr_, players, names);
        const ClubIndex::ClubIds& clubs = mgr_.ClubsOf(102);
        EXPECT_EQ(std::set<int>(clubs.begin(), clubs.end()), step.clubs_of_102);
        EXPECT_EQ(mgr_.MembershipCount(102), static_cast<int>(step.clubs_of_102.size()));
    }
}

}  // namespace
