// Statements on a real server: printf-style calls, multi-statement texts,
// stored procedures, insert ids, error texts and the formatting limit.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mysql_fixture.h"

namespace {

using mysqltest::MysqlTest;

// Runs SQL through `PExecute`, `PExecute_`, `PQuery` and `Exec` on the fixture's connection `db_`
// and checks counts, records, rows, error texts and log lines. `SetUp` gives each test a table `u`
// holding ids 1 to 4 with `v` at 0, and the expected numbers are worked out from that start. Tests
// with a table of cases run them in a loop on the same connection and table, so a case can see
// what earlier ones changed unless the loop resets it. `V` reads one value back to show what
// really ran, and `ExpectInStep` shows that the last call left no unread result behind.
class StatementsTest : public MysqlTest {
protected:
    void SetUp() override {
        MysqlTest::SetUp();
        // A fatal assertion in the base `SetUp` only leaves that function, so without this check
        // the statements below would still run after a failed setup.
        if (HasFatalFailure()) return;
        Run("CREATE TABLE u (id INT PRIMARY KEY AUTO_INCREMENT, v INT NOT NULL DEFAULT 0, note VARCHAR(64))");
        // Writing ids 1 to 4 explicitly moves the auto-increment counter on, so the first row
        // inserted without an id gets 5. The insert id tests count from there.
        Run("INSERT INTO u (id, v) VALUES (1, 0), (2, 0), (3, 0), (4, 0)");
    }

    // Reads `v` of one row. A missing row is recorded with `ADD_FAILURE` and answered with -1,
    // because the `ASSERT_` macros cannot be used in a function that returns a value. The test
    // goes on after that.
    long V(int id) {
        std::unique_ptr<brenlox2::IQueryResult> r(db_.PQuery("SELECT v FROM u WHERE id = %d", id));
        if (!r || r->RowCount() != 1) {
            ADD_FAILURE() << "no row " << id << ": " << db_.GetLastError();
            return -1;
        }
        return r->GetItemLong(0, "v");
    }

    // A result left unread by an earlier call would make this query fail or answer with the wrong
    // data, so a fresh `SELECT` that returns its own 1 shows the connection is ready. The fatal
    // assertion leaves only this helper, not the test that called it.
    void ExpectInStep() {
        std::unique_ptr<brenlox2::IQueryResult> r = Query("SELECT 1 AS one");
        ASSERT_TRUE(r) << "connection out of step: " << db_.GetLastError();
        EXPECT_EQ(r->GetItemLong(0, "one"), 1);
    }
};

TEST_F(StatementsTest, PrintfStyleQueryAndExecute) {
    // The return value is the number of rows changed: ids 2 and 3 both go from 0 to 7, hence 2.
    EXPECT_EQ(db_.PExecute("UPDATE u SET v = %d, note = '%s' WHERE id IN (%d, %d)", 7, "seven", 2, 3), 2);
    EXPECT_EQ(db_.GetLastError(), "");
    // Rows that already hold the values count as unchanged.
    EXPECT_EQ(db_.PExecute("UPDATE u SET v = %d WHERE id = %d", 7, 2), 0);

    std::unique_ptr<brenlox2::IQueryResult> r(
        db_.PQuery("SELECT id, v, note FROM u WHERE v = %d AND note = '%s' ORDER BY id", 7, "seven"));
    ASSERT_TRUE(r) << db_.GetLastError();
    ASSERT_EQ(r->RowCount(), 2u);
    EXPECT_EQ(r->GetItemLong(0, "id"), 2);
    EXPECT_EQ(r->GetItemLong(1, "id"), 3);
    EXPECT_EQ(r->GetItemString(1, "note"), "seven");
}

TEST_F(StatementsTest, MultiStatementTextsCountEveryStatement) {
    const std::string two_updates = "UPDATE u SET v = 1 WHERE id <= 2; UPDATE u SET v = 2 WHERE id = 4";
    // The counts of both statements are added up: ids 1 and 2 change, then id 4, so 2 + 1 = 3.
    EXPECT_EQ(db_.PExecute_(two_updates), 3);

    std::vector<brenlox2::DB::Result> results(1);  // an entry already there stays
    results[0].err_ = 99;
    const std::string again = "UPDATE u SET v = 5 WHERE id <= 3; UPDATE u SET v = 6 WHERE id = 4";
    ASSERT_EQ(db_.Exec(again, results), 0) << db_.GetLastError();
    // `Exec` appends to the vector: the one entry put there beforehand plus one for each of the
    // two statements makes 3.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].err_, 99);
    EXPECT_EQ(results[1].err_, 0);
    EXPECT_EQ(results[1].affected_rows_, 3);
    EXPECT_EQ(results[2].affected_rows_, 1);
    EXPECT_EQ(V(3), 5);
    EXPECT_EQ(V(4), 6);
}

TEST_F(StatementsTest, InsertIdsPerStatement) {
    std::vector<brenlox2::DB::Result> results;
    ASSERT_EQ(db_.Exec("INSERT INTO u (v) VALUES (10)", results), 0) << db_.GetLastError();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].insert_id_, 5);
    EXPECT_EQ(results[0].affected_rows_, 1);

    // Needed because `Exec` appends; otherwise the indexes below would be off by the record of the
    // first insert.
    results.clear();
    ASSERT_EQ(db_.Exec("INSERT INTO u (v) VALUES (11); UPDATE u SET v = 0 WHERE id = 1; "
                       "INSERT INTO u (v) VALUES (12), (13)",
                       results),
              0)
        << db_.GetLastError();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].insert_id_, 6);
    // An `UPDATE` generates no id, so its record must show 0 and not the 6 of the insert before
    // it.
    EXPECT_EQ(results[1].insert_id_, 0);
    // Row 1 already holds 0, so the statement succeeds without changing a row.
    EXPECT_EQ(results[1].affected_rows_, 0);
    EXPECT_EQ(results[2].insert_id_, 7);  // the first row of a multi-row insert
    EXPECT_EQ(results[2].affected_rows_, 2);
}

