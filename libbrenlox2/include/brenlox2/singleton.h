#pragma once
// One process-wide instance of a class, created on first use and kept until
// the process ends.
#include <atomic>
#include <mutex>

template <typename IMLP_TYPE>
class DefaultBuilder {
public:
    // A throwing constructor releases the memory and the exception goes on.
    IMLP_TYPE* New() { return new IMLP_TYPE(); }
    void Delete(IMLP_TYPE* p) { delete p; }
};

template <typename IMLP_TYPE, typename Builder_Type = DefaultBuilder<IMLP_TYPE> >
class Singleton {
public:
    static IMLP_TYPE* getInstance() {
        IMLP_TYPE* p = impl_.load(std::memory_order_acquire);
        if (p != nullptr) return p;
        // Rare path: the first call. A lock keeps two threads from each building one.
        std::lock_guard<std::mutex> lock(create_mutex_);
        p = impl_.load(std::memory_order_relaxed);
        if (p == nullptr) {
            p = Builder_Type().New();
            impl_.store(p, std::memory_order_release);
        }
        return p;
    }

    // Nothing calls this in the servers; it exists for tools and tests that
    // want to start again from a fresh instance.
    static void Destroy() {
        std::lock_guard<std::mutex> lock(create_mutex_);
        IMLP_TYPE* p = impl_.exchange(nullptr, std::memory_order_acq_rel);
        if (p != nullptr) Builder_Type().Delete(p);
    }

protected:
    Singleton() {}
    ~Singleton() {}

private:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static std::atomic<IMLP_TYPE*> impl_;
    static std::mutex create_mutex_;
};

template <typename IMLP_TYPE, typename Builder_Type>
std::atomic<IMLP_TYPE*> Singleton<IMLP_TYPE, Builder_Type>::impl_{nullptr};

template <typename IMLP_TYPE, typename Builder_Type>
std::mutex Singleton<IMLP_TYPE, Builder_Type>::create_mutex_;
