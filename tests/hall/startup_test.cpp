// The hall program's start and end: the PID file, the registration at the
// gateway, the stop signals and the exit statuses of a start that fails.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using std::chrono::milliseconds;

TEST(HallStartup, WritesPidFileRegistersAndStopsOnSignal) {
    const int signals[] = {SIGTERM, SIGINT};
    for (int sig : signals) {
        HallRun run;
        run.StartHall();
        ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();

        // The working folder, a blank and the process id, no line break.
        char cwd[4096] = {0};
        ASSERT_NE(nullptr, realpath(run.dir.c_str(), cwd));
        EXPECT_EQ(std::string(cwd) + " " + std::to_string(run.hall.pid()), halltest::ReadFile(run.PidFile()));

        run.hall.Signal(sig);
        int status = -1;
        ASSERT_TRUE(run.hall.Wait(milliseconds(8000), &status)) << "signal " << sig;
        EXPECT_EQ(0, status) << "signal " << sig;
        EXPECT_FALSE(halltest::FileExists(run.PidFile())) << "signal " << sig;
        EXPECT_TRUE(run.HallLogged("Signal " + std::to_string(sig) + " handled, shutdown..."))
            << run.HallLog();
    }
}

// Without a Redis password nothing sends AUTH, so no refusal is logged as an
// authentication failure at start.
TEST(HallStartup, NoRedisPasswordMeansNoAuth) {
    HallRun run;
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    EXPECT_FALSE(run.HallLogged("Authentication failed")) << run.HallLog();
    EXPECT_FALSE(run.HallLogged("successful authentication")) << run.HallLog();
    RedisReply stats;
    ASSERT_EQ(0, run.redis_client.GetRedisClient()->Command({"INFO", "commandstats"}, stats));
    EXPECT_EQ(std::string::npos, stats.as_string().find("cmdstat_auth:")) << stats.as_string();
}

// The shutdown wait lasts its two seconds whatever other stop signals come,
// and the hall goes on answering meanwhile.
TEST(HallStartup, AStopSignalDuringTheShutdownWaitDoesNotCutItShort) {
    HallRun run;
    run.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(100,'p',2)");
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    std::unique_ptr<standin::GatewayClient> player = run.Player(100);

    const auto t0 = std::chrono::steady_clock::now();
    run.hall.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitLogged("handled, shutdown..."));
    run.hall.Signal(SIGINT);
    run.hall.Signal(SIGTERM);
    proto::CProtoReqUserData req;
    req.set_m_id(100);
    ASSERT_TRUE(player->SendToHall(proto::ReqUserData, &req));
    proto::CProtoRspUserData rsp;
    EXPECT_TRUE(player->ReceiveMessage(proto::RspUserData, &rsp, milliseconds(1500)));
    EXPECT_EQ(2, rsp.m_user_type());

    int status = -1;
    ASSERT_TRUE(run.hall.Wait(milliseconds(8000), &status));
    const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(0, status);
    EXPECT_GE(waited.count(), 1900);
    EXPECT_TRUE(run.HallLogged("Signal 2 handled, already shutting down")) << run.HallLog();
}

TEST(HallStartup, StartsWithoutPidFileWhenNoneIsConfigured) {
    HallRun run;
    run.WriteConfig({{"APP/PID", "<absent>"}});
    run.StartHall();
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    EXPECT_FALSE(halltest::FileExists(run.PidFile()));
    run.hall.Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(run.hall.Wait(milliseconds(8000), &status));
    EXPECT_EQ(0, status);
}

TEST(HallStartup, FailedStartsEndWithTheirStatus) {
    struct Case {
        const char* what;
        halltest::ConfigValues config;  // empty: a cfg.xml that does not parse
        int status;
        const char* logged;
    } cases[] = {
        {"configuration does not parse",
         {},
         1,
         "ConfigMgr::getInstance()->Load(FLAGS_cfg) FAILED, FLAGS_cfg:=cfg.xml, err:=-1"},
        {"configuration lacks the game database",
         {{"DB/game_db", "<absent>"}},
         1,
         "ConfigMgr::getInstance()->Load(FLAGS_cfg) FAILED, FLAGS_cfg:=cfg.xml, err:=-1"},
        {"MySQL unreachable",
         {{"DB/port", std::to_string(testenv::FreePort())}},
         255,
         "HallEngine::Initialize DataLayer init failed"},
        {"Redis unreachable",
         {{"redis/port", std::to_string(testenv::FreePort())}},
         255,
         "Kesto, HallEngine INIT FAILED."},
    };
    for (const Case& c : cases) {
        HallRun run;
        if (c.config.empty()) {
            run.WriteRawConfig("<?xml version=\"1.0\"?>\n<config>\n  <APP SID=\"1\"\n</config>\n");
        } else {
            run.WriteConfig(c.config);
        }
        run.StartHall();
        int status = -1;
        ASSERT_TRUE(run.hall.Wait(milliseconds(15000), &status)) << c.what;
        EXPECT_EQ(c.status, status) << c.what;
        EXPECT_TRUE(run.HallLogged(c.logged)) << c.what << "\n" << run.HallLog();
        // Written or not, no PID file outlives the process.
        EXPECT_FALSE(halltest::FileExists(run.PidFile())) << c.what;
    }
}

}  // namespace
