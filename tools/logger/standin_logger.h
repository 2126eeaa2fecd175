#pragma once
// A stand-in for the service's logger server. It finds the gateways through
// Redis like the hall does, registers at each as end-point type 4, executes
// every SQL statement it receives (3001) on MariaDB, and stores every
// forwarded action event (1389) as a row of its event table. A statement not
// sent because MariaDB cannot be reached is kept, with those after it, and
// retried in order until it runs; other failures are logged with the
// statement and dropped. Nothing goes back to the sender.
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "GwConnector.h"
#include "RedisWrapper.h"
#include "brenlox2/NativeStream.h"
#include "brenlox2/database.h"
#include "common.pb.h"
#include "io_runner.h"
#include "redis_cfg.h"

namespace standin {

struct LoggerOptions {
    redis_cfg redis;  // where the gateway list is
    int32_t id = 1;   // server id in the registration
    // The MariaDB connection; its database is the default one of the statements.
    brenlox2::DBConfig_type db;
    // Table of the action events, in the default database; created when missing.
    std::string event_table = "logger_action_event";
};

class StandinLogger {
public:
    explicit StandinLogger(const LoggerOptions& options);
    ~StandinLogger();  // Stop
    StandinLogger(const StandinLogger&) = delete;
    StandinLogger& operator=(const StandinLogger&) = delete;

    // Connects MariaDB, creates the event table, and starts the gateway links.
    // False with the reason when MariaDB or Redis cannot be reached.
    bool Start(std::string* why);
    void Stop();

    // Counters, thread-safe.
    uint64_t Executed() const { return executed_; }
    uint64_t Failed() const { return failed_; }
    uint64_t Events() const { return events_; }
    // Links registered at gateways (answers 2008 received).
    uint64_t Registrations() const { return registrations_; }
    // Statements kept until MariaDB can be reached again.
    uint64_t Waiting() const { return waiting_; }

    // Pause between attempts while MariaDB cannot be reached.
    static constexpr std::chrono::milliseconds kRetryPause{250};

private:
    int OnFrame(brenlox2::TcpHandler* handler, const boost::shared_ptr<brenlox2::NativeStream>& frame);
    // A statement, or an event's row, in the order received.
    struct Statement {
        std::string sql;
        bool event;
    };
    void Execute(const Statement& statement);
    // True when it ran or failed for good; false when it was not sent because
    // MariaDB cannot be reached.
    bool Run(const Statement& statement);
    void RetryWaiting();
    void StoreEvent(const std::string& body, const common::head& head);

    LoggerOptions options_;
    IoRunner runner_;
    brenlox2::Database db_;
    std::unique_ptr<CRedisWrapper> redis_;
    std::unique_ptr<GwConnector> connector_;
    bool started_ = false;
    std::atomic<uint64_t> executed_{0};
    std::atomic<uint64_t> failed_{0};
    std::atomic<uint64_t> events_{0};
    std::atomic<uint64_t> registrations_{0};
    std::atomic<uint64_t> waiting_{0};
    std::deque<Statement> waiting_statements_;  // on the runner's thread
    std::unique_ptr<boost::asio::steady_timer> retry_;
};

}  // namespace standin
