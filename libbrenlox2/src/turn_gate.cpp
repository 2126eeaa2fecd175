/*
 * Runs a function at once, or passes it to the defer hook if one is set and the beside hook
 * returns true.
 */
#include "brenlox2/turn_gate.h"

namespace brenlox2 {

namespace {

TurnGate::Hooks g_hooks;

}  // namespace

void TurnGate::SetHooks(const Hooks& hooks) { g_hooks = hooks; }

bool TurnGate::Beside() { return g_hooks.beside != nullptr && g_hooks.beside(); }

void TurnGate::Run(std::function<void()> fn) {
    if (g_hooks.defer != nullptr && Beside()) {
        g_hooks.defer(g_hooks.arg, std::move(fn));
        return;
    }
    fn();
}

}  // namespace brenlox2
