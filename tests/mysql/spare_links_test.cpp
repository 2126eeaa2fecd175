// A connection with spare links never waits for a link and never waits on
// the server past a statement's bound: a statement left in the middle is
// read out aside and its link used again (no connection lost), an idle link
// the server closed is replaced before a statement needs it, and a
// statement is stopped at its limit, or at the caller's cutoff, whatever
// the server does.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mysql_fixture.h"

namespace {

using mysqltest::MsSince;
using mysqltest::Scalar;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A cutoff the test moves: none until set.
struct TestCutoff {
    std::atomic<Clock::rep> at{Clock::time_point::max().time_since_epoch().count()};
    Clock::time_point Get() const { return Clock::time_point(Clock::duration(at.load())); }
    void Set(Clock::time_point t) { at.store(t.time_since_epoch().count()); }
};

// Connects db with one spare link, the statement limit given, the test's
// cutoff and a row step that throws once armed.
struct SpareConnection {
    brenlox2::Database db;
    TestCutoff cutoff;
    std::atomic<int> throw_after_rows{-1};  // below 0: never
    std::atomic<int> rows_stepped{0};

    bool Connect(brenlox2::DBConfig_type config, unsigned int statement_ms) {
        config.spare_links = 1;
        config.statement_timeout_ms = statement_ms;
        db.SetStandbyHooks([this] { return cutoff.Get(); },
                           [this](std::size_t) {
                               const int n = ++rows_stepped;
                               const int after = throw_after_rows.load();
                               if (after >= 0 && n > after) throw std::runtime_error("cut");
                           });
        return db.Connect(config);
    }
    std::string Id() { return Scalar(db, "SELECT CONNECTION_ID()"); }
};

class SpareLinks : public mysqltest::MysqlTest {
protected:
    void SetUp() override {
        MysqlTest::SetUp();
        Run("CREATE TABLE r (id INT PRIMARY KEY)");
        Run("INSERT INTO r SELECT seq FROM seq_1_to_2000");
    }
};

// Left by a throw at any point of a statement, many times over: each next
// statement runs at once, and every one runs on the same two links.
TEST_F(SpareLinks, ALinkLeftInTheMiddleIsReadOutAsideAndUsedAgain) {
    const struct Case {
        const char* what;
        std::function<void(SpareConnection&)> leave;
    } cases[] = {
        // 40 rows of 20 kB, 50 ms apart: the rest would take 2 s.
        {"a slow result still coming",
         [](SpareConnection& c) {
             std::unique_ptr<brenlox2::IRowStream> rows =
                 c.db.Stream("SELECT REPEAT('x', 20000) AS pad, SLEEP(0.05) AS s FROM seq_1_to_40");
             ASSERT_TRUE(rows) << c.db.GetLastError();
             ASSERT_TRUE(rows->Next());
             throw std::runtime_error("cut");
         }},
        {"a stream whose row step throws, the second set still to come",
         [](SpareConnection& c) {
             c.throw_after_rows = c.rows_stepped + 10;
             std::unique_ptr<brenlox2::IRowStream> rows = c.db.Stream("SELECT id FROM r; SELECT SLEEP(2)");
             ASSERT_TRUE(rows) << c.db.GetLastError();
             while (rows->Next()) {
             }
         }},
        {"a whole result read whose row step throws",
         [](SpareConnection& c) {
             c.throw_after_rows = c.rows_stepped + 100;
             std::unique_ptr<brenlox2::IQueryResult> all(c.db.PQuery("SELECT id, REPEAT('y', 500) FROM r"));
         }},
        {"the answer not yet read",
         [](SpareConnection& c) {
             c.db.Stream("SELECT SLEEP(2)", false, [] { throw std::runtime_error("cut"); });
         }},
    };
    const int kRounds = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpareConnection conn;
        ASSERT_TRUE(conn.Connect(mysqltest::SharedConfig(name_), 1500)) << conn.db.GetLastError();
        std::set<std::string> ids = {conn.Id()};
        for (int round = 0; round < kRounds; ++round) {
            try {
                c.leave(conn);
                ADD_FAILURE() << "left without a throw";
            } catch (const std::runtime_error&) {
            }
            conn.throw_after_rows = -1;
            const auto start = Clock::now();
            const std::string id = conn.Id();
            EXPECT_LT(MsSince(start), 1000.0) << "the next statement waited for the rest";
            ids.insert(id);
        }
        EXPECT_EQ(mysqltest::Scalar(conn.db, "SELECT COUNT(*) FROM r"), "2000") << "in step";
        EXPECT_LE(ids.size(), 2u) << "links used, of " << kRounds << " left";
        const brenlox2::LinkKeeper::Totals totals = conn.db.LinkTotals();
        EXPECT_EQ(totals.aside, static_cast<uint64_t>(kRounds));
        EXPECT_EQ(totals.lost, 0u);
        // The one in use, the spare and the keeper's own for stops.
        EXPECT_LE(totals.opened, 3u);
    }
}

// On a server of its own, so that it can be restarted and its idle time-out
// changed.
// Public: the cases' steps are given the fixture.
class SpareLinksPrivate : public ::testing::Test {
public:
    SpareLinksPrivate() : servers_({"mysql"}) {}

    void SetUp() override {
        config_ = mysqltest::PrivateConfig(servers_);
        ASSERT_TRUE(admin_.Connect(config_)) << admin_.GetLastError();
    }

