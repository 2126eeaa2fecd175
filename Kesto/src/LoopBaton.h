#pragma once
// The hall's code runs on one thread at a time: whichever holds the baton.
// The loop thread holds it, except while a turn waits on another server (a
// statement, a Redis exchange): it then offers the baton to a standby thread,
// which, once the wait has lasted a moment, runs the loop's ready handlers
// one at a time until the wait ends; the loop thread takes it back at once,
// or after the standby's handler in progress. Beside work that waits on a
// server itself yields the baton at that wait: it is parked, and goes on
// when handed the baton again. So a request that only reads rows is served
// while a long request waits, and no two threads ever run the hall's code at
// once.
//
// What runs beside a waiting turn must leave the turn's state alone: the
// engine lets only frame reads, write completions and read-only requests run
// there; everything else goes through brenlox2::TurnGate to run after the
// turn.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class LoopBaton {
public:
    // A wait is taken by the standby only once it has lasted offer_after.
    static constexpr std::chrono::microseconds kOfferAfter{100};
    // After a wait, the standby looks for the next one this long by itself,
    // so that waits in quick succession (a busy hall's) do not wake it; a
    // hall that waits seldom pays little for the looking.
    static constexpr std::chrono::milliseconds kStayAwake{5};

    // Thrown beside a waiting turn by work that stops there to run again as
    // a turn (see Cuttable), saying why. Not a std::exception: handlers do
    // not catch it.
    struct Cut {
        enum Reason { kWaitOver, kFailed, kHeld };
        Reason reason;
        std::string why;
    };

    // Work beside a waiting turn that can be cut and run again in its turn,
    // as nothing it does is seen until it ends (a read-only request, whose
    // sends are held): while a Cuttable lives on the standby thread, Step
    // and CutHere throw Cut. It may hold hold_bound bytes (bound names the
    // setting, for the log). Scopes do not nest.
    class Cuttable {
    public:
        Cuttable(LoopBaton& baton, std::size_t hold_bound, const char* bound);
        ~Cuttable();
        Cuttable(const Cuttable&) = delete;
        Cuttable& operator=(const Cuttable&) = delete;
    };
    // A point between two steps of such work (statements, rows, stored
    // items, items and pages of a reply): throws Cut once the waiting turn's
    // wait has been over for the finish time (SetFinishWithin), so that the
    // turn waits that long and one step at most, and once what the work
    // holds passes its bound, with held the bytes the step adds to it (rows
    // read, sends kept). Nothing elsewhere.
    static void Step(std::size_t held = 0);
    // Ends such work at once, for a failure that it might not meet in its
    // turn (a statement the standby's own limit ended, say); past the finish
    // time, for the wait's end. Nothing elsewhere.
    static void CutHere(const std::string& why);
    // Whether such work is in progress on this thread.
    static bool Cutting();

    explicit LoopBaton(boost::asio::io_context& ios, std::chrono::microseconds offer_after = kOfferAfter);
    ~LoopBaton();
    LoopBaton(const LoopBaton&) = delete;
    LoopBaton& operator=(const LoopBaton&) = delete;

    // Starts the standby thread and hooks the waits of the calling thread,
    // which becomes the loop thread.
    void Start();
    // Ends the standby thread and removes the hooks; on the loop thread,
    // outside any wait.
    void Stop();

    // Whether the caller runs on the standby thread, beside a waiting turn.
    static bool Beside();
    // Whether a short piece of work may start now: always on the loop
    // thread; on the standby only while the loop thread's wait lasts (one
    // started after it would be cut at its first step).
    bool MayStart() const;
    // Whether the loop thread's wait has ended and it waits for the standby.
    bool Wanted() const { return wanted_.load(std::memory_order_acquire); }
    // How long the standby's work in progress may go on once the loop
    // thread's wait has ended (0: it stops at its next step).
    void SetFinishWithin(std::chrono::microseconds finish) { finish_ = finish; }
    // Until when that work may still wait on a server: the end of the
    // finish time once the loop thread wants the baton back, else no bound
    // (time_point::max()). From any thread.
    std::chrono::steady_clock::time_point Cutoff() const;
    // Whether the finish time is over (false while the loop thread's wait lasts).
    bool PastFinish() const;
    // Called on the loop thread when its wait has ended while the standby
    // runs work, so that what bounds that work's waits looks again.
    void SetOnWanted(std::function<void()> on_wanted) { on_wanted_ = std::move(on_wanted); }
    // Work the standby runs, before what the loop has ready, each time it
    // takes the baton: true when it ran some (queued reads that wait for a
    // turn's wait). Before Start. Such work yields the baton at its waits
    // that may yield (WaitScope): when the loop thread's own wait ends
    // meanwhile, it takes the baton back at once, and the work is parked:
    // it goes on when the baton is handed over again, at a later wait of the
    // loop thread or by ResumeParked.
    void SetBesideWork(std::function<bool()> work) { beside_work_ = std::move(work); }
    // On the loop thread, between turns: whether beside work is parked.
    bool Parked();
    // On the loop thread, outside a wait: hands the baton to parked beside
    // work, if its wait is over, until its next wait or its end; with
    // finish, until its end, waiting for its waits meanwhile. Whether it is
    // still parked.
    bool ResumeParked(bool finish);
    // Called on the standby when its work is parked (true) and when it goes
    // on (false): what bounds that work's waits stops counting meanwhile.
    void SetOnPark(std::function<void(bool parked)> on_park) { on_park_ = std::move(on_park); }
    // The waits that had to wake the standby thread.
    uint64_t Wakes();
    // The waits whose end found the standby running work, and how long they
    // waited for it in all.
    struct HoldUps {
        uint64_t count;
        std::chrono::microseconds total;
    };
    HoldUps GetHoldUps();

    // While a Turn lives on the loop thread, its waits hand the baton on.
    // Turns do not nest.
    class Turn {
    public:
        explicit Turn(LoopBaton& baton);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        LoopBaton& baton_;
    };

