/*
 * Runs SQL over two MySQL connections: the main one, and a standby for read-only requests that run
 * beside a turn waiting on the main one. Db() chooses between them at every call, so a statement
 * and the lookup of its error use the same link. Exec, Query, Stream and WalkParts announce a step
 * to LoopBaton, run their text and then report a failure; beside a waiting turn, CutBeside comes
 * before the logging. QueryRow and the Read methods are built on Query and tell a failure from a
 * missing row. Until init has run there is no connection, and the statement methods log that and
 * fail.
 */
#include "DataLayer.h"

#include <errmsg.h>
#include <glog/logging.h>
#include <mysqld_error.h>

#include <cctype>
#include <memory>
#include <stdexcept>

#include "ConfigMgr.h"
#include "LoopBaton.h"
#include "Requestor.h"
#include "RowCells.h"
#include "brenlox2/memcached_wrapper.h"
#include "helper.h"

DataLayer::DataLayer() {}

DataLayer::~DataLayer() {}

int DataLayer::init(boost::asio::io_context& /*ios*/) {
    const startup_cfg& cfg = ConfigMgr::getInstance()->GetStartupCfg();
    brenlox2::DBConfig_type config;
    config.host = cfg.db_host;
    config.port = cfg.db_port;
    config.passwd = cfg.db_passwd;
    config.db = cfg.game_db;
    config.user = cfg.db_user;
    config.connect_timeout_s = static_cast<unsigned int>(cfg.db_connect_timeout_s);
    config.read_timeout_s = static_cast<unsigned int>(cfg.db_read_timeout_s);
    config.write_timeout_s = static_cast<unsigned int>(cfg.db_write_timeout_s);
    config.ping_idle_ms = static_cast<unsigned int>(cfg.db_ping_idle_ms);
    config.lock_wait_timeout_s = cfg.db_lock_wait_timeout_s;
    config.statement_timeout_ms = static_cast<unsigned int>(cfg.db_statement_timeout_ms);
    // This comes before the init that connects, because that one reads the standby limit while it
    // builds the standby's settings.
    SetStandbyStatementLimit(static_cast<unsigned int>(cfg.db_standby_statement_timeout_ms));
    RecordTargets targets;
    targets.db_prefix = cfg.record_db_prefix;
    targets.local_config = cfg.record_local_config;
    targets.datacenter_db = cfg.datacenter_db;
    std::vector<std::string> tables;
    SPLITSTR(cfg.datacenter_tables, tables, ',');
    for (const std::string& table : tables) {
        // An empty piece, such as a doubled comma leaves, names no table and is dropped.
        if (!table.empty()) targets.datacenter_tables.insert(table);
    }
    // Names that are not plain are refused (logged); the writers then write nothing.
    SetRecordTargets(targets);
    return init(config, DbNames{cfg.game_db, cfg.log_db, cfg.play_log_db, cfg.office_db,
                                cfg.game_velmar_log_db, cfg.velmar_pk_db});
}

// Gives 0 only when both connections are up; a main connection that fails ends it before the
// standby is tried. The Database objects are created once and reused if this runs again.
int DataLayer::init(const brenlox2::DBConfig_type& config, const DbNames& names) {
    names_ = names;
    limits_ = config;
    // This copy serves only for the configured limits, such as those LastFailure quotes, so the
    // password is not kept in it.
    limits_.passwd.clear();
    if (!databaseconnector_) databaseconnector_ = std::make_unique<brenlox2::Database>();
    if (!databaseconnector_->Connect(config)) return -1;
    if (!beside_connector_) beside_connector_ = std::make_unique<brenlox2::Database>();
    // The turn beside which a read runs waits for it: a short limit of its
    // own, bounded on the client too and by the turn's cutoff, and never a
    // wait for a link: one is kept ready beside the one in use. A read that
    // fails there runs again in its turn; every row it reads is a step.
    brenlox2::DBConfig_type standby = config;
    // A standby limit of 0 leaves the main connection's statement limit in force here too.
    if (standby_statement_ms_ > 0) standby.statement_timeout_ms = standby_statement_ms_;
    standby.spare_links = 1;
    beside_connector_->SetStandbyHooks(
        [this] {
            // The cutoff function runs while this lock is held, so it must not call
            // SetStandbyCutoff, which takes the same non-recursive mutex. With no function set,
            // the latest possible time point stands for no cutoff.
            const std::lock_guard<std::mutex> lock(standby_cutoff_mu_);
            return standby_cutoff_ ? standby_cutoff_() : std::chrono::steady_clock::time_point::max();
        },
        [](std::size_t bytes) { LoopBaton::Step(bytes); });
    if (!beside_connector_->Connect(standby)) return -1;
    // Escaping follows the character set of the connection this thread uses.
    SetEscapeDatabaseSource([]() { return getInstance()->Db(); });
    return 0;
}

