// Opening, missing and lost connections; when a statement costs a ping.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brenlox2/mysql_wrapper.h"
#include "log_capture.h"
#include "mysql_fixture.h"

namespace {

using mysqltest::MsSince;
using mysqltest::MysqlTest;
using mysqltest::Scalar;
using mysqltest::SharedConfig;
using Clock = std::chrono::steady_clock;

// What Connect sets up, again on every new connection.
void ExpectSessionSetUp(brenlox2::Database& db, const std::string& name) {
    EXPECT_EQ(Scalar(db, "SELECT DATABASE()"), name);
    EXPECT_EQ(Scalar(db, "SELECT @@character_set_client"), "utf8mb4");
    EXPECT_EQ(Scalar(db, "SELECT @@autocommit"), "1");
}

// Every call fails cleanly and escaping writes an empty text.
void ExpectUnusable(brenlox2::Database& db, const std::string& why) {
    SCOPED_TRACE(why);
    EXPECT_EQ(db.PQuery("SELECT %d", 1), nullptr);
    EXPECT_EQ(db.PQuery(std::string("SELECT 1")), nullptr);
    EXPECT_EQ(db.PExecute("DO %d", 1), -1);
    EXPECT_EQ(db.PExecute_("DO 1"), -1);
    std::vector<brenlox2::DB::Result> results;
    EXPECT_EQ(db.Exec("DO 1", results), -1);
    EXPECT_TRUE(results.empty());
    char out[16] = "leftover";
    EXPECT_EQ(db.RealEscapeString(out, "it's", 4), 0u);
    EXPECT_STREQ(out, "");
}

TEST(MysqlConnection, WithoutAConnectionEverythingFails) {
    brenlox2::Database never;
    ExpectUnusable(never, "never connected");
    EXPECT_EQ(never.GetLastError(), "");

    brenlox2::DBConfig_type config = SharedConfig("");
    config.passwd = "wrong-password";
    brenlox2::Database refused;
    EXPECT_FALSE(refused.Connect(config));
    EXPECT_EQ(refused.GetLastError().rfind("Access denied for user '" + config.user + "'", 0), 0u)
        << refused.GetLastError();
    ExpectUnusable(refused, "connection refused");
    EXPECT_EQ(refused.GetLastError().rfind("SQL:=", 0), 0u) << refused.GetLastError();

    brenlox2::Database closed;
    ASSERT_TRUE(closed.Connect(SharedConfig("")));
    closed.Disconnect();
    ExpectUnusable(closed, "disconnected");

    DBWrapper bare;
    char out[8] = "xx";
    EXPECT_EQ(bare.RealEscapeString(out, "a'b", 3), 0u);
    EXPECT_STREQ(out, "");
    brenlox2::QueryResult result;
    EXPECT_EQ(bare.Query("SELECT 1", result), -1);
    EXPECT_EQ(result.RowCount(), 0u);
}

TEST_F(MysqlTest, ConnectSetsUpTheSession) {
    testenv::LogCapture log;
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(SharedConfig(name_))) << db.GetLastError();
    // The client library reconnects nothing by itself: the connection does, bounded.
    EXPECT_EQ(log.At(google::GLOG_INFO), std::vector<std::string>{"mysql_handle_ reconnect:0"});

    struct Case {
        const char* sql;
        std::string value;
    };
    const Case cases[] = {
        {"SELECT DATABASE()", name_},
        {"SELECT @@autocommit", "1"},
        {"SELECT @@character_set_client", "utf8mb4"},
        {"SELECT @@character_set_results", "utf8mb4"},
        {"SELECT @@port", std::to_string(testenv::MysqlPort())},
    };
    for (const Case& c : cases) EXPECT_EQ(Scalar(db, c.sql), c.value) << c.sql;

    // A second Connect replaces the connection.
    ASSERT_TRUE(db.Connect(SharedConfig("")));
    EXPECT_EQ(Scalar(db, "SELECT IFNULL(DATABASE(), 'none')"), "none");
}

