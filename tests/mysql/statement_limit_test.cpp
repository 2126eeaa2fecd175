// The statement limit of a session changed without reconnecting: set on the
// link before the next statement only when the link's differs, had by every
// link opened later, and the lock wait left as configured.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brenlox2/mysql_wrapper.h"
#include "mysql_fixture.h"
#include "mysql_proxy.h"

namespace {

using mysqltest::MysqlTest;
using mysqltest::Scalar;
using mysqltest::SharedConfig;
using Clock = std::chrono::steady_clock;

// The session's limit in milliseconds, its lock wait and the SET statements
// the session ran, in one statement: reading them changes none of them.
struct Session {
    long limit_ms = -1;
    long lock_wait_s = -1;
    long sets = -1;
};

Session Read(brenlox2::Database& db) {
    std::unique_ptr<brenlox2::IQueryResult> r(
        db.PQuery("SELECT ROUND(@@max_statement_time * 1000), @@innodb_lock_wait_timeout, (SELECT "
                  "`VARIABLE_VALUE` FROM information_schema.SESSION_STATUS WHERE `VARIABLE_NAME` = "
                  "'COM_SET_OPTION')"));
    Session s;
    if (!r || r->RowCount() != 1) {
        ADD_FAILURE() << db.GetLastError();
        return s;
    }
    s.limit_ms = r->GetItemLong(0, 0u);
    s.lock_wait_s = r->GetItemLong(0, 1u);
    s.sets = r->GetItemLong(0, 2u);
    return s;
}

brenlox2::DBConfig_type Limited(const std::string& db, unsigned int statement_ms) {
    brenlox2::DBConfig_type config = SharedConfig(db);
    config.lock_wait_timeout_s = 1;
    config.statement_timeout_ms = statement_ms;
    return config;
}

// The SET statements of a session's set-up (character set, limits...).
long SetUpSets(const brenlox2::DBConfig_type& config) {
    brenlox2::Database fresh;
    if (!fresh.Connect(config)) {
        ADD_FAILURE() << fresh.GetLastError();
        return -1;
    }
    return Read(fresh).sets;
}

// Waits until the connection is gone from the server, as KILL returns before.
void WaitGone(brenlox2::Database& admin, const std::string& id) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Scalar(admin, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id) != "0") {
        ASSERT_LT(Clock::now(), end) << "connection " << id << " still there";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(MysqlTest, TheNextStatementRunsUnderTheLimitWantedThenOnlyWhenItDiffers) {
    const long global_ms = std::stol(Scalar(db_, "SELECT ROUND(@@global.max_statement_time * 1000)"));
    const struct Case {
        const char* what;
        unsigned int configured;
        unsigned int wanted;
        long limit_ms;  // the session's then
        long sets;      // SET statements it cost
    } cases[] = {
        {"the configured one again", 1500, 1500, 1500, 0},
        {"none of the hall's: the server's own", 1500, 0, global_ms, 1},
        {"another one", 1500, 250, 250, 1},
        {"the server's own when none is configured", 0, 0, global_ms, 0},
        {"one where none is configured", 0, 700, 700, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brenlox2::Database db;
        ASSERT_TRUE(db.Connect(Limited(name_, c.configured))) << db.GetLastError();
        EXPECT_EQ(db.StatementLimit(), c.configured);
        const Session opened = Read(db);
        // A limit that no statement follows costs nothing.
        db.SetStatementLimit(c.wanted + 100);
        db.SetStatementLimit(c.wanted);
        EXPECT_EQ(db.StatementLimit(), c.wanted);
        const Session now = Read(db);
        EXPECT_EQ(now.limit_ms, c.limit_ms);
        EXPECT_EQ(now.sets - opened.sets, c.sets);
        EXPECT_EQ(now.lock_wait_s, 1);
        // Once set, the statements after it cost no more.
        EXPECT_EQ(db.PExecute_("DO 1"), 0) << db.GetLastError();
        EXPECT_EQ(Read(db).sets, now.sets);
        db.SetStatementLimit(c.configured);
        const Session back = Read(db);
        EXPECT_EQ(back.limit_ms, c.configured > 0 ? static_cast<long>(c.configured) : global_ms);
        EXPECT_EQ(back.sets - now.sets, c.configured == c.wanted ? 0 : 1);
    }
}

TEST_F(MysqlTest, OnlyTheStatementsUnderTheLimitAreEndedByIt) {
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(Limited(name_, 200))) << db.GetLastError();
    EXPECT_EQ(db.PExecute_("SELECT SLEEP(0.5)"), -1);
    EXPECT_EQ(db.LastErrorCode(), 1969u) << db.GetLastError();
    db.SetStatementLimit(0);
    EXPECT_EQ(db.PExecute_("SELECT SLEEP(0.5)"), 0) << db.GetLastError();
    EXPECT_EQ(db.LastErrorCode(), 0u);
    db.SetStatementLimit(200);
    EXPECT_EQ(db.PExecute_("SELECT SLEEP(0.5)"), -1);
    EXPECT_EQ(db.LastErrorCode(), 1969u) << db.GetLastError();
}

// A link the server closed is opened again in line, with the limit wanted
// then, not the configured one, and in one SET with the lock wait.
TEST_F(MysqlTest, ALinkOpenedAgainHasTheLimitWantedNow) {
    brenlox2::DBConfig_type config = Limited(name_, 1500);
    config.ping_idle_ms = 60000;
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(config)) << db.GetLastError();
    db.SetStatementLimit(0);
    const std::string id = Scalar(db, "SELECT CONNECTION_ID()");
    ASSERT_EQ(db_.PExecute_("KILL CONNECTION " + id), 0) << db_.GetLastError();
    WaitGone(db_, id);

    const Session reopened = Read(db);
    EXPECT_NE(Scalar(db, "SELECT CONNECTION_ID()"), id);
    EXPECT_EQ(reopened.limit_ms, std::stol(Scalar(db_, "SELECT ROUND(@@global.max_statement_time * 1000)")));
    EXPECT_EQ(reopened.lock_wait_s, 1);
    EXPECT_EQ(reopened.sets, SetUpSets(config)) << "no SET after the set-up";
    db.SetStatementLimit(1500);
    EXPECT_EQ(Read(db).limit_ms, 1500);
}

