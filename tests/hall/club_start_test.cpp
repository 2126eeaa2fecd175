// The hall's start with club rows: loaded rows serve the first login, a
// restart holds what the last run left, and rows that break the club model or
// a load query that fails stop the start.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "brenlox2/database.h"
#include "club.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using std::chrono::milliseconds;

// The four tables the club manager loads, one line each, in key order.
std::string ClubTables(HallRun& run) {
    return run.GameCell(
        "SELECT CONCAT_WS('\n',"
        " IFNULL((SELECT GROUP_CONCAT(CONCAT_WS(',',`club_id`,`club_name`,`creater_mid`,`level`,`league_id`,"
        "`club_stat`,`club_type`) ORDER BY `club_id` SEPARATOR ';') FROM `club`),''),"
        " IFNULL((SELECT GROUP_CONCAT(CONCAT_WS(',',`league_id`,`name`,`creater_mid`,`creater_clubid`,"
        "`league_room_perm`) ORDER BY `league_id` SEPARATOR ';') FROM `club_league`),''),"
        " IFNULL((SELECT GROUP_CONCAT(CONCAT_WS(',',`club_id`,`mid`,`position`,`NikeName`)"
        " ORDER BY `club_id`,`mid` SEPARATOR ';') FROM `club_members`),''),"
        " IFNULL((SELECT GROUP_CONCAT(CONCAT_WS(',',`club_id`,`mid`,`apply_time`,`verification`)"
        " ORDER BY `club_id`,`mid` SEPARATOR ';') FROM `club_applicants`),''))");
}

// Stops the hall as an operator does; its exit status.
int StopHall(HallRun& run) {
    run.hall.Signal(SIGTERM);
    int status = -1;
    EXPECT_TRUE(run.hall.Wait(milliseconds(8000), &status));
    return status;
}

TEST(HallClubStart, LoadedClubsServeTheFirstLogin) {
    HallRun run;
    ASSERT_EQ(run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(100,'p',2),(101,'q',2)"), 2);
    ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                           "(1500,'Home',999999,1),(1501,'A',101,0),(1502,'B',101,0),(1503,'C',101,0)"),
              4);
    // 101 is in as many clubs as the test configuration's join limit (3).
    ASSERT_EQ(run.GameExec("INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES"
                           "(1501,101,2),(1502,101,0),(1503,101,1)"),
              3);
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    EXPECT_TRUE(run.HallLogged("(INFO) LoadDataFromDB|clubs_.size:4")) << run.HallLog();

    std::unique_ptr<standin::GatewayClient> player = run.Player(100);
    pt_club::CProtoNotifyAuditApply notice;
    ASSERT_TRUE(player->ReceiveMessage(pt_club::NotifyAuditApply, &notice, milliseconds(5000)));
    EXPECT_EQ(notice.club_name(), "Home");
    EXPECT_TRUE(notice.agree());
    EXPECT_EQ(notice.club_type(), 1);
    EXPECT_EQ(run.GameCell("SELECT `position` FROM `club_members` WHERE `club_id` = 1500 AND `mid` = 100"),
              "0");

    std::unique_ptr<standin::GatewayClient> member = run.Player(101);
    EXPECT_TRUE(run.WaitLogged("(ERROR) AutoJoinOfficialClub|upper join_limit! mid:101")) << run.HallLog();
    EXPECT_FALSE(member->Expect(pt_club::NotifyAuditApply, milliseconds(300)));
    EXPECT_EQ(run.GameCell("SELECT COUNT(*) FROM `club_members` WHERE `mid` = 101"), "3");
}

TEST(HallClubStart, AFullOfficialClubTakesNoOneMore) {
    HallRun run;
    ASSERT_EQ(run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(100,'p',2),(101,'q',2)"), 2);
    ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                           "(1500,'Home',999999,1);"
                           "INSERT INTO `club_members`(`club_id`,`mid`) VALUES(1500,101)"),
              2);
    run.WriteConfig({{"club_cfg/official_club_member_limit", "1"}});
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    std::unique_ptr<standin::GatewayClient> player = run.Player(100);
    EXPECT_TRUE(run.WaitLogged("(ERROR) AutoJoinOfficialClub|upper member_limit!  office_club:1500"))
        << run.HallLog();
    EXPECT_FALSE(player->Expect(pt_club::NotifyAuditApply, milliseconds(300)));
    EXPECT_EQ(run.GameCell("SELECT COUNT(*) FROM `club_members`"), "1");
}