TEST(MysqlReconnect, ComesBackAfterTheServerRestarts) {
    testenv::PrivateServers servers;
    brenlox2::DBConfig_type config = mysqltest::PrivateConfig(servers);

    brenlox2::Database admin;
    ASSERT_TRUE(admin.Connect(config)) << admin.GetLastError();
    const std::string name = testenv::UniqueName("t");
    ASSERT_GE(admin.PExecute_("CREATE DATABASE `" + name + "`"), 0) << admin.GetLastError();

    config.db = name;
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(config)) << db.GetLastError();
    ASSERT_EQ(db.PExecute_("CREATE TABLE r (id INT PRIMARY KEY, s VARCHAR(16))"), 0) << db.GetLastError();
    ASSERT_EQ(db.PExecute_("INSERT INTO r VALUES (1, 'before')"), 1) << db.GetLastError();
    const std::string thread_before = Scalar(db, "SELECT CONNECTION_ID()");

    ASSERT_TRUE(servers.Restart("mysql"));

    // The ping before the statement reconnects; the session settings come back with it.
    EXPECT_EQ(db.PExecute_("INSERT INTO r VALUES (2, 'after')"), 1) << db.GetLastError();
    EXPECT_EQ(db.GetLastError(), "");
    EXPECT_NE(Scalar(db, "SELECT CONNECTION_ID()"), thread_before);
    EXPECT_EQ(Scalar(db, "SELECT GROUP_CONCAT(s ORDER BY id) FROM r"), "before,after");
    ExpectSessionSetUp(db, name);
    std::vector<brenlox2::DB::Result> results;
    EXPECT_EQ(db.Exec("UPDATE r SET s = 'x' WHERE id = 2", results), 0) << db.GetLastError();

    // While the server is down statements fail with the client's text, then work again.
    ASSERT_TRUE(servers.Stop("mysql"));
    EXPECT_EQ(db.PExecute_("DO 1"), -1);
    EXPECT_EQ(db.GetLastError().rfind("SQL:=DO 1, ", 0), 0u) << db.GetLastError();
    ASSERT_TRUE(servers.Start("mysql"));
    // Statements fail at once until the background reconnection catches up.
    ASSERT_TRUE(mysqltest::WorksWithin(db, std::chrono::seconds(5))) << db.GetLastError();
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM r"), "2");
}

// The server counts the pings of each session; reading the count is a
// statement, which pings too when one is due.
long SessionPings(brenlox2::Database& db) {
    std::unique_ptr<brenlox2::IQueryResult> r(db.PQuery("SHOW SESSION STATUS LIKE 'Com_admin_commands'"));
    if (!r || r->RowCount() != 1) {
        ADD_FAILURE() << db.GetLastError();
        return -1;
    }
    return r->GetItemLong(0, 1u);
}

