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
    // Limits the server puts on each statement of the session: the wait for a
    // row lock (seconds) and the whole statement (milliseconds). Kept below
    // the read time-out, a slow statement ends on the server, rolled back,
    // before the client stops waiting for it. Below 0 (and a statement
    // limit of 0) leaves the server's own; a lock wait of 0 fails at once.
    int lock_wait_timeout_s = -1;
    unsigned int statement_timeout_ms = 0;
    // A connection idle longer than this is pinged before its next statement.
    unsigned int ping_idle_ms = 1000;
    // Links kept ready beside the one in use, for a connection that must
    // never wait for a link (reads that can run again elsewhere): 0 for an
    // ordinary connection. With spares, links are opened, kept alive and
    // read out in the background (brenlox2::LinkKeeper), no statement
    // waits for a ping, and every statement is bounded on the client too,
    // by its statement limit.
    unsigned int spare_links = 0;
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

// The rows of one query, read from the server one at a time as they are
// walked, so a large result is never held whole. Nothing else runs on the
// connection while a stream is open; the stream must go before its
// connection does. A SQL NULL reads as "", 0.0 or 0.
class IRowStream {
public:
    virtual ~IRowStream() {}
    // Moves to the next row; false at the end and when reading failed.
    virtual bool Next() = 0;
    // Moves to the rows of the next statement of a text of several, when the
    // stream was opened for them; false when there is none or it failed.
    virtual bool NextSet() = 0;
    // Whether reading stopped on an error rather than at the end.
    virtual bool Failed() const = 0;
    // Position of the first column with exactly this name, or -1.
    virtual int Column(const std::string& name) const = 0;
    // Cells of the current row; a column outside the row throws std::out_of_range.
    virtual std::string GetString(int column) const = 0;
    virtual long GetLong(int column) const = 0;
    virtual double GetDouble(int column) const = 0;
    // Rows read so far, and the bytes of their cells.
    virtual std::size_t RowsRead() const = 0;
    virtual std::size_t BytesRead() const = 0;
};

}  // namespace brenlox2