TEST_F(StatementsTest, ErrorInALaterStatementIsAFailure) {
    const std::string missing = "Table '" + name_ + ".nosuch' doesn't exist";
    struct Case {
        const char* what;
        std::string sql;
        // Adapts each entry point to one outcome, -1 for failure, so that the loop can hold all of
        // them to the same checks.
        std::function<int(brenlox2::Database&, const std::string&)> run;
    };
    const Case cases[] = {
        {"PExecute_",
         "UPDATE u SET v = v + 1 WHERE id = 1; UPDATE nosuch SET v = 1; UPDATE u SET v = 9 WHERE id = 2",
         [](brenlox2::Database& db, const std::string& sql) { return db.PExecute_(sql); }},
        {"Exec with records",
         "UPDATE u SET v = v + 1 WHERE id = 1; UPDATE nosuch SET v = 1; UPDATE u SET v = 9 WHERE id = 2",
         [](brenlox2::Database& db, const std::string& sql) {
             std::vector<brenlox2::DB::Result> results;
             int rc = db.Exec(sql, results);
             EXPECT_EQ(results.size(), 2u) << "the statement that ran and the one that failed";
             // The count above is checked without stopping, since a fatal assertion cannot return
             // from a lambda with an `int` result. This guard keeps the indexing in range when the
             // count is wrong.
             if (results.size() == 2) {
                 EXPECT_EQ(results[0].err_, 0);
                 EXPECT_EQ(results[0].affected_rows_, 1);
                 EXPECT_EQ(results[1].err_, 1146);
             }
             return rc;
         }},
        {"PQuery",
         "UPDATE u SET v = v + 1 WHERE id = 1; SELECT * FROM nosuch; UPDATE u SET v = 9 WHERE id = 2",
         [](brenlox2::Database& db, const std::string& sql) {
             std::unique_ptr<brenlox2::IQueryResult> r(db.PQuery(sql));
             // `PQuery` signals failure with a null result, translated here to the -1 of the other
             // calls.
             return r ? 0 : -1;
         }},
    };
    // The table is not reset between cases, so row 1 climbs by one per case: 1, 2, then 3.
    long expected_v1 = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(db_, c.sql), -1);
        // The error text quotes the whole multi-statement text, not just the statement that
        // failed.
        EXPECT_EQ(db_.GetLastError(), "SQL:=" + c.sql + ", " + missing);
        ++expected_v1;  // the statement before the failing one ran (autocommit)
        ExpectInStep();
        EXPECT_EQ(V(1), expected_v1);
        EXPECT_EQ(V(2), 0) << "nothing after the failing statement runs";
    }
}

