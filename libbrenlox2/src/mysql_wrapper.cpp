#include "brenlox2/mysql_wrapper.h"

#include <errmsg.h>
#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "brenlox2/time_tracer.h"

std::mutex mysq_init_mutex;

namespace {

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

const float kPingLimitSeconds = 0.01f;
const float kStatementLimitSeconds = 1.0f;

// Reads the statements of a text far enough to tell which are CALLs: the
// results a server sends do not say where one statement ends, and a CALL
// sends the row sets of its procedure before its own status.
class StatementScanner {
public:
    explicit StatementScanner(const std::string& sql) : sql_(sql) {}

    // One entry per statement, in order: true for a CALL.
    std::vector<bool> Calls() {
        std::vector<bool> calls;
        bool open = false, call = false, create = false, routine = false;
        int depth = 0;  // BEGIN or CASE blocks not closed yet; ';' inside them ends nothing
        for (;;) {
            SkipBlanks();
            if (pos_ >= sql_.size()) break;
            const char c = sql_[pos_];
            if (c == ';') {
                ++pos_;
                if (depth > 0) continue;
                if (open) calls.push_back(call);
                open = call = create = routine = false;
                continue;
            }
            const bool first = !open;
            open = true;
            if (c == '\'' || c == '"' || c == '`') {
                SkipQuoted(c);
                continue;
            }
            const std::string word = Word();
            if (word.empty()) {
                ++pos_;
                continue;
            }
            if (first) {
                call = word == "CALL";
                create = word == "CREATE";
            }
            // The body of a stored program may be a BEGIN ... END block.
            if (create && (word == "PROCEDURE" || word == "FUNCTION" || word == "TRIGGER" || word == "EVENT"))
                routine = true;
            if (word == "CASE") {
                ++depth;
            } else if (word == "BEGIN") {
                // A block, not the start of a transaction ("BEGIN;", "BEGIN WORK").
                if ((first || routine || depth > 0) && PeekWord() != "WORK" && !AtEndOfStatement()) ++depth;
            } else if (word == "END") {
                // END IF, END LOOP and the like close what was not counted; END
                // CASE closes a CASE like a plain END.
                const std::string next = PeekWord();
                const bool counted =
                    next != "IF" && next != "LOOP" && next != "WHILE" && next != "REPEAT" && next != "FOR";
                if (counted && depth > 0) --depth;
                if (!counted || next == "CASE") {
                    SkipBlanks();
                    Word();
                }
            }
        }
        if (open) calls.push_back(call);
        return calls;
    }

private:
    static bool IsWordByte(char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
    }

    void SkipBlanks() {
        while (pos_ < sql_.size()) {
            const char c = sql_[pos_];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '#' || (sql_.compare(pos_, 2, "--") == 0 &&
                                    (pos_ + 2 >= sql_.size() ||
                                     std::isspace(static_cast<unsigned char>(sql_[pos_ + 2])) ||
                                     std::iscntrl(static_cast<unsigned char>(sql_[pos_ + 2]))))) {
                const std::size_t eol = sql_.find('\n', pos_);
                pos_ = eol == std::string::npos ? sql_.size() : eol + 1;
            } else if (sql_.compare(pos_, 2, "/*") == 0) {
                const std::size_t close = sql_.find("*/", pos_ + 2);
                pos_ = close == std::string::npos ? sql_.size() : close + 2;
            } else {
                return;
            }
        }
    }

    // A quoted text or name; a doubled quote stands for itself, and in texts a
    // backslash escapes the next byte.
    void SkipQuoted(char quote) {
        ++pos_;
        while (pos_ < sql_.size()) {
            const char c = sql_[pos_++];
            if (c == '\\' && quote != '`') {
                ++pos_;
            } else if (c == quote) {
                if (pos_ < sql_.size() && sql_[pos_] == quote) {
                    ++pos_;
                } else {
                    return;
                }
            }
        }
    }

    // The word at the position, upper-cased, and moves past it.
    std::string Word() {
        std::string word;
        while (pos_ < sql_.size() && IsWordByte(sql_[pos_]))
            word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql_[pos_++]))));
        return word;
    }

    std::string PeekWord() {
        const std::size_t saved = pos_;
        SkipBlanks();
        std::string word = Word();
        pos_ = saved;
        return word;
    }

    bool AtEndOfStatement() {
        const std::size_t saved = pos_;
        SkipBlanks();
        const bool end = pos_ >= sql_.size() || sql_[pos_] == ';';
        pos_ = saved;
        return end;
    }

    const std::string& sql_;
    std::size_t pos_ = 0;
};

}  // namespace