TEST_F(MysqlTest, StatementsPingOnlyAfterIdlenessOrAnError) {
    struct Case {
        const char* what;
        unsigned int ping_idle_ms;
        std::function<void(brenlox2::Database&)> run;
        long pings;  // counted by the server, the one before the closing count included
    };
    auto burst = [](brenlox2::Database& db) {
        for (int i = 0; i < 20; ++i) ASSERT_EQ(db.PExecute("DO %d", i), 0) << db.GetLastError();
    };
    const Case cases[] = {
        {"a burst on a busy connection", 1000, burst, 0},
        {"every statement idle for longer than 0 ms", 0, burst, 20},
        {"one statement after 300 ms idle", 200,
         [](brenlox2::Database& db) {
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             ASSERT_EQ(db.PExecute_("DO 1"), 0) << db.GetLastError();
         },
         1},
        {"after a refused statement", 1000,
         [](brenlox2::Database& db) {
             ASSERT_EQ(db.PExecute_("SELEC 1"), -1);
             ASSERT_EQ(db.PExecute_("DO 1"), 0) << db.GetLastError();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brenlox2::DBConfig_type config = SharedConfig(name_);
        config.ping_idle_ms = c.ping_idle_ms;
        brenlox2::Database db;
        ASSERT_TRUE(db.Connect(config)) << db.GetLastError();
        const long before = SessionPings(db);
        c.run(db);
        EXPECT_EQ(SessionPings(db) - before, c.pings + (c.ping_idle_ms == 0 ? 1 : 0));
    }
}

// The server closes an idle connection (its time-out, an administrator):
// the next statement finds it closed before sending and runs, once, on a new
// one with the same session settings, however recently the old one was used.
TEST_F(MysqlTest, AConnectionTheServerClosedIsOpenedAgainBeforeTheStatement) {
    Run("CREATE TABLE k (n INT)");
    brenlox2::DBConfig_type config = SharedConfig(name_);
    config.ping_idle_ms = 60000;
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(config)) << db.GetLastError();
    const std::string id = Scalar(db, "SELECT CONNECTION_ID()");
    ASSERT_EQ(db_.PExecute_("KILL CONNECTION " + id), 0) << db_.GetLastError();
    // KILL returns before the connection has gone.
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Scalar(db_, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id) != "0") {
        ASSERT_LT(Clock::now(), end) << "connection " << id << " still there";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    testenv::LogCapture log;
    EXPECT_EQ(db.PExecute_("INSERT INTO k VALUES (1)"), 1) << db.GetLastError();
    EXPECT_EQ(db.GetLastError(), "");
    EXPECT_NE(Scalar(db, "SELECT CONNECTION_ID()"), id);
    EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM k"), "1");
    ExpectSessionSetUp(db, name_);
    EXPECT_EQ(mysqltest::Containing(log.At(google::GLOG_INFO),
                                    "the server closed the connection, a new one is open")
                  .size(),
              1u);
    EXPECT_TRUE(log.At(google::GLOG_ERROR).empty()) << "it never went down";
}

// A statement the server refused leaves the connection up; one it did not
// answer within the read time-out fails there, counts as unreachable, and
// statements work again once a connection in the background succeeds.
TEST_F(MysqlTest, RefusedAndUnansweredStatementsAreToldApart) {
    Run("CREATE TABLE u (id INT PRIMARY KEY)");
    Run("INSERT INTO u VALUES (1)");
    brenlox2::DBConfig_type config = SharedConfig(name_);
    config.read_timeout_s = 1;
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(config)) << db.GetLastError();
    const std::string id = Scalar(db, "SELECT CONNECTION_ID()");

    const std::string refused[] = {"SELEC 1", "INSERT INTO u VALUES (1)", "SELECT * FROM nosuch", "DO nope"};
    for (const std::string& sql : refused) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(db.PExecute_(sql), -1);
        EXPECT_FALSE(db.Unreachable()) << db.GetLastError();
        std::vector<brenlox2::DB::Result> results;
        EXPECT_EQ(db.Exec(sql, results), -1);
        EXPECT_FALSE(db.Unreachable()) << db.GetLastError();
        EXPECT_EQ(db.PQuery(sql), nullptr);
        EXPECT_FALSE(db.Unreachable()) << db.GetLastError();
    }
    EXPECT_EQ(Scalar(db, "SELECT CONNECTION_ID()"), id) << "the same connection throughout";

    testenv::LogCapture log;
    const auto start = Clock::now();
    EXPECT_EQ(db.PExecute_("DO SLEEP(3)"), -1);
    const double waited = MsSince(start);
    EXPECT_GE(waited, 900.0);
    EXPECT_LT(waited, 2000.0) << "bounded by the read time-out";
    EXPECT_TRUE(db.Unreachable());
    EXPECT_EQ(db.GetLastError(), "SQL:=DO SLEEP(3), Lost connection to server during query");
    EXPECT_TRUE(mysqltest::WorksWithin(db, std::chrono::seconds(3))) << db.GetLastError();
    EXPECT_NE(Scalar(db, "SELECT CONNECTION_ID()"), id);
    const std::vector<std::string> down =
        mysqltest::Containing(log.At(google::GLOG_ERROR), "cannot be reached");
    EXPECT_EQ(down, std::vector<std::string>{"MySQL 127.0.0.1:" + config.port +
                                             " cannot be reached (Lost connection to server during query); "
                                             "statements fail at once until a connection in the background "
                                             "succeeds"});
}

}  // namespace