// Takes effect the next time the standby's hook asks for the cutoff. An empty function removes it.
void DataLayer::SetStandbyCutoff(std::function<std::chrono::steady_clock::time_point()> cutoff) {
    const std::lock_guard<std::mutex> lock(standby_cutoff_mu_);
    standby_cutoff_ = std::move(cutoff);
}

// Like PauseStandby and StandbyLinks, this may be called before init: without a standby it does
// nothing, and StandbyLinks gives default totals.
void DataLayer::RecheckStandby() {
    if (beside_connector_) beside_connector_->Recheck();
}

void DataLayer::PauseStandby(bool paused) {
    if (beside_connector_) beside_connector_->PauseWatch(paused);
}

brenlox2::LinkKeeper::Totals DataLayer::StandbyLinks() const {
    return beside_connector_ ? beside_connector_->LinkTotals() : brenlox2::LinkKeeper::Totals();
}

// Null until init has created the main connection. The answer depends on whether the caller runs
// beside a turn at that moment, so a caller should ask again rather than keep the pointer.
// DataLayer owns both objects.
brenlox2::Database* DataLayer::Db() const {
    // Beside a turn that waits on the main connection, a read-only request
    // reads through a connection of its own.
    if (LoopBaton::Beside() && beside_connector_) return beside_connector_.get();
    return databaseconnector_.get();
}

// Sets the limit of the main connection only, even when Db() would give the standby. The earlier
// limit comes back at the end of the scope, so scopes nest: with 8000 in force, an outer scope of
// 2000 and an inner one of 500 give 500, then 2000, then 8000.
DataLayer::StatementLimitScope::StatementLimitScope(unsigned int ms)
    : db_(getInstance()->databaseconnector_.get()) {
    if (db_ == nullptr) return;
    before_ = db_->StatementLimit();
    db_->SetStatementLimit(ms);
}

DataLayer::StatementLimitScope::~StatementLimitScope() {
    if (db_ != nullptr) db_->SetStatementLimit(before_);
}

// Puts the configured limit back in force for this scope, whatever limit an enclosing scope has
// set.
DataLayer::ForRequest::ForRequest() : StatementLimitScope(getInstance()->ConfiguredStatementLimit()) {}

// The error text of the last statement, with the setting that bounded it where the code points to
// one. An empty result means no error, and LogError and Query test for exactly that. A lock wait
// that ends at a limit of 5 seconds adds " (bounded by DB/lock_wait_timeout_s:=5)".
std::string DataLayer::LastFailure() const {
    if (Db() == nullptr) return "no database connection";
    const std::string& error = Db()->GetLastError();
    if (error.empty()) return error;
    std::string bound;
    switch (Db()->LastErrorCode()) {
        case ER_LOCK_WAIT_TIMEOUT:
            bound = "DB/lock_wait_timeout_s:=" + std::to_string(limits_.lock_wait_timeout_s);
            break;
        case ER_STATEMENT_TIMEOUT:
            // A limit of 0 means this connection set none, so only the server's own can have ended
            // the statement. Otherwise the connection in use decides which setting is named; a
            // standby without its own limit runs under the main one's.
            bound = Db()->StatementLimit() == 0 ? "the server's own max_statement_time"
                    : Db() == beside_connector_.get() && standby_statement_ms_ > 0
                        ? "DB/standby_statement_timeout_ms:=" + std::to_string(Db()->StatementLimit())
                        : "DB/statement_timeout_ms:=" + std::to_string(Db()->StatementLimit());
            break;
        case CR_SERVER_LOST:  // the read time-out, or a link lost while waiting
        case CR_SERVER_LOST_EXTENDED:
            bound = "DB/read_timeout_s:=" + std::to_string(limits_.read_timeout_s);
            break;
        case CR_CONNECTION_ERROR:
        case CR_CONN_HOST_ERROR:
            bound = "DB/connect_timeout_s:=" + std::to_string(limits_.connect_timeout_s);
            break;
        default:
            break;
    }
    return bound.empty() ? error : error + " (bounded by " + bound + ")";
}

