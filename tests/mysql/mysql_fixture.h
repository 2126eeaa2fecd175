#pragma once
// A test database of its own on the shared MariaDB, dropped afterwards, and a
// Database connected to it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brenlox2/database.h"
#include "scratch_db.h"
#include "test_env.h"

namespace mysqltest {

inline brenlox2::DBConfig_type SharedConfig(const std::string& db) { return testenv::MysqlConfig(db); }

// Where a private set of servers has its MariaDB, no default database.
inline brenlox2::DBConfig_type PrivateConfig(const testenv::PrivateServers& servers) {
    brenlox2::DBConfig_type config;
    config.host = "127.0.0.1";
    config.port = servers.Get("KESTO_MYSQL_PORT");
    config.user = servers.Get("KESTO_MYSQL_USER");
    config.passwd = servers.Get("KESTO_MYSQL_PASSWORD");
    return config;
}

// Tries a statement every 50 ms until one succeeds; false when none did within limit.
inline bool WorksWithin(brenlox2::Database& db, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (db.PExecute_("DO 1") == 0) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The lines that contain the text.
inline std::vector<std::string> Containing(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

// The one value of a one-row answer, or the failure in its place.
inline std::string Scalar(brenlox2::Database& db, const std::string& sql) {
    std::unique_ptr<brenlox2::IQueryResult> r(db.PQuery(sql));
    if (!r || r->RowCount() != 1) return "<failed: " + db.GetLastError() + ">";
    return r->GetItemString(0, 0u);
}

inline double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class MysqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = scratch_.Create("t");
        ASSERT_FALSE(name_.empty()) << scratch_.LastError();
        ASSERT_TRUE(db_.Connect(SharedConfig(name_))) << db_.GetLastError();
    }

    // Runs a statement that must succeed.
    void Run(const std::string& sql) { ASSERT_GE(db_.PExecute_(sql), 0) << db_.GetLastError(); }

    std::unique_ptr<brenlox2::IQueryResult> Query(const std::string& sql) {
        return std::unique_ptr<brenlox2::IQueryResult>(db_.PQuery(sql));
    }

    // The text of an escaped literal, quotes included.
    std::string Quote(const std::string& raw) {
        std::string out(raw.size() * 2 + 1, '\0');
        unsigned long n = db_.RealEscapeString(&out[0], raw.data(), raw.size());
        out.resize(n);
        return "'" + out + "'";
    }

    testenv::ScratchDatabases scratch_;
    std::string name_;
    brenlox2::Database db_;
};

// What a read threw: the exception kind and its text.
struct Thrown {
    std::string kind;
    std::string text;
};

template <typename Fn>
Thrown Catch(Fn&& fn) {
    try {
        fn();
    } catch (const std::out_of_range& e) {
        return {"out_of_range", e.what()};
    } catch (const std::logic_error& e) {
        return {"logic_error", e.what()};
    }
    return {"none", ""};
}

}  // namespace mysqltest
