// Rows read back from a real server: text, number and NULL cells, byte-exact
// BLOB and TEXT cells, and the exceptions of reads outside the result.
#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "mysql_fixture.h"

namespace {

using mysqltest::Catch;
using mysqltest::MysqlTest;

// The tests send SQL through the fixture's connection, own the answer in a unique_ptr, and read
// its cells by row and by column name or position. Since the fixture makes a new database for each
// test, a table name such as b can recur. Reads that must fail go through Catch, which turns the
// exception into a kind and a text to compare. This text is the same whether the row or the column
// is too large.
const char kOutOfRange[] = "ASSERT(recordset_.size() <= row || fieldtype_.size() <= index) ";

TEST_F(MysqlTest, CellsReadAsTextNumbersAndNull) {
    Run("CREATE TABLE cells (id INT PRIMARY KEY, txt VARCHAR(64) NULL, num DECIMAL(10,2) NULL, dbl DOUBLE "
        "NULL)");
    // The text 9223372036854775808 is one more than the largest 64-bit long, so reading it as a
    // long must overflow.
    Run("INSERT INTO cells VALUES (1, '12.5', 12.50, 0.25), (2, 'abc', NULL, NULL), (3, NULL, -7.00, 1e300),"
        " (4, '9223372036854775808', 0, -2.5), (5, '  42xyz', 1.00, 3)");
    std::unique_ptr<brenlox2::IQueryResult> r(
        db_.PQuery("SELECT id, txt, num, dbl FROM cells WHERE id <= %d ORDER BY id", 5));
    ASSERT_TRUE(r) << db_.GetLastError();
    ASSERT_EQ(r->RowCount(), 5u);

    // One cell with the three answers expected for it, since each cell is read as text, as a
    // double and as a long.
    struct Case {
        unsigned long row;
        const char* column;
        std::string text;
        double as_double;
        long as_long;
    };
    // The long is parsed from the cell's text, not converted from the double: 1e300 stops at the e
    // and gives 1, and 12.5 gives 12. Leading blanks are skipped, trailing letters end the number,
    // and a value too large stops at LONG_MAX. NULL reads as empty text and zero, so as a number
    // it looks like abc.
    const Case cases[] = {
        {0, "txt", "12.5", 12.5, 12},
        {0, "num", "12.50", 12.5, 12},
        {0, "dbl", "0.25", 0.25, 0},
        {1, "txt", "abc", 0.0, 0},
        {1, "num", "", 0.0, 0},  // NULL
        {1, "dbl", "", 0.0, 0},  // NULL
        {2, "txt", "", 0.0, 0},  // NULL
        {2, "num", "-7.00", -7.0, -7},
        {2, "dbl", "1e300", 1e300, 1},
        {3, "txt", "9223372036854775808", 9223372036854775808.0, LONG_MAX},
        {4, "txt", "  42xyz", 42.0, 42},
        {4, "id", "5", 5.0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "/" + c.column);
        EXPECT_EQ(r->GetItemString(c.row, c.column), c.text);
        EXPECT_DOUBLE_EQ(r->GetItemDouble(c.row, c.column), c.as_double);
        EXPECT_EQ(r->GetItemLong(c.row, c.column), c.as_long);
    }
    // By position the same cells.
    EXPECT_EQ(r->GetItemString(0, 1u), "12.5");
    // Positions count from 0 in select order, so column 2 is num, whose -7.00 is cut to -7.
    EXPECT_EQ(r->GetItemLong(2, 2u), -7);
    EXPECT_DOUBLE_EQ(r->GetItemDouble(3, 3u), -2.5);
}

TEST_F(MysqlTest, FirstOfTwoEqualColumnNamesWins) {
    std::unique_ptr<brenlox2::IQueryResult> r = Query("SELECT 1 AS id, 2 AS id, 3 AS Id");
    ASSERT_TRUE(r) << db_.GetLastError();
    EXPECT_EQ(r->GetItemLong(0, "id"), 1);
    EXPECT_EQ(r->GetItemLong(0, "Id"), 3);  // names compare case-sensitively
    // The second id is hidden from lookups by name; its position still reaches it.
    EXPECT_EQ(r->GetItemLong(0, 1u), 2);
}

TEST_F(MysqlTest, ReadsOutsideTheResultThrowExactTexts) {
    Run("CREATE TABLE t (id INT, name VARCHAR(8))");
    Run("INSERT INTO t VALUES (1, 'one'), (2, 'two')");
    std::unique_ptr<brenlox2::IQueryResult> empty = Query("SELECT id, name FROM t WHERE id > 100");
    ASSERT_TRUE(empty) << "a query without rows is still a result";
    EXPECT_EQ(empty->RowCount(), 0u);
    std::unique_ptr<brenlox2::IQueryResult> two = Query("SELECT id, name FROM t ORDER BY id");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->RowCount(), 2u);

