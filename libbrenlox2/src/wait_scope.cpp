/*
 * Calls the enter and leave hooks around the outermost of nested scopes; the depth is counted per
 * thread, so inner scopes call neither.
 */
#include "brenlox2/wait_scope.h"

namespace brenlox2 {

namespace {

WaitScope::Hooks g_hooks;
thread_local int t_depth = 0;

}  // namespace

void WaitScope::SetHooks(const Hooks& hooks) { g_hooks = hooks; }

WaitScope::WaitScope(bool may_yield) : outermost_(t_depth++ == 0), may_yield_(may_yield) {
    if (outermost_ && g_hooks.enter != nullptr) g_hooks.enter(g_hooks.arg, may_yield_);
}

WaitScope::~WaitScope() {
    --t_depth;
    if (outermost_ && g_hooks.leave != nullptr) g_hooks.leave(g_hooks.arg, may_yield_);
}

}  // namespace brenlox2
