// The schema files of db/, loaded into databases of the test's own.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mysql_fixture.h"

namespace {

using mysqltest::MysqlTest;

// Checks the schema files by loading them into a real server and asking it what came out, instead
// of parsing the SQL. Two tests gather the databases made by LoadAll into one IN list and query
// information_schema for columns that break a rule, so a failure prints the offending columns by
// name. Row round trips load 01_game.sql into the fixture's own database, name_, and compare what
// is read back with what was written.
class SchemaTest : public MysqlTest {
protected:
    // Every file of db/, each in a database of its own; their names.
    std::vector<std::string> LoadAll() {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(testenv::DbDir())) {
            const std::string file = entry.path().filename().string();
            if (entry.path().extension() == ".sql") files.push_back(file);
        }
        // Directory iteration has no specified order; sorting makes the load order the same on
        // each run.
        std::sort(files.begin(), files.end());
        std::vector<std::string> names;
        for (const std::string& file : files) {
            const std::string name = scratch_.Create("schema");
            // EXPECT rather than ASSERT, since a gtest ASSERT needs a function returning void;
            // after a failure the loop goes on to the next file.
            EXPECT_FALSE(name.empty()) << scratch_.LastError();
            EXPECT_TRUE(testenv::LoadSqlFile(file, name)) << file;
            names.push_back(name);
        }
        return names;
    }

    // The databases of LoadAll, as the list of an IN clause.
    std::string LoadAllAsList() {
        std::string list;
        // Names a and b give 'a', 'b': the first adds only a quote in front, later ones a comma
        // too. No names give an empty string, which callers must refuse, as IN () is not valid
        // SQL.
        for (const std::string& name : LoadAll()) list += (list.empty() ? "'" : ", '") + name + "'";
        return list;
    }
};

// Unix seconds past 2038 (2100-01-01 is 4102444800) come back whole.
TEST_F(SchemaTest, LoginAndLogoutTimesHoldSecondsPast2038) {
    ASSERT_TRUE(testenv::LoadSqlFile("01_game.sql", name_));
    // The second value is the largest signed 32-bit integer and the third is one past it. As
    // logout is login + 1, the second row already crosses that border in LastLogoutTime.
    const long long seconds[] = {0, 2147483647LL, 2147483648LL, 4102444800LL};
    int id = 0;
    for (long long login : seconds) {
        SCOPED_TRACE(login);
        const long long logout = login + 1;
        ++id;
        Run("INSERT INTO `user` (`Id`, `LastLoginTime`, `LastLogoutTime`) VALUES (" + std::to_string(id) +
            ", " + std::to_string(login) + ", " + std::to_string(logout) + ")");
        std::unique_ptr<brenlox2::IQueryResult> r =
            Query("SELECT `LastLoginTime`, `LastLogoutTime` FROM `user` WHERE `Id` = " + std::to_string(id));
        ASSERT_TRUE(r && r->RowCount() == 1) << db_.GetLastError();
        EXPECT_EQ(r->GetItemString(0, "LastLoginTime"), std::to_string(login));
        EXPECT_EQ(r->GetItemString(0, "LastLogoutTime"), std::to_string(logout));
        EXPECT_EQ(r->GetItemLong(0, "LastLogoutTime"), logout);
    }
}

// A column of Unix seconds named after a time, anywhere in db/, is BIGINT.
TEST_F(SchemaTest, IntegerTimeColumnsAreBigint) {
    const std::string schemas = LoadAllAsList();
    ASSERT_FALSE(schemas.empty());
    // Each row returned is an offender. The C++ literal \\_ reaches LIKE as \_, a literal
    // underscore, so start_ts matches but parts does not.
    std::unique_ptr<brenlox2::IQueryResult> r = Query(
        "SELECT CONCAT(TABLE_NAME, '.', COLUMN_NAME, ' ', COLUMN_TYPE) FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA IN (" +
        schemas +
        ") AND DATA_TYPE IN ('tinyint', 'smallint', 'mediumint', 'int') "
        "AND (COLUMN_NAME LIKE '%time' OR COLUMN_NAME LIKE '%stamp' OR COLUMN_NAME LIKE '%\\_ts')");
    ASSERT_TRUE(r) << db_.GetLastError();
    std::vector<std::string> narrow;
    for (size_t i = 0; i < r->RowCount(); ++i) narrow.push_back(r->GetItemString(i, 0u));
    EXPECT_TRUE(narrow.empty()) << ::testing::PrintToString(narrow);
}

// Every text column in db/ holds the whole of UTF-8, and a player's name with
// a 4-byte character comes back whole.
TEST_F(SchemaTest, TextColumnsHoldFourByteCharacters) {
    const std::string schemas = LoadAllAsList();
    ASSERT_FALSE(schemas.empty());
    std::unique_ptr<brenlox2::IQueryResult> r = Query(
        "SELECT CONCAT(TABLE_NAME, '.', COLUMN_NAME, ' ', CHARACTER_SET_NAME), CHARACTER_SET_NAME = "
        "'utf8mb4' "
        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA IN (" +
        schemas + ") AND CHARACTER_SET_NAME IS NOT NULL");
    ASSERT_TRUE(r) << db_.GetLastError();
    // Without a row the loop below would find nothing wrong and the check would pass unproven.
    EXPECT_GT(r->RowCount(), 0u) << "no text column seen";
    std::vector<std::string> narrow;
    for (size_t i = 0; i < r->RowCount(); ++i)
        if (r->GetItemLong(i, 1u) != 1) narrow.push_back(r->GetItemString(i, 0u));
    EXPECT_TRUE(narrow.empty()) << ::testing::PrintToString(narrow);

    ASSERT_TRUE(testenv::LoadSqlFile("01_game.sql", name_));
    // The literal is split because a hex escape takes every hex digit after it: \x80B would be
    // read as one escape.
    const std::string name =
        "A\xF0\x9F\x98\x80"
        "B";
    Run("INSERT INTO `user` (`Id`, `Nike`) VALUES (1, " + Quote(name) + ")");
    std::unique_ptr<brenlox2::IQueryResult> nike = Query("SELECT `Nike` FROM `user` WHERE `Id` = 1");
    ASSERT_TRUE(nike && nike->RowCount() == 1) << db_.GetLastError();
    EXPECT_EQ(nike->GetItemString(0, "Nike"), name);
}

}  // namespace