    // The result pointers are borrowed from empty and two, which must outlive the cases.
    struct Case {
        const char* what;
        brenlox2::IQueryResult* result;
        std::function<void(brenlox2::IQueryResult*)> read;
        std::string kind;
        std::string text;
    };
    // The name is looked up before the row is checked: row 9 with an unknown name gives
    // logic_error, not out_of_range. An empty result still knows its columns, so id there fails on
    // the row instead.
    const Case cases[] = {
        {"empty, existing name", empty.get(), [](brenlox2::IQueryResult* r) { r->GetItemString(0, "id"); },
         "out_of_range", kOutOfRange},
        {"empty, by index", empty.get(), [](brenlox2::IQueryResult* r) { r->GetItemLong(0, 0u); },
         "out_of_range", kOutOfRange},
        {"empty, unknown name", empty.get(), [](brenlox2::IQueryResult* r) { r->GetItemDouble(0, "nope"); },
         "logic_error", "not find: nope"},
        {"row one past the last", two.get(), [](brenlox2::IQueryResult* r) { r->GetItemString(2, "name"); },
         "out_of_range", kOutOfRange},
        {"column past the last", two.get(), [](brenlox2::IQueryResult* r) { r->GetItemString(1, 2u); },
         "out_of_range", kOutOfRange},
        {"unknown name in range", two.get(), [](brenlox2::IQueryResult* r) { r->GetItemLong(0, "ID"); },
         "logic_error", "not find: ID"},
        {"unknown name out of range", two.get(), [](brenlox2::IQueryResult* r) { r->GetItemLong(9, "x y"); },
         "logic_error", "not find: x y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A read that throws neither kind of exception comes back as "none" and fails the
        // comparison below.
        mysqltest::Thrown t = Catch([&] { c.read(c.result); });
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.text, c.text);
    }
}

TEST_F(MysqlTest, BlobAndTextCellsKeepEveryByte) {
    Run("CREATE TABLE b (id INT PRIMARY KEY, data BLOB, note TEXT, label VARCHAR(16))");
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // The length is needed: without it the string would end at the zero byte and hold only "a".
    const std::string anb("a\0b", 3);
    // Escaping writes a zero byte as a backslash and a 0, so c_str() passes the whole literal to
    // %s. The percent sign among the 256 bytes is harmless because it arrives in an argument, not
    // in the format. The expected 2 is the number of rows inserted.
    ASSERT_EQ(db_.PExecute("INSERT INTO b VALUES (1, %s, %s, %s), (2, %s, '', NULL)", Quote(all).c_str(),
                           Quote(anb).c_str(), Quote(anb).c_str(), Quote(anb).c_str()),
              2)
        << db_.GetLastError();

    std::unique_ptr<brenlox2::IQueryResult> r = Query("SELECT id, data, note, label FROM b ORDER BY id");
    ASSERT_TRUE(r) << db_.GetLastError();
    ASSERT_EQ(r->RowCount(), 2u);
    EXPECT_EQ(r->GetItemString(0, "data"), all);
    EXPECT_EQ(r->GetItemString(0, "note"), anb);  // TEXT comes as BLOB
    EXPECT_EQ(r->GetItemString(0, "label"), anb)
        << "a VARCHAR cell is read by its length, not to its first NUL";
    EXPECT_EQ(r->GetItemString(1, "data"), anb);
    EXPECT_EQ(r->GetItemString(1, "note"), "");
    // This cell is NULL and the note before it is an empty string; read as text, both are empty.
    EXPECT_EQ(r->GetItemString(1, "label"), "");

    // Text cells of every kind, from a table and computed, keep their 0 bytes.
    Run("CREATE TABLE c (id INT PRIMARY KEY, fixed CHAR(4), var VARCHAR(8)) DEFAULT CHARSET=utf8mb4");
    // CHAR(4) pads the three bytes with a blank, which the server strips again on reading, so
    // fixed also compares equal to anb.
    Run("INSERT INTO c VALUES (1, " + Quote(anb) + ", " + Quote(anb) + ")");
    std::unique_ptr<brenlox2::IQueryResult> t =
        Query("SELECT fixed, var, CONCAT(var, 'z') AS joined, SUBSTRING(var, 2) AS tail FROM c");
    ASSERT_TRUE(t) << db_.GetLastError();
    EXPECT_EQ(t->GetItemString(0, "fixed"), anb);
    EXPECT_EQ(t->GetItemString(0, "var"), anb);
    EXPECT_EQ(t->GetItemString(0, "joined"), std::string("a\0bz", 4));
    // SUBSTRING counts from 1, so the tail begins with the zero byte; a read that stopped there
    // would return nothing.
    EXPECT_EQ(t->GetItemString(0, "tail"), std::string("\0b", 2));
}

TEST_F(MysqlTest, LaterResultSetsReadWithTheirOwnColumns) {
    Run("CREATE TABLE b (id INT PRIMARY KEY, data BLOB)");
    // Zero bytes stand first and near the end, so the length 6 is given. The z is no hex digit and
    // therefore ends the escape before it.
    const std::string bytes("\x00\xff\x01\x80\x00z", 6);
    Run("INSERT INTO b VALUES (7, " + Quote(bytes) + ")");

    // The first set's column 0 is an integer; the second set's column 0 is the BLOB.
    std::unique_ptr<brenlox2::IQueryResult> r = Query("SELECT 41 AS n, 'x' AS s; SELECT data, id FROM b");
    ASSERT_TRUE(r) << db_.GetLastError();
    // The rows of both sets are numbered in one sequence: row 0 is from the first SELECT, row 1
    // from the second.
    ASSERT_EQ(r->RowCount(), 2u);
    EXPECT_EQ(r->GetItemLong(0, "n"), 41);
    EXPECT_EQ(r->GetItemString(0, "s"), "x");
    EXPECT_EQ(r->GetItemString(1, 0u), bytes);
    EXPECT_EQ(r->GetItemString(1, "data"), bytes);
    EXPECT_EQ(r->GetItemLong(1, "id"), 7);
    // Names are resolved in the set the row belongs to, so n works for row 0 and fails for row 1.
    mysqltest::Thrown t = Catch([&] { r->GetItemString(1, "n"); });
    EXPECT_EQ(t.kind, "logic_error") << "n is a column of the first set only";
    EXPECT_EQ(t.text, "not find: n");
}

}  // namespace
