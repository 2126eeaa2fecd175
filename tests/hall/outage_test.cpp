// The hall through outages of the servers it depends on: what it keeps, what
// it answers, and what it does about players it can no longer reach.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game_client.pb.h"
#include "hall_process.h"
#include "probe/probe_topic.h"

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
    // The test's own connection comes back without its USE: name the database.
    const std::string user = "`" + run.dbs.game + "`.`user`";

    EXPECT_EQ("1", run.WaitGameCell("SELECT `linestate` FROM " + user + " WHERE `Id` = 100", "1",
                                    milliseconds(10000)));
    EXPECT_EQ("0", run.WaitGameCell("SELECT `linestate` FROM " + user + " WHERE `Id` = 101", "0",
                                    milliseconds(10000)));
    const long logout = std::stol(run.GameCell("SELECT `LastLogoutTime` FROM " + user + " WHERE `Id` = 101"));
    EXPECT_GE(logout, closed_at - 1);
    EXPECT_LE(logout, closed_at + 1) << "the logout's own time, not the time it was written";
}

// Players who logged in through a gateway that stays down are logged out after
// the grace period; one who came back through another gateway stays online.
TEST(HallOutage, PlayersOfAGatewayDownPastTheGraceAreLoggedOut) {
    HallRun run;
    run.WriteConfig({{"links/down_logout_s", "5"}});
    ASSERT_EQ(3, run.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(100,'a'),(101,'b'),(102,'c')"));
    ASSERT_EQ(
        2, run.GameExec("INSERT INTO `shield_list`(`mid`,`shield_mid`,`status`) VALUES(100,7,1),(102,7,1)"));
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    halltest::Child second;
    const int second_client_port = testenv::FreePort();
    run.StartGateway(second, testenv::FreePort(), second_client_port, "gateway2");
    // Registered at both gateways (each greets the hall with a 2008): a login
    // at the second one before that would find no hall to tell.
    ASSERT_TRUE(halltest::WaitFor(
        [&]() {
            const std::string log = run.HallLog();
            const std::string greeting = "(ERROR) OnMessage|unknown cmd,cmd:2008";
            const std::size_t first = log.find(greeting);
            return first != std::string::npos && log.find(greeting, first + 1) != std::string::npos;
        },
        milliseconds(10000)))
        << run.HallLog();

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
              run.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = 100", "0", milliseconds(12000)));
    EXPECT_TRUE(run.HallLogged("logging out 1 players")) << run.HallLog();
    EXPECT_EQ("1", LineState(run, 101));
    EXPECT_EQ("1", LineState(run, 102));
    // Their shield sets go with them.
    bool shielded = true;
    EXPECT_TRUE(halltest::WaitFor(
        [&]() {
            return run.redis_client.sismember("PLAYER_SHIELD_LIST:100", "7", shielded) == 0 && !shielded;
        },
        milliseconds(5000)));
    EXPECT_EQ(0, run.redis_client.sismember("PLAYER_SHIELD_LIST:102", "7", shielded));
    EXPECT_TRUE(shielded);
    second.Kill();
}

// A request's round trip through the gateway, in milliseconds; -1 when no
// answer came within the time.
long UserDataRoundTrip(standin::GatewayClient& player, int asked, int* error_code) {
    proto::CProtoReqUserData req;
    req.set_m_id(asked);
    const auto t0 = std::chrono::steady_clock::now();
    if (!player.SendToHall(proto::ReqUserData, &req)) return -1;
    proto::CProtoRspUserData rsp;
    if (!player.ReceiveMessage(proto::RspUserData, &rsp, milliseconds(5000))) return -1;
    *error_code = rsp.error_code();
    return static_cast<long>(
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0).count());
}

// While Redis is stopped the hall goes on answering what needs only MySQL:
// the logins that need Redis cost one bounded wait between them, not one each.
TEST(HallOutage, AStoppedRedisCostsTheLoopOneBoundedWait) {
    HallRun run;
    run.WriteConfig({{"redis/timeout_ms", "1000"}});
    ASSERT_EQ(1, run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(100,'staff',2)"));
    ASSERT_GE(
        run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`parent_country`) VALUES(201,'a','HS'),(202,'b','HS'),"
                     "(203,'c','HS'),(204,'d','HS'),(205,'e','HS'),(206,'f','HS'),(207,'g','HS')"),
        7);
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    std::unique_ptr<standin::GatewayClient> player = run.Player(100);

    run.redis.Signal(SIGSTOP);
    std::vector<std::unique_ptr<standin::GatewayClient>> arrivals;
    long slow = 0, worst = 0, answered = 0;
    const auto end = std::chrono::steady_clock::now() + milliseconds(5000);
    auto next_login = std::chrono::steady_clock::now();
    int next_mid = 201;
    while (std::chrono::steady_clock::now() < end) {
        if (std::chrono::steady_clock::now() >= next_login && next_mid <= 207) {
            // Each login makes the hall ask Redis for the player's country.
            arrivals.push_back(run.Player(next_mid));
            ++next_mid;
            next_login += milliseconds(500);
        }
        int error_code = -1;
        const long ms = UserDataRoundTrip(*player, 100, &error_code);
        ASSERT_GE(ms, 0) << "a request went unanswered";
        EXPECT_EQ(0, error_code);
        ++answered;
        worst = std::max(worst, ms);
        if (ms > 500) ++slow;
        std::this_thread::sleep_for(milliseconds(20));
    }
    run.redis.Signal(SIGCONT);
    EXPECT_GE(answered, 20);
    EXPECT_LE(worst, 2500) << "never longer than one bounded wait";
    EXPECT_LE(slow, 2) << "one wait to find Redis hung, not one per login";
}

