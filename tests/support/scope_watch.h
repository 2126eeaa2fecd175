#pragma once
// Records the outermost wait scopes of the process while it lives: how many
// were opened, whether one is open now, and the time spent inside them. One
// at a time; it sets the process's wait hooks and removes them at its end.
#include <chrono>

namespace testenv {

class ScopeWatch {
public:
    ScopeWatch();
    ~ScopeWatch();
    ScopeWatch(const ScopeWatch&) = delete;
    ScopeWatch& operator=(const ScopeWatch&) = delete;

    bool inside() const { return inside_; }
    int scopes() const { return scopes_; }
    std::chrono::steady_clock::duration waited() const { return waited_; }
    long WaitedMs() const {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited_).count());
    }
    // Starts counting again from nothing.
    void Reset();

private:
    static void Enter(void* self, bool may_yield);
    static void Leave(void* self, bool may_yield);

    bool inside_ = false;
    int scopes_ = 0;
    std::chrono::steady_clock::duration waited_{};
    std::chrono::steady_clock::time_point entered_;
};

}  // namespace testenv
