// Reads served beside a waiting request are all or nothing: nothing such a
// read sends leaves the hall until it has ended whole. Cut short there (a
// statement the standby's limit ended, the waiting request's wait over, more
// held than the bound), it sends none of what it held and is answered once,
// in its turn, exactly as it would have been; a large one holds the waiting
// request up by one step at most.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game_client.pb.h"
#include "record_hall.h"
#include "test_env.h"

namespace {

using recordtest::Blob;
using recordtest::GatewayClient;
using recordtest::Same;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const int kWriter = 300;
const int kReader = 200;
// Players who only ask for their user data.
const int kFirstAsker = 400;
const int kAskers = 8;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A hundred-player deal of the reader's, its room named by room_bytes bytes.
proto::CSubHistoryRoundHundred Deal(const std::string& id, std::size_t room_bytes = 8) {
    return recordtest::HundredDeal(kReader, id, std::string(room_bytes, 'r'));
}

class HallBeside : public recordtest::RecordHall {
protected:
    // The hall with these settings besides the record databases'.
    void Start(const halltest::ConfigValues& overrides = {}) {
        std::string users = "INSERT INTO `" + run_.dbs.game + "`.`user`(`Id`,`Nike`) VALUES(" +
                            std::to_string(kWriter) + ",'writer'),(" + std::to_string(kReader) + ",'reader')";
        for (int i = 0; i < kAskers; ++i) users += ",(" + std::to_string(kFirstAsker + i) + ",'asker')";
        Exec(users);
        halltest::ConfigValues values = {{"play_types/25", run_.dbs.play_log}, {"play_types/26", hundred_db}};
        for (const auto& o : overrides) values[o.first] = o.second;
        run_.WriteConfig(values);
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        writer_ = Player(kWriter);
        reader_ = Player(kReader);
        ASSERT_TRUE(halltest::HallRun::LoginDone(*writer_, kWriter));
        ASSERT_TRUE(halltest::HallRun::LoginDone(*reader_, kReader));
        // The writer's sign "slow<n>" takes its milliseconds to write.
        Exec("CREATE TRIGGER `" + run_.dbs.game + "`.`slow` BEFORE UPDATE ON `" + run_.dbs.game +
             "`.`user` FOR EACH ROW SET @slow = IF(NEW.`personal_sign` LIKE 'slow%', "
             "SLEEP(SUBSTRING(NEW.`personal_sign`, 5) / 1000), 0)");
    }

    // Reading a deal's stored cell takes ms: only the statement of the deals
    // reads it, not the one of the desks before the history's first reply.
    void SlowDeals(int ms) {
        const std::string db = "`" + hundred_db + "`.";
        Exec("RENAME TABLE " + db + "`player_texas_hundred_log` TO " + db + "`hundred_rows`");
        Exec("CREATE VIEW " + db +
             "`player_texas_hundred_log` AS SELECT `id`,`mid`,`desk_guid`,`room_type`,`score`,`brief`,"
             "IF(SLEEP(" +
             std::to_string(ms / 1000.0) + ") = 0, `data`, `data`) AS `data`,`log_time` FROM " + db +
             "`hundred_rows`");
    }

    // The reader's deals, stored today a second apart: n of them.
    void Deals(int n, std::size_t room_bytes = 8) {
        Exec("INSERT INTO `" + hundred_db +
             "`.`player_texas_hundred_log`(`mid`,`desk_guid`,`room_type`,`score`,`data`,`log_time`) SELECT " +
             std::to_string(kReader) + ",'D',1,1.0," + Blob(Deal("deal", room_bytes)) +
             ",CURDATE() + INTERVAL seq SECOND FROM `" + hundred_db + "`.seq_1_to_" + std::to_string(n));
    }

    void Write(int ms) {
        proto::CProtoReqPersonalInfoSetting req;
        req.set_head_img("1");
        req.set_sex(1);
        req.set_personal_sign("slow" + std::to_string(ms));
        ASSERT_TRUE(writer_->SendToHall(proto::ReqPersonalInfoSetting, &req));
    }
    // The write's answer, as done; its time from start.
    double Written(Clock::time_point start) {
        proto::CProtoRspPersonalInfoSetting rsp;
        EXPECT_TRUE(writer_->ReceiveMessage(proto::RspPersonalInfoSetting, &rsp, milliseconds(10000)));
        EXPECT_EQ(0, rsp.err());
        return MsSince(start);
    }

