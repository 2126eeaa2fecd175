#include "LoopBaton.h"

#include <chrono>
#include <cstddef>

#include "brenlox2/wait_scope.h"

namespace {

thread_local bool t_beside = false;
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
    brenlox2::WaitScope::SetHooks({});
    {
        std::lock_guard<std::mutex> lock(mu_);
        state_ = State::kStopping;
    }
    cv_.notify_all();
    standby_.join();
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

void LoopBaton::OnEnter(void* self) { static_cast<LoopBaton*>(self)->Enter(); }

void LoopBaton::OnLeave(void* self) { static_cast<LoopBaton*>(self)->Leave(); }

void LoopBaton::Enter() {
    // Only the loop thread's waits hand the baton on; what the standby runs
    // waits holding it.
    if (std::this_thread::get_id() != loop_thread_) return;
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
        // poll interval.
        wake = !awake_;
        if (wake) ++wakes_;
    }
    handed_ = true;
    if (wake) cv_.notify_all();
}

void LoopBaton::Leave() {
    if (std::this_thread::get_id() != loop_thread_ || !handed_) return;
    handed_ = false;
    std::unique_lock<std::mutex> lock(mu_);
    if (state_ == State::kOffered) {
        // The standby runs nothing now: taken back at once.
        state_ = State::kLoop;
        return;
    }
    if (state_ != State::kStandby) return;
    // Back once the standby's handler in progress has finished.
    state_ = State::kWanted;
    wanted_at_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    wanted_.store(true, std::memory_order_release);
    if (on_wanted_) {
        lock.unlock();
        on_wanted_();
        lock.lock();
    }
    cv_.wait(lock, [this] { return state_ == State::kLoop || state_ == State::kStopping; });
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
        if (!ios_.stopped()) ran = beside_work_ && beside_work_() ? 1 : ios_.poll_one();
        lock.lock();
        if (state_ == State::kStopping) return;
        if (state_ == State::kWanted) {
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
