// The hall names at start-up every schema file in its descriptor pool: proof
// that each one is linked into the program and registered there.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "hall_process.h"

namespace {

using halltest::HallRun;
using std::chrono::milliseconds;

// The hall runs as a process of its own, so its log is the only evidence: the test waits for the
// prefix, splits the rest of that line at white space and compares the names in order, so a
// missing, extra or moved name fails.
TEST(HallSchemaFiles, StartUpLogListsEverySchemaFile) {
    HallRun run;
    run.StartHall();
    const std::string prefix = "Kesto, schema files: ";
    ASSERT_TRUE(run.WaitLogged(prefix)) << run.HallLog();

    // The assertion above guarantees that find meets the prefix here; on npos the computed start
    // would be meaningless.
    const std::string log = run.HallLog();
    const size_t from = log.find(prefix) + prefix.size();
    std::istringstream line(log.substr(from, log.find('\n', from) - from));
    std::vector<std::string> listed;
    for (std::string name; line >> name;) listed.push_back(name);
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "bigpinea.proto", "club.proto", "common.proto", "contest.proto", "dezhou.proto",
                          "doudizhu.proto", "game_client.proto", "game_client_douniu.proto",
                          "game_client_ninepoint.proto", "game_client_zhajinhua.proto", "hundred.proto",
                          "koreahuapai.proto", "laoyancai.proto", "lottery.proto", "shisanshui.proto"}));

    // A clean stop is part of the test; status starts at -1 so that an unset value cannot pass for
    // exit code 0.
    run.hall.Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(run.hall.Wait(milliseconds(8000), &status));
    EXPECT_EQ(0, status);
}

}  // namespace
