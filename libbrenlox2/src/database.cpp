/*
 * Runs SQL over a single owned DBWrapper, which Connect creates and Disconnect deletes. The
 * printf-style calls build their text in the shared member sql_buffer_ and pass a string copy on,
 * so two threads must not format on one object at once. Without a wrapper, calls do not fail hard
 * but return a fixed answer such as null, -1 or 0.
 */
#include "brenlox2/database.h"

#include <glog/logging.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "brenlox2/mysql_wrapper.h"

namespace brenlox2 {

Database::Database() : mysql_connector_(nullptr) { sql_buffer_[0] = '\0'; }

Database::~Database() { Disconnect(); }

bool Database::Connect(const DBConfig_type& config) {
    delete mysql_connector_;
    // Cleared before the allocation: if that throws, the destructor would otherwise delete the old
    // wrapper a second time.
    mysql_connector_ = nullptr;
    try {
        mysql_connector_ = new DBWrapper;
        // Limits and hooks go in before the link is opened. A wrapper whose Connect fails is kept,
        // so its error can still be asked for.
        mysql_connector_->SetLimits(config);
        mysql_connector_->SetStandbyHooks(cutoff_, row_step_);
        const unsigned int port = static_cast<unsigned int>(std::strtol(config.port.c_str(), nullptr, 10));
        // utf8mb4: the whole of UTF-8, 4-byte characters included.
        return mysql_connector_->Connect(config.host, config.user, config.passwd, config.db, port, "",
                                         "utf8mb4");
    } catch (const std::exception& e) {
        LOG(ERROR) << "Database::Connect failed: " << e.what();
        return false;
    }
}

// Only stored here; a wrapper that already exists is not told, so the hooks take effect with the
// next Connect and are handed to every later one.
void Database::SetStandbyHooks(LinkKeeper::Cutoff cutoff, std::function<void(std::size_t)> row_step) {
    cutoff_ = std::move(cutoff);
    row_step_ = std::move(row_step);
}

void Database::Recheck() {
    if (mysql_connector_ != nullptr) mysql_connector_->Recheck();
}

void Database::PauseWatch(bool paused) {
    if (mysql_connector_ != nullptr) mysql_connector_->PauseWatch(paused);
}

LinkKeeper::Totals Database::LinkTotals() const {
    return mysql_connector_ != nullptr ? mysql_connector_->LinkTotals() : LinkKeeper::Totals();
}

void Database::Disconnect() {
    delete mysql_connector_;
    mysql_connector_ = nullptr;
}

// The limit lives in the wrapper: without one the call does nothing, and a new Connect starts
// without the value set here.
void Database::SetStatementLimit(unsigned int ms) {
    if (mysql_connector_ != nullptr) mysql_connector_->SetStatementLimit(ms);
}

unsigned int Database::StatementLimit() const {
    return mysql_connector_ != nullptr ? mysql_connector_->StatementLimit() : 0;
}

bool Database::Format(const char* format, va_list args) {
    const int n = std::vsnprintf(sql_buffer_, MAX_QUERY_LEN, format, args);
    if (n < 0) {
        LOG(ERROR) << "Database: statement could not be formatted, format:" << format;
        sql_buffer_[0] = '\0';
        return false;
    }
    // vsnprintf returns the length the whole text needs, without the closing NUL. In a buffer of
    // 8, 7 characters fit, while a result of 8 means the last one was cut.
    if (static_cast<std::size_t>(n) >= MAX_QUERY_LEN) {
        // Cut short, a WHERE clause could be lost and the statement touch every row.
        LOG(ERROR) << "Database: statement of " << n << " characters refused, the limit is "
                   << MAX_QUERY_LEN - 1 << ", format:" << format;
        sql_buffer_[0] = '\0';
        return false;
    }
    return true;
}

// A literal percent sign must be doubled here, as in LIKE 'a%%'; the std::string overload takes
// its text as it is.
IQueryResult* Database::PQuery(const char* format, ...) {
    if (mysql_connector_ == nullptr) return nullptr;
    va_list args;
    va_start(args, format);
    const bool ok = Format(format, args);
    va_end(args);
    if (!ok) return nullptr;
    // The explicit std::string picks the other overload. The bare buffer would select this
    // function again and be read as a format.
    return PQuery(std::string(sql_buffer_));
}

IQueryResult* Database::PQuery(const std::string& sql) {
    if (mysql_connector_ == nullptr) return nullptr;
    // Kept through a throw from a row step (see SetStandbyHooks).
    std::unique_ptr<QueryResult> result(new QueryResult);
    // Null means failure; otherwise the caller owns the released result.
    if (mysql_connector_->Query(sql, *result) == -1) return nullptr;
    return result.release();
}

std::unique_ptr<IRowStream> Database::Stream(const std::string& sql, bool sets,
                                             const std::function<void()>& meanwhile) {
    if (mysql_connector_ == nullptr) {
        // The caller's work is done even when there is nothing to stream from.
        if (meanwhile) meanwhile();
        return nullptr;
    }
    return mysql_connector_->Stream(sql, sets, meanwhile);
}

int32_t Database::PExecute(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool ok = Format(format, args);
    va_end(args);
    if (!ok) return -1;
    return PExecute_(std::string(sql_buffer_));
}

int32_t Database::PExecute_(const std::string& sql) {
    if (mysql_connector_ == nullptr) return -1;
    return mysql_connector_->Exec(sql);
}

int32_t Database::Exec(const std::string& sql, std::vector<DB::Result>& results) {
    if (mysql_connector_ == nullptr) return -1;
    return mysql_connector_->Exec(sql, results);
}

unsigned int Database::LastErrorCode() const {
    return mysql_connector_ != nullptr ? mysql_connector_->ErrorCode() : 0;
}

// No wrapper counts as unreachable, while Sent and OutcomeUnknown answer false, because no
// statement can have left.
bool Database::Unreachable() const { return mysql_connector_ == nullptr || mysql_connector_->Unreachable(); }

bool Database::Sent() const { return mysql_connector_ != nullptr && mysql_connector_->Sent(); }
bool Database::OutcomeUnknown() const {
    return mysql_connector_ != nullptr && mysql_connector_->OutcomeUnknown();
}

const std::string& Database::GetLastError() const {
    // Static, since the returned reference must outlive the call.
    static const std::string kEmpty;
    return mysql_connector_ != nullptr ? mysql_connector_->What() : kEmpty;
}

unsigned long Database::RealEscapeString(char* to, const char* from, unsigned long length) {
    if (mysql_connector_ == nullptr) {
        // Leaves an empty string rather than unescaped text, so the target needs room for at least
        // one byte.
        if (to != nullptr) *to = '\0';
        return 0;
    }
    return mysql_connector_->RealEscapeString(to, from, length);
}

}  // namespace brenlox2