    void AskHistory() {
        proto::CProtoReqHistoryRecord req;
        req.set_m_usertype(proto::CProtoReqHistoryRecord::emCommon);
        req.set_m_userid(kReader);
        req.set_m_gameid(23);
        req.set_limit_day(7);
        ASSERT_TRUE(reader_->SendToHall(proto::ReqHistoryRecord, &req));
    }

    // What the reader is answered for his history of that many pages and
    // the user data asked right after it, in that order.
    static std::vector<int> HistoryThenUserData(int pages) {
        std::vector<int> cmds = {proto::RspHistoryRecord};
        cmds.insert(cmds.end(), static_cast<std::size_t>(pages), proto::RspHundredRecordList);
        cmds.push_back(proto::RspUserData);
        return cmds;
    }
    // The reader's answers from now until his user data (asked right after
    // the history) has come: their commands, the pages' deals checked
    // against deal once all have come.
    struct Answers {
        std::vector<int> cmds;
        Clock::time_point first;  // when the first came
    };
    Answers ReaderFrames(const proto::CSubHistoryRoundHundred& deal, int pages) {
        Answers answers;
        std::vector<GatewayClient::Frame> frames;
        for (;;) {
            GatewayClient::Frame frame;
            if (!reader_->Receive(&frame, milliseconds(20000))) {
                ADD_FAILURE() << "the reader's frames stopped after " << frames.size();
                break;
            }
            // The login's pushes may come in between.
            if (frame.cmd != proto::RspHistoryRecord && frame.cmd != proto::RspHundredRecordList &&
                frame.cmd != proto::RspUserData)
                continue;
            if (frames.empty()) answers.first = Clock::now();
            frames.push_back(std::move(frame));
            if (frames.back().cmd == proto::RspUserData) break;
        }
        EXPECT_FALSE(reader_->Expect(proto::RspHundredRecordList, milliseconds(200))) << "more pages";
        int page = 0;
        for (const GatewayClient::Frame& frame : frames) {
            answers.cmds.push_back(frame.cmd);
            if (frame.cmd != proto::RspHundredRecordList) continue;
            proto::CProtoRspHundredRecordList got;
            EXPECT_TRUE(got.ParseFromString(frame.body));
            ++page;
            EXPECT_EQ(page, got.m_cur_page()) << "pages out of order";
            EXPECT_EQ(pages, got.m_total_pages());
            for (const proto::CSubHistoryRoundHundred& d : got.m_info()) EXPECT_TRUE(Same(deal, d));
        }
        return answers;
    }
    // The write's answer, and the reader's answers taken meanwhile as they
    // come (the gateway holds no more than 4 MB for a player); the write's
    // time from start in *written.
    Answers WrittenBeside(Clock::time_point start, const proto::CSubHistoryRoundHundred& deal, int pages,
                          double* written) {
        Answers answers;
        std::thread reading([&] { answers = ReaderFrames(deal, pages); });
        *written = Written(start);
        const Clock::time_point written_at = Clock::now();
        reading.join();
        // Cut beside the write, the history was answered after it.
        EXPECT_GT(answers.first, written_at - milliseconds(5))
            << "the history's answers came beside the write";
        return answers;
    }

    void AskUserData() { AskUserData(*reader_, kReader); }
    static void AskUserData(GatewayClient& player, int mid) {
        proto::CProtoReqUserData req;
        req.set_m_id(mid);
        ASSERT_TRUE(player.SendToHall(proto::ReqUserData, &req));
    }
    // The players who ask for their user data, logged in.
    void LoginAskers() {
        for (int i = 0; i < kAskers; ++i) {
            askers_.push_back(Player(kFirstAsker + i));
            ASSERT_TRUE(halltest::HallRun::LoginDone(*askers_.back(), kFirstAsker + i));
        }
    }
    // The user data asked by asker i: its time from then, or -1 without it.
    double AskedUserData(int i, Clock::time_point asked) {
        proto::CProtoRspUserData data;
        if (!askers_[static_cast<std::size_t>(i)]->ReceiveMessage(proto::RspUserData, &data,
                                                                  milliseconds(10000)))
            return -1;
        return MsSince(asked);
    }

