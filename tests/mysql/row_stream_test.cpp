// Rows read as they arrive: the same cells as a whole result, the connection
// held until the stream ends, and failures told apart from the end.
#include <memory>
#include <stdexcept>
#include <string>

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
