#pragma once
// Brackets a wait on another server: a statement, a Redis exchange. A process
// whose one loop thread would otherwise sit idle in such a wait sets hooks
// that let other work run meanwhile. Only a thread's outermost scope calls
// them, and they must be set before any other thread opens a scope.
namespace brenlox2 {

class WaitScope {
public:
    struct Hooks {
        void (*enter)(void* arg) = nullptr;
        void (*leave)(void* arg) = nullptr;
        void* arg = nullptr;
    };
    // Hooks for every thread's outermost scope; {} removes them.
    static void SetHooks(const Hooks& hooks);

    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    bool outermost_;
};

}  // namespace brenlox2
