#pragma once
// A process whose loop lets other work run while a turn waits on a server
// (see WaitScope) lets only reads and writes of its connections run there.
// Everything that changes what the loop holds (connects, closes, timers, the
// gateway list, signals) goes through this gate: beside a waiting turn it is
// handed on, to run on the loop thread once the turn is done. Without hooks
// (a process that hands nothing on during waits) everything runs at once.
#include <glog/logging.h>

#include <functional>
#include <utility>

namespace brenlox2 {

class TurnGate {
public:
    struct Hooks {
        // Whether the calling thread runs beside a waiting turn.
        bool (*beside)() = nullptr;
        // Takes fn, to run on the loop thread after the waiting turn.
        void (*defer)(void* arg, std::function<void()> fn) = nullptr;
        void* arg = nullptr;
    };
    // One set per process (its one loop), set on the loop thread before any
    // other thread runs; {} removes them.
    static void SetHooks(const Hooks& hooks);

    static bool Beside();
    // Runs fn now, or after the waiting turn when called beside it.
    static void Run(std::function<void()> fn);
    // A completion handler that goes through the gate with its arguments.
    template <class Handler>
    static auto Wrap(Handler handler) {
        return [handler = std::move(handler)](auto&&... args) mutable {
            if (!Beside()) {
                handler(std::forward<decltype(args)>(args)...);
                return;
            }
            Run([handler, args...]() mutable { handler(args...); });
        };
    }
};

}  // namespace brenlox2

// Fails a debug build when work meant for the loop thread between turns finds
// itself beside a waiting one.
#define TURN_GATE_CHECK(what) \
    DCHECK(!::brenlox2::TurnGate::Beside()) << (what) << " ran beside a waiting turn"