// A login whose official membership row is refused joins nobody; the next
// login after a restart joins.
TEST(HallClubStart, ARefusedOfficialMembershipIsNotHeld) {
    HallRun run;
    ASSERT_EQ(run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(100,'p',2)"), 1);
    ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                           "(1500,'Home',999999,1)"),
              1);
    ASSERT_EQ(0, run.GameExec("CREATE TRIGGER `refuse_member` BEFORE INSERT ON `club_members` FOR EACH ROW "
                              "SIGNAL SQLSTATE '45000'"));
    run.WriteConfig({{"club_cfg/official_club_member_limit", "10"}});
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    auto my_clubs = [](standin::GatewayClient& player) {
        const pt_club::CProtoReqMyClubList req;
        pt_club::CProtoRspMyClubList list;
        EXPECT_TRUE(player.SendToHall(pt_club::ReqMyClubList, &req));
        EXPECT_TRUE(player.ReceiveMessage(pt_club::RspMyClubList, &list));
        return list.items_size();
    };
    {
        std::unique_ptr<standin::GatewayClient> player = run.Player(100);
        EXPECT_TRUE(run.WaitLogged("(ERROR) AutoJoinOfficialClub|member.Insert_DB failed")) << run.HallLog();
        EXPECT_FALSE(player->Expect(pt_club::NotifyAuditApply, milliseconds(300)));
        EXPECT_EQ(0, my_clubs(*player));
    }
    ASSERT_EQ(0, run.GameExec("DROP TRIGGER `refuse_member`"));
    EXPECT_EQ(run.GameCell("SELECT COUNT(*) FROM `club_members`"), "0");

    run.hall.Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(run.hall.Wait(milliseconds(8000), &status));
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    std::unique_ptr<standin::GatewayClient> player = run.Player(100);
    EXPECT_TRUE(player->Expect(pt_club::NotifyAuditApply, milliseconds(5000)));
    EXPECT_EQ(1, my_clubs(*player));
    EXPECT_EQ(run.GameCell("SELECT COUNT(*) FROM `club_members` WHERE `club_id` = 1500 AND `mid` = 100"),
              "1");
}

