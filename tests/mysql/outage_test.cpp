// MariaDB hangs, stops and restarts, on a private server: the statement that
// finds the server hung waits once, within its bound, the later ones fail at
// once, statements work again soon after the server does, and none runs twice.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "mysql_fixture.h"

namespace {

using mysqltest::MsSince;
using mysqltest::Scalar;
using Clock = std::chrono::steady_clock;

using Hung = testenv::HungMysql;

// A database of its own on a private server, and a connection to it.
class MysqlOutage : public ::testing::Test {
protected:
    MysqlOutage() : servers_({"mysql"}) {}

    void SetUp() override {
        config_ = mysqltest::PrivateConfig(servers_);
        brenlox2::Database admin;
        ASSERT_TRUE(admin.Connect(config_)) << admin.GetLastError();
        config_.db = testenv::UniqueName("t");
        ASSERT_EQ(admin.PExecute_("CREATE DATABASE `" + config_.db + "`"), 1) << admin.GetLastError();
        // No key: a statement run twice would leave two rows.
        ASSERT_EQ(admin.PExecute_("CREATE TABLE `" + config_.db + "`.c (n INT)"), 0) << admin.GetLastError();
    }

    // Rows of c with this n.
    std::string Count(brenlox2::Database& db, int n) {
        return Scalar(db, "SELECT COUNT(*) FROM c WHERE n = " + std::to_string(n));
    }

