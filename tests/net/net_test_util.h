#pragma once
// Helpers of the connection tests: the client side runs on the test thread's
// I/O service, the loopback peer on its own thread.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "brenlox2/NativeStream.h"
#include "brenlox2/tcp_base.h"

namespace nettest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs the service until done() holds or the timeout passes; done()'s value.
inline bool RunUntil(boost::asio::io_context& io, const std::function<bool()>& done,
                     milliseconds timeout = milliseconds(5000)) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        io.restart();
        io.run_for(milliseconds(2));
    }
    return true;
}

// Runs the service for a while, whatever happens.
inline void RunFor(boost::asio::io_context& io, milliseconds duration) {
    RunUntil(
        io, []() { return false; }, duration);
}

inline std::string Bytes(const brenlox2::NativeStream& frame) {
    return std::string(frame.GetData(), frame.GetSize());
}

// What the observers of a connection saw, in order.
struct Events {
    struct Event {
        std::string what;  // "connect <error>" or "close <error>"
        Clock::time_point at;
    };
    std::vector<Event> list;
    std::vector<std::string> frames;

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Event& e : list) names.push_back(e.what);
        return names;
    }
    std::size_t Count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const Event& e : list) n += e.what.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
    // Time of the n-th (from 0) event whose text starts with prefix.
    Clock::time_point At(const std::string& prefix, std::size_t n) const {
        for (const Event& e : list) {
            if (e.what.compare(0, prefix.size(), prefix) == 0 && n-- == 0) return e.at;
        }
        return Clock::time_point();
    }

    brenlox2::ConnectEventObserver OnConnect() {
        return [this](brenlox2::TcpHandler*, brenlox2::ErrorCode error) {
            list.push_back({"connect " + std::to_string(error), Clock::now()});
            return 0;
        };
    }
    brenlox2::CloseEventObserver OnClose() {
        return [this](brenlox2::TcpHandler*, brenlox2::ErrorCode error) {
            list.push_back({"close " + std::to_string(error), Clock::now()});
            return 0;
        };
    }
    brenlox2::MessageEventObserver OnFrame() {
        return [this](brenlox2::TcpHandler*, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
            frames.push_back(Bytes(*frame));
            return 0;
        };
    }
};

}  // namespace nettest