// What one run changed (the official club it made, a league link it cut, the
// players it took into the official club) is what the next run holds: it
// writes nothing at its start and treats those players as members.
TEST(HallClubStart, ARestartHoldsWhatTheLastRunLeft) {
    HallRun run;
    ASSERT_EQ(run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES"
                           "(100,'p',2),(101,'q',2),(102,'r',2),(103,'s',2)"),
              4);
    // No official club yet; 1502 is dismissed, and so is the creator club of
    // league 10002, which 1501 belongs to.
    ASSERT_EQ(
        run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`level`,`league_id`,"
                     "`club_stat`) VALUES"
                     "(1501,'A',101,2,10002,1),(1502,'B',101,1,0,2),(1503,'C',102,1,10001,1);"
                     "INSERT INTO `club_league`(`league_id`,`name`,`creater_mid`,`creater_clubid`,"
                     "`league_room_perm`) VALUES(10001,'L',101,1501,1),(10002,'M',101,1502,0);"
                     "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES"
                     "(1501,101,2),(1502,102,0),(1503,101,1),(1503,102,2);"
                     "INSERT INTO `club_applicants`(`club_id`,`mid`,`apply_time`,`verification`) VALUES"
                     "(1501,103,'2024-05-10 12:00:00','let me in'),(1502,103,'2024-05-11 08:30:00','x')"),
        11);

    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    EXPECT_TRUE(run.HallLogged("(INFO) LoadDataFromDB|clubs_.size:3")) << run.HallLog();
    EXPECT_TRUE(run.HallLogged("(ERROR) LoadDataFromDB|club:1501 league:10002 not loaded, detached"))
        << run.HallLog();
    {
        std::unique_ptr<standin::GatewayClient> p = run.Player(100);
        std::unique_ptr<standin::GatewayClient> q = run.Player(101);
        for (standin::GatewayClient* player : {p.get(), q.get()}) {
            pt_club::CProtoNotifyAuditApply notice;
            ASSERT_TRUE(player->ReceiveMessage(pt_club::NotifyAuditApply, &notice, milliseconds(5000)));
            EXPECT_EQ(notice.club_name(), "Velmar");
            EXPECT_EQ(notice.club_type(), 1);
        }
    }
    // Both connections closed: the logouts are stored.
    EXPECT_EQ(run.WaitGameCell("SELECT SUM(`linestate`) FROM `user` WHERE `Id` IN (100,101)", "0"), "0");
    EXPECT_EQ(run.GameCell("SELECT COUNT(*) FROM `user` WHERE `Id` IN (100,101) AND `LastLogoutTime` > 0"),
              "2");
    const std::string left =
        "1501,A,101,2,0,1,0;1502,B,101,1,0,2,0;1503,C,102,1,10001,1,0;1504,Velmar,999999,5,0,1,1\n"
        "10001,L,101,1501,1;10002,M,101,1502,0\n"
        "1501,101,2,;1502,102,0,;1503,101,1,;1503,102,2,;1504,100,0,p;1504,101,0,q\n"
        "1501,103,2024-05-10 12:00:00,let me in;1502,103,2024-05-11 08:30:00,x";
    EXPECT_EQ(left, ClubTables(run));
    EXPECT_EQ(0, StopHall(run));
    EXPECT_FALSE(halltest::FileExists(run.PidFile()));

    // The official club now has two members and takes one more.
    run.WriteConfig({{"club_cfg/official_club_member_limit", "3"}});
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    EXPECT_TRUE(run.HallLogged("(INFO) LoadDataFromDB|clubs_.size:3")) << run.HallLog();
    EXPECT_FALSE(run.HallLogged("not loaded, detached")) << run.HallLog();
    EXPECT_EQ(left, ClubTables(run));

    // 100 and 101 are members already: no notice, no second row, and 101, in
    // as many clubs as the join limit allows, is not refused either.
    std::unique_ptr<standin::GatewayClient> p = run.Player(100);
    std::unique_ptr<standin::GatewayClient> q = run.Player(101);
    std::unique_ptr<standin::GatewayClient> s = run.Player(103);
    pt_club::CProtoNotifyAuditApply notice;
    ASSERT_TRUE(s->ReceiveMessage(pt_club::NotifyAuditApply, &notice, milliseconds(5000)));
    EXPECT_EQ(notice.club_name(), "Velmar");
    std::unique_ptr<standin::GatewayClient> r = run.Player(102);
    EXPECT_TRUE(run.WaitLogged("(ERROR) AutoJoinOfficialClub|upper member_limit!  office_club:1504"))
        << run.HallLog();
    for (standin::GatewayClient* player : {p.get(), q.get(), r.get()}) {
        EXPECT_FALSE(player->Expect(pt_club::NotifyAuditApply, milliseconds(300)));
    }
    EXPECT_FALSE(run.HallLogged("upper join_limit!")) << run.HallLog();
    EXPECT_FALSE(run.HallLogged("member.Insert_DB failed")) << run.HallLog();
    EXPECT_EQ(
        run.GameCell("SELECT GROUP_CONCAT(`mid` ORDER BY `mid`) FROM `club_members` WHERE `club_id` = 1504"),
        "100,101,103");
    EXPECT_EQ(run.GameCell("SELECT COUNT(*) FROM `club`"), "4");
}

TEST(HallClubStart, BrokenClubRowsStopTheStart) {
    const char* cases[] = {
        "INSERT INTO `club`(`club_id`,`creater_mid`) VALUES(1500,101);"
        "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(1500,101,3)",
        "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(1777,101,0)",
    };
    for (const char* rows : cases) {
        SCOPED_TRACE(rows);
        HallRun run;
        ASSERT_GE(run.GameExec(rows), 1);
        run.StartHall();
        int status = -1;
        ASSERT_TRUE(run.hall.Wait(milliseconds(15000), &status));
        EXPECT_EQ(255, status);
        EXPECT_TRUE(run.HallLogged("(ERROR) LoadDataFromDB|Check failed: ")) << run.HallLog();
        EXPECT_FALSE(halltest::FileExists(run.PidFile()));
    }
}

