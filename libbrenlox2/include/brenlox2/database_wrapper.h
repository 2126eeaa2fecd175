#pragma once
// Types shared by the MySQL connection and its callers: connection settings,
// per-statement outcomes and the read-only view of a query's rows.
#include <cstddef>
#include <cstdint>
#include <string>

namespace brenlox2 {

// Settings of one MySQL connection; all text, the port in decimal.
struct DBConfig_type {
    std::string host;
    std::string port;
    std::string user;
    std::string passwd;
    std::string db;      // default database of the connection
    std::string log_db;  // carried for the caller; Connect does not read it
    // Bounds on every wait for the server, in seconds.
    unsigned int connect_timeout_s = 2;
    unsigned int read_timeout_s = 2;
    unsigned int write_timeout_s = 2;
    // A connection idle longer than this is pinged before its next statement.
    unsigned int ping_idle_ms = 1000;
};

namespace DB {

// Outcome of one statement of an executed text.
struct Result {
    int32_t err_ = 0;  // the client's error number, 0 on success
    int64_t insert_id_ = 0;
    int64_t affected_rows_ = 0;
};

}  // namespace DB

// The rows of a query, every cell held as text. A SQL NULL reads as "", 0.0
// or 0. Reading outside the rows or columns throws std::out_of_range; an
// unknown column name throws std::logic_error.
class IQueryResult {
public:
    virtual ~IQueryResult() {}
    virtual std::size_t RowCount() const = 0;
    virtual std::string GetItemString(unsigned long row, unsigned int index) const = 0;
    virtual std::string GetItemString(unsigned long row, const std::string& name) const = 0;
    virtual double GetItemDouble(unsigned long row, unsigned int index) const = 0;
    virtual double GetItemDouble(unsigned long row, const std::string& name) const = 0;
    virtual long GetItemLong(unsigned long row, unsigned int index) const = 0;
    virtual long GetItemLong(unsigned long row, const std::string& name) const = 0;
};

}  // namespace brenlox2