// A hung MariaDB: requests that need it are answered with a failure within
// the bound (never with defaults), the others go on being answered at once,
// and all is well again soon after it resumes.
TEST(HallOutage, AHungDatabaseIsAnsweredWithFailuresWithinTheBound) {
    testenv::PrivateServers servers({"mysql"});
    servers.ExportMysql();
    HallRun run;
    run.WriteConfig({{"DB/read_timeout_s", "1"}, {"DB/write_timeout_s", "1"}, {"DB/connect_timeout_s", "1"}});
    ASSERT_EQ(1, run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(100,'staff',2)"));
    run.StartHall("tests/kesto-hall-probe");
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    std::unique_ptr<standin::GatewayClient> player = run.Player(100);

    testenv::HungMysql hung(servers);
    ASSERT_TRUE(hung.stopped());
    long slow = 0, failures = 0, worst = 0;
    const auto end = std::chrono::steady_clock::now() + milliseconds(6000);
    while (std::chrono::steady_clock::now() < end) {
        int error_code = 0;
        const long ms = UserDataRoundTrip(*player, 100, &error_code);
        ASSERT_GE(ms, 0) << "a request went unanswered";
        worst = std::max(worst, ms);
        slow += ms > 500 ? 1 : 0;
        failures += error_code == proto::ERROR_PHP_DB_ERROR ? 1 : 0;
        EXPECT_TRUE(error_code == proto::ERROR_PHP_DB_ERROR || error_code == 0) << error_code;
        // The probe's echo needs no database.
        proto::CProtoReqUserData echo;
        echo.set_m_id(4);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(player->SendToHall(probe::kEcho, &echo));
        proto::CProtoRspUserData rsp;
        ASSERT_TRUE(player->ReceiveMessage(proto::RspUserData, &rsp, milliseconds(5000)));
        EXPECT_EQ(8, rsp.m_user_type());
        worst = std::max(
            worst,
            static_cast<long>(
                std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0).count()));
        std::this_thread::sleep_for(milliseconds(50));
    }
    hung.Resume();
    EXPECT_GE(failures, 10);
    EXPECT_LE(worst, 3000) << "never longer than one bounded wait";
    EXPECT_LE(slow, 2) << "one wait to find MariaDB hung, not one per request";

    // Back within a second or two.
    const auto resumed = std::chrono::steady_clock::now();
    int error_code = -1;
    while (error_code != 0 && std::chrono::steady_clock::now() - resumed < milliseconds(4000)) {
        ASSERT_GE(UserDataRoundTrip(*player, 100, &error_code), 0);
        if (error_code != 0) std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_EQ(0, error_code);
    EXPECT_LE(std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - resumed).count(),
              2500);

    // A stop signal while MariaDB hangs is acted on within the bound.
    testenv::HungMysql hung_again(servers);
    UserDataRoundTrip(*player, 100, &error_code);
    const auto t0 = std::chrono::steady_clock::now();
    run.hall.Signal(SIGTERM);
    int status = -1;
    EXPECT_TRUE(run.hall.Wait(milliseconds(6000), &status));
    EXPECT_EQ(0, status);
    EXPECT_LE(std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0).count(), 5000);
}

// While MariaDB restarts, a staff player's user data is his real type or a
// failure: never a common player's.
TEST(HallOutage, ADatabaseRestartAnswersNoDefaultsAsData) {
    testenv::PrivateServers servers({"mysql"});
    servers.ExportMysql();
    HallRun run;
    ASSERT_EQ(1, run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(100,'staff',2)"));
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    std::unique_ptr<standin::GatewayClient> player = run.Player(100);

    std::thread restart([&]() { servers.Restart("mysql"); });
    int ok = 0, failed = 0;
    const auto end = std::chrono::steady_clock::now() + milliseconds(12000);
    while (std::chrono::steady_clock::now() < end) {
        proto::CProtoReqUserData req;
        req.set_m_id(100);
        ASSERT_TRUE(player->SendToHall(proto::ReqUserData, &req));
        proto::CProtoRspUserData rsp;
        ASSERT_TRUE(player->ReceiveMessage(proto::RspUserData, &rsp, milliseconds(5000)));
        if (rsp.error_code() == 0) {
            ++ok;
            EXPECT_EQ(2, rsp.m_user_type());
            EXPECT_GT(rsp.m_rights_size(), 0);
        } else {
            ++failed;
            EXPECT_EQ(proto::ERROR_PHP_DB_ERROR, rsp.error_code());
            EXPECT_TRUE(rsp.has_m_user_type());
            EXPECT_EQ(0, rsp.m_user_type());
            EXPECT_EQ(0, rsp.m_rights_size());
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    restart.join();
    EXPECT_GT(failed, 0) << "the restart was seen";
    EXPECT_GT(ok, 0);
}

}  // namespace
