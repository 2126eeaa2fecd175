#pragma once
// The links of a MySQL connection that must never wait for one: the
// standby's, whose every wait holds another request up. Two threads of its
// own do what would otherwise be waited for:
//  - the keeper opens links ahead of need, pings the idle ones and replaces
//    those the server closed (killed, timed out, restarted), so that the
//    first statement after a quiet spell finds one ready;
//  - a link left in the middle of a statement or a result is given aside:
//    its statement is stopped (KILL QUERY, from a link of the keeper's own)
//    and the rest read out, and the link is used again, so that leaving a
//    statement costs no connection;
//  - the watcher bounds the statement in flight: past its deadline, or past
//    the caller's cutoff, it stops it the same way, and shuts the link when
//    the server does not answer the stop, so that no wait on the server
//    outlasts its bound, whatever the server does.
#include <mysql.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brenlox2/log_throttle.h"

namespace brenlox2 {

class LinkKeeper {
public:
    using Clock = std::chrono::steady_clock;

    struct Link {
        MYSQL* handle = nullptr;
        unsigned int statement_ms = 0;  // the statement limit its session has
    };
    // Opens a link set up for statements (bounded by the connect time-out),
    // or null with the client's error in *error.
    using Opener = std::function<MYSQL*(std::string* error, unsigned int* statement_ms)>;
    // Until when the caller may still wait, beside any statement's own
    // deadline (Clock::time_point::max(): no bound). Read on the keeper's
    // threads.
    using Cutoff = std::function<Clock::time_point()>;

    struct Settings {
        std::string where;  // host:port, for the log
        // Idle links kept ready beside the one in use.
        std::size_t spares = 1;
        // An idle spare is pinged this often, so that the server's idle
        // time-out never closes it.
        std::chrono::milliseconds keep_alive{1000};
        // How long the stop of a statement may take to be answered, and the
        // stopped statement to end after it, before the link is shut.
        std::chrono::milliseconds answer_within{50};
        // How long a statement of the connection may run.
        std::chrono::milliseconds statement_limit{2000};
    };

    struct Totals {
        uint64_t opened = 0;  // links opened
        uint64_t aside = 0;   // links given aside to be read out
        uint64_t lost = 0;    // links closed under a statement, or found broken
    };

    LinkKeeper(Opener open, Cutoff cutoff, const Settings& settings);
    ~LinkKeeper();
    LinkKeeper(const LinkKeeper&) = delete;
    LinkKeeper& operator=(const LinkKeeper&) = delete;

    // A ready link, taken out: the most recently used spare, or, when none
    // is ready, one the keeper opens now, waited for until the deadline or
    // the cutoff at most. False at once while the server cannot be reached.
    bool Take(Link* link, Clock::time_point deadline);
    // Takes back a link with its statement unfinished: the text sent and its
    // first answer unread, or res (the statement's result) partly read, or
    // later results to come. It is stopped, read out and kept.
    void GiveAside(const Link& link, MYSQL_RES* res, bool answer_unread);
    // Takes back a link that is broken: closed.
    void Lost(MYSQL* handle);

    // Until Unwatch, the statement in flight on handle is stopped once the
    // deadline or the cutoff has passed. The caller neither closes nor gives
    // the handle away while it is watched.
    void Watch(MYSQL* handle, Clock::time_point deadline);
    void Unwatch();
    // The cutoff may have come nearer: a watched statement is checked again,
    // and so is a wait for a link.
    void Recheck();
    // The caller no longer waits on the server for a while, nor holds
    // anyone up (parked), and then goes on: the watched statement's time
    // stops meanwhile, its deadline moved by as much.
    void Pause(bool paused);

    Totals GetTotals() const;