TEST_F(StatementsTest, ErrorWhileRowsArriveIsAFailureWithItsRecord) {
    // The server has sent the first row of the SELECT when the second fails.
    const std::string sql =
        "UPDATE u SET v = v + 1 WHERE id = 1; SELECT IF(id = 2, (SELECT 1 UNION SELECT 2), id) AS x FROM u; "
        "UPDATE u SET v = 9 WHERE id = 2";
    const std::string error = "SQL:=" + sql + ", Subquery returns more than 1 row";

    std::vector<brenlox2::DB::Result> results;
    EXPECT_EQ(db_.Exec(sql, results), -1);
    EXPECT_EQ(db_.GetLastError(), error);
    ASSERT_EQ(results.size(), 2u) << "the statement that ran and the one that failed";
    EXPECT_EQ(results[0].err_, 0);
    EXPECT_EQ(results[0].affected_rows_, 1);
    // The failing `SELECT` gets a record with its error code although a row of it had already
    // arrived.
    EXPECT_EQ(results[1].err_, 1242);
    ExpectInStep();

    EXPECT_EQ(db_.PExecute_(sql), -1);
    EXPECT_EQ(db_.GetLastError(), error);
    ExpectInStep();
    std::unique_ptr<brenlox2::IQueryResult> rows(db_.PQuery(sql));
    EXPECT_FALSE(rows) << "the row of the failed SELECT came back";
    EXPECT_EQ(db_.GetLastError(), error);
    ExpectInStep();
    // The text ran three times, through `Exec`, `PExecute_` and `PQuery`, and each run added 1
    // before its `SELECT` failed.
    EXPECT_EQ(V(1), 3);
    EXPECT_EQ(V(2), 0) << "nothing after the failing statement runs";
}

