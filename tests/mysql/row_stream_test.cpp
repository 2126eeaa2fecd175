// Rows read as they arrive: the same cells as a whole result, the connection
// held until the stream ends, and failures told apart from the end.
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mysql_fixture.h"
#include "scope_watch.h"

namespace {

using mysqltest::MysqlTest;

class RowStreamTest : public MysqlTest {
protected:
    void SetUp() override {
        MysqlTest::SetUp();
        Run("CREATE TABLE r (id INT PRIMARY KEY, name VARCHAR(32) NULL, amount DECIMAL(10,1) NULL)");
        Run("INSERT INTO r VALUES (1, 'ann', 2.5), (2, NULL, NULL), (3, 'cy', -1.0)");
    }
    // The connection takes and answers statements.
    void ExpectInStep() {
        std::unique_ptr<brenlox2::IQueryResult> one = Query("SELECT 1 AS one");
        ASSERT_TRUE(one) << db_.GetLastError();
        EXPECT_EQ(one->GetItemLong(0, "one"), 1);
    }
};

TEST_F(RowStreamTest, CellsByColumnPositionWithNullsAsDefaults) {
    std::unique_ptr<brenlox2::IRowStream> rows = db_.Stream("SELECT id, name, amount FROM r ORDER BY id");
    ASSERT_TRUE(rows) << db_.GetLastError();
    const int id = rows->Column("id"), name = rows->Column("name"), amount = rows->Column("amount");
    EXPECT_EQ(rows->Column("nope"), -1);
    ASSERT_EQ((std::vector<int>{id, name, amount}), (std::vector<int>{0, 1, 2}));

    struct Row {
        long id;
        std::string name;
        double amount;
    };
    const Row expected[] = {{1, "ann", 2.5}, {2, "", 0.0}, {3, "cy", -1.0}};
    for (const Row& want : expected) {
        ASSERT_TRUE(rows->Next());
        EXPECT_EQ(rows->GetLong(id), want.id);
        EXPECT_EQ(rows->GetString(name), want.name);
        EXPECT_DOUBLE_EQ(rows->GetDouble(amount), want.amount);
    }
    EXPECT_THROW(rows->GetLong(5), std::out_of_range);
    EXPECT_FALSE(rows->Next());
    EXPECT_FALSE(rows->Failed());
    EXPECT_FALSE(rows->Next()) << "the end stays the end";
    EXPECT_EQ(rows->RowsRead(), 3u);
    EXPECT_EQ(rows->BytesRead(), 3u + 3 + 2 + 3 + 4) << "the bytes of the cells, NULLs none";
    EXPECT_THROW(rows->GetLong(id), std::out_of_range) << "no current row after the end";
    ExpectInStep();
}

TEST_F(RowStreamTest, TextCellsKeepTheirZeroBytes) {
    const std::string anb("a\0b", 3);
    Run("UPDATE r SET name = " + Quote(anb) + " WHERE id = 1");
    std::unique_ptr<brenlox2::IRowStream> rows =
        db_.Stream("SELECT name, CONCAT(name, '!') AS loud FROM r WHERE id = 1");
    ASSERT_TRUE(rows) << db_.GetLastError();
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetString(0), anb);
    EXPECT_EQ(rows->GetString(1), anb + "!");
    EXPECT_EQ(rows->BytesRead(), 3u + 4);
}

TEST_F(RowStreamTest, TheConnectionIsHeldUntilTheStreamIsGone) {
    std::unique_ptr<brenlox2::IRowStream> rows = db_.Stream("SELECT id FROM r ORDER BY id");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(db_.PExecute_("UPDATE r SET amount = 0"), -1) << "a statement in the middle of the rows";
    EXPECT_NE(db_.GetLastError().find("a row stream still holds the connection"), std::string::npos);
    EXPECT_FALSE(db_.Unreachable());
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetLong(0), 2) << "the rows go on undisturbed";
    rows.reset();  // left before the end: the rest is read and dropped
    ExpectInStep();
    std::unique_ptr<brenlox2::IQueryResult> amounts = Query("SELECT SUM(amount) AS s FROM r");
    ASSERT_TRUE(amounts);
    EXPECT_DOUBLE_EQ(amounts->GetItemDouble(0, "s"), 1.5) << "the refused UPDATE never ran";
}

