#include "brenlox2/link_keeper.h"

#include <errmsg.h>
#include <glog/logging.h>
#include <mysqld_error.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace brenlox2 {

namespace {

using Clock = LinkKeeper::Clock;

// How often the idle links are looked at: one the server closed is
// replaced within this.
const std::chrono::milliseconds kSweepEvery(100);
// The pauses between failed opens: short at first, then at most this long,
// so that links are ready soon after the server is back.
const std::chrono::milliseconds kFirstRetry(100);
const std::chrono::milliseconds kLongestRetry(1000);

// Whether the socket has something to read before the deadline.
bool ReadableBy(int fd, Clock::time_point until) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
        if (n > 0) return true;
        if (n == 0 && Clock::now() >= until) return false;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

bool LinkKeeper::LinkError(unsigned int code) {
    return code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR || code == CR_SERVER_GONE_ERROR ||
           code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED || code == ER_SERVER_SHUTDOWN ||
           code == ER_CONNECTION_KILLED;
}

bool LinkKeeper::Closed(MYSQL* handle) {
    const my_socket fd = mysql_get_socket(handle);
    if (fd < 0) return true;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    int n;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n != 0;
}

LinkKeeper::LinkKeeper(Opener open, Cutoff cutoff, const Settings& settings)
    : open_(std::move(open)), cutoff_(std::move(cutoff)), settings_(settings) {
    keeper_ = std::thread([this] { Keep(); });
    watcher_ = std::thread([this] { Watcher(); });
}

LinkKeeper::~LinkKeeper() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    {
        std::lock_guard<std::mutex> lock(watch_mu_);
        watch_stopping_ = true;
    }
    keep_cv_.notify_all();
    ready_cv_.notify_all();
    watch_cv_.notify_all();
    stop_cv_.notify_all();
    keeper_.join();
    watcher_.join();
    for (Spare& spare : ready_) mysql_close(spare.link.handle);
    for (Aside& aside : aside_) {
        // Shut first: the result's rest is not read.
        ::shutdown(mysql_get_socket(aside.link.handle), SHUT_RDWR);
        if (aside.res != nullptr) mysql_free_result(aside.res);
        mysql_close(aside.link.handle);
    }
    if (control_ != nullptr) mysql_close(control_);
    if (socket_ >= 0) ::close(socket_);
}

bool LinkKeeper::Take(Link* link, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        while (!ready_.empty()) {
            const Spare spare = ready_.back();
            ready_.pop_back();
            // One short: the keeper opens another.
            keep_cv_.notify_one();
            if (Closed(spare.link.handle)) {
                Close(spare.link.handle, "an idle link was closed by the server");
                continue;
            }
            *link = spare.link;
            return true;
        }
        if (stopping_) return false;
        // While opens fail, the server is out of reach until the next attempt.
        if (failing_ && Clock::now() < retry_at_) return false;
        const Clock::time_point until = std::min(deadline, cutoff_ ? cutoff_() : Clock::time_point::max());
        if (Clock::now() >= until) return false;
        keep_cv_.notify_one();
        ready_cv_.wait_until(lock, until);
    }
}

void LinkKeeper::ForgetSocket(MYSQL* handle) {
    std::lock_guard<std::mutex> lock(watch_mu_);
    if (socket_of_ != handle) return;
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    socket_of_ = nullptr;
}

void LinkKeeper::GiveAside(const Link& link, MYSQL_RES* res, bool answer_unread) {
    ForgetSocket(link.handle);
    {
        std::lock_guard<std::mutex> lock(mu_);
        Aside aside;
        aside.link = link;
        aside.res = res;
        aside.answer_unread = answer_unread;
        aside_.push_back(aside);
        ++totals_.aside;
    }
    keep_cv_.notify_one();
}

void LinkKeeper::Lost(MYSQL* handle) {
    ForgetSocket(handle);
    mysql_close(handle);
    {
        std::lock_guard<std::mutex> lock(mu_);
        ++totals_.lost;
    }
    keep_cv_.notify_one();
}

void LinkKeeper::Watch(MYSQL* handle, Clock::time_point deadline) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(watch_mu_);
        if (socket_of_ != handle) {
            // Once per link, on the owner's thread, while the socket is the link's.
            if (socket_ >= 0) ::close(socket_);
            socket_ = ::dup(mysql_get_socket(handle));
            socket_of_ = handle;
        }
        watched_ = handle;
        watched_id_ = mysql_thread_id(handle);
        watch_deadline_ = deadline;
        ++watch_seq_;
        // Waking a thread is a system call: only an idle watcher is woken.
        // A busy one sleeps until an earlier deadline than this one, and
        // looks again then.
        wake = watcher_idle_;
        watcher_idle_ = false;
    }
    if (wake) watch_cv_.notify_one();
}

