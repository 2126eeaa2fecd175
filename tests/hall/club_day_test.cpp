// The club manager's daily reset end to end: the hall's day timer fires, and
// the day's statistics rows reach the log database through the logger.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "club.pb.h"
#include "game_client.pb.h"
#include "hall_process.h"
#include "probe/probe_topic.h"

namespace {

using halltest::HallRun;
using std::chrono::milliseconds;

// Every club_stat row of the log database, in key order, with today's and
// yesterday's dates written as words.
std::string StatRowsSql(const HallRun& run) {
    return "SELECT GROUP_CONCAT(CONCAT_WS(',',CASE `date` WHEN CURDATE() THEN 'today'"
           " WHEN CURDATE() - INTERVAL 1 DAY THEN 'yesterday' ELSE `date` END,`club_id`,"
           "`total_members_count`,`new_members_count`,`exit_members_count`)"
           " ORDER BY `date`,`club_id` SEPARATOR ';') FROM `" +
           run.dbs.log + "`.`club_stat`";
}

// Moves the hall's day clock to the next firing of its day timer and waits
// for that firing's line: the count-th since the start.
bool NextDay(HallRun& run, standin::GatewayClient& player, int count) {
    proto::CProtoReqUserData req;
    req.set_m_id(0);
    if (!player.SendToHall(probe::kNextDay, &req)) return false;
    proto::CProtoRspUserData rsp;
    if (!player.ReceiveMessage(proto::RspUserData, &rsp, milliseconds(5000))) return false;
    return halltest::WaitFor(
        [&]() {
            const std::string log = run.HallLog();
            int seen = 0;
            for (size_t at = log.find("(INFO) OnDayReset|day reset at "); at != std::string::npos;
                 at = log.find("(INFO) OnDayReset|day reset at ", at + 1)) {
                ++seen;
            }
            return seen >= count;
        },
        milliseconds(10000));
}

// Rows of the day that are already there are brought up to date (the member
// count set anew, the day's joining and leaving counters kept), the others
// are opened, and no other day is touched. A second reset on the same day of
// the database opens no second row.
TEST(HallClubDay, TheDailyResetUpsertsTodaysClubStatistics) {
    HallRun run;
    ASSERT_EQ(run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES"
                           "(100,'p',2),(101,'q',2),(102,'r',2),(103,'s',2),(104,'t',2)"),
              5);
    // 1502 is dismissed: not held, but its member rows still count.
    ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`,`club_stat`)"
                           " VALUES(1500,'Home',999999,1,1),(1501,'A',101,0,1),(1502,'B',101,0,2);"
                           "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES"
                           "(1500,101,0),(1500,102,0),(1501,101,2),(1502,103,2)"),
              7);
    // Today's row of 1500 has counted a joining and a leaving already; 1600,
    // a club without members now, keeps its row.
    ASSERT_EQ(
        run.GameExec("INSERT INTO `" + run.dbs.log +
                     "`.`club_stat`(`date`,`club_id`,`total_members_count`,`new_members_count`,"
                     "`exit_members_count`) VALUES"
                     "(CURDATE(),1500,7,4,1),(CURDATE() - INTERVAL 1 DAY,1500,9,2,0),(CURDATE(),1600,5,1,0)"),
        3);
    run.StartHall("tests/kesto-hall-probe");
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    ASSERT_TRUE(halltest::WaitFor(
        [&]() {
            return halltest::ReadFile(run.dir + "/logger.log").find("registered at a gateway") !=
                   std::string::npos;
        },
        milliseconds(10000)));
    const std::string stat_rows = StatRowsSql(run);

    // 100 joins the official club: today's row counts him at once.
    std::unique_ptr<standin::GatewayClient> p = run.Player(100);
    ASSERT_TRUE(p->Expect(pt_club::NotifyAuditApply, milliseconds(5000)));
    const std::string joined_first = "yesterday,1500,9,2,0;today,1500,3,5,1;today,1600,5,1,0";
    EXPECT_EQ(joined_first, run.WaitGameCell(stat_rows, joined_first));

    ASSERT_TRUE(NextDay(run, *p, 1)) << run.HallLog();
    const std::string after_reset =
        "yesterday,1500,9,2,0;today,1500,3,5,1;today,1501,1,0,0;today,1502,1,0,0;today,1600,5,1,0";
    EXPECT_EQ(after_reset, run.WaitGameCell(stat_rows, after_reset));

    // Another joining; then a stale count, which the next firing on the same
    // day of the database sets right.
    std::unique_ptr<standin::GatewayClient> t = run.Player(104);
    ASSERT_TRUE(t->Expect(pt_club::NotifyAuditApply, milliseconds(5000)));
    const std::string joined =
        "yesterday,1500,9,2,0;today,1500,4,6,1;today,1501,1,0,0;today,1502,1,0,0;today,1600,5,1,0";
    EXPECT_EQ(joined, run.WaitGameCell(stat_rows, joined));
    ASSERT_EQ(1, run.GameExec("UPDATE `" + run.dbs.log +
                              "`.`club_stat` SET `total_members_count` = 99 WHERE `club_id` = 1501"));
    ASSERT_TRUE(NextDay(run, *p, 2)) << run.HallLog();
    EXPECT_EQ(joined, run.WaitGameCell(stat_rows, joined));
    EXPECT_EQ(std::string::npos, halltest::ReadFile(run.dir + "/logger.log").find("statement failed"))
        << halltest::ReadFile(run.dir + "/logger.log");
}

}  // namespace
