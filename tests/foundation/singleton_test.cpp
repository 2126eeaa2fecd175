// The process-wide instance is built once, on first use.
#include "brenlox2/singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Checks that one instance per type is built on demand, shared afterwards, and built again after a
// failed constructor or a Destroy. The helper types count their constructions in static members,
// and a test compares that count with the pointers getInstance returns. Both the counts and the
// instances outlive a single test, so a new test needs a helper type of its own to start from
// zero.
struct Counted {
    static std::atomic<int> built;
    Counted() { ++built; }
    int value = 5;
};
std::atomic<int> Counted::built{0};

// A manager that is its own singleton, as the servers' managers are.
class Manager : public Singleton<Manager, DefaultBuilder<Manager> > {
public:
    int calls = 0;

private:
    // The builder constructs the object, so it needs access to the private constructor, which
    // keeps other code from making a second Manager.
    friend class DefaultBuilder<Manager>;
    Manager() = default;
};

struct FailsOnce {
    static int attempts;
    FailsOnce() {
        // The count goes up before the throw, so attempt 1 fails and attempt 2 succeeds.
        if (++attempts == 1) throw std::runtime_error("not yet");
    }
};
int FailsOnce::attempts = 0;

struct Slow {
    static std::atomic<int> built;
    Slow() {
        ++built;
        // Holds the constructor open after counting, so other threads arrive while the first is
        // still building and a second build would show in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};
std::atomic<int> Slow::built{0};

struct Fresh {
    static int built;
    Fresh() { ++built; }
};
int Fresh::built = 0;

}  // namespace

TEST(Singleton, FirstCallBuildsLaterCallsReturnTheSameObject) {
    Counted* first = Singleton<Counted>::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 5);
    EXPECT_EQ(Singleton<Counted>::getInstance(), first);
    EXPECT_EQ(Counted::built, 1);

    Manager* m = Manager::getInstance();
    m->calls++;
    EXPECT_EQ(Manager::getInstance(), m);
    EXPECT_EQ(Manager::getInstance()->calls, 1);
    // Each type has its own instance.
    EXPECT_NE(static_cast<void*>(m), static_cast<void*>(first));
}

TEST(Singleton, AThrowingConstructorLeavesNoInstanceAndTheNextCallTriesAgain) {
    EXPECT_THROW(Singleton<FailsOnce>::getInstance(), std::runtime_error);
    FailsOnce* p = Singleton<FailsOnce>::getInstance();
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(FailsOnce::attempts, 2);
    EXPECT_EQ(Singleton<FailsOnce>::getInstance(), p);
}

TEST(Singleton, ConcurrentFirstCallsBuildOneInstance) {
    std::atomic<bool> go{false};
    std::vector<Slow*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
        // The index is captured by value because the loop changes it, and a thread writes just its
        // own slot, so the vector needs no lock.
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            got[i] = Singleton<Slow>::getInstance();
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(Slow::built, 1);
    for (Slow* p : got) EXPECT_EQ(p, got[0]);
}

TEST(Singleton, DestroyLetsTheNextCallBuildAFreshOne) {
    Singleton<Fresh>::getInstance();
    Singleton<Fresh>::Destroy();
    Singleton<Fresh>::Destroy();  // nothing left to delete
    // The count proves the rebuild; comparing addresses would not, since the allocator may reuse
    // the freed one.
    EXPECT_NE(Singleton<Fresh>::getInstance(), nullptr);
    EXPECT_EQ(Fresh::built, 2);
}