    std::unique_ptr<GatewayClient> writer_;
    std::unique_ptr<GatewayClient> reader_;
    std::vector<std::unique_ptr<GatewayClient>> askers_;
};

// A history whose first reply was made before something cut it (its
// statement past the standby's limit, or what it holds past the bound): the
// reply never leaves, and the history is answered once, in its turn, behind
// the waiting write, and before the user data its player asked next.
struct CutCase {
    const char* name;
    halltest::ConfigValues overrides;
    int write_ms;
    int deal_ms;  // how long a deal's cell takes to read (0: no time)
    int deals;
    std::size_t room_bytes;
    const char* why;  // the cut's line
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class HallBesideCut : public HallBeside, public ::testing::WithParamInterface<CutCase> {};

TEST_P(HallBesideCut, ACutReadSendsNothingItHeldAndIsAnsweredOnceInItsTurn) {
    const CutCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(c.overrides));
    ASSERT_NO_FATAL_FAILURE(Deals(c.deals, c.room_bytes));
    if (c.deal_ms > 0) ASSERT_NO_FATAL_FAILURE(SlowDeals(c.deal_ms));

    const Clock::time_point start = Clock::now();
    Write(c.write_ms);
    std::this_thread::sleep_for(milliseconds(150));
    AskHistory();
    AskUserData();
    const int pages = (c.deals + 4) / 5;
    double written_ms = 0;
    const Answers answers = WrittenBeside(start, Deal("deal", c.room_bytes), pages, &written_ms);

    EXPECT_EQ(HistoryThenUserData(pages), answers.cmds);
    EXPECT_TRUE(run_.HallLogged(std::string("cmd:1090,mid:200 cut beside a waiting request (") + c.why +
                                "), runs again in its turn"))
        << run_.HallLog();
    // Only a failure met in its turn would be logged, or answered.
    EXPECT_FALSE(run_.HallLogged("max_statement_time exceeded"));
    EXPECT_FALSE(run_.HallLogged("(ERROR) OnReqHundredRecordList"));

