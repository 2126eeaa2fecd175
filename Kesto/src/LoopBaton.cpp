#include "LoopBaton.h"

#include <chrono>
#include <cstddef>

#include "brenlox2/wait_scope.h"

namespace {

thread_local bool t_beside = false;
// The standby runs work that may yield the baton at its waits (SetBesideWork).
thread_local bool t_yielding = false;
// The cuttable work in progress on this thread, if any: its baton, what it
// holds and may hold, and the name of that bound.
thread_local const LoopBaton* t_cuttable = nullptr;
thread_local std::size_t t_held = 0;
thread_local std::size_t t_hold_bound = 0;
thread_local const char* t_bound_name = "";

// How often the standby looks for work while the loop thread waits.
constexpr std::chrono::microseconds kPollInterval(100);

}  // namespace

LoopBaton::LoopBaton(boost::asio::io_context& ios, std::chrono::microseconds offer_after)
    : ios_(ios), offer_after_(offer_after) {}

LoopBaton::~LoopBaton() { Stop(); }

void LoopBaton::Start() {
    if (standby_.joinable()) return;
    loop_thread_ = std::this_thread::get_id();
    state_ = State::kLoop;
    standby_ = std::thread([this] { Standby(); });
    brenlox2::WaitScope::Hooks hooks;
    hooks.enter = &LoopBaton::OnEnter;
    hooks.leave = &LoopBaton::OnLeave;
    hooks.arg = this;
    brenlox2::WaitScope::SetHooks(hooks);
}

void LoopBaton::Stop() {
    if (!standby_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        state_ = State::kStopping;
    }
    cv_.notify_all();
    standby_.join();
    // After the standby: parked work reads them at the end of its wait.
    brenlox2::WaitScope::SetHooks({});
}

bool LoopBaton::Beside() { return t_beside; }

LoopBaton::Cuttable::Cuttable(LoopBaton& baton, std::size_t hold_bound, const char* bound) {
    if (!t_beside) return;
    t_cuttable = &baton;
    t_held = 0;
    t_hold_bound = hold_bound;
    t_bound_name = bound;
}

LoopBaton::Cuttable::~Cuttable() { t_cuttable = nullptr; }

void LoopBaton::Step(std::size_t held) {
    if (t_cuttable == nullptr) return;
    if (t_cuttable->PastFinish()) throw Cut{Cut::kWaitOver, "the waiting request's wait is over"};
    t_held += held;
    if (t_held > t_hold_bound) throw Cut{Cut::kHeld, std::string("what it holds passed ") + t_bound_name};
}

void LoopBaton::CutHere(const std::string& why) {
    if (t_cuttable == nullptr) return;
    // A statement stopped at the wait's end failed for that end.
    if (t_cuttable->PastFinish()) throw Cut{Cut::kWaitOver, "the waiting request's wait is over"};
    throw Cut{Cut::kFailed, why};
}

std::chrono::steady_clock::time_point LoopBaton::Cutoff() const {
    if (!Wanted()) return std::chrono::steady_clock::time_point::max();
    return std::chrono::steady_clock::time_point(
               std::chrono::steady_clock::duration(wanted_at_.load(std::memory_order_acquire))) +
           finish_;
}

bool LoopBaton::PastFinish() const {
    // One clock read, and only once the wait is over.
    return Wanted() && std::chrono::steady_clock::now() >= Cutoff();
}

bool LoopBaton::Cutting() { return t_cuttable != nullptr; }

uint64_t LoopBaton::Wakes() {
    std::lock_guard<std::mutex> lock(mu_);
    return wakes_;
}

bool LoopBaton::MayStart() const { return !t_beside || !Wanted(); }

LoopBaton::Turn::Turn(LoopBaton& baton) : baton_(baton) { baton_.in_turn_ = true; }

LoopBaton::Turn::~Turn() { baton_.in_turn_ = false; }

void LoopBaton::OnEnter(void* self, bool may_yield) { static_cast<LoopBaton*>(self)->Enter(may_yield); }

void LoopBaton::OnLeave(void* self, bool may_yield) { static_cast<LoopBaton*>(self)->Leave(may_yield); }

void LoopBaton::Enter(bool may_yield) {
    if (std::this_thread::get_id() != loop_thread_) {
        StandbyEnter(may_yield);
        return;
    }
    handed_ = false;
    if (!in_turn_) return;
    const auto now = std::chrono::steady_clock::now();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (state_ != State::kLoop) return;
        state_ = State::kOffered;
        fresh_offer_ = true;
        offered_at_ = now;
        // Waking a thread is a system call and, on a virtual machine, a
        // costly one: an awake standby finds the offer by itself within a
        // poll interval. Parked work waits to be woken once its own wait is
        // over; until then nothing can take the offer.
        wake = parked_ ? park_ready_ : !awake_;
        if (wake) ++wakes_;
    }
    handed_ = true;
    if (wake) cv_.notify_all();
}

void LoopBaton::Leave(bool may_yield) {
    if (std::this_thread::get_id() != loop_thread_) {
        StandbyLeave(may_yield);
        return;
    }
    if (!handed_) return;
    handed_ = false;
    std::unique_lock<std::mutex> lock(mu_);
    if (state_ == State::kOffered) {
        // The standby runs nothing now: taken back at once.
        state_ = State::kLoop;
        return;
    }
    if (state_ != State::kStandby) return;
    if (standby_waits_) {
        // The standby's work waits on a server too: taken back at once; that
        // work goes on when the baton is handed over again.
        state_ = State::kLoop;
        parked_ = true;
        return;
    }
    // Back once the standby's handler in progress has finished.
    state_ = State::kWanted;
    wanted_at_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    wanted_.store(true, std::memory_order_release);
    if (on_wanted_) {
        lock.unlock();
        on_wanted_();
        lock.lock();
    }
    const auto wanted = std::chrono::steady_clock::now();
    cv_.wait(lock, [this] { return state_ == State::kLoop || state_ == State::kStopping; });
    ++hold_ups_;
    held_up_ += std::chrono::steady_clock::now() - wanted;
}