TEST_F(StatementsTest, FailedStatementsGiveTheClientsErrorText) {
    struct Case {
        std::string sql;
        std::string message;  // the whole text after "SQL:=<sql>, "; a prefix when partial
        // Set where only the start of the server's message is compared and the rest is left open.
        bool partial;
    };
    const Case cases[] = {
        {"SELEC 1", "You have an error in your SQL syntax", true},
        {"SELECT nope FROM u", "Unknown column 'nope' in '", true},
        {"SELECT * FROM nosuch", "Table '" + name_ + ".nosuch' doesn't exist", false},
        {"INSERT INTO u (id) VALUES (1)", "Duplicate entry '1' for key 'PRIMARY'", false},
        {"", "Query was empty", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const std::string head = "SQL:=" + c.sql + ", ";
        auto check = [&](const char* op) {
            const std::string& err = db_.GetLastError();
            if (c.partial) {
                // `substr` stops at the end of a shorter text, so an error that is too short fails
                // the comparison instead of throwing.
                EXPECT_EQ(err.substr(0, head.size() + c.message.size()), head + c.message) << op;
            } else {
                EXPECT_EQ(err, head + c.message) << op;
            }
        };
        EXPECT_EQ(db_.PExecute_(c.sql), -1);
        check("PExecute_");
        std::vector<brenlox2::DB::Result> results;
        EXPECT_EQ(db_.Exec(c.sql, results), -1);
        // When the very first statement fails, no record is added. A failure in a later statement
        // does leave one, as the tests above show.
        EXPECT_TRUE(results.empty());
        check("Exec");
        EXPECT_EQ(db_.PQuery(c.sql), nullptr);
        check("PQuery");
        // The next successful statement clears the text.
        ASSERT_EQ(db_.PExecute_("DO 1"), 0);
        EXPECT_EQ(db_.GetLastError(), "");
    }
}

TEST_F(StatementsTest, ProceduresThatSelectKeepTheConnectionInStep) {
    Run("CREATE PROCEDURE pick(IN a INT) BEGIN UPDATE u SET v = a WHERE id = 1; SELECT a + 1 AS v, 'x' AS w; "
        "END");

    // The `CALL` sends a row set and then a closing status, and both must be read before the next
    // statement. The row holds 41 + 1 = 42.
    std::unique_ptr<brenlox2::IQueryResult> r(db_.PQuery("CALL pick(%d)", 41));
    ASSERT_TRUE(r) << db_.GetLastError();
    ASSERT_EQ(r->RowCount(), 1u) << "the closing status adds no row";
    EXPECT_EQ(r->GetItemLong(0, "v"), 42);
    EXPECT_EQ(r->GetItemString(0, "w"), "x");

    EXPECT_GE(db_.PExecute_("CALL pick(5)"), 0) << db_.GetLastError();
    ExpectInStep();
    EXPECT_EQ(V(1), 5);

    std::vector<brenlox2::DB::Result> results;
    ASSERT_EQ(db_.Exec("CALL pick(6)", results), 0) << db_.GetLastError();
    ASSERT_EQ(results.size(), 1u) << "one record for the CALL, none for the rows it selected";
    EXPECT_EQ(results[0].err_, 0);
    ExpectInStep();
    EXPECT_EQ(V(1), 6);

    // A plain SELECT run as a change: no rows counted, the rows are drained.
    EXPECT_EQ(db_.PExecute_("SELECT * FROM u; UPDATE u SET v = 3 WHERE id = 2"), 1) << db_.GetLastError();
    // The rows of the `SELECT` were not asked for, but they still have to be read off the
    // connection before this query can work.
    ExpectInStep();
    EXPECT_EQ(V(2), 3);
}

// A caller finds the record of the n-th statement at n, whether the statement
// changes rows, returns rows, or calls a procedure that returns rows.
TEST_F(StatementsTest, ExecGivesOneRecordPerStatementInOrder) {
    // Changes two rows and returns one, so a record showing 2 comes from the closing status and
    // not from the rows returned.
    Run("CREATE PROCEDURE pick(IN a INT) BEGIN UPDATE u SET v = a WHERE id <= 2; SELECT a + 1 AS v; END");
    // Sends row sets of one and two rows with different column counts, then changes three rows
    // from 0 to 8, which gives the closing status of 3.
    Run("CREATE PROCEDURE two_sets() BEGIN SELECT 1; SELECT 2, 3 UNION SELECT 4, 5; "
        "UPDATE u SET v = 8 WHERE id <= 3; END");
    struct Record {
        int64_t insert_id;
        // For a query, the rows it returned; for a CALL, its closing status
        // (pick changes two rows, then returns one).
        int64_t affected_rows;
    };
    struct Case {
        const char* what;
        std::string sql;
        std::vector<Record> records;
    };
    // In the `CASE ... END` case, row 1 goes from 0 to 7 while row 2 keeps its 0, so the first
    // record shows 1. `pick(6)` then changes both rows, so the second shows 2.
    const Case cases[] = {
        {"a query, a change and a CALL",
         "SELECT 1; UPDATE u SET v = 5 WHERE id <= 2; CALL pick(3)",
         {{0, 1}, {0, 2}, {0, 2}}},
        {"a CALL with two row sets, then queries",
         "CALL two_sets(); SELECT id FROM u WHERE id <= 3; SELECT id FROM u WHERE id < 0",
         {{0, 3}, {0, 3}, {0, 0}}},
        {"an insert id is not carried to the query after it",
         "INSERT INTO u (v) VALUES (20); SELECT id FROM u WHERE id = 1",
         {{5, 1}, {0, 1}}},
        {"semicolons in texts, names and comments",
         "SELECT ';' AS `a;b`, \"c;\\\";\" AS d /* ; */; CALL pick(4) -- ;\n# ;\n; SELECT 'it''s;'",
         {{0, 1}, {0, 2}, {0, 1}}},
        {"CASE ... END in a change",
         "UPDATE u SET v = CASE WHEN id = 1 THEN 7 ELSE v END WHERE id <= 2; CALL pick(6)",
         {{0, 1}, {0, 2}}},
        {"a stored program defined and called in one text",
         "CREATE PROCEDURE nested() BEGIN IF 1 THEN SELECT 1; END IF; "
         "CASE WHEN 1 THEN SELECT 2; END CASE; END; CALL nested(); SELECT 3",
         {{0, 0}, {0, 0}, {0, 1}}},
        {"a transaction", "BEGIN; UPDATE u SET v = 9 WHERE id = 1; COMMIT", {{0, 0}, {0, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that already hold the new value do not count as changed, so every case has to start
        // from 0 for its expected counts to hold.
        Run("UPDATE u SET v = 0");
        std::vector<brenlox2::DB::Result> results;
        ASSERT_EQ(db_.Exec(c.sql, results), 0) << db_.GetLastError();
        // Must be fatal: the loop below uses the same index for both lists.
        ASSERT_EQ(results.size(), c.records.size());
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].err_, 0) << i;
            EXPECT_EQ(results[i].insert_id_, c.records[i].insert_id) << i;
            EXPECT_EQ(results[i].affected_rows_, c.records[i].affected_rows) << i;
        }
        ExpectInStep();
    }
}

// The connection's ping is traced like a statement and may be slow on a loaded
// machine; tests of statement logging leave those lines out.
static std::vector<std::string> WithoutPings(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        // The bracket and the bar belong to the log line's label, so a statement whose text merely
        // contains the word is kept.
        if (l.find("]Ping|") == std::string::npos) out.push_back(l);
    }
    return out;
}

