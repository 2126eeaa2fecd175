// The gateway's login (2) and logout (2002) notices: a notice naming a player
// id of 0 or below writes nothing and is logged at a bounded rate, so the next
// start still loads the clubs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "club.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using std::chrono::milliseconds;

// How often text stands in the hall's log.
int Occurrences(const std::string& log, const std::string& text) {
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

TEST(HallSession, NoticesForPlayerIdsOfZeroOrBelowWriteNothing) {
    HallRun run;
    // Rows that a notice for -5 would change, were it taken.
    ASSERT_EQ(run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`linestate`,`LastLogoutTime`) VALUES"
                           "(100,'p',0,0),(-5,'below',0,0)"),
              2);
    ASSERT_EQ(run.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                           "(1500,'Home',999999,1)"),
              1);
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();

    // The notices as the gateway sends them: the player is the head's source id.
    std::unique_ptr<standin::GatewayClient> gateway = run.ServerLink(6, 1);
    const int bad_ids[] = {0, -5, -2147483647 - 1};
    const int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        for (int mid : bad_ids) {
            ASSERT_TRUE(run.SendFrom(*gateway, common::emEpType_GateWay, mid, proto::RspLogin, ""));
            ASSERT_TRUE(run.SendFrom(*gateway, common::emEpType_GateWay, mid, proto::NotifyClientClosed, ""));
        }
    }
    // A good login on the same link comes after them.
    ASSERT_TRUE(run.SendFrom(*gateway, common::emEpType_GateWay, 100, proto::RspLogin, ""));
    ASSERT_EQ("100", run.WaitGameCell("SELECT GROUP_CONCAT(`mid`) FROM `club_members`", "100"));
    EXPECT_EQ("0", run.GameCell("SELECT COUNT(*) FROM `task` WHERE `playerid` <= 0"));
    EXPECT_EQ("0,0",
              run.GameCell("SELECT CONCAT(`linestate`,',',`LastLogoutTime`) FROM `user` WHERE `Id` = -5"));

    EXPECT_TRUE(run.HallLogged("(ERROR) OnPlayerLogin|refused, player id:0")) << run.HallLog();
    EXPECT_TRUE(run.HallLogged("(ERROR) OnClientClose|refused, player id:-5"));
    // 48 bad notices, a burst of their lines.
    const int lines = Occurrences(run.HallLog(), "|refused, player id:");
    EXPECT_GE(lines, 2);
    EXPECT_LT(lines, rounds * 6) << run.HallLog();

    // The clubs load again at the next start.
    run.hall.Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(run.hall.Wait(milliseconds(8000), &status));
    EXPECT_EQ(0, status);
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    EXPECT_FALSE(run.HallLogged("Check failed")) << run.HallLog();
    EXPECT_TRUE(run.HallLogged("(INFO) LoadDataFromDB|clubs_.size:1")) << run.HallLog();
}

}  // namespace