// A stream that a throw leaves (a walk cut short) reads no more of a result
// that would take seconds to come: its link is dropped at once, and the next
// statement runs on a new one, opened in line (a connection with spare links
// gives it aside instead: spare_links_test). A stream left without a throw
// still reads the rest, so that the same link goes on.
TEST_F(RowStreamTest, AStreamLeftByAThrowDropsItsLinkInsteadOfReadingTheRest) {
    const struct Case {
        const char* what;
        std::string text;
        bool walk;  // the first row read before the throw
    } cases[] = {
        // 40 rows of 20 kB, 50 ms apart: each comes on its own, the rest in 2 s.
        {"a slow result still coming", "SELECT REPEAT('x', 20000) AS pad, SLEEP(0.05) AS s FROM seq_1_to_40",
         true},
        {"a result already in", "SELECT id FROM r ORDER BY id", false},
        {"a second statement's set still to come", "SELECT id FROM r; SELECT SLEEP(2)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brenlox2::DBConfig_type config = mysqltest::SharedConfig(name_);
        brenlox2::Database db;
        ASSERT_TRUE(db.Connect(config)) << db.GetLastError();
        const std::string before = mysqltest::Scalar(db, "SELECT CONNECTION_ID()");
        const auto start = std::chrono::steady_clock::now();
        try {
            std::unique_ptr<brenlox2::IRowStream> rows = db.Stream(c.text);
            ASSERT_TRUE(rows) << db.GetLastError();
            if (c.walk) ASSERT_TRUE(rows->Next());
            throw std::runtime_error("cut");
        } catch (const std::runtime_error&) {
        }
        EXPECT_LT(mysqltest::MsSince(start), 1000.0) << "the rest was read";
        EXPECT_NE(mysqltest::Scalar(db, "SELECT CONNECTION_ID()"), before) << "the same link";
        EXPECT_FALSE(db.Unreachable()) << "a statement failed on the way";
    }

    const std::string now = mysqltest::Scalar(db_, "SELECT CONNECTION_ID()");
    {
        std::unique_ptr<brenlox2::IRowStream> rows = db_.Stream("SELECT id FROM r ORDER BY id");
        ASSERT_TRUE(rows);
        ASSERT_TRUE(rows->Next());
    }
    ExpectInStep();
    EXPECT_EQ(mysqltest::Scalar(db_, "SELECT CONNECTION_ID()"), now) << "left without a throw: read to its end";
}

// Work given to run meanwhile runs once, after the text is sent and before its
// answer is read, outside any wait scope (its own waits hand over): the server
// runs the text meanwhile, and the connection takes nothing else until the
// text's rows have been walked.
TEST_F(RowStreamTest, WorkMeanwhileRunsWhileTheServerRunsTheText) {
    brenlox2::Database other;
    ASSERT_TRUE(other.Connect(mysqltest::SharedConfig(name_))) << other.GetLastError();
    std::unique_ptr<brenlox2::IQueryResult> held(other.PQuery("SELECT GET_LOCK('meanwhile', 0) AS g"));
    ASSERT_TRUE(held && held->GetItemLong(0, "g") == 1) << other.GetLastError();
    testenv::ScopeWatch watch;
    int ran = 0;
    bool in_scope = true;
    int32_t refused = 0;
    // The text's first statement waits for the lock that only meanwhile lets go.
    std::unique_ptr<brenlox2::IRowStream> rows = db_.Stream(
        "SELECT GET_LOCK('meanwhile', 5) AS g; INSERT INTO r VALUES (4, 'dee', 0.5); "
        "SELECT id FROM r ORDER BY id",
        true, [&] {
            ++ran;
            in_scope = watch.inside();
            refused = db_.PExecute_("UPDATE r SET amount = 0");
            std::unique_ptr<brenlox2::IQueryResult> r(other.PQuery("SELECT RELEASE_LOCK('meanwhile')"));
        });
    ASSERT_TRUE(rows) << db_.GetLastError();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(in_scope) << "meanwhile runs outside the text's wait scope";
    // The send, the two statements of meanwhile each as an outermost scope of
    // its own (so their waits hand over), then the first answer.
    EXPECT_EQ(watch.scopes(), 4);
    EXPECT_EQ(refused, -1) << "a statement while the text's answer waits";
    EXPECT_EQ(db_.GetLastError(), "") << "the text's own status, not the refused statement's";
    EXPECT_TRUE(db_.Sent());
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetLong(0), 1) << "the server still ran the text when meanwhile let the lock go";
    EXPECT_FALSE(rows->Next());
    ASSERT_TRUE(rows->NextSet());
    EXPECT_FALSE(rows->Next()) << "the insert has no rows";
    ASSERT_TRUE(rows->NextSet());
    std::vector<long> ids;
    while (rows->Next()) ids.push_back(rows->GetLong(0));
    EXPECT_EQ(ids, (std::vector<long>{1, 2, 3, 4}));
    rows.reset();
    std::unique_ptr<brenlox2::IQueryResult> amounts = Query("SELECT SUM(amount) AS s FROM r");
    ASSERT_TRUE(amounts);
    EXPECT_DOUBLE_EQ(amounts->GetItemDouble(0, "s"), 2.0) << "the refused UPDATE never ran";
    std::unique_ptr<brenlox2::IQueryResult> let_go(db_.PQuery("SELECT RELEASE_LOCK('meanwhile')"));

    // The link lost while meanwhile runs: the text was sent and may have run,
    // whatever meanwhile tried on the connection.
    brenlox2::Database killer;
    ASSERT_TRUE(killer.Connect(mysqltest::SharedConfig(name_))) << killer.GetLastError();
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "meanwhile tries the connection" : "meanwhile leaves it");
        std::unique_ptr<brenlox2::IQueryResult> id(db_.PQuery("SELECT CONNECTION_ID() AS c"));
        ASSERT_TRUE(id) << db_.GetLastError();
        const std::string kill = "KILL " + id->GetItemString(0, "c");
        EXPECT_FALSE(db_.Stream("DO SLEEP(5); SELECT 1", true, [&] {
            if (touch) db_.PExecute_("SELECT 1");
            killer.PExecute_(kill);
        }));
        EXPECT_TRUE(db_.Sent());
        EXPECT_TRUE(db_.OutcomeUnknown()) << db_.GetLastError();
        EXPECT_NE(db_.GetLastError().find("DO SLEEP(5)"), std::string::npos) << db_.GetLastError();
        ASSERT_TRUE(mysqltest::WorksWithin(db_, std::chrono::milliseconds(10000)));
    }

    // Nothing sent: the work still runs, once, and the connection is free after,
    // also when the work ends the stream that held it, or throws.
    struct Case {
        const char* what;
        brenlox2::Database* db;
        bool hold;     // a stream of its own holds the connection
        bool release;  // the work ends that stream
        bool thrown;   // the work throws (after the text was sent)
    };
    brenlox2::Database never_connected;
    const Case cases[] = {
        {"no connection", &never_connected, false, false, false},
        {"held", &db_, true, false, false},
        {"held, let go by the work", &db_, true, true, false},
        {"sent, the work throws", &db_, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<brenlox2::IRowStream> holder;
        if (c.hold) holder = c.db->Stream("SELECT id FROM r");
        int calls = 0;
        const auto work = [&] {
            ++calls;
            if (c.release) holder.reset();
            if (c.thrown) throw std::runtime_error("work failed");
        };
        if (c.thrown) {
            EXPECT_THROW(c.db->Stream("SELECT 1", false, work), std::runtime_error);
        } else {
            EXPECT_FALSE(c.db->Stream("SELECT 1", false, work));
        }
        EXPECT_EQ(calls, 1);
        holder.reset();
        ExpectInStep();
    }
}

