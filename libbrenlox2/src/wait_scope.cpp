#include "brenlox2/wait_scope.h"

namespace brenlox2 {

namespace {

WaitScope::Hooks g_hooks;
thread_local int t_depth = 0;

}  // namespace

void WaitScope::SetHooks(const Hooks& hooks) { g_hooks = hooks; }

WaitScope::WaitScope() : outermost_(t_depth++ == 0) {
    if (outermost_ && g_hooks.enter != nullptr) g_hooks.enter(g_hooks.arg);
}

WaitScope::~WaitScope() {
    --t_depth;
    if (outermost_ && g_hooks.leave != nullptr) g_hooks.leave(g_hooks.arg);
}

}  // namespace brenlox2