void LinkKeeper::Unwatch() {
    std::lock_guard<std::mutex> lock(watch_mu_);
    if (watched_ == nullptr) return;
    watched_ = nullptr;
    ++watch_seq_;
}

void LinkKeeper::Recheck() {
    {
        std::lock_guard<std::mutex> lock(watch_mu_);
        if (watched_ != nullptr) watcher_idle_ = false;
    }
    watch_cv_.notify_one();
    ready_cv_.notify_all();
}

void LinkKeeper::Pause(bool paused) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(watch_mu_);
        const Clock::time_point now = Clock::now();
        if (paused) {
            paused_ = true;
            paused_at_ = now;
        } else if (paused_) {
            paused_ = false;
            watch_deadline_ += now - paused_at_;
            end_by_ += now - paused_at_;
            wake = watcher_idle_;
            watcher_idle_ = false;
        }
    }
    if (wake) watch_cv_.notify_one();
}

LinkKeeper::Totals LinkKeeper::GetTotals() const {
    std::lock_guard<std::mutex> lock(mu_);
    return totals_;
}

bool LinkKeeper::MayLog(LogThrottle& throttle, std::string* tail) {
    std::lock_guard<std::mutex> lock(log_mu_);
    int64_t suppressed = 0;
    if (!throttle.Allow(&suppressed)) return false;
    *tail = suppressed > 0 ? " (" + std::to_string(suppressed) + " more like it not logged)" : std::string();
    return true;
}

void LinkKeeper::Close(MYSQL* handle, const char* why) {
    mysql_close(handle);
    std::string tail;
    if (MayLog(keep_log_, &tail))
        LOG(INFO) << "MySQL " << settings_.where << ": " << why << ", another is opened" << tail;
}

void LinkKeeper::Keep() {
    mysql_thread_init();
    std::unique_lock<std::mutex> lock(mu_);
    Clock::time_point next_sweep = Clock::now() + kSweepEvery;
    for (;;) {
        if (stopping_) break;
        // One thread does all of it, one thing at a time: a link given aside
        // is back sooner than a new one would be open.
        if (!aside_.empty()) {
            const Aside aside = aside_.front();
            aside_.pop_front();
            lock.unlock();
            ReadOut(aside);
            lock.lock();
            continue;
        }
        const Clock::time_point now = Clock::now();
        const bool due = !failing_ || now >= retry_at_;
        if (due && control_wanted_) {
            lock.unlock();
            OpenControl();
            lock.lock();
            continue;
        }
        if (due && ready_.size() < settings_.spares) {
            lock.unlock();
            OpenSpare();
            lock.lock();
            continue;
        }
        if (now >= next_sweep) {
            lock.unlock();
            Sweep();
            lock.lock();
            next_sweep = Clock::now() + kSweepEvery;
            continue;
        }
        keep_cv_.wait_until(lock, due ? next_sweep : std::min(next_sweep, retry_at_));
    }
    lock.unlock();
    mysql_thread_end();
}

bool LinkKeeper::Open(MYSQL** handle, unsigned int* statement_ms) {
    std::string error;
    const Clock::time_point start = Clock::now();
    *handle = open_(&error, statement_ms);
    const Clock::time_point end = Clock::now();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    std::lock_guard<std::mutex> lock(mu_);
    if (*handle == nullptr) {
        retry_pause_ = std::min<Clock::duration>(std::max<Clock::duration>(retry_pause_ * 2, kFirstRetry),
                                                 kLongestRetry);
        retry_at_ = end + retry_pause_;
        // Said when it changes (a wrong password after a restart), not per attempt.
        std::string tail;
        if (error != last_open_error_ && MayLog(keep_log_, &tail))
            LOG(WARNING) << "MySQL " << settings_.where << ": a standby link could not be opened: " << error
                         << tail;
        last_open_error_ = error;
        failing_ = true;
        // Those waiting for a link give up at once.
        ready_cv_.notify_all();
        return false;
    }
    std::string tail;
    if (failing_ && MayLog(keep_log_, &tail))
        LOG(INFO) << "MySQL " << settings_.where << " answers again: a standby link opened in " << took
                  << " ms" << tail;
    failing_ = false;
    retry_pause_ = Clock::duration(0);
    last_open_error_.clear();
    ++totals_.opened;
    return true;
}

bool LinkKeeper::OpenSpare() {
    Spare spare;
    if (!Open(&spare.link.handle, &spare.link.statement_ms)) return false;
    spare.idle_since = Clock::now();
    std::lock_guard<std::mutex> lock(mu_);
    ready_.push_back(spare);
    ready_cv_.notify_one();
    return true;
}