TEST_F(StatementsTest, OverlongFormattedStatementIsRefusedNotCut) {
    const size_t limit = brenlox2::Database::MAX_QUERY_LEN - 1;
    ASSERT_EQ(limit, 12287u);
    // The format with `%s` taken out, 14 characters, so the filler is 12287 - 14 = 12273 long and
    // the finished statement is exactly at the limit.
    const std::string frame = "SELECT '' AS s";
    const std::string fits(limit - frame.size(), 'x');
    std::unique_ptr<brenlox2::IQueryResult> r(db_.PQuery("SELECT '%s' AS s", fits.c_str()));
    ASSERT_TRUE(r) << db_.GetLastError();
    EXPECT_EQ(r->GetItemString(0, "s"), fits) << "a statement of exactly the limit is sent whole";

    // One character more: cut at the limit, the WHERE clause would be lost.
    const std::string update = "UPDATE u SET v = 77, note = LEFT('', 0) WHERE id = 1";
    // The fixed part has 52 characters, so 12288 - 52 = 12236 of padding make the statement one
    // too long. `LEFT(..., 0)` turns the padding into an empty text, so the width of `note` cannot
    // be what makes the call fail.
    const std::string pad(limit + 1 - update.size(), 'y');
    testenv::LogCapture log;
    EXPECT_EQ(db_.PExecute("UPDATE u SET v = 77, note = LEFT('%s', 0) WHERE id = 1", pad.c_str()), -1);
    EXPECT_EQ(db_.PQuery("SELECT '%s' AS s", std::string(fits + "z").c_str()), nullptr);
    // No row may hold 77, which shows that no shortened form of the update was run.
    for (int id = 1; id <= 4; ++id) EXPECT_EQ(V(id), 0);

    // A slow ping under load is traced too; only the refusals matter here.
    std::vector<std::string> errors = WithoutPings(log.At(google::GLOG_ERROR));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("statement of 12288 characters refused, the limit is 12287"), std::string::npos)
        << errors[0];
    EXPECT_NE(errors[1].find("statement of 12288 characters refused"), std::string::npos) << errors[1];
}

TEST_F(StatementsTest, EscapedTextStaysALiteral) {
    struct Case {
        std::string raw;
        std::string escaped;
    };
    // The text with a zero byte is built with an explicit length of 8, since a plain literal would
    // end at that byte.
    const Case cases[] = {
        {"it's", "it\\'s"},
        {"back\\slash", "back\\\\slash"},
        {"x' OR '1'='1", "x\\' OR \\'1\\'=\\'1"},
        {std::string("nul\0byte", 8), "nul\\0byte"},
        {"line\nbreak\r\"q\"\x1a", "line\\nbreak\\r\\\"q\\\"\\Z"},
        {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},  // UTF-8 passes unchanged
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        // In the worst case every byte needs a backslash, and the terminator takes one more. For
        // `it's` that is 9 bytes, of which 5 are used. The `#` filling makes sure the zero checked
        // below was written by the call.
        std::string out(c.raw.size() * 2 + 1, '#');
        unsigned long n = db_.RealEscapeString(&out[0], c.raw.data(), c.raw.size());
        EXPECT_EQ(std::string(out.data(), n), c.escaped);
        EXPECT_EQ(out[n], '\0');

        ASSERT_EQ(db_.PExecute_("UPDATE u SET note = " + Quote(c.raw) + " WHERE id = 1"), 1)
            << db_.GetLastError();
        // Without escaping, the text with `OR` would turn the condition into one that is true for
        // all four rows.
        std::unique_ptr<brenlox2::IQueryResult> r = Query("SELECT id FROM u WHERE note = " + Quote(c.raw));
        ASSERT_TRUE(r) << db_.GetLastError();
        ASSERT_EQ(r->RowCount(), 1u) << "the literal matched only itself";
        EXPECT_EQ(r->GetItemLong(0, "id"), 1);
        // Back to NULL, so that the next case's update changes the row and counts 1, even for the
        // empty text.
        Run("UPDATE u SET note = NULL");
    }
}