    // The standby reads on after the cut (on its other link where the cut
    // left a result unread): a read beside the next write is answered there,
    // before the write.
    const Clock::time_point again = Clock::now();
    Write(400);
    std::this_thread::sleep_for(milliseconds(150));
    AskUserData();
    proto::CProtoRspUserData data;
    EXPECT_TRUE(reader_->ReceiveMessage(proto::RspUserData, &data, milliseconds(5000)));
    const double read_ms = MsSince(again);
    const double again_ms = Written(again);
    EXPECT_LT(read_ms, again_ms) << "the next read waited for the write";
    std::cout << "[ measured ] the write answered at " << written_ms
              << " ms; the next read beside a write at " << read_ms << " ms, that write at " << again_ms
              << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, HallBesideCut,
    ::testing::Values(
        // A deal read in 300 ms: past the standby's 100 ms limit, well within
        // a request's 1500 ms.
        CutCase{
            "StandbyLimit", {}, 500, 300, 1, 8, "a statement ran past DB/standby_statement_timeout_ms:=100"},
        // 15 deals of about 500 bytes, read and sent, against a bound of 4 kB.
        CutCase{"HeldBound",
                {{"links/beside_held_kb", "4"}},
                600,
                0,
                15,
                500,
                "what it holds passed links/beside_held_kb"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A history of 12,000 deals of about 400 bytes asked 250 ms into a 300 ms
// write: the write is held up by no more than one statement of the standby
// (100 ms) and a step, however large the history, which comes whole, once
// and in order. (Its 5 MB come at once; the gateway holds 4 MB for a player,
// so they are taken as they come.)
class HallBesideLarge : public HallBeside {
protected:
    void HeldUpByOneStepAtMost(const halltest::ConfigValues& settings) {
        const int kDeals = 12000;
        ASSERT_NO_FATAL_FAILURE(Start(settings));
        ASSERT_NO_FATAL_FAILURE(Deals(kDeals, 400));
        const Clock::time_point alone_start = Clock::now();
        Write(300);
        const double alone_ms = Written(alone_start);

        const Clock::time_point start = Clock::now();
        Write(301);
        std::this_thread::sleep_for(milliseconds(250));
        AskHistory();
        AskUserData();
        double written_ms = 0;
        const Answers answers = WrittenBeside(start, Deal("deal", 400), kDeals / 5, &written_ms);
        EXPECT_EQ(HistoryThenUserData(kDeals / 5), answers.cmds);
        EXPECT_LT(written_ms - alone_ms, 100.0 + 50.0) << "held up past the standby's statement and a step";
        std::cout << "[ measured ] the write alone " << alone_ms << " ms, beside the history " << written_ms
                  << " ms\n";
    }
};

// Past what a read beside may hold (or, on a loaded machine, past the
// standby's statement limit), it runs again in its turn.
TEST_F(HallBesideLarge, ALargeReadHoldsTheWaitingWriteUpByOneStepAtMost) { HeldUpByOneStepAtMost({}); }

// Allowed to hold it all, it goes on past the wait's end without holding the
// write up.
TEST_F(HallBesideLarge, ALargeReadAllowedToHoldItAllGoesOnPastTheWaitWithoutHoldingItUp) {
    HeldUpByOneStepAtMost({{"links/beside_held_kb", "65536"}});
    EXPECT_FALSE(run_.HallLogged("what it holds passed links/beside_held_kb")) << run_.HallLog();
}

// A read whose statement outlasts the waiting request's wait does not hold
// it up: the request takes the loop back at once, and the read goes on once
// its statement answers, whole and once, without being cut.
TEST_F(HallBeside, AReadWhoseStatementOutlastsTheWaitGoesOnWithoutHoldingItUp) {
    ASSERT_NO_FATAL_FAILURE(Start({{"DB/standby_statement_timeout_ms", "1200"}}));
    ASSERT_NO_FATAL_FAILURE(Deals(2));
    // The deals' statement takes 800 ms.
    ASSERT_NO_FATAL_FAILURE(SlowDeals(400));
    const Clock::time_point start = Clock::now();
    Write(300);
    std::this_thread::sleep_for(milliseconds(150));
    AskHistory();
    AskUserData();
    double written_ms = 0;
    const Answers answers = WrittenBeside(start, Deal("deal"), 1, &written_ms);
    EXPECT_LT(written_ms, 300.0 + 150.0) << "held up by the read's statement";
    EXPECT_EQ(HistoryThenUserData(1), answers.cmds);
    EXPECT_FALSE(run_.HallLogged("cmd:1090,mid:200 cut beside")) << run_.HallLog();
    std::cout << "[ measured ] the write answered at " << written_ms << " ms\n";
}

// A read cut short beside a turn runs right after that turn, before the one
// queued behind it.
TEST_F(HallBeside, ACutReadRunsRightAfterTheTurnItWasCutBeside) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Deals(1));
    // Past the standby's 100 ms limit: cut.
    ASSERT_NO_FATAL_FAILURE(SlowDeals(300));
    const Clock::time_point start = Clock::now();
    Write(500);
    Write(1200);
    std::this_thread::sleep_for(milliseconds(150));
    AskHistory();
    double history_ms = -1;
    std::thread reading([&] {
        proto::CProtoRspHistoryRecord rsp;
        if (reader_->ReceiveMessage(proto::RspHistoryRecord, &rsp, milliseconds(10000)))
            history_ms = MsSince(start);
    });
    const double first_ms = Written(start);
    const double second_ms = Written(start);
    reading.join();
    EXPECT_TRUE(run_.HallLogged("cmd:1090,mid:200 cut beside a waiting request")) << run_.HallLog();
    EXPECT_GT(history_ms, first_ms) << "answered beside the turn it was cut beside";
    EXPECT_LT(history_ms, second_ms) << "the cut read waited for the next turn";
}

// Reads that could not run beside a wait fill the queue past its bound: the
// gateways are no longer read, and are read again once the reads have run,
// although no turn is left to run.
TEST_F(HallBeside, ReadsPastTheQueueBoundLeaveTheGatewaysReadOnceTheyHaveRun) {
    ASSERT_NO_FATAL_FAILURE(Start({{"links/beside_held_kb", "4"}, {"links/queued_requests", "4"}}));
    ASSERT_NO_FATAL_FAILURE(LoginAskers());
    // 15 deals of about 500 bytes: past the 4 kB a read beside may hold.
    ASSERT_NO_FATAL_FAILURE(Deals(15, 500));
    const Clock::time_point start = Clock::now();
    Write(800);
    std::this_thread::sleep_for(milliseconds(150));
    proto::CProtoReqHistoryRecord req;
    req.set_m_usertype(proto::CProtoReqHistoryRecord::emCommon);
    req.set_m_userid(kReader);
    req.set_m_gameid(23);
    req.set_limit_day(7);
    for (auto& asker : askers_) ASSERT_TRUE(asker->SendToHall(proto::ReqHistoryRecord, &req));
    Written(start);
    for (auto& asker : askers_) {
        proto::CProtoRspHistoryRecord rsp;
        EXPECT_TRUE(asker->ReceiveMessage(proto::RspHistoryRecord, &rsp, milliseconds(5000)));
    }
    EXPECT_TRUE(run_.HallLogged("requests queued to run: the gateways are not read")) << run_.HallLog();
    const Clock::time_point again = Clock::now();
    Write(0);
    EXPECT_GE(Written(again), 0);
    EXPECT_TRUE(run_.HallLogged("requests queued to run: the gateways are read again")) << run_.HallLog();
}

// A MariaDB of the test's own, for the tests that count its connections or
// stop it: made the one the hall's databases are on before they are.
class PrivateMysql {
protected:
    PrivateMysql() : servers_({"mysql"}) { servers_.ExportMysql(); }
    testenv::PrivateServers servers_;
};

class HallBesideAlone : public PrivateMysql, public HallBeside {
protected:
    long GlobalStatus(const std::string& name) {
        return std::stol(
            Cell("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = '" +
                 name + "'"));
    }
};

// Round after round, a history cut in the middle of its rows (past what a
// read beside a waiting request may hold) costs no connection: its link is
// stopped and read out aside, then used again. Another player's read right
// behind it is served beside the same wait, on the other link.
TEST_F(HallBesideAlone, AReadCutInTheMiddleOfItsRowsCostsNoConnection) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(LoginAskers());
    const int kDeals = 1000;
    ASSERT_NO_FATAL_FAILURE(Deals(kDeals, 500));
    const long connections = GlobalStatus("CONNECTIONS");
    const long aborted = GlobalStatus("ABORTED_CLIENTS");
    const int kRounds = 20;
    int beside = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Clock::time_point start = Clock::now();
        Write(200);
        double written_ms = 0;
        std::thread writing([&] { written_ms = Written(start); });
        std::this_thread::sleep_for(milliseconds(20));
        AskHistory();
        AskUserData();
        AskUserData(*askers_[0], kFirstAsker);
        const double asked_ms = AskedUserData(0, start);
        writing.join();
        EXPECT_GE(asked_ms, 0) << "the other player's read was not answered";
        if (asked_ms >= 0 && asked_ms < written_ms) ++beside;
        const Answers answers = ReaderFrames(Deal("deal", 500), kDeals / 5);
        EXPECT_EQ(static_cast<std::size_t>(kDeals / 5 + 2), answers.cmds.size()) << "the history came short";
    }
    EXPECT_GE(beside, kRounds - 2) << "the other player's read waited for the write";
    EXPECT_LE(GlobalStatus("CONNECTIONS") - connections, 2) << "connections opened for the cuts";
    EXPECT_EQ(GlobalStatus("ABORTED_CLIENTS") - aborted, 0) << "links dropped under a result";
    EXPECT_TRUE(run_.HallLogged("what it holds passed links/beside_held_kb")) << run_.HallLog();
    std::cout << "[ measured ] the other player's read came beside the write in " << beside << " of "
              << kRounds << " rounds\n";
}

