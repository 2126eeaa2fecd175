// Opening, missing and lost connections.
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/mysql_wrapper.h"
#include "log_capture.h"
#include "mysql_fixture.h"

namespace {

using mysqltest::MysqlTest;
using mysqltest::SharedConfig;

std::string Scalar(brenlox2::Database& db, const std::string& sql) {
    std::unique_ptr<brenlox2::IQueryResult> r(db.PQuery(sql));
    if (!r || r->RowCount() != 1) return "<failed: " + db.GetLastError() + ">";
    return r->GetItemString(0, 0u);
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
    EXPECT_EQ(log.At(google::GLOG_INFO), std::vector<std::string>{"mysql_handle_ reconnect:1"});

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
    brenlox2::DBConfig_type config;
    config.host = "127.0.0.1";
    config.port = servers.Get("KESTO_MYSQL_PORT");
    config.user = servers.Get("KESTO_MYSQL_USER");
    config.passwd = servers.Get("KESTO_MYSQL_PASSWORD");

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
    EXPECT_EQ(Scalar(db, "SELECT DATABASE()"), name);
    EXPECT_EQ(Scalar(db, "SELECT @@character_set_client"), "utf8mb4");
    EXPECT_EQ(Scalar(db, "SELECT @@autocommit"), "1");
    std::vector<brenlox2::DB::Result> results;
    EXPECT_EQ(db.Exec("UPDATE r SET s = 'x' WHERE id = 2", results), 0) << db.GetLastError();

    // While the server is down statements fail with the client's text, then work again.
    ASSERT_TRUE(servers.Stop("mysql"));
    EXPECT_EQ(db.PExecute_("DO 1"), -1);
    EXPECT_EQ(db.GetLastError().rfind("SQL:=DO 1, ", 0), 0u) << db.GetLastError();
    ASSERT_TRUE(servers.Start("mysql"));
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM r"), "2");
}

}  // namespace
