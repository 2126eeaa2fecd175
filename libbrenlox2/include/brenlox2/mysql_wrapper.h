#pragma once
// One MySQL connection: every wait for the server bounded, statements failed
// at once while the server cannot be reached (a background thread reconnects),
// a ping only after idleness or an error, every result of a statement drained
// and the last error text kept. QueryResult holds the rows that a query
// brought back.
#include <mysql.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brenlox2/database_wrapper.h"
#include "brenlox2/link_keeper.h"
#include "brenlox2/log_throttle.h"

// Serialises the client library's handle set-up across threads; statements
// take no lock.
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

    // The bounds on waits and the ping idleness (the limit fields of config)
    // that the next Connect applies; until then those of a default config.
    void SetLimits(const brenlox2::DBConfig_type& config);

    // For a connection with spare links (config.spare_links), set before
    // Connect: until when its caller may still wait (see LinkKeeper), and
    // what to call for each row read, with the bytes of its cells (it may
    // throw: the statement is then left, and its link given aside).
    void SetStandbyHooks(brenlox2::LinkKeeper::Cutoff cutoff, std::function<void(std::size_t)> row_step);
    // The cutoff may have come nearer.
    void Recheck();
    void PauseWatch(bool paused);
    // What the connection's links went through; zeros without spares.
    brenlox2::LinkKeeper::Totals LinkTotals() const;

    // The statement limit of the session from the next statement on, in
    // milliseconds (0: the server's own), without reconnecting: the next
    // statement first sets it on the link when the link's differs, so a
    // change that no statement follows costs nothing, and a link opened
    // later (reopened, or by the background reconnection) starts with it.
    // A statement whose limit cannot be set is not sent. The lock wait
    // stays as configured.
    void SetStatementLimit(unsigned int ms) { target_.statement_timeout_ms = ms; }
    unsigned int StatementLimit() const { return target_.statement_timeout_ms; }

    bool Connect(const std::string& host, const std::string& user, const std::string& passwd,
                 const std::string& db, unsigned int port, const std::string& unix_socket,
                 const std::string& charset);
    void Disconnect();

    // Checks the connection as before a statement: a connection the server
    // closed is opened again, once and bounded; otherwise it goes down.
    void Ping();

    // Every row of every result set of the text into result; 0, or -1 when any
    // statement of the text fails.
    int Query(const std::string& sql, brenlox2::QueryResult& result);
    // The rows of the text's first result set as they arrive (later sets
    // are read and dropped when the stream ends, or walked one after the
    // other with NextSet when sets is true), or null with the error recorded
    // when the statement failed. A stream destroyed by a throw reads nothing
    // more: its link is dropped, and the next statement opens another.
    // Meanwhile, when given, runs once, in every case: after the text is
    // sent, while the server runs it, before its first answer is waited for.
    // It may not use this connection (its statements are refused, and what
    // the connection reports stays the text's); a throw from it passes on
    // once the text's answer has been read and dropped.
    std::unique_ptr<brenlox2::IRowStream> Stream(const std::string& sql, bool sets = false,
                                                 const std::function<void()>& meanwhile = nullptr);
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
    // The client's or server's error number of the last failed statement; 0
    // after a success and for one failed before it reached the server.
    unsigned int ErrorCode() const { return err_code_; }
    // Whether the last failed statement failed because the server could not
    // be reached (rather than refused it).
    bool Unreachable() const;
    // Whether the last statement reached the server: one that failed after
    // that may have run.
    bool Sent() const { return sent_; }
    // Whether the last failed statement was sent and then lost with its link
    // (lost connection, gone away, read time-out): it may have run or not.
    bool OutcomeUnknown() const;

