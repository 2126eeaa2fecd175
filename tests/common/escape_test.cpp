// Escaping outside text for MySQL: the exact escaped forms, and round trips
// through a real MariaDB server on connections of several character sets,
// standalone and with the escaping of an open connection.
#include <brenlox2/database.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "helper.h"
#include "test_env.h"

namespace {

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Texts that break naive escaping: quotes, backslashes, NULs, control
// characters, and multi-byte sequences whose second byte is a backslash or
// that stand right before a quote.
std::vector<std::string> HardTexts() {
    std::string all_bytes;
    for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
    return {
        "it's",
        Bytes("a\0b", 3),
        "\\'\"\n\r\x1a",
        "\xd6\xd0\xce\xc4",  // GBK text
        "\xbf'",             // 0xbf 0x5c is a GBK character
        "\xbf\\'",
        "\x81\\",  // a GBK character ending in a backslash
        "\x81\\' OR 1=1 -- ",
        "\x95\\\x95'",    // SJIS
        "\xa4\\'\xa4",    // Big5
        "\xe4\xb8\xad'",  // UTF-8 before a quote
        "\xe4\xb8'",      // cut UTF-8 before a quote
        "tail\xbf",       // high byte right before the closing quote
        all_bytes,
        RandomBytes(16384, 7),
        std::string(16384, '\''),
        std::string(8192, '\xbf') + std::string(8192, '\\'),
    };
}

TEST(EscapeStringTest, StandaloneForms) {
    SetEscapeDatabase(nullptr);
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"it's", "it\\'s"},
        {Bytes("a\0b", 3), "a\\0b"},
        {"\n\r\\\"\x1a'", "\\n\\r\\\\\\\"\\Z\\'"},
        // Multi-byte text with nothing to escape after it stays as it is.
        {"\xd6\xd0\xce\xc4", "\xd6\xd0\xce\xc4"},
        {"\xe4\xb8\xad\xe6\x96\x87 ok", "\xe4\xb8\xad\xe6\x96\x87 ok"},
        {"tail\xbf", "tail\xbf"},
        // High bytes right before an escaped byte are each guarded by a backslash.
        {"\xbf'", "\\\xbf\\'"},
        {"\x81\\", "\\\x81\\\\"},
        {"\xe4\xb8\xad'", "\\\xe4\\\xb8\\\xad\\'"},
        {"\xd6\xd0x'", "\xd6\xd0x\\'"},
        {Bytes("\xff\0", 2), "\\\xff\\0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.in));
        EXPECT_EQ(Hex(c.out), Hex(EscapeString(c.in)));
        EXPECT_EQ(Hex(c.out), Hex(EscapeString(c.in.data(), c.in.size())));
    }
    // 16 KiB of quotes: twice as long, nothing cut, nothing written past.
    std::string quotes(16384, '\'');
    std::string escaped = EscapeString(quotes);
    ASSERT_EQ(32768u, escaped.size());
    for (size_t i = 0; i < escaped.size(); i += 2) ASSERT_EQ("\\'", escaped.substr(i, 2)) << i;
    // Escaped texts never hold a NUL, so they can go through %s.
    EXPECT_EQ(std::string::npos, EscapeString(RandomBytes(16384, 3)).find('\0'));
}