    // Kills every other connection of the server but the admin's own.
    void KillOthers() {
        std::unique_ptr<brenlox2::IQueryResult> ids(admin_.PQuery(
            "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND USER = '" +
            config_.user + "'"));
        ASSERT_TRUE(ids) << admin_.GetLastError();
        for (std::size_t i = 0; i < ids->RowCount(); ++i)
            admin_.PExecute_("KILL CONNECTION " + ids->GetItemString(i, 0u));
    }

    testenv::PrivateServers servers_;
    brenlox2::DBConfig_type config_;
    brenlox2::Database admin_;
};

// Its links killed a moment before, timed out by the server, or the server
// restarted: the first statement after finds a link ready, and runs at once.
TEST_F(SpareLinksPrivate, AnIdleLinkTheServerClosedIsReplacedBeforeAStatementNeedsIt) {
    const struct Case {
        const char* what;
        std::function<void(SpareLinksPrivate&)> before;  // before the links are opened
        std::function<void(SpareLinksPrivate&)> close;
    } cases[] = {
        {"killed a moment before", nullptr, [](SpareLinksPrivate& t) { t.KillOthers(); }},
        {"timed out by the server",
         [](SpareLinksPrivate& t) { ASSERT_EQ(t.admin_.PExecute_("SET GLOBAL wait_timeout = 2"), 0); },
         [](SpareLinksPrivate&) { std::this_thread::sleep_for(milliseconds(4500)); }},
        {"the server restarted",
         [](SpareLinksPrivate& t) { ASSERT_EQ(t.admin_.PExecute_("SET GLOBAL wait_timeout = 28800"), 0); },
         [](SpareLinksPrivate& t) {
             ASSERT_TRUE(t.servers_.Restart("mysql"));
             // The keeper finds the server back within its pause.
             std::this_thread::sleep_for(milliseconds(1500));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) ASSERT_NO_FATAL_FAILURE(c.before(*this));
        SpareConnection conn;
        ASSERT_TRUE(conn.Connect(config_, 100)) << conn.db.GetLastError();
        const std::string first = conn.Id();
        // The spare opened meanwhile.
        std::this_thread::sleep_for(milliseconds(300));
        ASSERT_NO_FATAL_FAILURE(c.close(*this));
        // The test's own link, after a restart or a kill, opens again in line.
        ASSERT_TRUE(mysqltest::WorksWithin(admin_, std::chrono::seconds(20))) << admin_.GetLastError();
        const auto start = Clock::now();
        const std::string after = conn.Id();
        const double ms = MsSince(start);
        EXPECT_EQ(after.find("<failed"), std::string::npos) << after;
        EXPECT_NE(after, first) << "a closed link was used";
        // Its statement limit is 100 ms: it never waited past it for a link.
        EXPECT_LT(ms, 100.0 + 400.0);
        std::cout << "[ measured ] the first statement after: " << ms << " ms\n";
    }
}

// Bounded on the client too: a server that ends the statement at its limit
// keeps the link; one that hangs has the statement stopped a little after
// it; the caller's cutoff stops it sooner, also when it moves meanwhile.
TEST_F(SpareLinksPrivate, AStatementNeverWaitsPastItsBoundWhateverTheServerDoes) {
    SpareConnection conn;
    ASSERT_TRUE(conn.Connect(config_, 100)) << conn.db.GetLastError();
    const std::string id = conn.Id();

    auto timed = [&](const std::string& sql, double* ms) {
        const auto start = Clock::now();
        std::unique_ptr<brenlox2::IQueryResult> r(conn.db.PQuery(sql));
        *ms = MsSince(start);
        return r != nullptr;
    };
    double ms = 0;
    EXPECT_FALSE(timed("SELECT SLEEP(1)", &ms));
    EXPECT_LT(ms, 100.0 + 400.0) << "past its limit";
    EXPECT_EQ(conn.Id(), id) << "the link ended by the server's limit is kept";

    // The cutoff, nearer than the limit: now, and 30 ms from a statement's
    // start, moved while it runs.
    conn.cutoff.Set(Clock::now() + milliseconds(30));
    EXPECT_FALSE(timed("SELECT SLEEP(0.09)", &ms));
    EXPECT_LT(ms, 90.0) << "the cutoff did not stop it";
    conn.cutoff.Set(Clock::time_point::max());
    {
        std::thread mover([&] {
            std::this_thread::sleep_for(milliseconds(20));
            conn.cutoff.Set(Clock::now());
            conn.db.Recheck();
        });
        EXPECT_FALSE(timed("SELECT SLEEP(0.09)", &ms));
        mover.join();
        EXPECT_LT(ms, 90.0) << "the moved cutoff was not seen";
    }
    conn.cutoff.Set(Clock::time_point::max());
    EXPECT_EQ(conn.Id(), id) << "a statement stopped by the cutoff keeps its link";

    // A hung server: stopped a little after the limit, not at the read time-out.
    testenv::HungMysql hung(servers_);
    ASSERT_TRUE(hung.stopped());
    EXPECT_FALSE(timed("SELECT 1", &ms));
    EXPECT_LT(ms, 1000.0) << "waited for the read time-out of " << config_.read_timeout_s << " s";
    std::cout << "[ measured ] a statement on a hung server failed after " << ms << " ms\n";
    hung.Resume();
    EXPECT_TRUE(mysqltest::WorksWithin(conn.db, std::chrono::seconds(10))) << conn.db.GetLastError();
}

}  // namespace
