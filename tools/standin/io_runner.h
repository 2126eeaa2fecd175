#pragma once
// An I/O service run by a thread of its own, for the stand-in servers and
// their tests.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <thread>

namespace standin {

class IoRunner {
public:
    IoRunner();
    ~IoRunner();  // Stop
    IoRunner(const IoRunner&) = delete;
    IoRunner& operator=(const IoRunner&) = delete;

    boost::asio::io_context& io() { return io_; }
    // Starts the thread; once.
    void Start();
    // Stops the service and joins the thread. Handlers not yet run are dropped.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Runs fn on the service's thread and waits for it; runs it directly on
    // that thread or when the thread is not running.
    void Call(const std::function<void()>& fn);

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
};

}  // namespace standin