DBWrapper::DBWrapper() : mysql_handle_(nullptr), connected_(false) {}

DBWrapper::~DBWrapper() { Disconnect(); }

bool DBWrapper::Connect(const std::string& host, const std::string& user, const std::string& passwd,
                        const std::string& db, unsigned int port, const std::string& unix_socket,
                        const std::string& charset) {
    std::lock_guard<std::mutex> lock(mysq_init_mutex);
    if (mysql_handle_ != nullptr) {
        mysql_close(mysql_handle_);
        mysql_handle_ = nullptr;
        connected_ = false;
    }
    mysql_handle_ = mysql_init(nullptr);
    if (mysql_handle_ == nullptr) return false;

    my_bool reconnect = 1;
    mysql_options(mysql_handle_, MYSQL_OPT_RECONNECT, &reconnect);
    err_.clear();
    if (mysql_real_connect(mysql_handle_, host.c_str(), user.c_str(), passwd.c_str(), db.c_str(), port,
                           unix_socket.c_str(), CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS) == nullptr) {
        err_ = mysql_error(mysql_handle_);
        return false;
    }
    connected_ = true;

    mysql_options(mysql_handle_, MYSQL_OPT_RECONNECT, &reconnect);
    my_bool flag = 0;
    mysql_get_option(mysql_handle_, MYSQL_OPT_RECONNECT, &flag);
    LOG(INFO) << "mysql_handle_ reconnect:" << static_cast<int>(flag);
    if (mysql_set_character_set(mysql_handle_, charset.c_str()) != 0) {
        // The connection keeps the server's default; escaping follows whatever is in force.
        LOG(ERROR) << "mysql_set_character_set(" << charset << ") failed: " << mysql_error(mysql_handle_);
    }
    mysql_autocommit(mysql_handle_, 1);
    return true;
}

void DBWrapper::Disconnect() {
    if (mysql_handle_ != nullptr) {
        mysql_close(mysql_handle_);
        mysql_handle_ = nullptr;
    }
    connected_ = false;
}

std::string DBWrapper::Label(int line, const char* name, const char* kind, const std::string& text) const {
    std::string label;
    label.reserve(text.size() + 48);
    label.append("[").append(BaseName(__FILE__)).append(":").append(std::to_string(line)).append("]");
    label.append(name).append("|").append(kind).append(":").append(text);
    return label;
}

void DBWrapper::Ping() {
    brenlox2::TimeTracerV2 tracer(Label(__LINE__, "Ping", "err", "0"), kPingLimitSeconds);
    if (mysql_handle_ != nullptr) {
        // A dropped connection is reconnected here; the statement reports any failure.
        mysql_ping(mysql_handle_);
    }
}

bool DBWrapper::Unreachable() const { return unreachable_; }

void DBWrapper::SetStatementError(const std::string& sql) {
    const unsigned int code = mysql_handle_ != nullptr ? mysql_errno(mysql_handle_) : CR_SERVER_GONE_ERROR;
    // The client's own errors about the link, not the server's refusals.
    unreachable_ = code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR ||
                   code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED;
    err_ = "SQL:=" + sql + ", " + (mysql_handle_ != nullptr ? mysql_error(mysql_handle_) : "not connected");
}

bool DBWrapper::Send(const std::string& sql) {
    if (mysql_handle_ == nullptr || mysql_real_query(mysql_handle_, sql.data(), sql.size()) != 0) {
        SetStatementError(sql);
        return false;
    }
    return true;
}

int DBWrapper::NextResult(const std::string& sql) {
    int rc = mysql_next_result(mysql_handle_);
    if (rc == 0) return 1;
    if (rc < 0) return 0;
    // A later statement of the text failed; the server runs none after it.
    SetStatementError(sql);
    return -1;
}

