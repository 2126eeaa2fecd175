/*
 * Keeps one Redis connection subscribed and turns what arrives on it into tasks for an I/O
 * context. Start makes the first connection on the caller's thread and only then launches Run, so
 * from there until the join in Stop the link belongs to that thread. Run sleeps in poll on the
 * socket and on an eventfd that Stop writes to, so a stop wakes it at once. A failed read, PING or
 * poll closes the link, and the top of the loop then subscribes again. Posted tasks carry copies
 * of the callback and its arguments.
 */
#include "RedisSubscriber.h"

#include <glog/logging.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstdint>

#include "brenlox2/turn_gate.h"

namespace {

using Clock = RedisLink::Clock;

// Start raises a smaller setting to this: 0 becomes 100, while 250 stays.
const int32_t kMinReconnectIntervalMs = 100;

// Deadlines are on the steady clock, so setting the system time does not shorten or stretch a
// wait.
Clock::time_point After(int milliseconds) { return Clock::now() + std::chrono::milliseconds(milliseconds); }

// The text of element i of an array reply, empty when there is none.
std::string ElementText(const RedisReply& reply, size_t i) {
    // A reply that is not an array has no elements, and an integer element has no text, so both
    // give an empty string here.
    const auto& e = reply.as_array();
    return i < e.size() ? e[i].as_string() : std::string();
}

}  // namespace

RedisSubscriber::RedisSubscriber() {}

RedisSubscriber::~RedisSubscriber() { Stop(); }

// Its notices change the gateway links: never beside a waiting turn.
void RedisSubscriber::Post(std::function<void()> task) {
    boost::asio::post(*ios_, brenlox2::TurnGate::Wrap(std::move(task)));
}

// The deadline covers all the steps together, not each one. On false the link may be open or half
// subscribed, so both callers close it.
bool RedisSubscriber::Subscribe(Clock::time_point deadline, bool auth, std::string& why) {
    if (!link_.Connect(cfg_.host_, cfg_.port_, deadline, why)) return false;
    RedisReply reply;
    if (auth) {
        // Only a lost exchange ends the attempt here. A refused AUTH is logged and the work goes
        // on: if the server insists on a password, it answers SUBSCRIBE with an error, which ends
        // the attempt below.
        if (!link_.Exchange({"AUTH", cfg_.password_}, reply, deadline, why)) return false;
        if (reply.is_error())
            LOG(ERROR) << "(ERROR) operator()|Authentication failed: " << reply.as_string();
        else
            LOG(INFO) << "(INFO) operator()|successful authentication";
    }
    std::vector<std::string> args{"SUBSCRIBE"};
    args.insert(args.end(), channels_.begin(), channels_.end());
    if (!link_.Send(args, deadline, why)) return false;
    // One acknowledgement per channel; an error (NOAUTH, ...) ends the attempt.
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (!link_.Receive(reply, deadline, why)) return false;
        if (reply.is_error()) {
            why = reply.as_string();
            return false;
        }
        if (!reply.is_array() || ElementText(reply, 0) != "subscribe") {
            why = "unexpected reply to SUBSCRIBE: " + reply.Print();
            return false;
        }
    }
    return true;
}

int32_t RedisSubscriber::Start(boost::asio::io_context& ios, const redis_cfg& cfg,
                               const std::vector<std::string>& channels, MessageCallback on_message,
                               EventCallback on_event) {
    // A running thread reads the fields assigned below, and assigning to a joinable std::thread
    // ends the process, so the old thread has to be joined first.
    Stop();
    ios_ = &ios;
    cfg_ = cfg;
    // Zero or less would make every deadline pass at once.
    if (cfg_.timeout_ms_ <= 0) cfg_.timeout_ms_ = kRedisDefaultTimeoutMs;
    // Refused connects fail at once: without a floor the thread would spin.
    if (cfg_.reconnect_interval_ms_ < kMinReconnectIntervalMs)
        cfg_.reconnect_interval_ms_ = kMinReconnectIntervalMs;
    channels_ = channels;
    on_message_ = std::move(on_message);
    on_event_ = std::move(on_event);
    std::string why;
    if (channels_.empty()) {
        LOG(ERROR) << "(ERROR) Start|subscriber_ has no channel to subscribe to";
        return kRedisError;
    }
    if (!Subscribe(After(cfg_.timeout_ms_), !cfg_.password_.empty(), why)) {
        link_.Close();
        LOG(ERROR) << "(ERROR) Start|subscriber_ cannot subscribe at " << cfg_.host_ << ":" << cfg_.port_
                   << ", " << why;
        return kRedisError;
    }
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        link_.Close();
        LOG(ERROR) << "(ERROR) Start|subscriber_ eventfd failed, errno:=" << errno;
        return kRedisError;
    }
    // Stop leaves the flag set, and Run would return at once if it were not cleared before the
    // thread starts.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return kRedisOk;
}

