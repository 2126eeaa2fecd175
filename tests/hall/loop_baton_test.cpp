// The loop's baton inside one process: a turn's wait lets the loop's ready
// handlers run on the standby thread, one at a time and never beside the
// turn's own code; a wait outside a turn, or on the standby, hands nothing on.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopBaton.h"
#include "brenlox2/wait_scope.h"

namespace {

using std::chrono::milliseconds;

// What ran, in order, and whether two pieces of code ever overlapped.
class Events {
public:
    // Marks a stretch of hall code; overlapping stretches are counted.
    class Stretch {
    public:
        explicit Stretch(Events& e) : e_(e) {
            std::lock_guard<std::mutex> lock(e_.mu_);
            if (++e_.inside_ > 1) ++e_.overlaps_;
        }
        ~Stretch() {
            std::lock_guard<std::mutex> lock(e_.mu_);
            --e_.inside_;
        }

    private:
        Events& e_;
    };
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mu_);
        order_.push_back(what + (LoopBaton::Beside() ? " (beside)" : ""));
    }
    std::vector<std::string> order() {
        std::lock_guard<std::mutex> lock(mu_);
        return order_;
    }
    int overlaps() {
        std::lock_guard<std::mutex> lock(mu_);
        return overlaps_;
    }

private:
    std::mutex mu_;
    std::vector<std::string> order_;
    int inside_ = 0;
    int overlaps_ = 0;
};

// A wait on a server, as the database and Redis clients bracket theirs.
void Wait(std::chrono::microseconds how_long) {
    const brenlox2::WaitScope waiting;
    std::this_thread::sleep_for(how_long);
}