private:
    enum class State {
        kLoop,     // the loop thread holds the baton
        kOffered,  // the loop thread waits; the standby may take it
        kStandby,  // the standby runs a handler
        kWanted,   // the wait ended: the standby gives it back after its handler
        kResumed,  // the loop thread handed it to parked work (ResumeParked)
        kStopping,
    };

    static void OnEnter(void* self, bool may_yield);
    static void OnLeave(void* self, bool may_yield);
    void Enter(bool may_yield);
    void Leave(bool may_yield);
    // The standby's own waits, in beside work.
    void StandbyEnter(bool may_yield);
    void StandbyLeave(bool may_yield);
    void Standby();

    boost::asio::io_context& ios_;
    const std::chrono::microseconds offer_after_;
    std::mutex mu_;
    std::condition_variable cv_;
    State state_ = State::kLoop;
    std::thread::id loop_thread_;
    bool in_turn_ = false;      // loop thread only
    bool handed_ = false;       // loop thread only: this wait handed the baton on
    bool fresh_offer_ = false;  // under mu_: a wait offered that the standby has not timed yet
    // Under mu_: the standby's beside work is in a wait that may yield; it
    // was parked (the baton taken back meanwhile); its wait is over and it
    // waits for the baton; ResumeParked waits for its end.
    bool standby_waits_ = false;
    bool parked_ = false;
    bool park_ready_ = false;
    bool finishing_ = false;
    bool awake_ = false;     // under mu_: the standby looks for offers without being woken
    uint64_t wakes_ = 0;     // under mu_
    uint64_t hold_ups_ = 0;  // under mu_
    std::chrono::steady_clock::duration held_up_{0};    // under mu_
    std::chrono::steady_clock::time_point offered_at_;  // under mu_
    // state_ == kWanted, read without the lock at every step of cuttable
    // work, and when it became so (steady clock ticks).
    std::atomic<bool> wanted_{false};
    std::atomic<std::chrono::steady_clock::rep> wanted_at_{0};
    std::chrono::microseconds finish_{0};
    std::function<void()> on_wanted_;
    std::function<bool()> beside_work_;
    std::function<void(bool)> on_park_;
    std::thread standby_;
};
