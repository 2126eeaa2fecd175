// The operator's client (kesto-client) against a running hall: it prints the
// answer to its request, the pushes of the login before it marked as pushes,
// an error notice naming the request as its answer, and its help shows its
// own flags. A request without its required fields is refused unsent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "game_client.pb.h"
#include "hall_process.h"
#include "program_output.h"

namespace {

using halltest::HallRun;
using std::chrono::milliseconds;

class OperatorClient : public ::testing::Test {
protected:
    void SetUp() override {
        // 10001 may see the statistics, 10002 is a common player.
        ASSERT_EQ(2, run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`) "
                                   "VALUES(10001,'demo',3,100),(10002,'common',0,100)"))
            << run_.dbs.LastError();
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    // The client's command line as a player, with the given flags besides the gateway's.
    std::vector<std::string> Argv(std::vector<std::string> flags, int mid = 10001) const {
        flags.insert(flags.begin(), {halltest::Program("tools/client/kesto-client"),
                                     "--gateway=127.0.0.1:" + std::to_string(run_.gateway_client_port),
                                     "--mid=" + std::to_string(mid), "--wait_ms=5000"});
        return flags;
    }

    // Runs the client as player 10001 with the given flags besides the gateway's.
    int Client(std::vector<std::string> flags, std::string* out) {
        return testenv::RunProgram(Argv(std::move(flags)), out);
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

// The hall's refusals of a request: want of a right, and a body that does not
// parse as the message of the command id it is sent under (--cmd). The notice
// is the answer, marked, with the error named on standard error; what came
// before it keeps its marking.
TEST_F(OperatorClient, AnErrorNoticeNamingTheRequestIsItsAnswer) {
    struct Case {
        const char* what;
        int mid;
        std::vector<std::string> flags;
        const char* before;  // how each line before the notice starts
        const char* notice;
        const char* said;
    };
    const Case cases[] = {
        {"no right to the statistics",
         10002,
         {"--request=proto.CProtoReqStatData", "--text="},
         "push cmd=",
         "{err: -87 err_msg: \"ReqStatData\"}",
         "kesto-client: ReqStatData was answered with an error notice, error -87 (EROOR_NO_PERMISSION)"},
        {"a body that is no history request",
         10001,
         {"--request=proto.CProtoReqUserData", "--text=m_id: 10001", "--cmd=1090"},
         "push cmd=",
         "{err: -1 err_msg: \"ReqHistoryRecord\"}",
         "kesto-client: ReqHistoryRecord was answered with an error notice, error -1 "
         "(ERROR_MSG_PARSE_FAILED)"},
        // A request without an answer of its own prints its replies: the
        // notice ends them.
        {"replies of a request without an answer",
         10001,
         {"--request=proto.CProtoReqWriteLog", "--text=sql: \"SELECT 1\"", "--cmd=1090", "--replies=0"},
         "cmd=",
         "{err: -1 err_msg: \"ReqHistoryRecord\"}",
         "kesto-client: ReqHistoryRecord was answered with an error notice, error -1 "
         "(ERROR_MSG_PARSE_FAILED)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        ASSERT_EQ(4, testenv::RunProgram(Argv(c.flags, c.mid), &out, true)) << out;
        const std::vector<std::string> lines = testenv::Lines(out);
        ASSERT_GE(lines.size(), 2u) << out;
        const std::string& notice = lines[lines.size() - 2];
        EXPECT_TRUE(StartsWith(notice, "error cmd=325 type=proto.CProtoNotifyErrorCode src=3:")) << out;
        EXPECT_NE(std::string::npos, notice.find(c.notice)) << out;
        EXPECT_EQ(c.said, lines.back()) << out;
        for (std::size_t i = 0; i + 2 < lines.size(); ++i)
            EXPECT_TRUE(StartsWith(lines[i], c.before)) << lines[i];
    }
}

// While the client waits (for an answer that never comes), the hall refuses
// frames sent in the player's name on a server's link: a notice naming another
// request is one more push, one naming the client's request ends the wait.
TEST_F(OperatorClient, OnlyAnErrorNoticeNamingTheRequestEndsTheWait) {
    std::unique_ptr<standin::GatewayClient> link = run_.ServerLink(common::emEpType_GameServer, 11);
    struct Case {
        int cmd;  // of the empty frame the hall refuses
        int status;
        const char* line;
    };
    const Case cases[] = {
        {proto::ReqHistoryRecord, 3, "push cmd=325 type=proto.CProtoNotifyErrorCode src=3:"},
        {proto::ReqUserData, 4, "error cmd=325 type=proto.CProtoNotifyErrorCode src=3:"},
    };
    for (const Case& c : cases) {
        const std::string name = proto::cmd_Name(static_cast<proto::cmd>(c.cmd));
        SCOPED_TRACE(name);
        const std::string output = run_.dir + "/client-" + name + ".out";
        halltest::Child client;
        const std::vector<std::string> argv = Argv(
            {"--request=proto.CProtoReqUserData", "--text=m_id: 10001", "--answer_cmd=9", "--wait_ms=4000"});
        client.Start(argv, "kesto-client", "", output);
        // The request's own answer, a push here, has come: the client waits on.
        ASSERT_TRUE(halltest::WaitFor(
            [&output]() {
                return halltest::ReadFile(output).find("push cmd=1145 type=proto.CProtoRspUserData") !=
                       std::string::npos;
            },
            milliseconds(5000)))
            << halltest::ReadFile(output);
        ASSERT_TRUE(run_.SendFrom(*link, common::emEpType_Client, 10001, c.cmd, ""));
        int status = -1;
        ASSERT_TRUE(client.Wait(milliseconds(10000), &status));
        const std::string out = halltest::ReadFile(output);
        EXPECT_EQ(c.status, status) << out;
        int notices = 0;
        for (const std::string& line : testenv::Lines(out)) {
            if (line.find("cmd=325 ") == std::string::npos) continue;
            ++notices;
            EXPECT_TRUE(StartsWith(line, c.line)) << line;
            EXPECT_NE(std::string::npos, line.find("err_msg: \"" + name + "\"")) << line;
        }
        EXPECT_EQ(1, notices) << out;
    }
}

// Nothing is sent, nor connected to, for a request without all its required
// fields: one line names each missing one by its path.
TEST(OperatorClientRefusal, NamesTheMissingRequiredFieldsAndConnectsToNothing) {
    // A gateway address that takes connections but never accepts one: a
    // connection the client made stays queued.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), len));
    ASSERT_EQ(0, listen(listener, 8));
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len));
    const std::string gateway = "--gateway=127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    struct Case {
        const char* request;
        const char* text;
        const char* missing;
    };
    const Case cases[] = {
        {"proto.CProtoReqHistoryRecord", "m_userType: emCommon m_userId: 1", "m_gameId"},
        {"proto.CProtoReqHistoryRecord", "", "m_userType, m_userId, m_gameId"},
        {"proto.CProtoReqJoinRoom", "desk_id: 1 m_clientVersion { app_ver: \"1\" }",
         "m_clientVersion.update_ver, m_clientVersion.platform"},
        {"proto.CProtoReqPersonalSetting",
         "is_insure: true item { oper_options { molecule: 1 Denominator: 2 all_in: false } oper_options { "
         "molecule: 1 } }",
         "item.oper_options[1].Denominator, item.oper_options[1].all_in"},
    };
    const std::string client = halltest::Program("tools/client/kesto-client");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + c.text);
        const std::vector<std::string> argv = {client,
                                               gateway,
                                               "--mid=10001",
                                               "--wait_ms=1000",
                                               std::string("--request=") + c.request,
                                               std::string("--text=") + c.text};
        std::string out;
        EXPECT_EQ(2, testenv::RunProgram(argv, &out)) << out;
        EXPECT_EQ("", out);
        EXPECT_EQ(2, testenv::RunProgram(argv, &out, true)) << out;
        EXPECT_EQ(std::vector<std::string>{std::string("kesto-client: --text leaves required fields of ") +
                                           c.request + " unset: " + c.missing},
                  testenv::Lines(out));
        const int knocked = accept(listener, nullptr, nullptr);
        EXPECT_LT(knocked, 0) << "the client connected";
        if (knocked >= 0) close(knocked);
    }
    close(listener);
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
