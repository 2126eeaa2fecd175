// The logger client through stand-in gateways to the stand-in logger server,
// which runs the statements on MariaDB.
#include "Tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "brenlox2/database.h"
#include "gateway_test_util.h"
#include "log_capture.h"
#include "scratch_db.h"
#include "standin_logger.h"

namespace {

using gwtest::Eventually;
using gwtest::PrivateRedis;
using gwtest::ServerSide;
using gwtest::StartGateway;
using std::chrono::milliseconds;

// A database of the test's own with a table t (id, txt), a Redis server with
// one gateway, the logger registered there, and the hall.
class TracerTest : public ::testing::Test {
protected:
    // Prepares only the database and one gateway. Each test starts the logger and the hall itself,
    // because some first add a second gateway or set up more.
    void SetUp() override {
        db_name_ = scratch_.Create("tracer");
        ASSERT_FALSE(db_name_.empty()) << scratch_.LastError();
        ASSERT_GE(db_.PExecute_("CREATE TABLE `" + db_name_ + "`.`t` (`id` INT PRIMARY KEY, `txt` TEXT)"), 0)
            << db_.GetLastError();
        redis_ = std::make_unique<PrivateRedis>();
        a_ = StartGateway(redis_->Cfg(), 1);
        ASSERT_TRUE(a_);
    }
    // The hall and the logger go first, while the gateway and the Redis server they use still
    // exist; those follow when the fixture's members are destroyed.
    void TearDown() override {
        hall_.reset();
        logger_.reset();
    }

    void StartLogger() {
        standin::LoggerOptions options;
        options.redis = redis_->Cfg();
        options.id = 1;
        // The scratch database becomes the logger's default one, so statements may name t without
        // a database.
        options.db = testenv::MysqlConfig(db_name_);
        logger_ = std::make_unique<standin::StandinLogger>(options);
        std::string why;
        ASSERT_TRUE(logger_->Start(&why)) << why;
    }
    void StartHall() {
        hall_ = std::make_unique<ServerSide>(true);
        ASSERT_EQ(0, hall_->Init(redis_->Cfg(), common::emEpType_Hall, 1));
        // Waits until every known link is connected. Comparing with the list instead of a fixed
        // number serves tests with one gateway and with two.
        ASSERT_TRUE(
            Eventually([&]() { return hall_->ConnectedLinks() == static_cast<int>(hall_->Links().size()); }));
    }
    void WriteLog(const std::string& sql) {
        // The Tracer is used on the hall's thread throughout. OnIo waits for the function, so
        // capturing sql by reference is sound.
        hall_->OnIo([&]() { Tracer::getInstance()->WriteLog(sql); });
    }
    // The ids in t, in order.
    std::string Ids() {
        std::unique_ptr<brenlox2::IQueryResult> rows(
            db_.PQuery("SELECT GROUP_CONCAT(`id` ORDER BY `id`) AS ids FROM `" + db_name_ + "`.`t`"));
        // A failed query gives "?", which equals no expected list, so a waiting test tries again
        // instead of crashing on a null result.
        return rows && rows->RowCount() == 1 ? rows->GetItemString(0, "ids") : "?";
    }