// Tells whether a failure may be logged and fills tail with what to append to its line. Call it
// once for each line about to be written, since the limiter counts every call made while the
// server is unreachable. If 12 were held back, the next line ends in " (12 more failures like it
// not logged)".
bool DataLayer::MayLogFailure(std::string* tail) const {
    tail->clear();
    // While the server is down every statement fails the same way: a bounded
    // number of lines, then a count.
    if (!Unreachable()) return true;
    int64_t suppressed = 0;
    if (!unreachable_log_.Allow(&suppressed)) return false;
    if (suppressed > 0) *tail = " (" + std::to_string(suppressed) + " more failures like it not logged)";
    return true;
}

void DataLayer::CutBeside() const {
    // Beside a waiting turn the standby's own limit, or its own connection,
    // may fail a statement that its turn would run: it runs again there,
    // and only a failure met there is answered (and logged).
    if (!LoopBaton::Cutting()) return;
    // The causes are tested from the most specific to the general one. The sequence relies on
    // CutHere not returning: otherwise a single failure would reach the later calls as well.
    const unsigned int code = Db()->LastErrorCode();
    // Ended by the server's limit, or stopped by the client at it.
    if (code == ER_STATEMENT_TIMEOUT || code == ER_QUERY_INTERRUPTED)
        LoopBaton::CutHere("a statement ran past DB/standby_statement_timeout_ms:=" +
                           std::to_string(Db()->StatementLimit()));
    if (code == 0 && Db()->Unreachable()) LoopBaton::CutHere("no link of its own was ready");
    LoopBaton::CutHere("a statement failed there, error " + std::to_string(code));
}

// May follow any statement, as an empty error ends it without a line. CutBeside comes before the
// logging so that a failure whose statement will run again in its turn leaves no line.
void DataLayer::LogError(const std::string& sql) const {
    if (Db() == nullptr) return;
    const std::string error = LastFailure();
    if (error.empty()) return;
    CutBeside();
    std::string tail;
    if (MayLogFailure(&tail)) LOG(ERROR) << sql << ",error:" << error << tail;
}

bool DataLayer::OutcomeUnknown() const { return Db() != nullptr && Db()->OutcomeUnknown(); }

// Having no connection counts as unreachable, so MayLogFailure limits those lines too.
bool DataLayer::Unreachable() const { return Db() == nullptr || Db()->Unreachable(); }

namespace {

// Splits ids into comma-separated lists of at most 500, without duplicates and in ascending order:
// 7, 3, 7 gives "3,7", and 1001 different ids give lists of 500, 500 and 1. No ids give no list at
// all, so a caller looping over the lists never builds an empty one.
template <class Id>
std::vector<std::string> ListsOf(const std::vector<Id>& ids) {
    const std::size_t kIdsPerList = 500;
    const std::set<Id> unique(ids.begin(), ids.end());
    std::vector<std::string> lists;
    std::size_t in_list = 0;
    for (Id id : unique) {
        if (in_list == 0) {
            lists.emplace_back();
        } else {
            lists.back() += ",";
        }
        lists.back() += std::to_string(id);
        // Back to 0 after the 500th id, so the next id opens a new list. With exactly 500 ids no
        // empty list follows.
        in_list = in_list + 1 == kIdsPerList ? 0 : in_list + 1;
    }
    return lists;
}

}  // namespace

std::vector<std::string> DataLayer::IdLists(const std::vector<int>& ids) { return ListsOf(ids); }

std::vector<std::string> DataLayer::IdLists(const std::vector<int64_t>& ids) { return ListsOf(ids); }

