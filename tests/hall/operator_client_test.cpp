// The operator's client (kesto-client) against a running hall: it prints the
// answer to its request, the pushes of the login before it marked as pushes,
// and its help shows its own flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hall_process.h"
#include "program_output.h"

namespace {

using halltest::HallRun;

class OperatorClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`) "
                                   "VALUES(10001,'demo',3,100)"))
            << run_.dbs.LastError();
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    // Runs the client as player 10001 with the given flags besides the gateway's.
    int Client(std::vector<std::string> flags, std::string* out) {
        flags.insert(flags.begin(), {halltest::Program("tools/client/kesto-client"),
                                     "--gateway=127.0.0.1:" + std::to_string(run_.gateway_client_port),
                                     "--mid=10001", "--wait_ms=5000"});
        return testenv::RunProgram(flags, out);
    }

    HallRun run_;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The lottery push of the login comes before any answer: it is shown marked,
// in its own package's names, and the last line is the answer.
TEST_F(OperatorClient, ShowsTheAnswerAfterThePushesOfTheLogin) {
    struct Case {
        const char* request;
        const char* text;
        const char* answer;
    };
    const Case cases[] = {
        {"proto.CProtoReqUserData", "m_id: 10001", "cmd=1145 type=proto.CProtoRspUserData src=3:"},
        {"pt_club.CProtoReqMyClubList", "", "cmd=1178 type=pt_club.CProtoRspMyClubList src=3:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::string out;
        ASSERT_EQ(0, Client({std::string("--request=") + c.request, std::string("--text=") + c.text}, &out))
            << out;
        const std::vector<std::string> lines = testenv::Lines(out);
        ASSERT_GE(lines.size(), 2u) << out;
        EXPECT_TRUE(StartsWith(lines.back(), c.answer)) << out;
        bool lottery = false;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_TRUE(StartsWith(lines[i], "push cmd=")) << lines[i];
            lottery = lottery || StartsWith(lines[i], "push cmd=1267 type=proto.CProtoNotifyLotteryCfg ");
        }
        EXPECT_TRUE(lottery) << out;
    }
}

TEST_F(OperatorClient, PushesCanBeHiddenAndAMissingAnswerIsAFailure) {
    std::string out;
    ASSERT_EQ(0, Client({"--request=proto.CProtoReqUserData", "--text=m_id: 10001", "--pushes=false"}, &out));
    const std::vector<std::string> lines = testenv::Lines(out);
    ASSERT_EQ(1u, lines.size()) << out;
    EXPECT_TRUE(StartsWith(lines[0], "cmd=1145 type=proto.CProtoRspUserData ")) << out;

    // An answer that never comes: only pushes are shown, and the exit says so.
    ASSERT_EQ(3, Client({"--request=proto.CProtoReqUserData", "--text=m_id: 10001", "--answer_cmd=9",
                         "--wait_ms=1500"},
                        &out));
    for (const std::string& line : testenv::Lines(out)) EXPECT_TRUE(StartsWith(line, "push ")) << line;
}

TEST(OperatorClientHelp, ShowsItsOwnFlagsUnlessAskedForAll) {
    const std::string client = halltest::Program("tools/client/kesto-client");
    std::string help;
    ASSERT_EQ(0, testenv::RunProgram({client, "--help"}, &help));
    for (const char* own : {"-gateway", "-mid", "-request", "-text", "-answer_cmd", "-pushes", "-wait_ms"}) {
        EXPECT_NE(std::string::npos, help.find(own)) << own;
    }
    for (const char* library : {"-logtostderr", "-log_dir", "-v ", "-flagfile"}) {
        EXPECT_EQ(std::string::npos, help.find(library)) << library;
    }
    std::string full;
    testenv::RunProgram({client, "--helpfull"}, &full);
    EXPECT_NE(std::string::npos, full.find("-logtostderr"));
    EXPECT_NE(std::string::npos, full.find("-pushes"));
}

}  // namespace
