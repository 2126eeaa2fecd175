#pragma once
// One MySQL client handle: connects with automatic reconnection, pings before
// every statement, drains every result of a statement and keeps the last
// error text. QueryResult holds the rows that a query brought back.
#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "brenlox2/database_wrapper.h"

// Serialises connection set-up across threads; statements take no lock.
extern std::mutex mysq_init_mutex;

namespace brenlox2 {
class QueryResult;
}

class DBWrapper {
public:
    enum filedtype_t { CHAR = 1, INT = 2, DATETIME = 3, DOUBLE = 4, DEC = 5, UNKNOWN = 6, BIN = 7 };

    struct typeset_t {
        typeset_t() : type_(UNKNOWN), length_(0), index_(0) {}
        typeset_t(filedtype_t type, uint32_t length, uint32_t index, const std::string& name)
            : type_(type), length_(length), index_(index), name_(name) {}

        filedtype_t type_;
        uint32_t length_;
        uint32_t index_;  // position in the result's descriptor list
        std::string name_;
    };

    typedef std::vector<typeset_t> field_t;
    typedef std::vector<std::string> row_t;

    DBWrapper();
    virtual ~DBWrapper();
    DBWrapper(const DBWrapper&) = delete;
    DBWrapper& operator=(const DBWrapper&) = delete;

    bool Connect(const std::string& host, const std::string& user, const std::string& passwd,
                 const std::string& db, unsigned int port, const std::string& unix_socket,
                 const std::string& charset);
    void Disconnect();

    // Reconnects a dropped connection (automatic reconnection is on).
    void Ping();

    // Every row of every result set of the text into result; 0, or -1 when any
    // statement of the text fails.
    int Query(const std::string& sql, brenlox2::QueryResult& result);
    // Changed rows summed over the statements of the text, or -1 when any of
    // them fails. Row sets the text returns are read and dropped.
    int Exec(const std::string& sql);
    // Appends one record per statement, in order. A query's record counts the
    // rows it returned; a CALL's is its closing status (the rows its procedure
    // returned are read and dropped).
    // When a statement fails after the text was accepted (a later statement, or
    // one whose rows an error cut short), the records so far and one carrying
    // the failing statement's error number are appended and -1 is returned.
    int32_t Exec(const std::string& sql, std::vector<brenlox2::DB::Result>& results);

    // Escapes for the connection's character set into to (room for 2 * length
    // + 1 bytes) and returns the escaped length; without a connection it
    // writes an empty text and returns 0.
    unsigned long RealEscapeString(char* to, const char* from, unsigned long length);

    static filedtype_t SetFieldType(enum_field_types type);

    virtual const std::string& What() const;
    // Whether the last failed statement failed because the server could not
    // be reached (rather than refused it).
    bool Unreachable() const;

private:
    std::string Label(int line, const char* name, const char* kind, const std::string& text) const;
    // Sends the text; false (error recorded) when the client refuses it.
    bool Send(const std::string& sql);
    void SetStatementError(const std::string& sql);
    // Moves to the next result; 1 when there is one, 0 at the end, -1 when
    // the next statement failed (the error is then recorded).
    int NextResult(const std::string& sql);
    // The record of a statement that failed: its error number, nothing else.
    brenlox2::DB::Result FailedRecord() const;

    MYSQL* mysql_handle_;
    bool connected_;  // the handle has been connected once (it has a character set)
    std::string err_;
    bool unreachable_ = false;
};

namespace brenlox2 {

class QueryResult : public IQueryResult {
public:
    QueryResult();
    ~QueryResult() override;

    std::size_t RowCount() const override;
    std::string GetItemString(unsigned long row, unsigned int index) const override;
    std::string GetItemString(unsigned long row, const std::string& name) const override;
    double GetItemDouble(unsigned long row, unsigned int index) const override;
    double GetItemDouble(unsigned long row, const std::string& name) const override;
    long GetItemLong(unsigned long row, unsigned int index) const override;
    long GetItemLong(unsigned long row, const std::string& name) const override;

    // index_ of the first column with exactly this name, or -1.
    int GetFieldIndex(const std::string& name) const;
    const std::string& GetItemValue(unsigned long row, unsigned int index) const;
    const std::string& GetItemValue(unsigned long row, const std::string& name) const;

private:
    friend class ::DBWrapper;

    // Where one result set of a multi-result text starts in the row and
    // descriptor lists, so that its rows are read with its own columns.
    struct ResultSet {
        std::size_t first_row;
        std::size_t first_field;
        std::size_t field_count;
    };
    const ResultSet* SetOfRow(unsigned long row) const;
    void Clear();

    std::size_t affected_rows_;
    DBWrapper::field_t fieldtype_;
    std::vector<DBWrapper::row_t> recordset_;
    std::vector<ResultSet> resultsets_;  // sets that brought rows, in order
};

}  // namespace brenlox2
