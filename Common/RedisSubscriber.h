#pragma once
// A Redis pub/sub subscriber on a thread of its own. It hands every message and
// every change of its link to the I/O service (boost::asio::post), so its
// callbacks run on the I/O thread. After a lost link it reconnects every
// cfg.reconnect_interval_ms_, authenticates and subscribes again, then reports
// kResubscribed so that the owner can re-read what it may have missed.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RedisClient.h"
#include "redis_cfg.h"

namespace boost {
namespace asio {
class io_context;
}  // namespace asio
}  // namespace boost

class RedisSubscriber {
public:
    enum class Event {
        kDropped,       // the link was lost; reconnection attempts follow
        kResubscribed,  // linked and subscribed again after a loss
    };
    using MessageCallback = std::function<void(const std::string& channel, const std::string& message)>;
    using EventCallback = std::function<void(Event event, const std::string& host, int port)>;

    RedisSubscriber();
    ~RedisSubscriber();  // stops
    RedisSubscriber(const RedisSubscriber&) = delete;
    RedisSubscriber& operator=(const RedisSubscriber&) = delete;

    // On the caller's thread and within cfg.timeout_ms_: connects, sends AUTH
    // when a password is set (the outcome is logged) and subscribes to
    // the channels; then starts the thread. 0, or -24 (logged) when the first
    // connection or the subscription fails: nothing is retried and no thread
    // runs. The I/O service must outlive the subscriber's thread (Stop).
    int32_t Start(boost::asio::io_context& ios, const redis_cfg& cfg,
                  const std::vector<std::string>& channels, MessageCallback on_message,
                  EventCallback on_event);
    // Ends the thread and closes the link; callbacks already posted still run.
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    bool Subscribe(RedisLink::Clock::time_point deadline, bool auth, std::string& why);
    void Run();
    void Post(std::function<void()> task);
    // Waits until the deadline or a Stop; false on Stop.
    bool Pause(int milliseconds);

    boost::asio::io_context* ios_ = nullptr;
    redis_cfg cfg_;
    std::vector<std::string> channels_;
    MessageCallback on_message_;
    EventCallback on_event_;
    RedisLink link_;
    int wake_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