int DBWrapper::Query(const std::string& sql, brenlox2::QueryResult& result) {
    brenlox2::TimeTracerV2 tracer(Label(__LINE__, "Query", "dml", sql), kStatementLimitSeconds);
    Ping();
    err_.clear();
    if (!Send(sql)) return -1;

    for (;;) {
        MYSQL_RES* res = mysql_store_result(mysql_handle_);
        if (res != nullptr) {
            const unsigned int columns = mysql_num_fields(res);
            const MYSQL_FIELD* fields = mysql_fetch_fields(res);
            const std::size_t first_field = result.fieldtype_.size();
            for (unsigned int i = 0; i < columns; ++i) {
                result.fieldtype_.emplace_back(SetFieldType(fields[i].type),
                                               static_cast<uint32_t>(fields[i].length),
                                               static_cast<uint32_t>(first_field + i),
                                               std::string(fields[i].name, fields[i].name_length));
            }
            const std::size_t first_row = result.recordset_.size();
            while (MYSQL_ROW values = mysql_fetch_row(res)) {
                const unsigned long* lengths = mysql_fetch_lengths(res);
                row_t row(columns);
                for (unsigned int i = 0; i < columns; ++i) {
                    if (values[i] == nullptr) continue;  // SQL NULL stays ""
                    if (result.fieldtype_[first_field + i].type_ == BIN && lengths[i] != 0) {
                        row[i].assign(values[i], lengths[i]);
                    } else {
                        row[i] = values[i];
                    }
                }
                result.recordset_.push_back(std::move(row));
                ++result.affected_rows_;
            }
            if (result.recordset_.size() > first_row) {
                result.resultsets_.push_back({first_row, first_field, columns});
            }
            mysql_free_result(res);
        } else if (mysql_field_count(mysql_handle_) != 0) {
            SetStatementError(sql);
            result.Clear();
            return -1;
        }
        const int next = NextResult(sql);
        if (next < 0) {
            result.Clear();
            return -1;
        }
        if (next == 0) break;
    }
    return 0;
}

int DBWrapper::Exec(const std::string& sql) {
    brenlox2::TimeTracerV2 tracer(Label(__LINE__, "Exec", "ddl", sql), kStatementLimitSeconds);
    Ping();
    err_.clear();
    if (!Send(sql)) return -1;

    long long total = 0;
    for (;;) {
        MYSQL_RES* res = mysql_store_result(mysql_handle_);
        if (res != nullptr) {
            // Rows are not changes; read them so the connection stays in step.
            mysql_free_result(res);
        } else if (mysql_field_count(mysql_handle_) != 0) {
            SetStatementError(sql);
            return -1;
        } else {
            total += static_cast<long long>(mysql_affected_rows(mysql_handle_));
        }
        const int next = NextResult(sql);
        if (next < 0) return -1;
        if (next == 0) break;
    }
    return static_cast<int>(total);
}

int32_t DBWrapper::Exec(const std::string& sql, std::vector<brenlox2::DB::Result>& results) {
    brenlox2::TimeTracerV2 tracer(Label(__LINE__, "Exec", "sql", sql), kStatementLimitSeconds);
    Ping();
    err_.clear();
    if (!Send(sql)) return -1;

    const std::vector<bool> calls = StatementScanner(sql).Calls();
    std::size_t statement = 0;
    for (;;) {
        MYSQL_RES* res = mysql_store_result(mysql_handle_);
        if (res == nullptr && mysql_field_count(mysql_handle_) != 0) {
            // The rows of this statement were cut short by an error.
            SetStatementError(sql);
            results.push_back(FailedRecord());
            return -1;
        }
        // The rows a CALL's procedure returns belong to the CALL, whose record
        // is its closing status.
        const bool call = statement < calls.size() && calls[statement];
        if (res == nullptr || !call) {
            brenlox2::DB::Result r;
            r.err_ = static_cast<int32_t>(mysql_errno(mysql_handle_));
            // The client keeps the last insert id across row sets; a query generates none.
            r.insert_id_ = res == nullptr ? static_cast<int64_t>(mysql_insert_id(mysql_handle_)) : 0;
            // For a query, the rows it returned.
            r.affected_rows_ = static_cast<int64_t>(mysql_affected_rows(mysql_handle_));
            results.push_back(r);
            ++statement;
        }
        if (res != nullptr) mysql_free_result(res);
        const int next = NextResult(sql);
        if (next < 0) {
            results.push_back(FailedRecord());
            return -1;
        }
        if (next == 0) break;
    }
    return 0;
}