// Gives -1 without a connection, otherwise whatever PExecute_ returned, also after a logged
// failure.
int DataLayer::Exec(const std::string& sql) {
    LoopBaton::Step();
    if (Db() == nullptr) {
        LOG(ERROR) << sql << ",error:no database connection";
        return -1;
    }
    const int count = Db()->PExecute_(sql);
    LogError(sql);
    return count;
}

// Gives the number of affected rows. Unlike the other Exec, a failure gives 0, the same as a
// statement that changed nothing, and then insert_id keeps the value the caller put there.
int DataLayer::Exec(const std::string& sql, int& insert_id) {
    LoopBaton::Step();
    std::vector<brenlox2::DB::Result> results;
    int ret = -1;
    if (Db() != nullptr) {
        ret = Db()->Exec(sql, results);
        LogError(sql);
    }
    if (ret != 0 || results.empty()) {
        std::string tail;
        if (MayLogFailure(&tail)) LOG(ERROR) << sql << "exec failed" << tail;
        return 0;
    }
    insert_id = static_cast<int>(results[0].insert_id_);
    return static_cast<int>(results[0].affected_rows_);
}

// A null result is what QueryRow takes as failure; a result without rows is not one.
std::shared_ptr<brenlox2::IQueryResult> DataLayer::Query(const std::string& sql) {
    LoopBaton::Step();
    std::shared_ptr<brenlox2::IQueryResult> result;
    if (Db() == nullptr) {
        LOG(ERROR) << "error:no database connection,sql:" << sql;
        return result;
    }
    result.reset(Db()->PQuery(sql));
    const std::string error = LastFailure();
    if (!result || !error.empty()) {
        CutBeside();
        std::string tail;
        if (MayLogFailure(&tail)) LOG(ERROR) << "error:" << error << ",sql:" << sql << tail;
    }
    return result;
}

// A stream that logs the failure that ends it, like a failed statement.
class DataLayer::LoggedRows : public brenlox2::IRowStream {
public:
    LoggedRows(const DataLayer& layer, std::unique_ptr<brenlox2::IRowStream> rows, const std::string& sql)
        : layer_(layer), rows_(std::move(rows)), sql_(sql) {}
    // False means either the end of the rows or a failure, and only Failed() tells them apart.
    // That check is made here so the log line does not depend on the reader.
    bool Next() override {
        if (rows_->Next()) return true;
        LogFailure();
        return false;
    }
    bool NextSet() override {
        if (rows_->NextSet()) return true;
        LogFailure();
        return false;
    }
    bool Failed() const override { return rows_->Failed(); }
    int Column(const std::string& name) const override { return rows_->Column(name); }
    std::string GetString(int column) const override { return rows_->GetString(column); }
    long GetLong(int column) const override { return rows_->GetLong(column); }
    double GetDouble(int column) const override { return rows_->GetDouble(column); }
    std::size_t RowsRead() const override { return rows_->RowsRead(); }
    std::size_t BytesRead() const override { return rows_->BytesRead(); }

private:
    // The flag keeps it to one report when a reader calls Next or NextSet again after the failure.
    void LogFailure() {
        if (rows_->Failed() && !logged_) {
            logged_ = true;
            layer_.LogError(sql_);
        }
    }

    const DataLayer& layer_;
    std::unique_ptr<brenlox2::IRowStream> rows_;
    const std::string sql_;
    bool logged_ = false;
};

// Null means the statement could not be started, and that is already logged. Later failures show
// only while reading, so a reader must ask Failed() once Next() gives false.
std::unique_ptr<brenlox2::IRowStream> DataLayer::Stream(const std::string& sql) {
    LoopBaton::Step();
    if (Db() == nullptr) {
        LOG(ERROR) << "error:no database connection,sql:" << sql;
        return nullptr;
    }
    std::unique_ptr<brenlox2::IRowStream> rows = Db()->Stream(sql);
    if (!rows) {
        LogError(sql);
        return nullptr;
    }
    return std::unique_ptr<brenlox2::IRowStream>(new LoggedRows(*this, std::move(rows), sql));
}