void RedisSubscriber::Stop() {
    if (thread_.joinable()) {
        // The flag is set before the wake-up, so the woken thread sees it. Nothing reads the
        // eventfd, so it stays readable and ends every later poll too.
        stop_ = true;
        uint64_t one = 1;
        ssize_t n = ::write(wake_fd_, &one, sizeof(one));
        (void)n;
        // A reconnect attempt under way is not interrupted, so this can take up to about
        // timeout_ms_.
        thread_.join();
    }
    // Closed after the join, because the thread polls this descriptor until it ends.
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
        wake_fd_ = -1;
    }
    link_.Close();
}

bool RedisSubscriber::Pause(int milliseconds) {
    auto until = After(milliseconds);
    // The result of poll is not needed: after a wake-up, a signal or a time-out the loop looks at
    // the flag and the remaining time again.
    while (!stop_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        struct pollfd p;
        p.fd = wake_fd_;
        p.events = POLLIN;
        p.revents = 0;
        ::poll(&p, 1, static_cast<int>(left));
    }
    return false;
}

void RedisSubscriber::Run() {
    // An idle link is probed with PING after timeout_ms_ of silence; no answer
    // within another timeout_ms_ counts as a lost link (a hung server or a
    // broken route would otherwise go unnoticed).
    bool ping_out = false;
    Clock::time_point ping_deadline;
    while (!stop_) {
        if (!link_.Connected()) {
            bool logged = false;
            while (!stop_) {
                // The pause comes before the attempt, so the first try after a loss waits as well.
                if (!Pause(cfg_.reconnect_interval_ms_)) return;
                std::string why;
                if (Subscribe(After(cfg_.timeout_ms_), !cfg_.password_.empty(), why)) break;
                link_.Close();
                // One line per outage: the flag is local to this block and starts anew with the
                // next loss.
                if (!logged) {
                    LOG(ERROR) << "(ERROR) Run|subscriber_ reconnect to " << cfg_.host_ << ":" << cfg_.port_
                               << " failed, " << why << "; retrying every " << cfg_.reconnect_interval_ms_
                               << " ms";
                    logged = true;
                }
            }
            if (stop_) return;
            LOG(INFO) << "(INFO) Run|subscriber_ subscribed again at " << cfg_.host_ << ":" << cfg_.port_;
            ping_out = false;
            EventCallback cb = on_event_;
            std::string host = cfg_.host_;
            int port = cfg_.port_;
            if (cb) Post([cb, host, port] { cb(Event::kResubscribed, host, port); });
        }

        // With timeout_ms_ at 3000, a link silent for 3 s gets a PING and is given up after 3 s
        // more, so a hung server shows after about 6 s.
        int wait_ms = cfg_.timeout_ms_;
        if (ping_out) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(ping_deadline - Clock::now()).count();
            // A negative time would make poll wait without end.
            wait_ms = left > 0 ? static_cast<int>(left) : 0;
        }
        struct pollfd p[2];
        p[0].fd = link_.fd();
        p[0].events = POLLIN;
        p[0].revents = 0;
        p[1].fd = wake_fd_;
        p[1].events = POLLIN;
        p[1].revents = 0;
        int n = ::poll(p, 2, wait_ms);
        // This check also serves the eventfd, whose revents are therefore not looked at.
        if (stop_) return;
        if (n < 0 && errno == EINTR) continue;

        std::string why;
        bool lost = false;
        if (n < 0) {
            why = "poll failed";
            lost = true;
        } else if (n == 0) {
            if (ping_out) {
                why = "no answer to PING within " + std::to_string(cfg_.timeout_ms_) + " ms";
                lost = true;
            } else if (link_.Send({"PING"}, After(cfg_.timeout_ms_), why)) {
                ping_out = true;
                ping_deadline = After(cfg_.timeout_ms_);
            } else {
                lost = true;
            }
        } else if (p[0].revents != 0) {
            lost = !link_.ReadAvailable(why);
            ping_out = false;  // the server spoke, so the link lives
            // One read can bring several replies, and poll does not report those already buffered,
            // so the buffer is emptied before the next wait.
            while (!lost) {
                RedisReply reply;
                bool got = false;
                if (!link_.TakeBuffered(reply, got, why)) {
                    lost = true;
                    break;
                }
                if (!got) break;
                // A published message is an array of "message", the channel and the payload.
                if (reply.is_array() && ElementText(reply, 0) == "message" && reply.as_array().size() == 3) {
                    MessageCallback cb = on_message_;
                    std::string channel = ElementText(reply, 1);
                    std::string message = ElementText(reply, 2);
                    if (cb) Post([cb, channel, message] { cb(channel, message); });
                } else if (reply.is_error()) {
                    LOG(ERROR) << "(ERROR) Run|subscriber_ error reply: " << reply.as_string();
                }
                // Anything else (PING answers, acknowledgements) needs nothing.
            }
        }
        // Failed reconnects post nothing, so the owner gets one kDropped per loss.
        if (lost) {
            link_.Close();
            LOG(ERROR) << "(ERROR) Run|subscriber_ link to " << cfg_.host_ << ":" << cfg_.port_ << " lost, "
                       << why;
            EventCallback cb = on_event_;
            std::string host = cfg_.host_;
            int port = cfg_.port_;
            if (cb) Post([cb, host, port] { cb(Event::kDropped, host, port); });
        }
    }
}