    testenv::PrivateServers servers_;
    brenlox2::DBConfig_type config_;
};

struct Attempt {
    int n;
    int32_t result;
    double ms;
    bool unreachable;
    std::string error;
};

// Inserts n, timed.
Attempt Insert(brenlox2::Database& db, int n) {
    const auto start = Clock::now();
    const int32_t result = db.PExecute("INSERT INTO c VALUES (%d)", n);
    return Attempt{n, result, MsSince(start), db.Unreachable(), db.GetLastError()};
}

// Inserts first, first + 1... every 50 ms until one succeeds or 5 s have
// passed; the last attempt.
Attempt InsertUntilDone(brenlox2::Database& db, int first) {
    const auto start = Clock::now();
    for (int n = first;; ++n) {
        Attempt a = Insert(db, n);
        if (a.result == 1 || MsSince(start) >= 5000) return a;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST_F(MysqlOutage, HungServerCostsOneBoundedWait) {
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(config_)) << db.GetLastError();
    ASSERT_EQ(Insert(db, 0).result, 1) << db.GetLastError();
    const double bound_ms = config_.read_timeout_s * 1000.0;

    testenv::LogCapture log;
    std::vector<Attempt> hung;
    Hung pause(servers_);
    ASSERT_TRUE(pause.stopped());
    const auto start = Clock::now();
    for (int n = 1; MsSince(start) < 6000; ++n) {
        hung.push_back(Insert(db, n));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pause.Resume();
    const auto resumed = Clock::now();
    const Attempt after = InsertUntilDone(db, 1000);
    const double recovery_ms = MsSince(resumed);

    ASSERT_GE(hung.size(), 20u);
    double blocked_ms = 0, slowest_later_ms = 0;
    for (const Attempt& a : hung) {
        SCOPED_TRACE(a.n);
        EXPECT_EQ(a.result, -1);
        EXPECT_TRUE(a.unreachable) << a.error;
        blocked_ms += a.ms;
        if (a.n == 1) continue;
        slowest_later_ms = std::max(slowest_later_ms, a.ms);
        EXPECT_LT(a.ms, 100.0) << "a later statement waited";
        EXPECT_EQ(a.error,
                  "SQL:=INSERT INTO c VALUES (" + std::to_string(a.n) + "), the database is unreachable");
    }
    const Attempt& first = hung.front();
    EXPECT_GE(first.ms, bound_ms - 100) << "the first statement waits for the read time-out";
    EXPECT_LT(first.ms, bound_ms + 1000) << first.error;
    EXPECT_EQ(first.error, "SQL:=INSERT INTO c VALUES (1), Lost connection to server during query");
    EXPECT_LT(blocked_ms, bound_ms + 1000) << "one bounded wait in all";
    EXPECT_EQ(after.result, 1) << after.error;
    EXPECT_LT(recovery_ms, 3000.0);
    std::cout << "[ measured ] first failure " << first.ms << " ms, slowest later failure "
              << slowest_later_ms << " ms over " << hung.size() - 1 << ", blocked " << blocked_ms
              << " ms in all, recovered " << recovery_ms << " ms after the server resumed\n";

    // Once down and once up again, not once per statement.
    const std::vector<std::string> down = mysqltest::Containing(log.At(google::GLOG_ERROR), "MySQL ");
    ASSERT_EQ(down.size(), 1u) << ::testing::PrintToString(down);
    EXPECT_NE(down[0].find("cannot be reached (Lost connection to server during query)"), std::string::npos)
        << down[0];
    const std::vector<std::string> up = log.At(google::GLOG_INFO);
    ASSERT_EQ(up.size(), 1u) << ::testing::PrintToString(up);
    EXPECT_NE(up[0].find(" answers again, after "), std::string::npos) << up[0];

    // The insert that timed out was sent and may have run when the server
    // resumed; it was not sent again. The others never left the client.
    EXPECT_EQ(Count(db, 0), "1");
    const std::string timed_out = Count(db, 1);
    EXPECT_TRUE(timed_out == "0" || timed_out == "1") << timed_out;
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM c WHERE n > 1 AND n < 1000"), "0");
    EXPECT_EQ(Count(db, after.n), "1");
}

TEST_F(MysqlOutage, RestartedServerRunsEachStatementOnce) {
    // Only the check before sending can find a closed connection: no ping is due.
    config_.ping_idle_ms = 60000;
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(config_)) << db.GetLastError();
    ASSERT_EQ(Insert(db, 1).result, 1) << db.GetLastError();

    // Restarted between two statements: the next one runs on a new connection.
    ASSERT_TRUE(servers_.Restart("mysql"));
    const Attempt restarted = Insert(db, 2);
    EXPECT_EQ(restarted.result, 1) << restarted.error;

    // Stopped while a statement runs: it fails and is not sent again.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        servers_.Stop("mysql");
    });
    const Attempt cut = [&] {
        const auto start = Clock::now();
        const int32_t result = db.PExecute_("INSERT INTO c SELECT 3 FROM (SELECT SLEEP(3)) s");
        return Attempt{3, result, MsSince(start), db.Unreachable(), db.GetLastError()};
    }();
    stopper.join();
    EXPECT_EQ(cut.result, -1);
    EXPECT_TRUE(cut.unreachable) << cut.error;

    // Down: every statement fails at once.
    std::vector<Attempt> down;
    for (int n = 4; n < 14; ++n) {
        down.push_back(Insert(db, n));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const Attempt& a : down) {
        SCOPED_TRACE(a.n);
        EXPECT_EQ(a.result, -1);
        EXPECT_TRUE(a.unreachable);
        EXPECT_LT(a.ms, 100.0);
        EXPECT_EQ(a.error,
                  "SQL:=INSERT INTO c VALUES (" + std::to_string(a.n) + "), the database is unreachable");
    }

    ASSERT_TRUE(servers_.Start("mysql"));
    const Attempt back = InsertUntilDone(db, 100);
    EXPECT_EQ(back.result, 1) << back.error;

    // Each statement reported as run is there once; the failed ones not at all.
    std::unique_ptr<brenlox2::IQueryResult> rows(
        db.PQuery("SELECT n, COUNT(*) FROM c GROUP BY n ORDER BY n"));
    ASSERT_TRUE(rows) << db.GetLastError();
    std::string seen;
    for (size_t i = 0; i < rows->RowCount(); ++i)
        seen += rows->GetItemString(i, 0u) + "x" + rows->GetItemString(i, 1u) + " ";
    EXPECT_EQ(seen, "1x1 2x1 " + std::to_string(back.n) + "x1 ");
}

}  // namespace
