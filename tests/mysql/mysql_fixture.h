#pragma once
// A test database of its own on the shared MariaDB, dropped afterwards, and a
// Database connected to it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "brenlox2/database.h"
#include "scratch_db.h"
#include "test_env.h"

namespace mysqltest {

inline brenlox2::DBConfig_type SharedConfig(const std::string& db) { return testenv::MysqlConfig(db); }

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