// The standby's idle links died (killed a moment before, timed out by the
// server, the server restarted): reads beside the first wait after it are
// served beside it, on a link found ready.
TEST_F(HallBesideAlone, ReadsBesideTheFirstWaitAfterTheLinksDiedIdleAreServedBesideIt) {
    // Links opened from now on time out after 2 s idle.
    Exec("SET GLOBAL wait_timeout = 2");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(LoginAskers());
    const struct Case {
        const char* what;
        std::function<void()> kill;
    } cases[] = {
        {"timed out by the server", [] { std::this_thread::sleep_for(milliseconds(4500)); }},
        {"killed a moment before",
         [this] {
             // Every connection of the hall, the test's own among them (it
             // opens again in line).
             Exec("SET GLOBAL wait_timeout = 28800");
             std::this_thread::sleep_for(milliseconds(300));
             const std::string ids = Cell(
                 "SELECT GROUP_CONCAT(ID) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID()");
             std::size_t from = 0;
             while (from < ids.size()) {
                 const std::size_t comma = ids.find(',', from);
                 const std::string id =
                     ids.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                 run_.dbs.Exec("KILL CONNECTION " + id);
                 if (comma == std::string::npos) break;
                 from = comma + 1;
             }
         }},
        {"the server restarted",
         [this] {
             ASSERT_TRUE(servers_.Restart("mysql"));
             ASSERT_TRUE(halltest::WaitFor([this] { return Cell("SELECT 1") == "1"; }, milliseconds(20000)));
             // The hall finds the server back within its pauses.
             std::this_thread::sleep_for(milliseconds(1500));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.kill();
        const Clock::time_point start = Clock::now();
        Write(600);
        double written_ms = 0;
        std::thread writing([&] { written_ms = Written(start); });
        std::this_thread::sleep_for(milliseconds(150));
        std::vector<double> read_ms;
        for (int i = 0; i < 3; ++i) {
            const Clock::time_point asked = Clock::now();
            AskUserData(*askers_[static_cast<std::size_t>(i)], kFirstAsker + i);
            read_ms.push_back(AskedUserData(i, asked));
        }
        writing.join();
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(read_ms[static_cast<std::size_t>(i)], 0);
            // Answered beside the write, long before its end (a dead link would
            // have it cut, and answered after the write).
            EXPECT_LT(read_ms[static_cast<std::size_t>(i)], (600 - 150) / 2) << "read " << i;
            std::cout << "[ measured ] " << c.what << ": read " << i << " beside the first wait in "
                      << read_ms[static_cast<std::size_t>(i)] << " ms (the write " << written_ms << " ms)\n";
        }
    }
}

// MariaDB stops while a request waits on a stopped Redis with reads beside
// it: the request is answered soon after its wait ends, as with a working
// MariaDB, not once the standby's statement has waited out the read time-out.
TEST_F(HallBesideAlone, AStoppedDatabaseHoldsTheWaitingRequestUpNoLongerThanAWorkingOne) {
    const int kRedisWaitMs = 400;
    ASSERT_NO_FATAL_FAILURE(Start({{"redis/timeout_ms", std::to_string(kRedisWaitMs)}}));
    ASSERT_NO_FATAL_FAILURE(LoginAskers());
    run_.redis.Signal(SIGSTOP);
    const Clock::time_point start = Clock::now();
    proto::CProtoReqMyRoomList rooms;
    ASSERT_TRUE(writer_->SendToHall(proto::ReqMyRoomList, &rooms));
    // Reads one after another through the wait, the database stopped 50 ms in.
    std::thread asking([&] {
        for (int i = 0; i < kAskers; ++i) {
            std::this_thread::sleep_until(start + milliseconds(25 + 50 * i));
            AskUserData(*askers_[static_cast<std::size_t>(i)], kFirstAsker + i);
        }
    });
    std::this_thread::sleep_until(start + milliseconds(50));
    testenv::HungMysql hung(servers_);
    EXPECT_TRUE(hung.stopped());
    // Answered with Redis's failure.
    proto::CProtoNotifyErrorCode rsp;
    const bool answered = writer_->ReceiveMessage(proto::NotifyErrorCode, &rsp, milliseconds(10000));
    const double ms = MsSince(start);
    asking.join();
    run_.redis.Signal(SIGCONT);
    hung.Resume();
    EXPECT_TRUE(answered);
    EXPECT_EQ(proto::ERROR_SERVER_REDIS_ERROR, rsp.err());
    // The read time-out is 2 s; the standby's statement limit 100 ms.
    EXPECT_LT(ms, kRedisWaitMs + 1000.0) << "held up past the wait's end";
    std::cout << "[ measured ] the request that waited " << kRedisWaitMs << " ms on Redis was answered at "
              << ms << " ms\n";
}

}  // namespace