brenlox2::DB::Result DBWrapper::FailedRecord() const {
    brenlox2::DB::Result failed;
    failed.err_ = static_cast<int32_t>(mysql_errno(mysql_handle_));
    return failed;
}

unsigned long DBWrapper::RealEscapeString(char* to, const char* from, unsigned long length) {
    if (mysql_handle_ == nullptr || !connected_) {
        // An unconnected handle has no character set to escape for.
        if (to != nullptr) *to = '\0';
        return 0;
    }
    return mysql_real_escape_string(mysql_handle_, to, from, length);
}

DBWrapper::filedtype_t DBWrapper::SetFieldType(enum_field_types type) {
    switch (static_cast<int>(type)) {
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            return DEC;
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_YEAR:
        case MYSQL_TYPE_BIT:
        case MYSQL_TYPE_ENUM:
            return INT;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            return DOUBLE;
        case MYSQL_TYPE_NULL:
        case MYSQL_TYPE_SET:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_GEOMETRY:
            return CHAR;
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_TIME:
            return DATETIME;
        case MYSQL_TYPE_BLOB:
            return BIN;
        default:
            return UNKNOWN;
    }
}

const std::string& DBWrapper::What() const { return err_; }

namespace brenlox2 {

namespace {

const char kOutOfRange[] = "ASSERT(recordset_.size() <= row || fieldtype_.size() <= index) ";

}  // namespace

QueryResult::QueryResult() : affected_rows_(0) {}

QueryResult::~QueryResult() {}

void QueryResult::Clear() {
    affected_rows_ = 0;
    fieldtype_.clear();
    recordset_.clear();
    resultsets_.clear();
}

std::size_t QueryResult::RowCount() const { return affected_rows_; }

int QueryResult::GetFieldIndex(const std::string& name) const {
    for (const DBWrapper::typeset_t& field : fieldtype_) {
        if (field.name_ == name) return static_cast<int>(field.index_);
    }
    return -1;
}

const QueryResult::ResultSet* QueryResult::SetOfRow(unsigned long row) const {
    auto it = std::upper_bound(resultsets_.begin(), resultsets_.end(), row,
                               [](unsigned long r, const ResultSet& set) { return r < set.first_row; });
    if (it == resultsets_.begin()) return nullptr;
    return &*(it - 1);
}

const std::string& QueryResult::GetItemValue(unsigned long row, unsigned int index) const {
    if (recordset_.size() <= row || fieldtype_.size() <= index || recordset_[row].size() <= index) {
        throw std::out_of_range(kOutOfRange);
    }
    return recordset_[row][index];
}

const std::string& QueryResult::GetItemValue(unsigned long row, const std::string& name) const {
    const int index = GetFieldIndex(name);
    if (index == -1) throw std::logic_error("not find: " + name);
    if (recordset_.size() <= row) throw std::out_of_range(kOutOfRange);
    // The row is read with the columns of its own result set.
    const ResultSet* set = SetOfRow(row);
    if (set == nullptr) throw std::out_of_range(kOutOfRange);
    for (std::size_t i = 0; i < set->field_count; ++i) {
        if (fieldtype_[set->first_field + i].name_ == name) {
            return GetItemValue(row, static_cast<unsigned int>(i));
        }
    }
    throw std::logic_error("not find: " + name);
}

std::string QueryResult::GetItemString(unsigned long row, unsigned int index) const {
    return GetItemValue(row, index);
}

std::string QueryResult::GetItemString(unsigned long row, const std::string& name) const {
    return GetItemValue(row, name);
}

double QueryResult::GetItemDouble(unsigned long row, unsigned int index) const {
    return std::strtod(GetItemValue(row, index).c_str(), nullptr);
}

double QueryResult::GetItemDouble(unsigned long row, const std::string& name) const {
    return std::strtod(GetItemValue(row, name).c_str(), nullptr);
}

long QueryResult::GetItemLong(unsigned long row, unsigned int index) const {
    return std::strtol(GetItemValue(row, index).c_str(), nullptr, 10);
}

long QueryResult::GetItemLong(unsigned long row, const std::string& name) const {
    return std::strtol(GetItemValue(row, name).c_str(), nullptr, 10);
}

}  // namespace brenlox2
