#pragma once
// The MySQL connection that servers use: printf-style statements formatted
// into a fixed buffer, query results handed out as IQueryResult objects.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/database_wrapper.h"
#include "brenlox2/link_keeper.h"

class DBWrapper;

namespace brenlox2 {

class Database {
public:
    // Buffer of the printf-style calls, terminating NUL included. A statement
    // that does not fit is refused, never sent cut short.
    static const std::size_t MAX_QUERY_LEN = 0x3000;

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Replaces any previous connection; true when connected.
    bool Connect(const DBConfig_type& config);
    // For a connection with spare links, before Connect: see
    // DBWrapper::SetStandbyHooks.
    void SetStandbyHooks(LinkKeeper::Cutoff cutoff, std::function<void(std::size_t)> row_step);
    // The cutoff may have come nearer.
    void Recheck();
    // The caller does not wait on the server for a while (see LinkKeeper::Pause).
    void PauseWatch(bool paused);
    // What the connection's links went through (see LinkKeeper).
    LinkKeeper::Totals LinkTotals() const;
    void Disconnect();

    // The statement limit of the session in milliseconds, 0 for the server's
    // own (see DBWrapper::SetStatementLimit); Connect starts from the
    // configured one. Without a connection nothing is kept and it reads 0.
    void SetStatementLimit(unsigned int ms);
    unsigned int StatementLimit() const;

    // A new result owned by the caller, or null on failure.
    IQueryResult* PQuery(const char* format, ...) __attribute__((format(printf, 2, 3)));
    IQueryResult* PQuery(const std::string& sql);

    // The query's rows read as they are walked, or null on failure; no other
    // statement runs on the connection until the stream is gone. Meanwhile,
    // when given, runs once while the server runs the text (see
    // DBWrapper::Stream), also without a connection.
    std::unique_ptr<IRowStream> Stream(const std::string& sql, bool sets = false,
                                       const std::function<void()>& meanwhile = nullptr);

    // Changed rows, or -1 on failure.
    int32_t PExecute(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t PExecute_(const std::string& sql);

    // 0, or -1 on failure; appends one record per statement (see DBWrapper::Exec).
    int32_t Exec(const std::string& sql, std::vector<DB::Result>& results);

    // Empty after a successful statement; "SQL:=<statement>, <client error>"
    // after a failed one, or "SQL:=<statement>, the database is unreachable"
    // for one failed at once while the server cannot be reached.
    const std::string& GetLastError() const;
    // The error number of the last failed statement (see DBWrapper::ErrorCode).
    unsigned int LastErrorCode() const;
    // Whether the last failed statement failed because the server could not
    // be reached; true without a connection.
    bool Unreachable() const;
    // Whether the last statement reached the server; one that failed after
    // that may have run, and must not be sent again blindly.
    bool Sent() const;
    // Whether the last failed statement was sent and its link then lost, so
    // that it may have run.
    bool OutcomeUnknown() const;

    // Escapes for the connection's character set; to needs 2 * length + 1
    // bytes. Without a connection it writes an empty text and returns 0.
    unsigned long RealEscapeString(char* to, const char* from, unsigned long length);

private:
    // Formats into sql_buffer_; false (logged) when formatting fails or the
    // statement does not fit.
    bool Format(const char* format, va_list args);

    DBWrapper* mysql_connector_;
    LinkKeeper::Cutoff cutoff_;
    std::function<void(std::size_t)> row_step_;
    char sql_buffer_[MAX_QUERY_LEN];
};

}  // namespace brenlox2
