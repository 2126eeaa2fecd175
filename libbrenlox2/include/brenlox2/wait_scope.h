#pragma once
// Brackets a wait on another server: a statement, a Redis exchange. A process
// whose one loop thread would otherwise sit idle in such a wait sets hooks
// that let other work run meanwhile. Only a thread's outermost scope calls
// them, and they must be set before any other thread opens a scope. A wait
// that may yield is one whose thread may let other work run meanwhile and
// wait at its end to go on: what it waits on (its connection, a result it
// walks) stays its own until then, and that work touches none of it.
namespace brenlox2 {

class WaitScope {
public:
    struct Hooks {
        void (*enter)(void* arg, bool may_yield) = nullptr;
        void (*leave)(void* arg, bool may_yield) = nullptr;
        void* arg = nullptr;
    };
    // Hooks for every thread's outermost scope; {} removes them.
    static void SetHooks(const Hooks& hooks);

    explicit WaitScope(bool may_yield = false);
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    bool outermost_;
    bool may_yield_;
};

}  // namespace brenlox2
