/*
 * Turns frames from the gateways into statements run on MariaDB. OnFrame sorts them by command:
 * SQL statements go straight to Execute, action events first become an INSERT in StoreEvent.
 * Execute runs a statement at once or, during an outage, appends it to a queue that RetryWaiting
 * works off from the front on a timer. The queue and the timer belong to the runner's thread and
 * have no lock; the counters are atomics because other threads read them.
 */
#include "standin_logger.h"

#include <glog/logging.h>

#include <memory>

#include "HallMessage.h"
#include "brenlox2/stream.h"
#include "common.pb.h"
#include "game_client.pb.h"

namespace standin {

namespace {

// The beginning of a statement for a log line.
std::string Head(const std::string& sql) {
    // Counted in bytes: a statement of 200 is shown whole, one of 250 as its first 200 and "...".
    const std::size_t kShown = 200;
    std::string head = sql.substr(0, kShown);
    for (char& c : head) {
        // Line breaks become spaces, so that a statement takes one log line.
        if (c == '\n' || c == '\r') c = ' ';
    }
    return sql.size() > kShown ? head + "..." : head;
}

// The table name is pasted into the SQL between backticks, since an identifier cannot be a bound
// parameter. With only ASCII letters, digits and '_' it cannot end the quoting:
// "logger_action_event" passes, "a`b" does not. 64 characters is MariaDB's limit for a table name.
bool PlainIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

}  // namespace

StandinLogger::StandinLogger(const LoggerOptions& options) : options_(options) {}

StandinLogger::~StandinLogger() { Stop(); }

// The database and the table come before the gateway links, because a frame may lead to a
// statement as soon as a link is up. A failure leaves started_ false, so Start may be called
// again; after a success a further call changes nothing.
bool StandinLogger::Start(std::string* why) {
    if (started_) return true;
    if (!PlainIdentifier(options_.event_table)) {
        if (why != nullptr) *why = "the event table name must be letters, digits and '_'";
        return false;
    }
    if (!db_.Connect(options_.db)) {
        if (why != nullptr) *why = "cannot connect to MariaDB " + options_.db.host + ":" + options_.db.port;
        return false;
    }
    const std::string create = "CREATE TABLE IF NOT EXISTS `" + options_.event_table +
                               "` (`id` BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, `mid` INT NOT NULL, "
                               "`event_id` INT NOT NULL, `event_type` INT NULL, `op_type` INT NULL, "
                               "`room_id` INT NULL, `src_type` INT NOT NULL, `src_id` INT NOT NULL, "
                               "`received_at` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)";
    // A table that exists already keeps its rows and its columns, even if they differ from these.
    if (db_.PExecute_(create) < 0) {
        if (why != nullptr) *why = "cannot create the event table: " + db_.GetLastError();
        return false;
    }
    redis_ = std::make_unique<CRedisWrapper>();
    connector_ = std::make_unique<GwConnector>();
    // The connector gets a bare pointer, so redis_ must outlive it: the failure path below and
    // Stop both reset the connector first.
    connector_->SetRedisWrapper(redis_.get());
    int32_t rc = -1;
    // rc is a local captured by reference and read right after, so this relies on Call returning
    // only once the lambda has run.
    runner_.Call([this, &rc]() {
        rc = connector_->Init(
            &runner_.io(),
            [this](brenlox2::TcpHandler* handler, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
                return OnFrame(handler, frame);
            },
            options_.id, common::emEpType_Logger, options_.redis);
    });
    if (rc != 0) {
        connector_.reset();
        redis_.reset();
        if (why != nullptr)
            *why = "cannot find the gateways in Redis " + options_.redis.host_ + ":" +
                   std::to_string(options_.redis.port_);
        return false;
    }
    runner_.Start();
    started_ = true;
    LOG(INFO) << "StandinLogger " << options_.id << " up";
    return true;
}

void StandinLogger::Stop() {
    // The destructor calls Stop too; after an explicit Stop, or a Start that failed, it returns
    // here.
    if (!started_) return;
    started_ = false;
    // Taken down on the thread that uses them. Destroying the timer cancels its wait, and the
    // handler then gets an error and does not call RetryWaiting. Statements still queued are given
    // up here, with only their number and the first one logged.
    runner_.Call([this]() {
        connector_.reset();
        retry_.reset();
        if (!waiting_statements_.empty()) {
            LOG(ERROR) << "(ERROR) Stop|" << waiting_statements_.size()
                       << " statements never ran, MariaDB could not be reached, first: "
                       << Head(waiting_statements_.front().sql);
        }
        waiting_statements_.clear();
        waiting_ = 0;
    });
    // The runner stops before redis_ and db_ go, because the handlers on its thread use them.
    runner_.Stop();
    redis_.reset();
    db_.Disconnect();
}

int StandinLogger::OnFrame(brenlox2::TcpHandler*, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
    // The cast keeps a command above 32767 positive: 40000 held in a signed 16-bit value reads as
    // -25536 and becomes 40000 again.
    const int cmd = static_cast<uint16_t>(brenlox2::BasicStream::GetCmd(frame->GetData()));
    brenlox2::Stream stream(frame);
    common::head head;
    std::string body;
    if (!HallMessage::Read(stream, &head, &body)) {
        LOG(ERROR) << "(ERROR) OnFrame|unreadable frame, cmd:=" << cmd << ", dropped";
        return 0;
    }
    if (cmd == proto::RspServerRegist) {
        proto::CProtoRspServerRegist reply;
        reply.ParsePartialFromString(body);
        LOG(INFO) << "(INFO) OnFrame|registered at a gateway, err:=" << reply.err();
        ++registrations_;
        return 0;
    }
    // Players never reach the logger: the gateway stamps their frames as type 1.
    if (head.src().type() == common::emEpType_Client) {
        LOG(ERROR) << "(ERROR) OnFrame|cmd:=" << cmd << " from player " << head.src().id() << " refused";
        return 0;
    }
    if (cmd == proto::ReqWriteLog) {
        proto::CProtoReqWriteLog request;
        // ParsePartialFromString accepts a message whose required fields are missing, so
        // IsInitialized has to check for them.
        if (!request.ParsePartialFromString(body) || !request.IsInitialized()) {
            ++failed_;
            LOG(ERROR) << "(ERROR) OnFrame|unreadable statement frame, dropped";
            return 0;
        }
        Execute(Statement{request.sql(), false});
        return 0;
    }
    if (cmd == proto::NotifyActionEvent) {
        StoreEvent(body, head);
        return 0;
    }
    LOG(ERROR) << "(ERROR) OnFrame|cmd:=" << cmd << " is not for the logger, dropped";
    return 0;
}

// While A is kept, a later B is appended without a try, as running it now would put it ahead of A.
// A statement that MariaDB rejects also makes Run return true, so it is not queued and holds up
// nothing.
void StandinLogger::Execute(const Statement& statement) {
    // Behind those kept: the statements run in the order they came.
    if (waiting_statements_.empty() && Run(statement)) return;
    // Logged only when the queue goes from empty to one, so once per outage and not per statement.
    if (waiting_statements_.empty()) {
        LOG(WARNING) << "(WARNING) Execute|MariaDB cannot be reached, statements are kept until it can: "
                     << db_.GetLastError();
    }
    waiting_statements_.push_back(statement);
    // An atomic copy of the queue's size for Waiting(), which other threads call; it must follow
    // each change of the queue.
    waiting_ = waiting_statements_.size();
    // A set retry_ means that an attempt is already due, so at most one timer runs however many
    // statements arrive.
    if (!retry_) {
        retry_ = std::make_unique<boost::asio::steady_timer>(runner_.io(), kRetryPause);
        retry_->async_wait([this](const boost::system::error_code& error) {
            if (!error) RetryWaiting();
        });
    }
}

bool StandinLogger::Run(const Statement& statement) {
    // Zero is a success as well; only a negative result is a failure.
    if (db_.PExecute_(statement.sql) >= 0) {
        ++(statement.event ? events_ : executed_);
        return true;
    }
    // Not sent: it never ran and runs once MariaDB is back. One that reached
    // the server may have run and is not sent twice.
    if (db_.Unreachable() && !db_.Sent()) return false;
    ++failed_;
    LOG(ERROR) << "(ERROR) Execute|statement failed"
               << (db_.Sent() && db_.Unreachable() ? ", outcome unknown" : "") << ": " << db_.GetLastError()
               << "; statement: " << Head(statement.sql);
    return true;
}

void StandinLogger::RetryWaiting() {
    // Cleared first, so that when the loop empties the queue, Execute finds no timer and can arm
    // one in the next outage.
    retry_.reset();
    while (!waiting_statements_.empty()) {
        // Run before it is popped, so an unsent statement keeps its place. With A, B and C kept,
        // if A runs and B cannot be sent, the next attempt, 250 ms later, starts at B and does not
        // repeat A.
        if (!Run(waiting_statements_.front())) {
            retry_ = std::make_unique<boost::asio::steady_timer>(runner_.io(), kRetryPause);
            retry_->async_wait([this](const boost::system::error_code& error) {
                if (!error) RetryWaiting();
            });
            return;
        }
        waiting_statements_.pop_front();
        waiting_ = waiting_statements_.size();
    }
    LOG(INFO) << "(INFO) RetryWaiting|MariaDB answers again, the kept statements ran";
}

void StandinLogger::StoreEvent(const std::string& body, const common::head& head) {
    proto::CProtoNotifyActionEvent event;
    if (!event.ParsePartialFromString(body) || !event.IsInitialized()) {
        ++failed_;
        LOG(ERROR) << "(ERROR) StoreEvent|unreadable action event (" << body.size() << " bytes), dropped";
        return;
    }
    // A field absent from the event is stored as NULL, which keeps it apart from a real 0: without
    // a room_id the column is NULL, with room_id 0 it is 0.
    auto optional = [](bool has, int32_t value) { return has ? std::to_string(value) : std::string("NULL"); };
    // Every value is a number turned into text, so no string from the frame gets into the SQL.
    const std::string sql = "INSERT INTO `" + options_.event_table +
                            "` (`mid`, `event_id`, `event_type`, `op_type`, `room_id`, `src_type`, `src_id`) "
                            "VALUES (" +
                            std::to_string(event.mid()) + ", " + std::to_string(event.event_id()) + ", " +
                            optional(event.has_event_type(), event.event_type()) + ", " +
                            optional(event.has_op_type(), event.op_type()) + ", " +
                            optional(event.has_room_id(), event.room_id()) + ", " +
                            std::to_string(head.src().type()) + ", " + std::to_string(head.src().id()) + ")";
    // Goes through Execute, so the row keeps its place among the statements received; true makes
    // it count in events_.
    Execute(Statement{sql, true});
}

}  // namespace standin