bool LinkKeeper::OpenControl() {
    MYSQL* handle = nullptr;
    unsigned int statement_ms = 0;
    if (!Open(&handle, &statement_ms)) return false;
    {
        std::lock_guard<std::mutex> lock(watch_mu_);
        if (control_ == nullptr) {
            control_ = handle;
            control_idle_since_ = Clock::now();
            handle = nullptr;
        }
    }
    // The watcher keeps it alive from now on.
    watch_cv_.notify_one();
    std::lock_guard<std::mutex> lock(mu_);
    control_wanted_ = false;
    if (handle != nullptr) mysql_close(handle);
    return true;
}

void LinkKeeper::WantControl() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        control_wanted_ = true;
    }
    keep_cv_.notify_one();
}

void LinkKeeper::Sweep() {
    const Clock::time_point now = Clock::now();
    std::vector<Spare> closed, idle;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = ready_.begin(); it != ready_.end();) {
            if (Closed(it->link.handle)) {
                closed.push_back(*it);
            } else if (now - it->idle_since >= settings_.keep_alive) {
                idle.push_back(*it);
            } else {
                ++it;
                continue;
            }
            it = ready_.erase(it);
        }
    }
    for (const Spare& spare : closed) Close(spare.link.handle, "an idle link was closed by the server");
    std::vector<Spare> alive;
    for (Spare& spare : idle) {
        if (mysql_ping(spare.link.handle) == 0) {
            spare.idle_since = Clock::now();
            alive.push_back(spare);
        } else {
            Close(spare.link.handle, "an idle link did not answer its ping");
        }
    }
    if (alive.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    // The longest idle first: Take uses the last, most recently used.
    ready_.insert(ready_.begin(), alive.begin(), alive.end());
    ready_cv_.notify_all();
}

void LinkKeeper::ReadOut(Aside aside) {
    MYSQL* const handle = aside.link.handle;
    // Stopped first, so that the rest is short: a killed statement sends
    // its error at once. Without a control link the rest still comes,
    // bounded by the read time-out. A stop sent but not answered may reach
    // a later statement of the link: the link goes.
    const Stop stop = StopStatement(mysql_thread_id(handle));
    if (stop == Stop::kUnanswered) {
        ::shutdown(mysql_get_socket(handle), SHUT_RDWR);
        if (aside.res != nullptr) mysql_free_result(aside.res);
        Lost(handle);
        return;
    }
    bool in_step = true;
    if (aside.answer_unread) {
        // A stop that reached the server before the statement began is lost
        // (the server clears it as the statement starts): stopped again
        // until its answer comes, for as long as a statement may run.
        const int fd = mysql_get_socket(handle);
        const Clock::time_point give_up = Clock::now() + settings_.statement_limit;
        while (!ReadableBy(fd, Clock::now() + settings_.answer_within) && Clock::now() < give_up) {
            if (StopStatement(mysql_thread_id(handle)) == Stop::kUnanswered) {
                ::shutdown(fd, SHUT_RDWR);
                Lost(handle);
                return;
            }
        }
        if (mysql_read_query_result(handle) != 0) {
            in_step = !LinkError(mysql_errno(handle));
        } else if (MYSQL_RES* res = mysql_use_result(handle)) {
            mysql_free_result(res);
            in_step = !LinkError(mysql_errno(handle));
        }
    }
    if (aside.res != nullptr) {
        // Reads and drops the rows left.
        mysql_free_result(aside.res);
        in_step = !LinkError(mysql_errno(handle));
    }
    while (in_step && mysql_more_results(handle)) {
        // The stop may have come while the server still sent the result
        // before, and the next statement started afresh: one that does not
        // answer at once is stopped again. (Its answer may already be in the
        // client's buffer, unseen on the socket: the wait is short, and a
        // stop of nothing does no harm.)
        if (stop == Stop::kTaken &&
            !ReadableBy(mysql_get_socket(handle), Clock::now() + settings_.answer_within) &&
            StopStatement(mysql_thread_id(handle)) == Stop::kUnanswered) {
            ::shutdown(mysql_get_socket(handle), SHUT_RDWR);
            Lost(handle);
            return;
        }
        const int next = mysql_next_result(handle);
        if (next != 0) {
            in_step = next < 0 || !LinkError(mysql_errno(handle));
            break;
        }
        if (MYSQL_RES* res = mysql_use_result(handle)) mysql_free_result(res);
        in_step = !LinkError(mysql_errno(handle));
    }
    if (!in_step) {
        const std::string error = mysql_error(handle);
        Lost(handle);
        std::string tail;
        if (MayLog(keep_log_, &tail))
            LOG(WARNING) << "MySQL " << settings_.where
                         << ": a link given aside broke while read out: " << error << tail;
        return;
    }
    Spare spare;
    spare.link = aside.link;
    spare.idle_since = Clock::now();
    std::lock_guard<std::mutex> lock(mu_);
    ready_.push_back(spare);
    ready_cv_.notify_one();
}