private:
    class Prober;
    class StreamedRows;
    // What a connection is opened with, again on every reconnection.
    struct Target {
        std::string host, user, passwd, db, unix_socket, charset;
        unsigned int port = 0;
        unsigned int connect_timeout_s, read_timeout_s, write_timeout_s;
        int lock_wait_timeout_s;            // below 0: the server's own
        unsigned int statement_timeout_ms;  // 0: the server's own; the one wanted now
    };
    using Clock = std::chrono::steady_clock;

    // A handle with the target's options, not connected; null without memory.
    static MYSQL* NewHandle(const Target& target);
    // Connects the handle and sets its session up; false with the client's
    // error on the handle. statement_ms gets the statement limit the
    // session has (0, the server's own, when setting it failed).
    static bool Establish(MYSQL* handle, const Target& target, unsigned int* statement_ms);
    // The SET statement of the target's session limits; empty without any.
    static std::string SessionLimits(const Target& target);
    // The value of max_statement_time for a limit.
    static std::string StatementTime(unsigned int ms);
    // A connected handle set up for statements, or null with the client's
    // error text in error; statement_ms as Establish.
    static MYSQL* Open(const Target& target, std::string& error, unsigned int* statement_ms);
    std::string Where() const;

    std::string Label(int line, const char* name, const char* kind, const std::string& text) const;
    // Makes the connection ready and sends the text; false (error recorded)
    // when it was not sent.
    bool Send(const std::string& sql);
    // Send in two halves: the text written to the server, then its first
    // answer read.
    bool SendOnly(const std::string& sql);
    // Brings the link's session to the wanted statement limit before a
    // text is sent; false when the server refused it or the link failed
    // (the client's error left on the handle).
    bool ApplyStatementLimit();
    // With spare links: makes a link ready, one of the keeper's in place of
    // a link lost or given aside; false with the reason in why.
    bool ReadyKept(std::string& why);
    // With spare links: the link in use goes to the keeper (a result or
    // answer unread, or lost), and the next statement takes another.
    void GiveAside(MYSQL_RES* res, bool answer_unread);
    void LoseLink();
    // With spare links: the statement sent next is watched (see LinkKeeper);
    // its end ends the watch.
    void WatchStatement();
    void EndWatch();
    // The SET statement of the wanted statement limit.
    std::string LimitStatement() const;
    // Records that the text was not sent because its limit could not be set.
    void SetLimitError(const std::string& sql);
    bool ReadAnswer(const std::string& sql);
    // Whether the connection can take a statement: takes over a connection
    // that the prober opened, checks the link, pings when due and reopens a
    // link that the server closed. False, with the reason in why, when the
    // connection is (or goes) down.
    bool Ready(std::string& why);
    // The ping, timed; true when the server answered.
    bool PingServer();
    // Opens a new link in place of one the server closed; false (down, the
    // client's error in why) on failure. A fail-fast connection opens it in
    // the background instead and fails at once (Aside).
    bool Reopen(const std::string& reason, std::string& why);
    // Shuts the link down in place, unread; the next statement opens a new one.
    void DropLink();
    // Fails every statement at once from now on and starts the prober.
    void GoDown(const std::string& why);
    // Whether the server closed the idle link (or an error or EOF waits on it).
    bool LinkClosed() const;
    // Records the failure of a sent statement; one the link failed goes down.
    void SetStatementError(const std::string& sql);
    // The statement's results are all read.
    void Done();
    // Moves to the next result; 1 when there is one, 0 at the end, -1 when
    // the next statement failed (the error is then recorded).
    int NextResult(const std::string& sql);
    // The record of a statement that failed: its error number, nothing else.
    brenlox2::DB::Result FailedRecord() const;

    MYSQL* mysql_handle_;
    bool connected_;  // the handle has been connected once (it has a character set)
    std::string err_;
    unsigned int err_code_ = 0;
    bool unreachable_ = false;
    bool sent_ = false;  // the current statement reached the server
    bool outcome_unknown_ = false;

    Target target_;
    std::chrono::milliseconds ping_idle_;
    Clock::time_point last_exchange_;     // end of the last successful exchange
    bool ping_due_ = false;               // after a failed statement
    bool reopened_ = false;               // a new link was opened for the statement being sent
    unsigned int link_statement_ms_ = 0;  // the statement limit the link's session has
    // While down: every statement fails at once and prober_ reconnects.
    bool down_ = false;
    Clock::time_point down_since_;
    std::unique_ptr<Prober> prober_;
    // With spare links: the keeper holds every link not in use, and
    // mysql_handle_ is null while none is; escaping then goes through a
    // handle never connected, given the character set of the last link.
    std::size_t spare_links_ = 0;
    std::unique_ptr<brenlox2::LinkKeeper> keeper_;
    brenlox2::LinkKeeper::Cutoff cutoff_;
    std::function<void(std::size_t)> row_step_;
    MYSQL* escape_handle_ = nullptr;
    bool link_broken_ = false;  // the link in use failed: lost at the next statement
    brenlox2::LogThrottle reopen_log_;
    // A row stream is open: the link is busy until it ends.
    bool streaming_ = false;
    // A stream left by a throw dropped the link.
    bool link_dropped_ = false;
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
