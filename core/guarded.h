// A value shared between the window thread and workers: every access copies
// under its own lock, so readers never see a half-written value.
#pragma once

#include <mutex>
#include <utility>

template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T v) : value_(std::move(v)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T get() const {
        std::lock_guard lock(mu_);
        return value_;
    }
    void set(T v) {
        std::lock_guard lock(mu_);
        value_ = std::move(v);
    }
    // Runs fn(value&) under the lock; fn must not take another lock or do I/O.
    template <typename Fn>
    auto update(Fn&& fn) {
        std::lock_guard lock(mu_);
        return fn(value_);
    }

private:
    mutable std::mutex mu_;
    T value_{};
};
