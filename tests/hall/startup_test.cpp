// The hall program's start and end: the PID file, the registration at the
// gateway, the stop signals and the exit statuses of a start that fails.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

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
