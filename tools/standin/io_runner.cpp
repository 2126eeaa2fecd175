/*
 * Keeps an I/O service running on one thread and lets other threads run a function there and wait
 * for it.
 */
#include "io_runner.h"

#include <boost/asio/post.hpp>
#include <future>

namespace standin {

// The work guard keeps run() from returning while no handler is queued.
IoRunner::IoRunner() : work_(boost::asio::make_work_guard(io_)) {}

IoRunner::~IoRunner() { Stop(); }

void IoRunner::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this]() { io_.run(); });
}

void IoRunner::Stop() {
    if (!thread_.joinable()) return;
    work_.reset();
    io_.stop();
    thread_.join();
}

void IoRunner::Call(const std::function<void()>& fn) {
    // Posting from the service's own thread and then waiting would block the thread that has to
    // run fn.
    if (!thread_.joinable() || OnThread()) {
        fn();
        return;
    }
    std::promise<void> done;
    boost::asio::post(io_, [&fn, &done]() {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

}  // namespace standin