    // Whether an idle link's socket reads as closed: an EOF, a reset, or a
    // packet the server sent before closing it.
    static bool Closed(MYSQL* handle);
    // Whether a client error number says the link is gone: the client's own
    // about the link, and the server's closing words.
    static bool LinkError(unsigned int code);

private:
    struct Spare {
        Link link;
        Clock::time_point idle_since;
    };
    struct Aside {
        Link link;
        MYSQL_RES* res = nullptr;
        bool answer_unread = false;
    };
    // How a stop sent on the control link went.
    enum class Stop {
        kTaken,       // answered: the statement, if any, is being ended
        kNoLink,      // no control link: nothing was sent
        kUnanswered,  // sent, but not answered in time: it may still reach a later statement
    };

    void Keep();
    void Watcher();
    // Opens one link, counted, its time logged only as the connect's own;
    // false (and a pause before the next) when it failed.
    bool Open(MYSQL** handle, unsigned int* statement_ms);
    // A spare, or the watcher's control link.
    bool OpenSpare();
    bool OpenControl();
    // Checks the idle spares: closed ones go, long idle ones are pinged.
    void Sweep();
    void ReadOut(Aside aside);
    // Asks the watcher to stop the statement of this connection id.
    Stop StopStatement(unsigned long id);
    // On the watcher's thread, under watch_mu_: a text on the control link,
    // its answer awaited answer_within at most; the control link is closed
    // when none came (and wanted again).
    Stop OnControl(const std::string& sql);
    // On the watcher's thread, under watch_mu_: shuts the watched link, so
    // that its statement's wait ends at once.
    void Shut(std::unique_lock<std::mutex>& lock);
    // The watcher's control link is gone: the keeper opens another.
    void WantControl();
    // The socket of the watched link's own, for Shut: a handle's socket is
    // the client library's, which may close it on the owner's thread.
    void ForgetSocket(MYSQL* handle);
    void Close(MYSQL* handle, const char* why);
    // Whether a line may be written now; *tail then says how many were not.
    bool MayLog(LogThrottle& throttle, std::string* tail);

    const Opener open_;
    const Cutoff cutoff_;
    const Settings settings_;

    mutable std::mutex mu_;
    std::condition_variable keep_cv_;   // work for the keeper
    std::condition_variable ready_cv_;  // a link became ready
    bool stopping_ = false;
    std::vector<Spare> ready_;    // under mu_
    std::deque<Aside> aside_;     // under mu_
    bool control_wanted_ = true;  // under mu_: the watcher has no control link
    bool failing_ = false;        // under mu_: the last open failed
    Clock::time_point retry_at_;
    Clock::duration retry_pause_{0};
    std::string last_open_error_;
    Totals totals_;  // under mu_

    // The watcher's state, under watch_mu_.
    std::mutex watch_mu_;
    std::condition_variable watch_cv_;
    MYSQL* watched_ = nullptr;
    unsigned long watched_id_ = 0;
    uint64_t watch_seq_ = 0;
    Clock::time_point watch_deadline_;
    // A duplicate of the socket of the link last watched, and that link.
    int socket_ = -1;
    MYSQL* socket_of_ = nullptr;
    bool watcher_idle_ = true;
    bool watch_stopping_ = false;
    bool paused_ = false;
    Clock::time_point paused_at_;
    // After a stop the server took: by when the statement is to end.
    bool awaiting_ = false;
    Clock::time_point end_by_;
    MYSQL* control_ = nullptr;  // the watcher's link for stops; opened by the keeper
    Clock::time_point control_idle_since_;
    // The keeper's one request for a stop at a time: the connection id, and
    // once done, how it went.
    unsigned long stop_id_ = 0;
    bool stop_done_ = false;
    Stop stop_result_ = Stop::kNoLink;
    std::condition_variable stop_cv_;

    // The lines written per event are bounded.
    std::mutex log_mu_;
    LogThrottle keep_log_;
    LogThrottle watch_log_;
    std::thread keeper_;  // last: run once the members above exist
    std::thread watcher_;
};

}  // namespace brenlox2