// Sends the parts as one text and reads their result sets in order; the answer says for each part
// whether all its rows were read. If the second of three parts fails, the answer is true, false,
// false, or with send_rest the third goes out again alone and gives true, false, true. A part that
// fails midway has already passed some rows to its read function, so those must be discarded when
// its flag is false.
std::vector<bool> DataLayer::WalkParts(const std::vector<Part>& parts, bool send_rest,
                                       const std::function<void()>& meanwhile) {
    LoopBaton::Step();
    std::vector<bool> walked(parts.size(), false);
    // Handed over with the first text only and then cleared, so sending the rest again does not
    // repeat it. With no parts it is not run.
    std::function<void()> once = meanwhile;
    std::size_t first = 0;
    while (first < parts.size()) {
        std::string text;
        for (std::size_t i = first; i < parts.size(); ++i) {
            // No empty statement between two: the server refuses it.
            std::string sql = parts[i].sql;
            // "SELECT 1; " and "SELECT 2" are thus joined as "SELECT 1; SELECT 2".
            while (!sql.empty() &&
                   (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back()))))
                sql.pop_back();
            text += (i == first ? "" : "; ") + sql;
        }
        std::unique_ptr<brenlox2::IRowStream> rows;
        if (Db() != nullptr) {
            rows = Db()->Stream(text, true, once);
            if (!rows) LogError(text);
        } else {
            LOG(ERROR) << "error:no database connection,sql:" << text;
            if (once) once();
        }
        once = nullptr;
        if (rows) rows = std::make_unique<LoggedRows>(*this, std::move(rows), text);
        // The first part without its rows failed; the rest go again.
        std::size_t i = first;
        for (; rows && i < parts.size(); ++i) {
            // The stream starts on the first part's rows, so only later parts move to the next
            // set.
            if (i > first && !rows->NextSet()) break;
            const RowCells cells(*rows, parts[i].op, parts[i].columns);
            while (rows->Next()) parts[i].read(cells);
            // Next() also ends on a failure, so the part counts as walked only after this check.
            if (rows->Failed()) break;
            walked[i] = true;
        }
        // Here i is the part that failed, or the number of parts when all were read; either way
        // the next start lies beyond it, so the loop ends. If no stream was opened, i is still
        // first and one part is given up in each pass.
        first = send_rest ? i + 1 : parts.size();
    }
    return walked;
}

// Null stands for both a failure and an empty result; a caller that must tell them apart passes
// failed.
std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryRow(const std::string& sql, bool* failed) {
    std::shared_ptr<brenlox2::IQueryResult> result = Query(sql);
    if (failed != nullptr) *failed = !result;
    if (!result || result->RowCount() == 0) return nullptr;
    return result;
}

// Reads one value from the first row. The caller's value is written only for kRow, so a default
// set beforehand survives the other two answers.
template <class T, class Get>
DataLayer::Found DataLayer::ReadCell(const std::string& sql, T* value, Get get) {
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(sql, &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    *value = get(*row);
    return Found::kRow;
}

DataLayer::Found DataLayer::ReadLong(const std::string& sql, const char* column, int64_t* value) {
    return ReadCell(sql, value,
                    [column](const brenlox2::IQueryResult& r) { return r.GetItemLong(0, column); });
}

DataLayer::Found DataLayer::ReadString(const std::string& sql, const char* column, std::string* value) {
    return ReadCell(sql, value,
                    [column](const brenlox2::IQueryResult& r) { return r.GetItemString(0, column); });
}

DataLayer::Found DataLayer::ReadDouble(const std::string& sql, const char* column, double* value) {
    return ReadCell(sql, value,
                    [column](const brenlox2::IQueryResult& r) { return r.GetItemDouble(0, column); });
}

// Like ReadCell, but the caller's function reads the whole row. When that function throws partway,
// the answer is kFailed though some of its outputs may already be set, so they count only with
// kRow.
DataLayer::Found DataLayer::ReadRow(const char* op, const std::string& sql,
                                    const std::function<void(const brenlox2::IQueryResult& row)>& read) {
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(sql, &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    try {
        read(*row);
    } catch (const std::exception& e) {
        // A result of another shape: what the statement did is unknown, so
        // nothing may be reported as done.
        LOG(ERROR) << "(ERROR) " << op << "|" << sql << ",unreadable row:" << e.what();
        return Found::kFailed;
    }
    return Found::kRow;
}