// Each of the four load queries failing on its own: the start stops at
// that query, whatever loaded before it.
TEST(HallClubStart, AFailedLoadQueryStopsTheStart) {
    const struct Case {
        const char* query;
        const char* breaks;
        bool clubs_loaded;  // the load got past the club query
        const char* said;   // what the line says did not load, and why
    } cases[] = {
        {"club", "RENAME TABLE `club` TO `club_gone`", false, "the clubs not loaded: SQL:=SELECT * FROM `"},
        {"club_league", "RENAME TABLE `club_league` TO `club_league_gone`", true,
         "the leagues not loaded: SQL:=SELECT * FROM `club_league`;, Table '"},
        {"club_members", "ALTER TABLE `club_members` DROP COLUMN `position`", true,
         "the club members not loaded: SQL:=SELECT `club_id`,`mid`,`position`,"},
        {"club_applicants", "ALTER TABLE `club_applicants` DROP COLUMN `verification`", true,
         "the club applicants not loaded: SQL:=SELECT `club_id`,`mid`,UNIX_TIMESTAMP(`apply_time`)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        HallRun run;
        ASSERT_EQ(run.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(101,'q')"), 1);
        ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                               "(1500,'Home',999999,1),(1501,'A',101,0);"
                               "INSERT INTO `club_league`(`league_id`,`name`,`creater_mid`,`creater_clubid`)"
                               " VALUES(10001,'L',101,1501);"
                               "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES(1501,101,2);"
                               "INSERT INTO `club_applicants`(`club_id`,`mid`) VALUES(1500,101)"),
                  5);
        ASSERT_GE(run.GameExec(c.breaks), 0) << run.dbs.LastError();
        run.StartHall();
        int status = -1;
        ASSERT_TRUE(run.hall.Wait(milliseconds(15000), &status));
        EXPECT_EQ(255, status);
        EXPECT_TRUE(run.HallLogged(std::string("(ERROR) LoadDataFromDB|") + c.said)) << run.HallLog();
        // A schema the statement does not fit: the server's refusal, no bound.
        EXPECT_FALSE(run.HallLogged("(bounded by ")) << run.HallLog();
        EXPECT_EQ(c.clubs_loaded, run.HallLogged("(INFO) LoadDataFromDB|clubs_.size:2")) << run.HallLog();
        EXPECT_TRUE(run.HallLogged("Kesto, HallEngine INIT FAILED.")) << run.HallLog();
        EXPECT_FALSE(halltest::FileExists(run.PidFile()));
    }
}

// The start-up load is the hall's own work, not a request: a member table
// whose load takes far longer than the statement limit loads whole.
TEST(HallClubStart, ALoadLongerThanTheStatementLimitStartsTheHall) {
    HallRun run;
    ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                           "(1500,'Home',999999,1),(1501,'Crowd',1,0)"),
              2);
    ASSERT_EQ(run.GameExec("INSERT INTO `club_members`(`club_id`,`mid`,`position`) "
                           "SELECT 1501, `seq`, IF(`seq` = 1, 2, 0) FROM `seq_1_to_50000`"),
              50000)
        << run.dbs.LastError();
    run.WriteConfig({{"DB/statement_timeout_ms", "1"}});
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    EXPECT_TRUE(run.HallLogged("(INFO) LoadDataFromDB|clubs_.size:2")) << run.HallLog();
    EXPECT_TRUE(run.HallLogged("(INFO) LoadDataFromDB|club_members rows:50000")) << run.HallLog();
    EXPECT_FALSE(run.HallLogged("max_statement_time exceeded")) << run.HallLog();
}

// A load the server does not answer within the read time-out (its table
// locked by another session) stops the start, and the line says which load,
// its statement, the client's error and the setting that bounded the wait.
TEST(HallClubStart, ALoadPastTheReadTimeOutStopsTheStartAndSaysWhy) {
    HallRun run;
    ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                           "(1500,'Home',999999,1)"),
              1);
    brenlox2::Database locker;
    ASSERT_TRUE(locker.Connect(halltest::MysqlConfig(run.dbs.game))) << locker.GetLastError();
    ASSERT_EQ(locker.PExecute_("LOCK TABLES `club_members` WRITE"), 0) << locker.GetLastError();
    run.StartHall();
    int status = -1;
    ASSERT_TRUE(run.hall.Wait(milliseconds(15000), &status));
    EXPECT_EQ(255, status);
    EXPECT_TRUE(
        run.HallLogged("(ERROR) LoadDataFromDB|the club members not loaded: SQL:=SELECT "
                       "`club_id`,`mid`,`position`,"))
        << run.HallLog();
    EXPECT_TRUE(
        run.HallLogged(", Lost connection to server during query (bounded by DB/read_timeout_s:=2)\n"))
        << run.HallLog();
    EXPECT_TRUE(run.HallLogged("Kesto, HallEngine INIT FAILED.")) << run.HallLog();
    EXPECT_EQ(locker.PExecute_("UNLOCK TABLES"), 0) << locker.GetLastError();
}

}  // namespace