    testenv::ScratchDatabases scratch_;
    std::string db_name_;
    // Bound to a member of scratch_, which must therefore stay declared above it.
    brenlox2::Database& db_ = scratch_.admin();
    std::unique_ptr<PrivateRedis> redis_;
    std::unique_ptr<standin::StandinGateway> a_;
    std::unique_ptr<standin::StandinLogger> logger_;
    std::unique_ptr<ServerSide> hall_;
};

TEST_F(TracerTest, StatementsReachTheLoggerWhichRunsThemOnMariaDB) {
    StartLogger();
    StartHall();
    // Until the logger has registered at the gateway, a statement would have no receiver there.
    ASSERT_TRUE(Eventually([&]() { return logger_->Registrations() == 1; }));
    testenv::LogCapture log;

    const std::vector<std::string> statements = {
        "INSERT INTO `" + db_name_ + "`.`t` VALUES (1, 'names its database')",
        "INSERT INTO t VALUES (2, 'runs in the default database')",
        "INSERT INTO missing_table VALUES (3)",
        "INSERT INTO t VALUES (4, 'after a failure')",
    };
    for (const auto& sql : statements) WriteLog(sql);
    // Failed statements count too, so the wait ends when the last of the four is handled, whatever
    // became of the third.
    ASSERT_TRUE(Eventually([&]() { return logger_->Executed() + logger_->Failed() == statements.size(); }));
    // Row 4 shows that a failed statement doesn't stop those after it.
    EXPECT_EQ("1,2,4", Ids());
    EXPECT_EQ(1u, logger_->Failed());
    EXPECT_TRUE(log.Contains("; statement: INSERT INTO missing_table VALUES (3)", google::GLOG_ERROR));

    // The action event is forwarded as it is and stored by the logger.
    proto::CProtoNotifyActionEvent event;
    event.set_mid(10001);
    event.set_event_id(5);
    event.set_room_id(9);
    hall_->OnIo([&]() { Tracer::getInstance()->SendMsgToLogger(proto::NotifyActionEvent, &event); });
    ASSERT_TRUE(Eventually([&]() { return logger_->Events() == 1; }));
    // CONCAT_WS skips NULL values, which would shift the list unnoticed; IFNULL makes them visible
    // as the word null.
    std::unique_ptr<brenlox2::IQueryResult> rows(db_.PQuery(
        "SELECT CONCAT_WS(',', mid, event_id, IFNULL(event_type, 'null'), IFNULL(op_type, 'null'), room_id, "
        "src_type, src_id) AS e FROM `" +
        db_name_ + "`.`logger_action_event`"));
    ASSERT_TRUE(rows && rows->RowCount() == 1);
    EXPECT_EQ("10001,5,null,null,9,0,0", rows->GetItemString(0, "e"));
}

TEST_F(TracerTest, FramesHaveTheLoggerLayoutUpToTheSizeLimit) {
    StartLogger();
    StartHall();
    ASSERT_TRUE(Eventually([&]() { return logger_->Registrations() == 1; }));
    // Head 12 bytes, body tag 1 and length 2: 16355 bytes of text fill the frame.
    const std::string fits = "SELECT 1 /*" + std::string(16355 - 13, 'x') + "*/";
    ASSERT_EQ(16355u, fits.size());
    struct Case {
        const char* name;
        std::function<void()> send;
        int cmd;
        std::string hex;  // the frame as the gateway got it; empty: not sent
        std::size_t size;
    };
    const std::string head = "0a 04 08 00 10 00 12 04 08 04 10 01";
    // The sizes build on the frame without a message, 26 bytes. An empty statement adds a tag and
    // a length byte, 28; SELECT 1 adds 8 more, 36. The largest adds 3 bytes and 16355 of text,
    // 16384, and one more character is refused.
    const std::vector<Case> cases = {
        {"SELECT 1", [&]() { Tracer::getInstance()->WriteLog("SELECT 1"); }, proto::ReqWriteLog,
         "51 53 1e 00 b9 0b 0c 00 00 00 " + head + " 0a 00 00 00 0a 08 53 45 4c 45 43 54 20 31", 36},
        {"an empty statement", [&]() { Tracer::getInstance()->WriteLog(""); }, proto::ReqWriteLog,
         "51 53 16 00 b9 0b 0c 00 00 00 " + head + " 02 00 00 00 0a 00", 28},
        {"no message", [&]() { Tracer::getInstance()->SendMsgToLogger(proto::NotifyActionEvent, nullptr); },
         proto::NotifyActionEvent, "51 53 14 00 6d 05 0c 00 00 00 " + head + " 00 00 00 00", 26},
        {"the largest statement", [&]() { Tracer::getInstance()->WriteLog(fits); }, proto::ReqWriteLog, "",
         16384},
        {"one byte more", [&]() { Tracer::getInstance()->WriteLog(fits + " "); }, proto::ReqWriteLog, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the frames of the case before, so that the first match below belongs to this
        // case.
        a_->ClearFrames();
        // The hall's own frames (a registration sent again) may come too.
        const auto sent = [&]() {
            std::vector<standin::StandinGateway::Received> frames;
            for (const auto& frame : a_->Frames())
                if (frame.cmd == c.cmd) frames.push_back(frame);
            return frames;
        };
        testenv::LogCapture log;
        hall_->OnIo(c.send);
        // Size 0 means that the statement must be refused: an ERROR line gives its length and
        // beginning, and nothing reaches the gateway, for which the short pause allows time.
        if (c.size == 0) {
            EXPECT_TRUE(
                log.Contains("(ERROR) WriteLog|statement too large for one frame, not sent, length:=16356, "
                             "sql:=SELECT 1 /*xxxx",
                             google::GLOG_ERROR));
            std::this_thread::sleep_for(milliseconds(100));
            EXPECT_TRUE(sent().empty());
            continue;
        }
        ASSERT_TRUE(Eventually([&]() { return !sent().empty(); }));
        const auto frame = sent()[0];
        EXPECT_EQ(c.size, frame.bytes.size());
        if (!c.hex.empty()) {
            EXPECT_EQ(c.hex, gwtest::Hex(frame.bytes));
        }
    }
    EXPECT_TRUE(Eventually([&]() { return logger_->Executed() == 2; })) << "SELECT 1 and the largest one";
}

TEST_F(TracerTest, WithTwoLinksOfWhichOnlyTheSecondIsUpTheSecondCarriesTheStatement) {
    auto b = StartGateway(redis_->Cfg(), 2);
    ASSERT_TRUE(b);
    StartLogger();
    StartHall();
    ASSERT_EQ(2u, hall_->Links().size());
    // One registration at each gateway, so the logger can be reached whichever of them is stopped.
    ASSERT_TRUE(Eventually([&]() { return logger_->Registrations() == 2; }));
    // The order of the hall's links isn't fixed, so the port tells which gateway is behind the
    // first one. That one is stopped, and the other must carry the statement.
    const uint16_t first = hall_->Links()[0].port;
    standin::StandinGateway* second = first == a_->server_port() ? b.get() : a_.get();
    (first == a_->server_port() ? a_ : b)->Stop(false);
    ASSERT_TRUE(Eventually([&]() { return hall_->ConnectedLinks() == 1; }));

    second->ClearFrames();
    WriteLog("INSERT INTO t VALUES (7, 'through the second link')");
    ASSERT_TRUE(Eventually([&]() { return Ids() == "7"; }));
    // Exactly one frame went through the second gateway: the statement was neither lost nor sent
    // twice.
    EXPECT_EQ(1u, gwtest::ServerFramesHex(*second, proto::ReqWriteLog).size());
}

TEST(Tracer, WhatCannotBeSentOrHeldIsLoggedWithTheBeginningOfTheStatement) {
    ServerSide hall(true);  // a connector without links
    // 325 characters, more than the 200 that a log line quotes before it ends in "...".
    const std::string long_text = "INSERT INTO x VALUES ('" + std::string(300, 'a') + "')";
    struct Case {
        const char* name;
        // With 1024 the statement fits and is held, with a WARNING. With 0 not even the first
        // frame fits, so it is dropped and the line reports 0 frames held. The large bound in the
        // third case shows that the frame size, not the bound, refuses that statement.
        std::size_t hold_limit;
        std::function<void()> send;
        std::string line;
        google::LogSeverity severity;
    };
    proto::CProtoNotifyActionEvent event;
    event.set_mid(1);
    event.set_event_id(2);
    const std::vector<Case> cases = {
        {"held", 1024, [&]() { Tracer::getInstance()->WriteLog(long_text); },
         "(WARNING) Tracer|no gateway link is up, holding frames for the logger, first sql:=" +
             long_text.substr(0, 200) + "...",
         google::GLOG_WARNING},
        {"a short statement over lines, past the bound", 0,
         [&]() { Tracer::getInstance()->WriteLog("UPDATE t\nSET a = 1"); },
         "(ERROR) Tracer|no gateway link is up and 0 frames (0 bytes) are held, newer ones are dropped until "
         "a "
         "link is up, first sql:=UPDATE t SET a = 1",
         google::GLOG_ERROR},
        {"too large", 1 << 20, [&]() { Tracer::getInstance()->WriteLog(std::string(17000, 'b')); },
         "(ERROR) WriteLog|statement too large for one frame, not sent, length:=17000, sql:=" +
             std::string(200, 'b') + "...",
         google::GLOG_ERROR},
        {"a message, past the bound", 0,
         [&]() { Tracer::getInstance()->SendMsgToLogger(proto::NotifyActionEvent, &event); },
         "(ERROR) Tracer|no gateway link is up and 0 frames (0 bytes) are held, newer ones are dropped until "
         "a "
         "link is up, first cmd:=1389, message:=mid: 1 event_id: 2",
         google::GLOG_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroying the Tracer also discards its bound and held frames, so the bound is set again
        // on the new one before anything is written.
        Tracer::Destroy();  // a new run of drops for each case
        Tracer::getInstance()->SetHoldLimit(c.hold_limit);
        testenv::LogCapture log;
        hall.OnIo(c.send);
        std::vector<std::string> lines = log.At(c.severity);
        // The whole line must match, at the expected severity. The line break in the UPDATE
        // statement has become a space, which keeps the entry on one line.
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.line));
    }
    // Leaves no held frames and no small bound to the tests that run later in this process.
    Tracer::Destroy();
}

// Statements and events written while no gateway link is up are held and
// reach the logger in the order written once a link is back; past the bound
// the newer ones are dropped, with one ERROR line when a run of drops starts
// and one with its count when the link is back.
class TracerHoldTest : public TracerTest {
protected:
    void SetUp() override {
        TracerTest::SetUp();
        // Starts with a fresh Tracer, without frames or a bound left by an earlier test.
        Tracer::Destroy();
        StartLogger();
        StartHall();
        // As the hall does on a link that comes up.
        hall_->OnIo([]() {
            // Set on the hall's thread. Only a link that comes up triggers sending; one that goes
            // down needs nothing here, as later writes are then held.
            GwConnector::getInstance()->SetLinkObserver([](const std::string&, bool up) {
                if (up) Tracer::getInstance()->SendHeld();
            });
        });
        ASSERT_TRUE(Eventually([&]() { return logger_->Registrations() == 1; }));
    }
    void TearDown() override {
        // The hall goes first: its observer calls Tracer::getInstance(), so the Tracer is
        // destroyed only when no link event can ask for it again.
        TracerTest::TearDown();
        Tracer::Destroy();
    }
    void StopGateway() {
        // Kept so that the gateway can come back on the same port, where the hall and the logger
        // look for it.
        port_ = a_->server_port();
        a_->Stop(false);
        ASSERT_TRUE(Eventually([&]() { return hall_->ConnectedLinks() == 0; }));
    }
    // The hall's thread waits while the gateway comes back and the logger
    // registers there: the held frames then find the logger.
    void RestartGateway() {
        // The count of registrations goes on over restarts, so a new one shows only as a number
        // above this.
        const uint64_t registered = logger_->Registrations();
        hall_->OnIo([&]() {
            a_ = StartGateway(redis_->Cfg(), 1, 200, port_);
            EXPECT_TRUE(Eventually([&]() { return logger_->Registrations() > registered; }));
        });
    }
    // Each statement appends a row numbered after the last one: a statement
    // run out of order shows in the texts.
    void Append(int n) {
        // For a table holding rows 1 and 2, the next statement makes row 3 whatever n it carries.
        // Sorted by id, the texts thus show the order in which the statements ran.
        WriteLog("INSERT INTO t SELECT IFNULL(MAX(`id`), 0) + 1, '" + std::to_string(n) + "' FROM t");
    }
    std::string Texts() {
        std::unique_ptr<brenlox2::IQueryResult> rows(db_.PQuery(
            "SELECT IFNULL(GROUP_CONCAT(`txt` ORDER BY `id`), '') AS texts FROM `" + db_name_ + "`.`t`"));
        return rows && rows->RowCount() == 1 ? rows->GetItemString(0, "texts") : "?";
    }
    // The count is read on the hall's thread, where the Tracer is used, and is ready when OnIo
    // returns.
    std::size_t Held() {
        std::size_t held = 0;
        hall_->OnIo([&]() { held = Tracer::getInstance()->HeldCount(); });
        return held;
    }