TEST_F(RowStreamTest, FailuresAtOnceAndWhileRowsArrive) {
    EXPECT_FALSE(db_.Stream("SELECT id FROM missing_table"));
    EXPECT_NE(db_.GetLastError().find("missing_table"), std::string::npos);
    ExpectInStep();

    // The server fails the statement after its first row was sent.
    std::unique_ptr<brenlox2::IRowStream> rows =
        db_.Stream("SELECT IF(id = 2, (SELECT 1 UNION SELECT 2), id) AS x FROM r ORDER BY id");
    ASSERT_TRUE(rows) << db_.GetLastError();
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetLong(0), 1);
    EXPECT_FALSE(rows->Next());
    EXPECT_TRUE(rows->Failed());
    EXPECT_NE(db_.GetLastError().find("Subquery returns more than 1 row"), std::string::npos);
    rows.reset();
    ExpectInStep();
}

TEST_F(RowStreamTest, TextsWithoutRowsOrWithSeveralSets) {
    std::unique_ptr<brenlox2::IRowStream> rows = db_.Stream("UPDATE r SET amount = 1 WHERE id = 3");
    ASSERT_TRUE(rows) << db_.GetLastError();
    EXPECT_FALSE(rows->Next());
    EXPECT_FALSE(rows->Failed());
    rows.reset();

    rows =
        db_.Stream("SELECT id FROM r WHERE id = 1; SELECT id FROM r; UPDATE r SET amount = 7 WHERE id = 2");
    ASSERT_TRUE(rows) << db_.GetLastError();
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetLong(0), 1);
    EXPECT_FALSE(rows->Next()) << "only the first set is streamed";
    EXPECT_FALSE(rows->Failed());
    rows.reset();
    std::unique_ptr<brenlox2::IQueryResult> two = Query("SELECT amount FROM r WHERE id = 2");
    ASSERT_TRUE(two);
    EXPECT_DOUBLE_EQ(two->GetItemDouble(0, "amount"), 7.0) << "the later statements ran";

    rows = db_.Stream("SELECT id FROM r WHERE id = 1; SELECT nope FROM r");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->Next());
    EXPECT_FALSE(rows->Next());
    EXPECT_TRUE(rows->Failed()) << "a later statement of the text failed";
    rows.reset();
    ExpectInStep();
}