LinkKeeper::Stop LinkKeeper::StopStatement(unsigned long id) {
    std::unique_lock<std::mutex> lock(watch_mu_);
    if (control_ == nullptr) return Stop::kNoLink;
    stop_id_ = id;
    stop_done_ = false;
    watch_cv_.notify_one();
    stop_cv_.wait(lock, [this] { return stop_done_ || watch_stopping_; });
    stop_id_ = 0;
    return stop_done_ ? stop_result_ : Stop::kNoLink;
}

LinkKeeper::Stop LinkKeeper::OnControl(const std::string& sql) {
    if (control_ == nullptr) return Stop::kNoLink;
    const Clock::time_point until = Clock::now() + settings_.answer_within;
    if (mysql_send_query(control_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
        mysql_close(control_);
        control_ = nullptr;
        return Stop::kNoLink;
    }
    if (ReadableBy(mysql_get_socket(control_), until)) {
        // An id that is gone is answered with an error: there was nothing to stop.
        const bool failed = mysql_read_query_result(control_) != 0;
        if (!failed || !LinkError(mysql_errno(control_))) {
            control_idle_since_ = Clock::now();
            return Stop::kTaken;
        }
    }
    // No answer in time: the control link is given up, its answer unread.
    mysql_close(control_);
    control_ = nullptr;
    return Stop::kUnanswered;
}

void LinkKeeper::Shut(std::unique_lock<std::mutex>& lock) {
    if (socket_of_ == watched_ && socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    std::string tail;
    if (MayLog(watch_log_, &tail))
        LOG(WARNING)
            << "MySQL " << settings_.where
            << ": a standby statement ran past its bound and the server did not end it when asked: its "
               "link is shut"
            << tail;
    if (control_ != nullptr) return;
    lock.unlock();
    WantControl();
    lock.lock();
}

void LinkKeeper::Watcher() {
    mysql_thread_init();
    std::unique_lock<std::mutex> lock(watch_mu_);
    uint64_t acted_on = 0;  // the watch stopped last
    for (;;) {
        if (watch_stopping_) break;
        if (stop_id_ != 0 && !stop_done_) {
            stop_result_ = OnControl("KILL QUERY " + std::to_string(stop_id_));
            if (control_ == nullptr) {
                lock.unlock();
                WantControl();
                lock.lock();
            }
            stop_done_ = true;
            stop_cv_.notify_all();
            continue;
        }
        const Clock::time_point now = Clock::now();
        // Paused, the statement's time does not run.
        if (watched_ != nullptr && watch_seq_ != acted_on && !paused_) {
            const Clock::time_point until =
                std::min(watch_deadline_, cutoff_ ? cutoff_() : Clock::time_point::max());
            if (now < until) {
                watch_cv_.wait_until(lock, until);
                continue;
            }
            // Past its bound. The lock stays held, so that the connection
            // starts no later statement that the stop could end instead.
            acted_on = watch_seq_;
            awaiting_ = OnControl("KILL QUERY " + std::to_string(watched_id_)) == Stop::kTaken;
            if (awaiting_) {
                end_by_ = Clock::now() + settings_.answer_within;
            } else {
                // The server does not answer: the link is shut under the
                // statement, whose wait ends at once.
                Shut(lock);
            }
            continue;
        }
        if (awaiting_ && watched_ != nullptr && watch_seq_ == acted_on && !paused_) {
            // Stopped, but still running past the time its end may take.
            if (now >= end_by_) {
                awaiting_ = false;
                Shut(lock);
                continue;
            }
            watch_cv_.wait_until(lock, end_by_);
            continue;
        }
        if (watched_ == nullptr || watch_seq_ != acted_on) awaiting_ = false;
        // Idle: the control link kept alive, on this thread, so that a stop
        // never finds it out being checked.
        if (control_ != nullptr && now - control_idle_since_ >= settings_.keep_alive) {
            if (LinkKeeper::Closed(control_) || OnControl("DO 0") != Stop::kTaken) {
                if (control_ != nullptr) mysql_close(control_);
                control_ = nullptr;
                lock.unlock();
                WantControl();
                lock.lock();
            }
            continue;
        }
        watcher_idle_ = true;
        if (control_ != nullptr) {
            watch_cv_.wait_until(lock, control_idle_since_ + settings_.keep_alive);
        } else {
            watch_cv_.wait(lock);
        }
    }
    lock.unlock();
    mysql_thread_end();
}

}  // namespace brenlox2