    uint16_t port_ = 0;
};

TEST_F(TracerHoldTest, WhatIsWrittenWhileNoLinkIsUpArrivesInOrderWhenOneIsBack) {
    // Sent while the link is up, so this row also shows that the way works before the outage.
    Append(1);
    ASSERT_TRUE(Eventually([&]() { return Texts() == "1"; }));
    StopGateway();
    proto::CProtoNotifyActionEvent event;
    event.set_mid(10001);
    event.set_event_id(5);
    std::string expected = "1";
    for (int n = 2; n <= 30; ++n) {
        Append(n);
        expected += "," + std::to_string(n);
        if (n == 15)
            hall_->OnIo([&]() { Tracer::getInstance()->SendMsgToLogger(proto::NotifyActionEvent, &event); });
    }
    // 29 statements, 2 to 30, and the one event: both kinds wait together.
    EXPECT_EQ(30u, Held());
    // Gives a frame that wrongly got through time to show as a second row.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ("1", Texts());

    RestartGateway();
    EXPECT_TRUE(Eventually([&]() { return Texts() == expected; })) << Texts();
    EXPECT_TRUE(Eventually([&]() { return logger_->Events() == 1; }));
    EXPECT_EQ(0u, Held());
    // None of the held statements was damaged or refused on its way.
    EXPECT_EQ(0u, logger_->Failed());
    // A link that is up again sends at once.
    Append(31);
    EXPECT_TRUE(Eventually([&]() { return Texts() == expected + ",31"; }));
}

TEST_F(TracerHoldTest, PastTheBoundNewerStatementsAreDroppedAndEachRunIsLoggedOnce) {
    // Statements of one length; the bound holds three of them.
    auto statement = [](int n) {
        // The numbers used all have two digits, so every statement has the same length and the
        // bound can be given in statements.
        return "INSERT INTO t SELECT IFNULL(MAX(`id`), 0) + 1, '" + std::to_string(n) + "' FROM t";
    };
    proto::CProtoReqWriteLog one;
    one.set_sql(statement(10));
    // Three bodies fill the bound exactly; the fourth no longer fits.
    hall_->OnIo([&]() { Tracer::getInstance()->SetHoldLimit(3 * one.ByteSizeLong()); });
    testenv::LogCapture log;
    // Counts the ERROR lines that contain the text; each comparison adds 0 or 1.
    auto lines = [&](const std::string& text) {
        std::size_t n = 0;
        for (const std::string& line : log.At(google::GLOG_ERROR)) n += line.find(text) != std::string::npos;
        return n;
    };
    const std::string run_starts = "newer ones are dropped until a link is up";

    StopGateway();
    // Eight statements, 10 to 17: the first three are held and the other five dropped. The single
    // line at the start of the run therefore quotes 13.
    for (int n = 10; n < 18; ++n) WriteLog(statement(n));
    EXPECT_EQ(3u, Held());
    EXPECT_EQ(1u, lines(run_starts));
    EXPECT_EQ(1u, lines("are held, newer ones are dropped until a link is up, first sql:=" + statement(13)));
    RestartGateway();
    // The oldest are the ones kept, and they arrive in order.
    EXPECT_TRUE(Eventually([&]() { return Texts() == "10,11,12"; })) << Texts();
    EXPECT_TRUE(Eventually([&]() {
        return lines("(ERROR) Tracer|5 frames for the logger were dropped while no gateway link was up") == 1;
    }));

    // A second outage is a run of its own.
    StopGateway();
    // Five statements, 20 to 24: three fit again because the held ones were sent, and two are
    // dropped.
    for (int n = 20; n < 25; ++n) WriteLog(statement(n));
    // The capture covers both outages, so two lines in total mean one for each run.
    EXPECT_EQ(2u, lines(run_starts));
    RestartGateway();
    EXPECT_TRUE(Eventually([&]() { return Texts() == "10,11,12,20,21,22"; })) << Texts();
    EXPECT_TRUE(Eventually([&]() {
        return lines("(ERROR) Tracer|2 frames for the logger were dropped while no gateway link was up") == 1;
    }));
}

}  // namespace