// The background reconnection opens its link with the limit wanted when the
// server went away; one changed meanwhile is set before the next statement.
TEST(MysqlStatementLimit, AConnectionBackFromAnOutageHasTheLimitWantedNow) {
    testenv::PrivateServers servers;
    brenlox2::DBConfig_type config = mysqltest::PrivateConfig(servers);
    config.lock_wait_timeout_s = 1;
    config.statement_timeout_ms = 1500;
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(config)) << db.GetLastError();
    ASSERT_EQ(Read(db).limit_ms, 1500);
    const long set_up = SetUpSets(config);

    ASSERT_TRUE(servers.Stop("mysql"));
    EXPECT_EQ(db.PExecute_("DO 1"), -1);
    EXPECT_TRUE(db.Unreachable()) << db.GetLastError();
    db.SetStatementLimit(300);
    ASSERT_TRUE(servers.Start("mysql"));
    ASSERT_TRUE(mysqltest::WorksWithin(db, std::chrono::seconds(5))) << db.GetLastError();
    const Session back = Read(db);
    EXPECT_EQ(back.limit_ms, 300);
    EXPECT_EQ(back.lock_wait_s, 1);
    // The reconnection's set-up, and the limit changed meanwhile.
    EXPECT_EQ(back.sets, set_up + 1);
}

// Through a proxy that fails the SET of a changed limit: one whose link is
// found closed at once is handled as a statement's send that met a closed
// link (a new link, once, and the limit set there before the text goes),
// and a text whose limit cannot be set is never sent.
TEST_F(MysqlTest, ALimitThatCannotBeSetOnTheLinkOrItsNewOneKeepsTheTextBack) {
    using Fault = MysqlProxy::Fault;
    const std::string lazy = "SET SESSION max_statement_time";
    const std::string set_up = "SET SESSION innodb_lock_wait_timeout";
    struct Rule {
        std::string prefix;
        Fault fault;
    };
    const struct Case {
        const char* what;
        std::vector<Rule> rules;
        bool sent;  // the INSERT reached the server, under the wanted limit
        const char* error;
    } cases[] = {
        {"the SET's link closed: a new link, the limit set there", {{lazy, Fault::kClose}}, true, ""},
        {"and the new link's own set-up refused: set before the text all the same",
         {{lazy, Fault::kClose}, {set_up, Fault::kRefuse}},
         true,
         ""},
        {"the SET refused on the new link too: not sent",
         {{lazy, Fault::kClose}, {set_up, Fault::kRefuse}, {lazy, Fault::kRefuse}},
         false,
         "SET SESSION max_statement_time=0.250 failed: refused by the test proxy"},
        {"the SET refused on its link: not sent, and the link kept",
         {{lazy, Fault::kRefuse}},
         false,
         "SET SESSION max_statement_time=0.250 failed: refused by the test proxy"},
        {"the new link's SET closed as well: no third link, the server taken as down",
         {{lazy, Fault::kClose}, {set_up, Fault::kRefuse}, {lazy, Fault::kClose}},
         false,
         "SET SESSION max_statement_time=0.250 failed"},
    };
    Run("CREATE TABLE t (id INT PRIMARY KEY, limit_ms INT)");
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MysqlProxy proxy("127.0.0.1", static_cast<uint16_t>(std::stoi(SharedConfig(name_).port)));
        brenlox2::DBConfig_type config = Limited(name_, 1500);
        config.port = std::to_string(proxy.port());
        brenlox2::Database db;
        ASSERT_TRUE(db.Connect(config)) << db.GetLastError();
        db.SetStatementLimit(250);
        for (const Rule& r : c.rules) proxy.FailNext(r.prefix, r.fault);
        const std::string insert =
            "INSERT INTO t VALUES (" + std::to_string(++id) + ", ROUND(@@max_statement_time * 1000))";
        EXPECT_EQ(db.PExecute_(insert), c.sent ? 1 : -1) << db.GetLastError();
        const std::vector<std::string> passed = proxy.Passed();
        EXPECT_EQ(std::count(passed.begin(), passed.end(), insert), c.sent ? 1 : 0);
        EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM t WHERE id = " + std::to_string(id)), c.sent ? "1" : "0");
        if (c.sent) {
            EXPECT_EQ(Scalar(db_, "SELECT limit_ms FROM t WHERE id = " + std::to_string(id)), "250");
        } else {
            EXPECT_NE(db.GetLastError().find(c.error), std::string::npos) << db.GetLastError();
            EXPECT_FALSE(db.OutcomeUnknown());
        }
        // Whatever the fault, the statements after it run under the wanted limit.
        ASSERT_TRUE(mysqltest::WorksWithin(db, std::chrono::seconds(5))) << db.GetLastError();
        EXPECT_EQ(Scalar(db, "SELECT ROUND(@@max_statement_time * 1000)"), "250");
    }
}

}  // namespace