// Characters of four UTF-8 bytes (emoji and the like) are stored and read
// back whole, as literals the escaping wrote.
TEST_F(StatementsTest, FourByteCharactersComeBackWhole) {
    const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
    struct Case {
        std::string text;
        long characters;
    };
    std::string longest;
    for (int i = 0; i < 64; ++i) longest += grin;  // as many as note holds
    const Case cases[] = {
        {"A" + grin + "B", 3},
        {grin, 1},
        {"\xE5\x90\x8D" + grin + "'s", 4},  // a 3-byte character and a quote to escape
        {longest, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(db_.PExecute_("UPDATE u SET note = " + Quote(c.text) + " WHERE id = 1"), 1)
            << db_.GetLastError();
        std::unique_ptr<brenlox2::IQueryResult> r =
            Query("SELECT note, CHAR_LENGTH(note) AS chars, LENGTH(note) AS bytes FROM u WHERE note = " +
                  Quote(c.text));
        ASSERT_TRUE(r) << db_.GetLastError();
        ASSERT_EQ(r->RowCount(), 1u);
        EXPECT_EQ(r->GetItemString(0, "note"), c.text);
        // Comparing characters and bytes shows the text is stored as real four-byte characters:
        // `A`, the emoji and `B` are 3 characters but 1 + 4 + 1 = 6 bytes.
        EXPECT_EQ(r->GetItemLong(0, "chars"), c.characters);
        EXPECT_EQ(r->GetItemLong(0, "bytes"), static_cast<long>(c.text.size()));
    }
}

TEST_F(StatementsTest, SlowStatementsAreLoggedOnceWithKindAndText) {
    struct Case {
        std::string sql;
        // The end of the expected log line: the call, a tag for the kind (`dml`, `ddl` or `sql`)
        // and the full statement text.
        std::string label;
        std::function<void(brenlox2::Database&, const std::string&)> run;
    };
    // Sleeping 1.05 seconds puts the measured cost just above one second, which the `cost:1.`
    // prefix below relies on. A run that took two seconds or more would not match.
    const Case cases[] = {
        {"SELECT SLEEP(1.05) AS z", "]Query|dml:SELECT SLEEP(1.05) AS z",
         [](brenlox2::Database& db, const std::string& sql) { delete db.PQuery(sql); }},
        {"DO SLEEP(1.05)", "]Exec|ddl:DO SLEEP(1.05)",
         [](brenlox2::Database& db, const std::string& sql) { db.PExecute_(sql); }},
        {"DO SLEEP(1.05); DO 1", "]Exec|sql:DO SLEEP(1.05); DO 1",
         [](brenlox2::Database& db, const std::string& sql) {
             std::vector<brenlox2::DB::Result> results;
             db.Exec(sql, results);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // A new capture for each case, so the count of one covers this statement alone.
        testenv::LogCapture log;
        c.run(db_, c.sql);
        std::vector<std::string> errors = WithoutPings(log.At(google::GLOG_ERROR));
        ASSERT_EQ(errors.size(), 1u);
        // `rfind` with position 0 can only match at the start, so this tests for a prefix.
        EXPECT_EQ(errors[0].rfind("(TIME_TRACER_V2 cost:1.", 0), 0u) << errors[0];
        const std::string tail = c.label;
        // Stops the test before the subtraction below could wrap around on a line shorter than the
        // label.
        ASSERT_GE(errors[0].size(), tail.size());
        EXPECT_EQ(errors[0].substr(errors[0].size() - tail.size()), tail);
        EXPECT_NE(errors[0].find("S)[mysql_wrapper.cpp:"), std::string::npos) << errors[0];
    }
    // The counterpart: a statement that finishes quickly must leave no error line.
    testenv::LogCapture quiet;
    ASSERT_EQ(db_.PExecute_("DO 1"), 0);
    EXPECT_TRUE(WithoutPings(quiet.At(google::GLOG_ERROR)).empty());
}

}  // namespace
