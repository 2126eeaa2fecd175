#include "brenlox2/mysql_wrapper.h"

#include <errmsg.h>
#include <glog/logging.h>
#include <mysqld_error.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "brenlox2/time_tracer.h"
#include "brenlox2/wait_scope.h"

std::mutex mysq_init_mutex;

namespace {

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

const float kPingLimitSeconds = 0.01f;
const float kStatementLimitSeconds = 1.0f;

// The pauses of the background reconnection: short at first, then at most
// this long, so that statements work again soon after the server does.
const std::chrono::milliseconds kFirstRetry(250);
const std::chrono::milliseconds kLongestRetry(1000);
// A failure faster than this came from a link the server closed; a slower
// one from a server that did not answer.
const std::chrono::milliseconds kQuickFailure(200);

// The error text of a statement failed at once while the server is down.
const char kUnreachable[] = "the database is unreachable";

bool LinkError(unsigned int code) { return brenlox2::LinkKeeper::LinkError(code); }

// A statement on a connection with spare links ends on the server at its
// limit; the client stops it only when the server has not, this much later.
const std::chrono::milliseconds kServerFirst(20);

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

// Opens connections in place of one that went down, in a thread of its own,
// until one succeeds or the owner stops it; the owner takes the connection
// over. Each attempt is bounded by the connect time-out.
class DBWrapper::Prober {
public:
    Prober(const Target& target, const std::string& where)
        : target_(target), where_(where), thread_([this] { Run(); }) {}

    ~Prober() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        if (opened_ != nullptr) mysql_close(opened_);
    }

    // The connection opened, once, and the statement limit its session
    // has; null while none is.
    MYSQL* Take(unsigned int* statement_ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        MYSQL* opened = opened_;
        opened_ = nullptr;
        *statement_ms = opened_statement_ms_;
        return opened;
    }

private:
    void Run() {
        mysql_thread_init();
        std::chrono::milliseconds pause(0);
        std::string last_error;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (wake_.wait_for(lock, pause, [this] { return stop_; })) break;
            }
            std::string error;
            unsigned int statement_ms = 0;
            MYSQL* opened = DBWrapper::Open(target_, error, &statement_ms);
            if (opened != nullptr) {
                std::lock_guard<std::mutex> lock(mutex_);
                opened_ = opened;
                opened_statement_ms_ = statement_ms;
                break;
            }
            // Said when it changes (a wrong password after a restart), not per attempt.
            if (error != last_error) LOG(WARNING) << "MySQL " << where_ << ": reconnecting failed: " << error;
            last_error = error;
            pause = std::min(std::max(pause * 2, kFirstRetry), kLongestRetry);
        }
        mysql_thread_end();
    }

    const Target target_;
    const std::string where_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    MYSQL* opened_ = nullptr;
    unsigned int opened_statement_ms_ = 0;
    std::thread thread_;  // last: runs once the members above exist
};

DBWrapper::DBWrapper() : mysql_handle_(nullptr), connected_(false) { SetLimits(brenlox2::DBConfig_type()); }

DBWrapper::~DBWrapper() { Disconnect(); }

void DBWrapper::SetLimits(const brenlox2::DBConfig_type& config) {
    // 0 would leave the client library's own, unbounded, waits.
    target_.connect_timeout_s = std::max(1u, config.connect_timeout_s);
    target_.read_timeout_s = std::max(1u, config.read_timeout_s);
    target_.write_timeout_s = std::max(1u, config.write_timeout_s);
    target_.lock_wait_timeout_s = config.lock_wait_timeout_s;
    target_.statement_timeout_ms = config.statement_timeout_ms;
    ping_idle_ = std::chrono::milliseconds(config.ping_idle_ms);
    spare_links_ = config.spare_links;
}

void DBWrapper::SetStandbyHooks(brenlox2::LinkKeeper::Cutoff cutoff,
                                std::function<void(std::size_t)> row_step) {
    cutoff_ = std::move(cutoff);
    row_step_ = std::move(row_step);
}

