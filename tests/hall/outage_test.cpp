// The hall through outages of the servers it depends on: what it keeps, what
// it answers, and what it does about players it can no longer reach.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using std::chrono::milliseconds;

std::string LineState(HallRun& run, int mid) {
    return run.GameCell("SELECT `linestate` FROM `user` WHERE `Id` = " + std::to_string(mid));
}

// A login and a logout while MariaDB is down are written once it is back,
// with the time they happened.
TEST(HallOutage, LineStatesChangedDuringADatabaseOutageAreWrittenAfterIt) {
    testenv::PrivateServers servers({"mysql"});
    servers.ExportMysql();
    HallRun run;
    ASSERT_EQ(2, run.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(100,'a'),(101,'b')"));
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    std::unique_ptr<standin::GatewayClient> leaving = run.Player(101);
    ASSERT_EQ("1", run.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 101", "1"));

    ASSERT_TRUE(servers.Stop("mysql"));
    std::unique_ptr<standin::GatewayClient> arriving = run.Player(100);
    const time_t closed_at = time(nullptr);
    leaving->Close();
    ASSERT_TRUE(
        run.WaitLogged("mid:101,linestate:0,kept until the database can be reached", milliseconds(10000)))
        << run.HallLog();
    ASSERT_TRUE(run.HallLogged("mid:100,linestate:1,kept until the database can be reached"));
    std::this_thread::sleep_for(milliseconds(1500));
    ASSERT_TRUE(servers.Start("mysql"));

    EXPECT_EQ("1",
              run.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 100", "1", milliseconds(10000)));
    EXPECT_EQ("0",
              run.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 101", "0", milliseconds(10000)));
    const long logout = std::stol(run.GameCell("SELECT `LastLogoutTime` FROM `user` WHERE `Id` = 101"));
    EXPECT_GE(logout, closed_at - 1);
    EXPECT_LE(logout, closed_at + 1) << "the logout's own time, not the time it was written";
}

// Players who logged in through a gateway that stays down are logged out after
// the grace period; one who came back through another gateway stays online.
TEST(HallOutage, PlayersOfAGatewayDownPastTheGraceAreLoggedOut) {
    HallRun run;
    run.WriteConfig({{"links/down_logout_s", "2"}});
    ASSERT_EQ(3, run.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(100,'a'),(101,'b'),(102,'c')"));
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    halltest::Child second;
    const int second_client_port = testenv::FreePort();
    run.StartGateway(second, testenv::FreePort(), second_client_port, "gateway2");
    ASSERT_TRUE(run.WaitLogged("(ERROR) OnMessage|unknown cmd,cmd:2008", milliseconds(10000)));

    std::unique_ptr<standin::GatewayClient> stranded = run.Player(100);
    std::unique_ptr<standin::GatewayClient> moving = run.Player(101);
    std::unique_ptr<standin::GatewayClient> elsewhere = run.PlayerAt(second_client_port, 102);
    for (int mid : {100, 101, 102}) {
        ASSERT_EQ(
            "1", run.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = " + std::to_string(mid), "1"));
    }

    run.gateway.Kill();  // sends no logout for its players
    std::unique_ptr<standin::GatewayClient> moved = run.PlayerAt(second_client_port, 101);
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_EQ("1", LineState(run, 100)) << "still within the grace";
    EXPECT_EQ("0",
              run.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 100", "0", milliseconds(5000)));
    EXPECT_TRUE(run.HallLogged("logging out 1 players")) << run.HallLog();
    EXPECT_EQ("1", LineState(run, 101));
    EXPECT_EQ("1", LineState(run, 102));
    second.Kill();
}

}  // namespace
