/*
 * Turns the process's wait hooks into counters: the constructor installs two static callbacks that
 * receive this object as their argument, and the pair measures each scope from entry to exit.
 */
#include "scope_watch.h"

#include "brenlox2/wait_scope.h"

namespace testenv {

ScopeWatch::ScopeWatch() {
    brenlox2::WaitScope::Hooks hooks;
    hooks.enter = &ScopeWatch::Enter;
    hooks.leave = &ScopeWatch::Leave;
    hooks.arg = this;
    brenlox2::WaitScope::SetHooks(hooks);
}

// Empty hooks replace the ones that point to this object before it goes away.
ScopeWatch::~ScopeWatch() { brenlox2::WaitScope::SetHooks({}); }

void ScopeWatch::Reset() {
    inside_ = false;
    scopes_ = 0;
    waited_ = std::chrono::steady_clock::duration::zero();
}

void ScopeWatch::Enter(void* self, bool /*may_yield*/) {
    ScopeWatch& watch = *static_cast<ScopeWatch*>(self);
    watch.inside_ = true;
    ++watch.scopes_;
    watch.entered_ = std::chrono::steady_clock::now();
}

void ScopeWatch::Leave(void* self, bool /*may_yield*/) {
    ScopeWatch& watch = *static_cast<ScopeWatch*>(self);
    watch.inside_ = false;
    // Time is added on leaving, so an open scope does not count yet.
    watch.waited_ += std::chrono::steady_clock::now() - watch.entered_;
}

}  // namespace testenv