void DBWrapper::Recheck() {
    if (keeper_) keeper_->Recheck();
}

void DBWrapper::PauseWatch(bool paused) {
    if (keeper_) keeper_->Pause(paused);
}

brenlox2::LinkKeeper::Totals DBWrapper::LinkTotals() const {
    return keeper_ ? keeper_->GetTotals() : brenlox2::LinkKeeper::Totals();
}

MYSQL* DBWrapper::NewHandle(const Target& target) {
    MYSQL* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(mysq_init_mutex);
        handle = mysql_init(nullptr);
    }
    if (handle == nullptr) return nullptr;
    // The client's own reconnection would wait for the server inside any call
    // and run the session set-up of this class no more.
    my_bool reconnect = 0;
    mysql_options(handle, MYSQL_OPT_RECONNECT, &reconnect);
    mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &target.connect_timeout_s);
    mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &target.read_timeout_s);
    mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &target.write_timeout_s);
    return handle;
}

bool DBWrapper::Establish(MYSQL* handle, const Target& target, unsigned int* statement_ms) {
    if (mysql_real_connect(handle, target.host.c_str(), target.user.c_str(), target.passwd.c_str(),
                           target.db.c_str(), target.port, target.unix_socket.c_str(),
                           CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS) == nullptr) {
        return false;
    }
    if (mysql_set_character_set(handle, target.charset.c_str()) != 0) {
        // The connection keeps the server's default; escaping follows whatever is in force.
        LOG(ERROR) << "mysql_set_character_set(" << target.charset << ") failed: " << mysql_error(handle);
    }
    mysql_autocommit(handle, 1);
    // On every link, the first and each reopened one alike.
    const std::string limits = SessionLimits(target);
    *statement_ms = target.statement_timeout_ms;
    if (!limits.empty() &&
        mysql_real_query(handle, limits.data(), static_cast<unsigned long>(limits.size())) != 0) {
        // The link still works, but a slow statement may then outlast the
        // read time-out and finish after its caller was told it failed. The
        // statement limit is tried again before the next statement.
        LOG(ERROR) << "MySQL " << target.host << ":" << target.port << ": " << limits
                   << " failed: " << mysql_error(handle);
        *statement_ms = 0;
    }
    return true;
}

std::string DBWrapper::SessionLimits(const Target& target) {
    std::string sql;
    if (target.lock_wait_timeout_s >= 0)
        sql += "innodb_lock_wait_timeout=" + std::to_string(target.lock_wait_timeout_s);
    if (target.statement_timeout_ms > 0)
        sql += (sql.empty() ? "" : ",") + std::string("max_statement_time=") +
               StatementTime(target.statement_timeout_ms);
    return sql.empty() ? sql : "SET SESSION " + sql;
}

std::string DBWrapper::StatementTime(unsigned int ms) {
    // DEFAULT is the server's global value, as on a link that never set one.
    if (ms == 0) return "DEFAULT";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%u.%03u", ms / 1000, ms % 1000);
    return seconds;
}