void LoopBaton::StandbyEnter(bool may_yield) {
    // Only the queued reads of SetBesideWork yield, at waits that leave
    // nothing open; anything else the standby runs waits holding the baton.
    if (!t_yielding || !may_yield) return;
    bool gave = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        standby_waits_ = true;
        // The loop thread waits for the baton, or handed it over between
        // turns for one step: back to it now.
        if (state_ == State::kWanted || (state_ == State::kResumed && !finishing_)) {
            state_ = State::kLoop;
            wanted_.store(false, std::memory_order_release);
            parked_ = true;
            gave = true;
        }
    }
    if (gave) cv_.notify_all();
}

void LoopBaton::StandbyLeave(bool may_yield) {
    if (!t_yielding || !may_yield) return;
    std::unique_lock<std::mutex> lock(mu_);
    standby_waits_ = false;
    if (!parked_) return;
    park_ready_ = true;
    lock.unlock();
    cv_.notify_all();
    if (on_park_) on_park_(true);
    lock.lock();
    // Goes on once the loop thread hands the baton over: at a wait of its
    // own (taken once it has lasted offer_after_, as any), or between turns.
    for (;;) {
        if (state_ == State::kStopping || state_ == State::kResumed) break;
        if (state_ == State::kOffered && !fresh_offer_) {
            state_ = State::kStandby;
            break;
        }
        if (state_ == State::kOffered) {
            fresh_offer_ = false;
            cv_.wait_until(lock, offered_at_ + offer_after_,
                           [this] { return state_ != State::kOffered || fresh_offer_; });
            continue;
        }
        cv_.wait(lock);
    }
    parked_ = park_ready_ = false;
    lock.unlock();
    if (on_park_) on_park_(false);
}

bool LoopBaton::Parked() {
    std::lock_guard<std::mutex> lock(mu_);
    return parked_ && state_ != State::kStopping;
}

bool LoopBaton::ResumeParked(bool finish) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!parked_ || state_ != State::kLoop || std::this_thread::get_id() != loop_thread_) return false;
    // Still waiting on its server: only when it is to end now.
    if (!park_ready_ && !finish) return true;
    // Handed over between turns, it goes on to its next wait, which it
    // waits for on its own while the loop runs on: holding the loop through
    // its waits costs the turns behind it more than its reader gains. To
    // end, it runs to its end (its statements keep their own limit).
    const auto start = std::chrono::steady_clock::now();
    while (parked_ && state_ == State::kLoop) {
        cv_.wait(lock, [this] { return park_ready_ || !parked_ || state_ == State::kStopping; });
        if (!parked_ || !park_ready_ || state_ != State::kLoop) break;
        state_ = State::kResumed;
        finishing_ = finish;
        cv_.notify_all();
        cv_.wait(lock, [this] { return state_ == State::kLoop || state_ == State::kStopping; });
        finishing_ = false;
        if (!finish) break;
    }
    ++hold_ups_;
    held_up_ += std::chrono::steady_clock::now() - start;
    return parked_ && state_ != State::kStopping;
}

LoopBaton::HoldUps LoopBaton::GetHoldUps() {
    std::lock_guard<std::mutex> lock(mu_);
    return HoldUps{hold_ups_, std::chrono::duration_cast<std::chrono::microseconds>(held_up_)};
}

void LoopBaton::Standby() {
    t_beside = true;
    std::unique_lock<std::mutex> lock(mu_);
    const auto offered = [this] { return state_ == State::kOffered || state_ == State::kStopping; };
    for (;;) {
        // Awake for a while after the last wait, looking every poll
        // interval (as long as the default offer time): a wait is taken
        // about as soon as when woken.
        const auto awake_until = std::chrono::steady_clock::now() + kStayAwake;
        while (!offered() && std::chrono::steady_clock::now() < awake_until)
            cv_.wait_for(lock, kPollInterval, offered);
        if (!offered()) {
            awake_ = false;
            cv_.wait(lock, offered);
        }
        awake_ = true;
        if (state_ == State::kStopping) return;
        // Taken only once the wait has lasted offer_after_: a handler started
        // in a shorter wait would hold the turn up for longer than the wait.
        while (state_ == State::kOffered && fresh_offer_) {
            fresh_offer_ = false;
            cv_.wait_until(lock, offered_at_ + offer_after_,
                           [this] { return state_ != State::kOffered || fresh_offer_; });
        }
        if (state_ != State::kOffered) continue;
        // Runs one ready handler, if any. The standby polls rather than
        // blocks in the loop, so that the loop thread takes the baton back
        // without waking it.
        state_ = State::kStandby;
        lock.unlock();
        std::size_t ran = 0;
        if (!ios_.stopped()) {
            t_yielding = true;
            const bool worked = beside_work_ && beside_work_();
            t_yielding = false;
            ran = worked ? 1 : ios_.poll_one();
        }
        lock.lock();
        if (state_ == State::kStopping) return;
        if (state_ == State::kWanted || state_ == State::kResumed) {
            state_ = State::kLoop;
            wanted_.store(false, std::memory_order_release);
            lock.unlock();
            cv_.notify_all();
            lock.lock();
            continue;
        }
        state_ = State::kOffered;
        if (ran == 0) cv_.wait_for(lock, kPollInterval, [this] { return state_ != State::kOffered; });
    }
}