TEST_F(RowStreamTest, SetsWalkedOneAfterTheOther) {
    std::unique_ptr<brenlox2::IRowStream> rows = db_.Stream(
        "SELECT id FROM r WHERE id = 1; SELECT name FROM r WHERE id = 99; UPDATE r SET amount = 7 WHERE id = "
        "2; "
        "SELECT name, id FROM r WHERE id >= 2 ORDER BY id",
        true);
    ASSERT_TRUE(rows) << db_.GetLastError();
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetLong(0), 1);
    EXPECT_FALSE(rows->Next());
    EXPECT_FALSE(rows->Failed());
    EXPECT_EQ(db_.PExecute_("UPDATE r SET amount = 0"), -1) << "held between the sets";
    ASSERT_TRUE(rows->NextSet());
    EXPECT_EQ(rows->Column("name"), 0);
    EXPECT_FALSE(rows->Next()) << "a set without rows";
    ASSERT_TRUE(rows->NextSet());
    EXPECT_FALSE(rows->Next()) << "a statement without a set";
    ASSERT_TRUE(rows->NextSet());
    EXPECT_EQ(rows->Column("id"), 1) << "each set with its own columns";
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetLong(1), 2);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetString(0), "cy");
    EXPECT_FALSE(rows->Next());
    EXPECT_FALSE(rows->NextSet());
    EXPECT_FALSE(rows->Failed());
    ExpectInStep();
    std::unique_ptr<brenlox2::IQueryResult> amounts = Query("SELECT SUM(amount) AS s FROM r");
    ASSERT_TRUE(amounts);
    EXPECT_DOUBLE_EQ(amounts->GetItemDouble(0, "s"), 8.5) << "the UPDATE ran, the refused one did not";
    rows.reset();

    // A failed statement ends the text: nothing after it runs.
    rows = db_.Stream("SELECT id FROM r WHERE id = 1; SELECT nope FROM r; UPDATE r SET amount = 9", true);
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->Next());
    EXPECT_FALSE(rows->Next());
    EXPECT_FALSE(rows->NextSet());
    EXPECT_TRUE(rows->Failed());
    EXPECT_NE(db_.GetLastError().find("nope"), std::string::npos);
    rows.reset();
    ExpectInStep();

    // Left in its first set: the later statements run, their rows dropped.
    rows = db_.Stream("SELECT id FROM r; UPDATE r SET amount = 9 WHERE id = 1; SELECT id FROM r", true);
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->Next());
    rows.reset();
    ExpectInStep();
    amounts = Query("SELECT amount FROM r WHERE id = 1");
    ASSERT_TRUE(amounts);
    EXPECT_DOUBLE_EQ(amounts->GetItemDouble(0, "amount"), 9.0);
}

// Where the connection waits for the server, the process may run other work:
// each statement of a streamed text runs inside a wait scope. The rows are
// fetched outside one, as the caller walks them.

TEST_F(RowStreamTest, TheServerIsWaitedForInsideAScope) {
    const char* sleeps = "SELECT SLEEP(0.1) AS s; SELECT id FROM r ORDER BY id; SELECT SLEEP(0.1) AS s";
    struct Case {
        const char* name;
        const char* text;
        bool walk_every_set;  // else left after the first set's rows
        int rows;
        long first_ms;  // waited inside scopes once the stream is handed over
        long all_ms;    // and once it is gone
        int scopes;     // -1: not counted
    };
    const Case cases[] = {
        // The server may run the last statement while the walk is outside
        // any scope: most of its sleep still falls inside one.
        {"every set walked", sleeps, true, 5, 90, 150, -1},
        {"left after the first set: the rest drained", sleeps, false, 1, 90, 150, -1},
        // The end of a walk waits for nothing and hands nothing over.
        {"one statement walked to its end", "SELECT id FROM r ORDER BY id", false, 3, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ScopeWatch watch;
        std::unique_ptr<brenlox2::IRowStream> rows = db_.Stream(c.text, true);
        ASSERT_TRUE(rows) << db_.GetLastError();
        EXPECT_FALSE(watch.inside()) << "the stream is handed over outside the scope";
        EXPECT_GE(watch.WaitedMs(), c.first_ms) << "the first statement ran inside it";
        int walked = 0;
        do {
            while (rows->Next()) ++walked;
        } while (c.walk_every_set && rows->NextSet());
        rows.reset();
        EXPECT_FALSE(watch.inside());
        EXPECT_EQ(walked, c.rows);
        EXPECT_GE(watch.WaitedMs(), c.all_ms) << "the last statement ran inside a scope too";
        if (c.scopes >= 0) EXPECT_EQ(watch.scopes(), c.scopes);
        ExpectInStep();
    }
}

}  // namespace