MYSQL* DBWrapper::Open(const Target& target, std::string& error, unsigned int* statement_ms) {
    MYSQL* handle = NewHandle(target);
    if (handle == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    if (!Establish(handle, target, statement_ms)) {
        error = mysql_error(handle);
        mysql_close(handle);
        return nullptr;
    }
    return handle;
}

bool DBWrapper::Connect(const std::string& host, const std::string& user, const std::string& passwd,
                        const std::string& db, unsigned int port, const std::string& unix_socket,
                        const std::string& charset) {
    Disconnect();
    target_.host = host;
    target_.user = user;
    target_.passwd = passwd;
    target_.db = db;
    target_.port = port;
    target_.unix_socket = unix_socket;
    target_.charset = charset;
    err_.clear();
    if (spare_links_ > 0) {
        // Every link, the first among them, comes from the keeper, opened
        // with the target as it is now.
        brenlox2::LinkKeeper::Settings settings;
        settings.where = Where();
        settings.spares = spare_links_;
        settings.keep_alive = std::max(ping_idle_, std::chrono::milliseconds(100));
        settings.statement_limit = std::chrono::milliseconds(
            target_.statement_timeout_ms > 0 ? target_.statement_timeout_ms : target_.read_timeout_s * 1000);
        const Target target = target_;
        keeper_ = std::make_unique<brenlox2::LinkKeeper>(
            [target](std::string* error, unsigned int* statement_ms) {
                return Open(target, *error, statement_ms);
            },
            cutoff_, settings);
        brenlox2::LinkKeeper::Link link;
        if (!keeper_->Take(&link, Clock::now() + std::chrono::seconds(target_.connect_timeout_s))) {
            err_ = "no link could be opened within DB/connect_timeout_s";
            keeper_.reset();
            return false;
        }
        mysql_handle_ = link.handle;
        link_statement_ms_ = link.statement_ms;
        {
            std::lock_guard<std::mutex> lock(mysq_init_mutex);
            escape_handle_ = mysql_init(nullptr);
        }
        if (escape_handle_ == nullptr) {
            err_ = "out of memory";
            return false;
        }
        escape_handle_->charset = mysql_handle_->charset;
        escape_handle_->server_status = mysql_handle_->server_status;
        connected_ = true;
        last_exchange_ = Clock::now();
        return true;
    }
    mysql_handle_ = NewHandle(target_);
    if (mysql_handle_ == nullptr) return false;
    if (!Establish(mysql_handle_, target_, &link_statement_ms_)) {
        err_ = mysql_error(mysql_handle_);
        return false;
    }
    connected_ = true;
    last_exchange_ = Clock::now();
    my_bool flag = 0;
    mysql_get_option(mysql_handle_, MYSQL_OPT_RECONNECT, &flag);
    LOG(INFO) << "mysql_handle_ reconnect:" << static_cast<int>(flag);
    return true;
}

void DBWrapper::Disconnect() {
    prober_.reset();
    down_ = false;
    link_dropped_ = false;
    link_broken_ = false;
    if (keeper_) keeper_->Unwatch();
    if (mysql_handle_ != nullptr) {
        mysql_close(mysql_handle_);
        mysql_handle_ = nullptr;
    }
    keeper_.reset();
    if (escape_handle_ != nullptr) {
        // Never connected: it holds no link of its own.
        escape_handle_->charset = nullptr;
        mysql_close(escape_handle_);
        escape_handle_ = nullptr;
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

std::string DBWrapper::Where() const { return target_.host + ":" + std::to_string(target_.port); }

void DBWrapper::Ping() {
    const brenlox2::WaitScope waiting;
    ping_due_ = true;
    std::string why;
    Ready(why);
}

bool DBWrapper::PingServer() {
    brenlox2::TimeTracerV2 tracer([this]() { return Label(__LINE__, "Ping", "err", "0"); },
                                  kPingLimitSeconds);
    return mysql_ping(mysql_handle_) == 0;
}

bool DBWrapper::LinkClosed() const { return brenlox2::LinkKeeper::Closed(mysql_handle_); }

void DBWrapper::DropLink() {
    const my_socket fd = mysql_get_socket(mysql_handle_);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    link_dropped_ = true;
}

void DBWrapper::WatchStatement() {
    if (!keeper_) return;
    // Bounded on the client too: past its limit (and a little, for the
    // server's own to answer first) or the caller's cutoff, it is stopped.
    const auto limit = target_.statement_timeout_ms > 0
                           ? std::chrono::milliseconds(target_.statement_timeout_ms) + kServerFirst
                           : std::chrono::milliseconds(target_.read_timeout_s * 1000);
    keeper_->Watch(mysql_handle_, Clock::now() + limit);
}

void DBWrapper::EndWatch() {
    if (keeper_) keeper_->Unwatch();
}

void DBWrapper::GiveAside(MYSQL_RES* res, bool answer_unread) {
    keeper_->Unwatch();
    brenlox2::LinkKeeper::Link link;
    link.handle = mysql_handle_;
    link.statement_ms = link_statement_ms_;
    keeper_->GiveAside(link, res, answer_unread);
    mysql_handle_ = nullptr;
    streaming_ = false;
}

void DBWrapper::LoseLink() {
    keeper_->Unwatch();
    keeper_->Lost(mysql_handle_);
    mysql_handle_ = nullptr;
    link_broken_ = false;
}

bool DBWrapper::ReadyKept(std::string& why) {
    // A link that failed, or that the server closed while idle, goes; a
    // ready one of the keeper's takes its place, waited for no longer than
    // a statement.
    if (mysql_handle_ != nullptr && (link_broken_ || LinkClosed())) LoseLink();
    if (mysql_handle_ == nullptr) {
        const unsigned int limit_ms =
            target_.statement_timeout_ms > 0 ? target_.statement_timeout_ms : target_.read_timeout_s * 1000;
        brenlox2::LinkKeeper::Link link;
        if (!keeper_->Take(&link, Clock::now() + std::chrono::milliseconds(limit_ms))) {
            why = "no link of its own was ready";
            return false;
        }
        mysql_handle_ = link.handle;
        link_statement_ms_ = link.statement_ms;
        escape_handle_->charset = mysql_handle_->charset;
        escape_handle_->server_status = mysql_handle_->server_status;
        reopened_ = true;
    }
    return true;
}

bool DBWrapper::Ready(std::string& why) {
    if (!connected_) {
        why = "not connected";
        return false;
    }
    if (keeper_) return ReadyKept(why);
    if (mysql_handle_ == nullptr) {
        why = "not connected";
        return false;
    }
    if (down_) {
        unsigned int statement_ms = 0;
        MYSQL* opened = prober_->Take(&statement_ms);
        if (opened == nullptr) {
            why = kUnreachable;
            return false;
        }
        prober_.reset();
        mysql_close(mysql_handle_);
        mysql_handle_ = opened;
        link_statement_ms_ = statement_ms;
        down_ = false;
        ping_due_ = false;
        last_exchange_ = Clock::now();
        const auto after =
            std::chrono::duration_cast<std::chrono::milliseconds>(last_exchange_ - down_since_).count();
        LOG(INFO) << "MySQL " << Where() << " answers again, after " << after << " ms";
        link_dropped_ = false;
        // The new link may have waited a while: checked like any other.
    }
    if (link_dropped_) {
        link_dropped_ = false;
        return Reopen("a row stream was left unread", why);
    }
    if (LinkClosed()) return Reopen("the server closed the connection", why);
    if (!ping_due_ && Clock::now() - last_exchange_ <= ping_idle_) return true;
    const Clock::time_point start = Clock::now();
    if (PingServer()) {
        ping_due_ = false;
        last_exchange_ = Clock::now();
        return true;
    }
    const std::string failure = mysql_error(mysql_handle_);
    // An answer at once is a link the server closed; no answer at all is a
    // server that hangs, and waiting for a new link would double the wait.
    if (Clock::now() - start < kQuickFailure) return Reopen(failure, why);
    why = failure;
    GoDown(failure);
    return false;
}

bool DBWrapper::Reopen(const std::string& reason, std::string& why) {
    if (keeper_) {
        // Another of the keeper's links, the broken one lost.
        LoseLink();
        return ReadyKept(why);
    }
    std::string error;
    unsigned int statement_ms = 0;
    MYSQL* opened = Open(target_, error, &statement_ms);
    if (opened == nullptr) {
        why = error;
        GoDown(reason + ", and a new connection failed: " + error);
        return false;
    }
    mysql_close(mysql_handle_);
    mysql_handle_ = opened;
    link_statement_ms_ = statement_ms;
    ping_due_ = false;
    reopened_ = true;
    last_exchange_ = Clock::now();
    // A server that keeps closing links writes a bounded number of lines.
    int64_t suppressed = 0;
    if (reopen_log_.Allow(&suppressed)) {
        LOG(INFO) << "MySQL " << Where() << ": " << reason << ", a new one is open"
                  << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more like it not logged)" : "");
    }
    return true;
}

void DBWrapper::GoDown(const std::string& why) {
    if (down_) return;
    try {
        prober_ = std::make_unique<Prober>(target_, Where());
    } catch (const std::exception& e) {
        // Without a prober, statements go on reconnecting in line.
        LOG(ERROR) << "MySQL " << Where() << " cannot be reached (" << why
                   << "), and no background attempt can start: " << e.what();
        return;
    }
    down_ = true;
    down_since_ = Clock::now();
    LOG(ERROR) << "MySQL " << Where() << " cannot be reached (" << why
               << "); statements fail at once until a connection in the background succeeds";
}

bool DBWrapper::Unreachable() const { return unreachable_; }

bool DBWrapper::OutcomeUnknown() const { return outcome_unknown_; }

void DBWrapper::SetStatementError(const std::string& sql) {
    const unsigned int code = mysql_errno(mysql_handle_);
    err_code_ = code;
    unreachable_ = LinkError(code);
    // A server error is the server's answer; a link lost after sending is none,
    // and neither is the statement time limit, which can strike after a
    // procedure's COMMIT (1969, ER_STATEMENT_TIMEOUT).
    outcome_unknown_ = sent_ && (unreachable_ || code == ER_STATEMENT_TIMEOUT);
    err_ = "SQL:=" + sql + ", " + mysql_error(mysql_handle_);
    ping_due_ = true;
    EndWatch();
    if (!unreachable_) return;
    // With spare links only this link is gone: the next statement takes another.
    if (keeper_) {
        link_broken_ = true;
    } else {
        GoDown(mysql_error(mysql_handle_));
    }
}

bool DBWrapper::Send(const std::string& sql) { return SendOnly(sql) && ReadAnswer(sql); }

bool DBWrapper::SendOnly(const std::string& sql) {
    err_.clear();
    err_code_ = 0;
    reopened_ = false;
    sent_ = false;
    outcome_unknown_ = false;
    if (streaming_) {
        // The client library would mix the statement into the stream's rows.
        unreachable_ = false;
        err_ = "SQL:=" + sql + ", a row stream still holds the connection";
        return false;
    }
    std::string why;
    if (!Ready(why)) {
        unreachable_ = true;
        err_ = "SQL:=" + sql + ", " + why;
        return false;
    }
    WatchStatement();
    // The limit first, then the text. A link found closed at once by either
    // (the text has not reached the server, which runs whole statements
    // only) is opened again, unless it was just opened for this statement,
    // and both go once more: the new link gets the limit before the text.
    for (;;) {
        // Each of the two is timed on its own.
        Clock::time_point start = Clock::now();
        const bool limited = ApplyStatementLimit();
        if (limited) {
            start = Clock::now();
            if (mysql_send_query(mysql_handle_, sql.data(), static_cast<unsigned long>(sql.size())) == 0)
                break;
        }
        const bool closed =
            !reopened_ && LinkError(mysql_errno(mysql_handle_)) && Clock::now() - start < kQuickFailure;
        if (!closed) {
            if (limited) {
                SetStatementError(sql);
            } else {
                SetLimitError(sql);
            }
            return false;
        }
        const std::string failure = mysql_error(mysql_handle_);
        if (!Reopen(failure, why)) {
            unreachable_ = true;
            err_.assign("SQL:=").append(sql).append(", ").append(why);
            return false;
        }
        WatchStatement();
    }
    // From here on the statement may have run: it is never sent again.
    sent_ = true;
    return true;
}

std::string DBWrapper::LimitStatement() const {
    return "SET SESSION max_statement_time=" + StatementTime(target_.statement_timeout_ms);
}

bool DBWrapper::ApplyStatementLimit() {
    if (link_statement_ms_ == target_.statement_timeout_ms) return true;
    const std::string set = LimitStatement();
    if (mysql_real_query(mysql_handle_, set.data(), static_cast<unsigned long>(set.size())) != 0)
        return false;
    link_statement_ms_ = target_.statement_timeout_ms;
    last_exchange_ = Clock::now();
    return true;
}

void DBWrapper::SetLimitError(const std::string& sql) {
    // Under another limit than its caller's the text could be cut where it
    // must not be, or outlast the read time-out: it is not sent.
    err_code_ = mysql_errno(mysql_handle_);
    unreachable_ = LinkError(err_code_);
    err_ = "SQL:=" + sql + ", " + LimitStatement() + " failed: " + mysql_error(mysql_handle_);
    ping_due_ = true;
    EndWatch();
    if (!unreachable_) return;
    if (keeper_) {
        link_broken_ = true;
    } else {
        GoDown(mysql_error(mysql_handle_));
    }
}

bool DBWrapper::ReadAnswer(const std::string& sql) {
    if (mysql_read_query_result(mysql_handle_) != 0) {
        SetStatementError(sql);
        return false;
    }
    return true;
}

void DBWrapper::Done() {
    last_exchange_ = Clock::now();
    EndWatch();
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
    // Whole within its scope: it may yield.
    const brenlox2::WaitScope waiting(true);
    brenlox2::TimeTracerV2 tracer([this, &sql]() { return Label(__LINE__, "Query", "dml", sql); },
                                  kStatementLimitSeconds);
    if (!Send(sql)) return -1;

    const bool stepped = keeper_ && row_step_;
    for (;;) {
        // With a row step, rows are read one at a time, each a step the
        // caller may leave at.
        MYSQL_RES* res = stepped ? mysql_use_result(mysql_handle_) : mysql_store_result(mysql_handle_);
        if (res != nullptr) {
            try {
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
                    std::size_t bytes = 0;
                    for (unsigned int i = 0; i < columns; ++i) {
                        bytes += lengths[i];
                        if (values[i] == nullptr) continue;  // SQL NULL stays ""
                        // By length: text may hold 0 bytes as well as blobs.
                        row[i].assign(values[i], lengths[i]);
                    }
                    result.recordset_.push_back(std::move(row));
                    ++result.affected_rows_;
                    if (stepped) row_step_(bytes);
                }
                if (result.recordset_.size() > first_row) {
                    result.resultsets_.push_back({first_row, first_field, columns});
                }
            } catch (...) {
                // Left in the middle: rows read one at a time are read out
                // aside; a stored result is all here.
                result.Clear();
                if (stepped) {
                    GiveAside(res, false);
                } else {
                    mysql_free_result(res);
                }
                throw;
            }
            // An error that cut the rows short (read one at a time).
            if (stepped && mysql_errno(mysql_handle_) != 0) {
                SetStatementError(sql);
                mysql_free_result(res);
                result.Clear();
                return -1;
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
    Done();
    return 0;
}

class DBWrapper::StreamedRows : public brenlox2::IRowStream {
public:
    StreamedRows(DBWrapper& owner, const std::string& sql, MYSQL_RES* res, bool sets)
        : owner_(owner), sql_(sql), res_(res), sets_(sets) {
        owner_.streaming_ = true;
        if (res_ == nullptr) {
            EndSet();
            return;
        }
        TakeNames();
    }
    ~StreamedRows() override {
        if (finished_) return;
        // Left by a throw, the rest is not worth its wait (a large result's
        // rows, a slow statement's end): the link goes instead.
        if (std::uncaught_exceptions() > exceptions_) {
            Abandon();
        } else {
            Finish();
        }
    }

    bool Next() override {
        if (finished_ || res_ == nullptr) return false;
        {
            // With spare links the fetch may wait on the server, and yield
            // meanwhile; others read their rows outside any scope, as most
            // of them wait for nothing.
            std::optional<brenlox2::WaitScope> waiting;
            if (owner_.keeper_) waiting.emplace(true);
            row_ = mysql_fetch_row(res_);
        }
        if (row_ != nullptr) {
            lengths_ = mysql_fetch_lengths(res_);
            ++rows_;
            std::size_t bytes = 0;
            for (std::size_t i = 0; i < names_.size(); ++i) bytes += lengths_[i];
            bytes_ += bytes;
            if (owner_.keeper_ && owner_.row_step_) owner_.row_step_(bytes);
            return true;
        }
        if (mysql_errno(owner_.mysql_handle_) != 0) {
            owner_.SetStatementError(sql_);
            failed_ = true;
            Finish();
            return false;
        }
        EndSet();
        return false;
    }
    bool NextSet() override {
        if (finished_) return false;
        EndSet();
        if (finished_) return false;
        // The server runs the next statement now.
        const brenlox2::WaitScope waiting(true);
        const int next = owner_.NextResult(sql_);
        if (next == 1) {
            res_ = mysql_use_result(owner_.mysql_handle_);
            if (res_ != nullptr || mysql_field_count(owner_.mysql_handle_) == 0) {
                TakeNames();
                return true;
            }
            owner_.SetStatementError(sql_);
        }
        failed_ = next != 0;
        Finish();
        return false;
    }
    bool Failed() const override { return failed_; }
    int Column(const std::string& name) const override {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) return static_cast<int>(i);
        }
        return -1;
    }
    std::string GetString(int column) const override {
        const char* cell = Cell(column);
        return cell == nullptr ? std::string() : std::string(cell, lengths_[column]);
    }
    long GetLong(int column) const override {
        const char* cell = Cell(column);
        return cell == nullptr ? 0 : std::strtol(cell, nullptr, 10);
    }
    double GetDouble(int column) const override {
        const char* cell = Cell(column);
        return cell == nullptr ? 0.0 : std::strtod(cell, nullptr);
    }
    std::size_t RowsRead() const override { return rows_; }
    std::size_t BytesRead() const override { return bytes_; }

private:
    const char* Cell(int column) const {
        if (row_ == nullptr || column < 0 || static_cast<std::size_t>(column) >= names_.size()) {
            throw std::out_of_range("row stream: no cell " + std::to_string(column));
        }
        return row_[column];
    }
    void TakeNames() {
        names_.clear();
        if (res_ == nullptr) return;
        const unsigned int columns = mysql_num_fields(res_);
        const MYSQL_FIELD* fields = mysql_fetch_fields(res_);
        names_.reserve(columns);
        for (unsigned int i = 0; i < columns; ++i) names_.emplace_back(fields[i].name, fields[i].name_length);
    }
    // The end of one set's rows: the link stays held for the next set only
    // when the caller walks sets and the text has more.
    void EndSet() {
        row_ = nullptr;
        if (res_ != nullptr) {
            mysql_free_result(res_);
            res_ = nullptr;
        }
        if (!sets_ || !mysql_more_results(owner_.mysql_handle_)) Finish();
    }
    // Reads what the server still sends for the text and frees the link.
    void Finish() {
        // Only a drain waits for the server: rows left unread, or statements
        // still to come. Otherwise nothing is handed over, as the last Next
        // of every walk comes here.
        std::optional<brenlox2::WaitScope> waiting;
        if (res_ != nullptr || (!failed_ && mysql_more_results(owner_.mysql_handle_))) waiting.emplace(true);
        finished_ = true;
        row_ = nullptr;
        if (res_ != nullptr) {
            // Fetches and drops unread rows, as the link cannot carry anything else first.
            mysql_free_result(res_);
            res_ = nullptr;
        }
        if (!failed_) {
            int next;
            while ((next = owner_.NextResult(sql_)) == 1) {
                if (MYSQL_RES* later = mysql_store_result(owner_.mysql_handle_)) mysql_free_result(later);
            }
            failed_ = next < 0;
        }
        if (!failed_) owner_.Done();
        owner_.streaming_ = false;
    }

    // Leaves the rest unread: with spare links the link is given aside, to be
    // read out in the background; otherwise it is dropped, and the next
    // statement opens a new one.
    void Abandon() {
        finished_ = true;
        row_ = nullptr;
        if (owner_.keeper_) {
            if (owner_.mysql_handle_ != nullptr) owner_.GiveAside(res_, false);
            res_ = nullptr;
            return;
        }
        owner_.DropLink();
        // Its reading of the rest ends at once on the dropped link.
        if (res_ != nullptr) {
            mysql_free_result(res_);
            res_ = nullptr;
        }
        owner_.streaming_ = false;
    }

    DBWrapper& owner_;
    const int exceptions_ = std::uncaught_exceptions();
    const std::string sql_;
    MYSQL_RES* res_;
    const bool sets_;
    std::vector<std::string> names_;
    MYSQL_ROW row_ = nullptr;
    const unsigned long* lengths_ = nullptr;
    std::size_t rows_ = 0;
    std::size_t bytes_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

std::unique_ptr<brenlox2::IRowStream> DBWrapper::Stream(const std::string& sql, bool sets,
                                                        const std::function<void()>& meanwhile) {
    // The statement runs within a scope; its rows are fetched as the caller
    // walks them, outside it. Its waits may yield: the connection is the
    // caller's until the stream ends, whoever runs meanwhile.
    std::optional<brenlox2::WaitScope> waiting;
    waiting.emplace(true);
    const bool sent = SendOnly(sql);
    if (meanwhile) {
        waiting.reset();
        // What callers read of this statement stays its own, whatever
        // meanwhile runs; while its answer waits in the link nothing else
        // may be sent (SendOnly refuses while streaming_, so it was false).
        const std::string err = err_;
        const unsigned int err_code = err_code_;
        const bool unreachable = unreachable_, was_sent = sent_, unknown = outcome_unknown_;
        if (sent) streaming_ = true;
        try {
            meanwhile();
        } catch (...) {
            if (sent && keeper_) {
                // Its answer is read out aside.
                GiveAside(nullptr, true);
            } else if (sent) {
                streaming_ = false;
                const brenlox2::WaitScope drain;
                // A stream left at once reads and drops the rest.
                if (ReadAnswer(sql)) {
                    const StreamedRows left(*this, sql, mysql_use_result(mysql_handle_), false);
                }
            }
            throw;
        }
        if (sent) streaming_ = false;
        err_ = err;
        err_code_ = err_code;
        unreachable_ = unreachable;
        sent_ = was_sent;
        outcome_unknown_ = unknown;
        if (sent) waiting.emplace(true);
    }
    if (!sent || !ReadAnswer(sql)) return nullptr;
    MYSQL_RES* res = mysql_use_result(mysql_handle_);
    if (res == nullptr && mysql_field_count(mysql_handle_) != 0) {
        SetStatementError(sql);
        return nullptr;
    }
    return std::unique_ptr<brenlox2::IRowStream>(new StreamedRows(*this, sql, res, sets));
}

int DBWrapper::Exec(const std::string& sql) {
    // Whole within its scope: it may yield.
    const brenlox2::WaitScope waiting(true);
    brenlox2::TimeTracerV2 tracer([this, &sql]() { return Label(__LINE__, "Exec", "ddl", sql); },
                                  kStatementLimitSeconds);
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
    Done();
    return static_cast<int>(total);
}

int32_t DBWrapper::Exec(const std::string& sql, std::vector<brenlox2::DB::Result>& results) {
    // Whole within its scope: it may yield.
    const brenlox2::WaitScope waiting(true);
    brenlox2::TimeTracerV2 tracer([this, &sql]() { return Label(__LINE__, "Exec", "sql", sql); },
                                  kStatementLimitSeconds);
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
    Done();
    return 0;
}

brenlox2::DB::Result DBWrapper::FailedRecord() const {
    brenlox2::DB::Result failed;
    failed.err_ = static_cast<int32_t>(mysql_errno(mysql_handle_));
    return failed;
}

unsigned long DBWrapper::RealEscapeString(char* to, const char* from, unsigned long length) {
    // Escaping reads only the character set and the server's status flags.
    if (escape_handle_ != nullptr && connected_)
        return mysql_real_escape_string(escape_handle_, to, from, length);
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