// A signal from one thread to another; Await gives up after 5 s, so that a
// test fails instead of hanging.
class Flag {
public:
    void Raise() {
        std::lock_guard<std::mutex> lock(mu_);
        raised_ = true;
        cv_.notify_all();
    }
    bool Raised() {
        std::lock_guard<std::mutex> lock(mu_);
        return raised_;
    }
    bool Await() {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [this] { return raised_; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool raised_ = false;
};

// A wait on a server that lasts until the flag is raised.
bool WaitFor(Flag& flag) {
    const brenlox2::WaitScope waiting;
    return flag.Await();
}

// Until pred holds, at most 5 s.
bool Eventually(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the loop on this thread, with the baton started here, until it has
// nothing left to do.
void RunLoop(boost::asio::io_context& ios, LoopBaton& baton) {
    baton.Start();
    ios.run();
    baton.Stop();
}

TEST(LoopBaton, ATurnsWaitRunsReadyHandlersBesideItOneAtATime) {
    boost::asio::io_context ios;
    LoopBaton baton(ios);
    Events events;
    Flag started;
    bool waited = false;
    bool wanted = false;
    boost::asio::post(ios, [&] {
        const LoopBaton::Turn turn(baton);
        {
            const Events::Stretch code(events);
            events.Add("turn starts");
        }
        // Two handlers become ready while the turn waits.
        boost::asio::post(ios, [&] {
            const Events::Stretch code(events);
            events.Add("first");
            started.Raise();
            // Outlasts the turn's wait: the turn goes on only after it.
            wanted = Eventually([&] { return baton.Wanted(); });
            // A wait beside the turn hands nothing on.
            Wait(milliseconds(10));
            events.Add("first ends");
        });
        boost::asio::post(ios, [&] {
            const Events::Stretch code(events);
            events.Add("second");
        });
        waited = WaitFor(started);
        const Events::Stretch code(events);
        events.Add("turn resumes");
    });
    RunLoop(ios, baton);

    EXPECT_TRUE(waited);
    EXPECT_TRUE(wanted);
    // The first handler ran beside the wait and outlasted it; the turn went
    // on after it, and the second handler after the turn.
    const std::vector<std::string> want = {"turn starts", "first (beside)", "first ends (beside)",
                                           "turn resumes", "second"};
    EXPECT_EQ(want, events.order());
    EXPECT_EQ(0, events.overlaps());
}

// Work may start beside a wait while it lasts, none once it has ended; on
// the loop thread always. Cuttable work beside it stops at its next step
// once the wait is over or what it holds passes its bound (a new scope
// starts from nothing), and at CutHere; elsewhere none of them stops anything.
TEST(LoopBaton, WorkBesideAWaitStartsWhileItLastsAndCuttableWorkStopsAtAStepOnceItIsOver) {
    boost::asio::io_context ios;
    LoopBaton baton(ios);
    Flag started;
    std::vector<bool> may_start;
    std::vector<std::string> cuts;
    bool on_loop = false;
    bool wanted = false;
    const auto step = [&cuts](const std::string& where, std::size_t held = 0) {
        try {
            LoopBaton::Step(held);
            cuts.push_back(where + ": went on");
        } catch (const LoopBaton::Cut& cut) {
            cuts.push_back(where + ": " + cut.why);
        }
    };
    boost::asio::post(ios, [&] {
        on_loop = baton.MayStart();
        // Neither stops work on the loop thread, cuttable or not.
        const LoopBaton::Cuttable on_the_loop(baton, 0, "test/bound");
        step("on the loop", 1);
        LoopBaton::CutHere("not here");
        const LoopBaton::Turn turn(baton);
        boost::asio::post(ios, [&] {
            may_start.push_back(baton.MayStart());
            step("beside, not cuttable");
            {
                const LoopBaton::Cuttable holding(baton, 100, "test/bound");
                step("holding 60 of 100", 60);
                step("holding 120 of 100", 60);
            }
            {
                const LoopBaton::Cuttable cuttable(baton, 100, "test/bound");
                step("cuttable, while the wait lasts", 100);
                try {
                    LoopBaton::CutHere("a failure");
                } catch (const LoopBaton::Cut& cut) {
                    cuts.push_back("cut here: " + cut.why);
                }
                started.Raise();
                // The turn's wait ends meanwhile.
                wanted = Eventually([&] { return baton.Wanted(); });
                may_start.push_back(baton.MayStart());
                step("cuttable, the wait over");
            }
            step("no longer cuttable");
        });
        WaitFor(started);
    });
    RunLoop(ios, baton);
    EXPECT_TRUE(on_loop);
    EXPECT_TRUE(wanted);
    EXPECT_EQ((std::vector<bool>{true, false}), may_start);
    EXPECT_EQ(
        (std::vector<std::string>{
            "on the loop: went on", "beside, not cuttable: went on", "holding 60 of 100: went on",
            "holding 120 of 100: what it holds passed test/bound", "cuttable, while the wait lasts: went on",
            "cut here: a failure", "cuttable, the wait over: the waiting request's wait is over",
            "no longer cuttable: went on"}),
        cuts);
}

// Beside work (a queued read) that waits on a server yields the baton at a
// wait that may yield: the turn whose own wait ends meanwhile goes on at
// once, not after the work's wait, and the work goes on only when handed the
// baton again: beside the turn's next wait, or between turns (ResumeParked,
// to its end). Never two stretches of code at once. A wait that may not
// yield holds the baton as any other.
TEST(LoopBaton, BesideWorkYieldsTheBatonAtItsWaitsAndGoesOnWhenHandedItAgain) {
    const struct Case {
        const char* what;
        bool may_yield;
        bool next_wait;  // the work goes on beside the turn's next wait (else: ResumeParked after the turn)
        std::vector<std::string> want;
    } cases[] = {
        {"beside the next wait",
         true,
         true,
         {"turn starts", "work starts (beside)", "turn goes on", "work ends (beside)", "turn ends", "after"}},
        {"between turns",
         true,
         false,
         {"turn starts", "work starts (beside)", "turn goes on", "turn ends", "work ends (beside)", "after"}},
        {"a wait that may not yield",
         false,
         false,
         {"turn starts", "work starts (beside)", "work ends (beside)", "turn goes on", "turn ends", "after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boost::asio::io_context ios;
        LoopBaton baton(ios);
        Events events;
        Flag work_waits, work_may_go, work_ended;
        bool queued = true;
        bool parked_after = true;
        baton.SetBesideWork([&] {
            if (!queued) return false;
            queued = false;
            {
                const Events::Stretch code(events);
                events.Add("work starts");
            }
            {
                const brenlox2::WaitScope waiting(c.may_yield);
                work_waits.Raise();
                // A work that holds the baton lets the turn go on only after it.
                if (c.may_yield) EXPECT_TRUE(work_may_go.Await());
            }
            const Events::Stretch code(events);
            events.Add("work ends");
            work_ended.Raise();
            return true;
        });
        boost::asio::post(ios, [&] {
            {
                const LoopBaton::Turn turn(baton);
                {
                    const Events::Stretch code(events);
                    events.Add("turn starts");
                }
                // The turn's wait ends once the work waits.
                EXPECT_TRUE(WaitFor(work_waits));
                {
                    const Events::Stretch code(events);
                    events.Add("turn goes on");
                }
                work_may_go.Raise();
                // The work's wait is over; parked, it does not go on meanwhile.
                std::this_thread::sleep_for(milliseconds(20));
                if (c.next_wait) EXPECT_TRUE(WaitFor(work_ended));
                const Events::Stretch code(events);
                events.Add("turn ends");
            }
            baton.ResumeParked(true);
            parked_after = baton.Parked();
            const Events::Stretch code(events);
            events.Add("after");
        });
        RunLoop(ios, baton);
        EXPECT_EQ(c.want, events.order());
        EXPECT_FALSE(parked_after);
        EXPECT_EQ(0, events.overlaps());
    }
}

// Handed the baton between turns, parked work goes on to its next wait only:
// the loop runs on while that wait lasts, instead of waiting for it.
TEST(LoopBaton, ParkedWorkHandedTheBatonBetweenTurnsGoesOnToItsNextWaitOnly) {
    boost::asio::io_context ios;
    LoopBaton baton(ios);
    Flag first_wait, second_wait, first_over, second_over;
    int steps = 0;
    bool queued = true;
    baton.SetBesideWork([&] {
        if (!queued) return false;
        queued = false;
        {
            const brenlox2::WaitScope waiting(true);
            first_wait.Raise();
            EXPECT_TRUE(first_over.Await());
        }
        ++steps;
        {
            const brenlox2::WaitScope waiting(true);
            second_wait.Raise();
            EXPECT_TRUE(second_over.Await());
        }
        ++steps;
        return true;
    });
    bool parked_while_waiting = false;
    int steps_while_waiting = -1;
    bool parked_after = true;
    boost::asio::post(ios, [&] {
        {
            const LoopBaton::Turn turn(baton);
            EXPECT_TRUE(WaitFor(first_wait));
        }
        // Its first wait is not over: it stays parked, nothing waits for it.
        EXPECT_TRUE(baton.ResumeParked(false));
        EXPECT_EQ(0, steps);
        first_over.Raise();
        EXPECT_TRUE(Eventually([&] { return baton.ResumeParked(false) && second_wait.Raised(); }));
        // Back at once, with the work in its second wait, which does not end
        // until the loop lets it.
        parked_while_waiting = baton.ResumeParked(false);
        steps_while_waiting = steps;
        second_over.Raise();
        baton.ResumeParked(true);
        parked_after = baton.Parked();
    });
    RunLoop(ios, baton);
    EXPECT_TRUE(parked_while_waiting);
    EXPECT_EQ(1, steps_while_waiting);
    EXPECT_EQ(2, steps);
    EXPECT_FALSE(parked_after);
}

// A wait is taken only once it has lasted the offer time: a handler ready all
// along runs in none of the short waits before the long one.
TEST(LoopBaton, AWaitIsTakenOnlyOnceItHasLastedTheOfferTime) {
    boost::asio::io_context ios;
    // Long, so that a short wait stays short on a busy machine.
    const milliseconds offer_after(50);
    LoopBaton baton(ios, offer_after);
    Events events;
    Flag ran;
    int short_waits = 0;
    int seen = -1;
    bool waited = false;
    // How long each wait lasted, in µs: the five short ones, then the long one.
    std::vector<int64_t> lasted;
    const auto timed = [&lasted](const std::function<void()>& wait) {
        const auto start = std::chrono::steady_clock::now();
        wait();
        lasted.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                .count());
    };
    boost::asio::post(ios, [&] {
        const LoopBaton::Turn turn(baton);
        boost::asio::post(ios, [&] {
            events.Add("ready");
            seen = short_waits;
            ran.Raise();
        });
        for (; short_waits < 5; ++short_waits) timed([] { Wait(milliseconds(2)); });
        timed([&] { waited = WaitFor(ran); });
        events.Add("turn ends");
    });
    RunLoop(ios, baton);
    EXPECT_TRUE(waited);
    ASSERT_GE(seen, 0);
    ASSERT_LT(seen, static_cast<int>(lasted.size()));
    // Taken in a wait that lasted the offer time: the long one, or a short
    // one that a busy machine stretched.
    EXPECT_GE(lasted[seen], std::chrono::duration_cast<std::chrono::microseconds>(offer_after).count())
        << "taken in wait " << seen;
    EXPECT_EQ((std::vector<std::string>{"ready (beside)", "turn ends"}), events.order());
}

TEST(LoopBaton, AWaitOutsideATurnHandsNothingOn) {
    struct Case {
        const char* what;
        bool turn;
        bool nested;  // the wait holds a wait of its own
        bool beside;  // whether the ready handler ran during it
    } cases[] = {
        {"no turn", false, false, false},
        {"a turn", true, false, true},
        {"a turn, nested waits", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boost::asio::io_context ios;
        LoopBaton baton(ios);
        Events events;
        Flag ready;
        boost::asio::post(ios, [&] {
            std::unique_ptr<LoopBaton::Turn> turn;
            if (c.turn) turn = std::make_unique<LoopBaton::Turn>(baton);
            boost::asio::post(ios, [&] {
                events.Add("ready");
                ready.Raise();
            });
            {
                const brenlox2::WaitScope outer;
                if (c.nested) Wait(milliseconds(10));
                // Without a turn the handler cannot run meanwhile: a short
                // look is enough to see it did not.
                if (c.beside) {
                    EXPECT_TRUE(ready.Await());
                } else {
                    std::this_thread::sleep_for(milliseconds(40));
                }
            }
            events.Add("waited");
        });
        RunLoop(ios, baton);
        const std::vector<std::string> want = c.beside ? std::vector<std::string>{"ready (beside)", "waited"}
                                                       : std::vector<std::string>{"waited", "ready"};
        EXPECT_EQ(want, events.order());
    }
}

TEST(LoopBaton, ManyShortWaitsKeepTheLoopsOrderAndNoOverlap) {
    boost::asio::io_context ios;
    LoopBaton baton(ios);
    Events events;
    int handled = 0;
    int beside = 0;
    int turns = 0;
    // A turn of 200 short waits while a stream of handlers keeps arriving.
    boost::asio::post(ios, [&] {
        const LoopBaton::Turn turn(baton);
        for (int i = 0; i < 200; ++i) {
            boost::asio::post(ios, [&] {
                const Events::Stretch code(events);
                ++handled;
                if (LoopBaton::Beside()) ++beside;
            });
            {
                const Events::Stretch code(events);
                ++turns;
            }
            Wait(std::chrono::microseconds(300));
        }
    });
    RunLoop(ios, baton);
    EXPECT_EQ(200, turns);
    EXPECT_EQ(200, handled);
    EXPECT_EQ(0, events.overlaps());
    std::cout << "[ measured ] " << beside << " of 200 handlers ran beside the turn's waits\n";
}

// Waits come in bursts, each after a quiet spell: a burst's first wait finds
// the standby asleep and wakes it, the others find it still looking.
TEST(LoopBaton, OnlyAWaitAfterAQuietSpellWakesTheStandby) {
    constexpr int kBursts = 10;
    constexpr int kWaits = 20;  // in a burst
    const std::chrono::microseconds quiet(3 * LoopBaton::kStayAwake);
    const std::chrono::microseconds gap(300);  // between two waits of a burst, outside them
    const std::chrono::microseconds nap(100);
    using Clock = std::chrono::steady_clock;
    const auto us = [](Clock::duration d) {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    boost::asio::io_context ios;
    LoopBaton baton(ios);
    Events events;
    int served = 0;
    // A wait's handler: when it started, and how late a nap in it ended.
    // Outlive the turn: a handler of a wait given up on still runs after it.
    struct Handler {
        Flag ran;
        Clock::time_point at;
        int64_t late = 0;
    };
    std::deque<Handler> handlers;
    // How long each wait lasted before its handler ran beside it, in µs: the
    // waits that woke the standby, and the others.
    std::vector<int64_t> woken;
    std::vector<int64_t> awake;
    uint64_t woken_in_bursts = 0;
    // One wait, served beside it by a standby awake or woken; false if not.
    const auto wait = [&](bool* woke) {
        Handler& h = handlers.emplace_back();
        boost::asio::post(ios, [&] {
            const Events::Stretch code(events);
            if (LoopBaton::Beside()) ++served;
            h.at = Clock::now();
            std::this_thread::sleep_for(nap);
            h.late = us(Clock::now() - h.at - nap);
            h.ran.Raise();
        });
        const uint64_t wakes = baton.Wakes();
        const auto start = Clock::now();
        if (!WaitFor(h.ran)) {
            ADD_FAILURE() << "wait " << handlers.size() << " not served";
            return false;
        }
        *woke = baton.Wakes() > wakes;
        (*woke ? woken : awake).push_back(us(h.at - start));
        return true;
    };
    boost::asio::post(ios, [&] {
        const LoopBaton::Turn turn(baton);
        for (int burst = 0; burst < kBursts; ++burst) {
            // A busy machine may keep the standby looking past a quiet
            // spell, so spells go on until a wait wakes it: one that never
            // falls asleep in a quiet spell fails here.
            bool woke = false;
            for (int spell = 0; !woke; ++spell) {
                if (spell == 20) {
                    ADD_FAILURE() << "burst " << burst << ": no wait after a quiet spell woke the standby";
                    return;
                }
                std::this_thread::sleep_for(quiet);
                if (!wait(&woke)) return;
            }
            for (int i = 1; i < kWaits; ++i) {
                std::this_thread::sleep_for(gap);
                if (!wait(&woke)) return;
                if (woke) ++woken_in_bursts;
            }
        }
    });
    RunLoop(ios, baton);
    EXPECT_EQ(static_cast<int>(handlers.size()), served);
    EXPECT_EQ(0, events.overlaps());
    // A busy machine may let it fall asleep inside a burst now and then.
    EXPECT_LE(woken_in_bursts, 20u) << "of " << kBursts * (kWaits - 1) << " waits close together";
    ASSERT_EQ(static_cast<std::size_t>(kBursts), woken.size() - woken_in_bursts);
    const auto at = [](std::vector<int64_t> v, double quantile) {
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(quantile * static_cast<double>(v.size() - 1))];
    };
    std::vector<int64_t> late;
    for (const Handler& h : handlers) late.push_back(h.late);
    // An awake standby takes a wait about as soon as a woken one: the offer
    // time, 100 µs, and a timer's slack, not its next look's end. A busy
    // machine can make its look and the offer time's end late, each by as
    // much as the naps on the same thread (a scheduler tick or so).
    const int64_t bound = 2000 + 2 * at(late, 0.9);
    EXPECT_LT(at(woken, 0.5), bound) << "median µs, woken";
    EXPECT_LT(at(awake, 0.5), bound) << "median µs, awake";
    std::cout << "[ measured ] median µs to a handler: woken " << at(woken, 0.5) << ", awake "
              << at(awake, 0.5) << "; naps late by " << at(late, 0.9) << " at the 90th percentile\n";
}

}  // namespace