// A database of its own on the shared server, with one table of raw bytes.
class EscapeDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEscapeDatabase(nullptr);
        db_name_ = testenv::UniqueName("escape");
        MYSQL* admin = Open("utf8mb4", "");
        ASSERT_NE(nullptr, admin);
        ASSERT_EQ(0, mysql_query(admin, ("CREATE DATABASE `" + db_name_ + "`").c_str()))
            << mysql_error(admin);
        ASSERT_EQ(0, mysql_query(admin, ("CREATE TABLE `" + db_name_ +
                                         "`.t (id INT AUTO_INCREMENT PRIMARY KEY, v LONGBLOB, w VARCHAR(16))")
                                            .c_str()))
            << mysql_error(admin);
        mysql_close(admin);
    }
    void TearDown() override {
        SetEscapeDatabase(nullptr);
        for (MYSQL* m : open_) mysql_close(m);
        MYSQL* admin = Open("utf8mb4", "");
        if (admin != nullptr) {
            mysql_query(admin, ("DROP DATABASE IF EXISTS `" + db_name_ + "`").c_str());
            mysql_close(admin);
        }
    }

    // The test database through the project's own connection.
    brenlox2::DBConfig_type Config() const {
        brenlox2::DBConfig_type cfg;
        cfg.host = testenv::MysqlHost();
        cfg.port = std::to_string(testenv::MysqlPort());
        cfg.user = testenv::MysqlUser();
        cfg.passwd = testenv::MysqlPassword();
        cfg.db = db_name_;
        return cfg;
    }

    MYSQL* Open(const char* charset, const std::string& db) {
        MYSQL* m = mysql_init(nullptr);
        mysql_options(m, MYSQL_SET_CHARSET_NAME, charset);
        if (mysql_real_connect(m, testenv::MysqlHost().c_str(), testenv::MysqlUser().c_str(),
                               testenv::MysqlPassword().c_str(), db.empty() ? nullptr : db.c_str(),
                               testenv::MysqlPort(), nullptr, 0) == nullptr) {
            ADD_FAILURE() << "connect (" << charset << "): " << mysql_error(m);
            mysql_close(m);
            return nullptr;
        }
        return m;
    }

    // Stores the escaped text through the connection and reads the bytes back.
    static std::string RoundTrip(MYSQL* m, const std::string& escaped) {
        std::string sql = Sprintf("INSERT INTO t (v, w) VALUES ('%s', 'sentinel')", escaped.c_str());
        if (mysql_real_query(m, sql.data(), sql.size()) != 0) return std::string("ERROR: ") + mysql_error(m);
        if (mysql_affected_rows(m) != 1) return "ERROR: rows";
        std::string select =
            "SELECT HEX(v), w FROM t WHERE id=" + std::to_string(static_cast<long long>(mysql_insert_id(m)));
        if (mysql_query(m, select.c_str()) != 0) return std::string("ERROR: ") + mysql_error(m);
        MYSQL_RES* res = mysql_store_result(m);
        MYSQL_ROW row = mysql_fetch_row(res);
        std::string hex = row != nullptr && row[0] != nullptr ? row[0] : "ERROR: no row";
        if (row != nullptr && (row[1] == nullptr || std::string(row[1]) != "sentinel"))
            hex = "ERROR: sentinel";
        mysql_free_result(res);
        return hex;
    }

    std::string db_name_;
    std::vector<MYSQL*> open_;
};

TEST_F(EscapeDbTest, StandaloneEscapingSurvivesEveryCharacterSet) {
    const char* charsets[] = {"latin1", "utf8mb4", "gbk", "big5", "sjis", "cp932", "gb2312"};
    const std::vector<std::string> texts = HardTexts();
    for (const char* cs : charsets) {
        SCOPED_TRACE(cs);
        MYSQL* m = Open(cs, db_name_);
        ASSERT_NE(nullptr, m);
        open_.push_back(m);
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Hex(texts[i]), RoundTrip(m, EscapeString(texts[i])));
        }
    }
}

TEST_F(EscapeDbTest, OpenConnectionEscapesForItsCharacterSet) {
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(Config())) << db.GetLastError();
    SetEscapeDatabase(&db);

    // The connection knows its character set (utf8): a whole UTF-8
    // character before a quote needs no guard.
    EXPECT_EQ(Hex("\xe4\xb8\xad\\'"), Hex(EscapeString("\xe4\xb8\xad'")));
    EXPECT_EQ("it\\'s", EscapeString("it's"));
    EXPECT_EQ("a\\0b", EscapeString(Bytes("a\0b", 3)));

    const std::vector<std::string> texts = HardTexts();
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        std::string escaped = EscapeString(texts[i]);
        ASSERT_EQ(1, db.PExecute_(Sprintf("INSERT INTO t (v, w) VALUES ('%s', 'sentinel')", escaped.c_str())))
            << db.GetLastError();
        std::unique_ptr<brenlox2::IQueryResult> rows(
            db.PQuery("SELECT HEX(v), w FROM t ORDER BY id DESC LIMIT 1"));
        ASSERT_NE(nullptr, rows) << db.GetLastError();
        ASSERT_EQ(1u, rows->RowCount());
        EXPECT_EQ(Hex(texts[i]), rows->GetItemString(0, 0u));
        EXPECT_EQ("sentinel", rows->GetItemString(0, 1u));
    }

    // Without a connection the standalone escaping takes over.
    db.Disconnect();
    EXPECT_EQ(Hex("\\\xe4\\\xb8\\\xad\\'"), Hex(EscapeString("\xe4\xb8\xad'")));
    SetEscapeDatabase(nullptr);
}

// With a source, each thread escapes through the connection its source gives
// it: here the connection on this thread, none on another.
thread_local brenlox2::Database* t_escape_db = nullptr;

TEST_F(EscapeDbTest, ASourceGivesEachThreadItsOwnConnection) {
    brenlox2::Database db;
    ASSERT_TRUE(db.Connect(Config())) << db.GetLastError();
    t_escape_db = &db;
    SetEscapeDatabaseSource([]() { return t_escape_db; });

    const std::string text = "\xe4\xb8\xad'";
    std::string elsewhere;
    std::thread other([&] { elsewhere = EscapeString(text); });
    other.join();
    EXPECT_EQ(Hex("\xe4\xb8\xad\\'"), Hex(EscapeString(text)));
    EXPECT_EQ(Hex("\\\xe4\\\xb8\\\xad\\'"), Hex(elsewhere));

    SetEscapeDatabase(nullptr);
    t_escape_db = nullptr;
}

}  // namespace
