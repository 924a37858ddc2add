#include "net/fanout.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/memory_release.h"

namespace {

constexpr int64_t kWatchIntervalMs = 50;

struct Running {
    std::string recipient;
    DeliveryProgress progress;
    bool stalled = false;
};

}  // namespace

struct FanOut {
    std::mutex mu;
    std::condition_variable changed;
    std::map<std::string, std::deque<Delivery>> waiting;  // recipients with queued deliveries
    std::deque<std::string> ready;  // of those, the ones no delivery is running for
    std::list<std::shared_ptr<Running>> active;
    size_t stalled = 0;
    size_t running = 0;          // active plus stalled
    size_t queuedSinceIdle = 0;  // deliveries queued since the fan-out was last idle
    bool watching = false;

    struct Turn {
        std::shared_ptr<Running> slot;
        Delivery delivery;
    };

    // Under mu: the next delivery when a slot is free.
    bool take(Turn& out) {
        if (active.size() >= kFanOutActive || ready.empty()) return false;
        std::string recipient = std::move(ready.front());
        ready.pop_front();
        auto queue = waiting.find(recipient);
        out.delivery = std::move(queue->second.front());
        queue->second.pop_front();
        out.slot = std::make_shared<Running>();
        out.slot->recipient = std::move(recipient);
        out.slot->progress.last_ = tickMs();
        active.push_back(out.slot);
        ++running;
        return true;
    }

    // Under mu: the recipient's next delivery becomes ready, or it leaves.
    // True when that was the last delivery of a burst.
    bool finish(const std::shared_ptr<Running>& slot) {
        if (slot->stalled)
            --stalled;
        else
            active.remove(slot);
        --running;
        auto queue = waiting.find(slot->recipient);
        if (queue->second.empty())
            waiting.erase(queue);
        else
            ready.push_back(slot->recipient);
        if (!waiting.empty() || running != 0) return false;
        const bool burst = queuedSinceIdle >= kBurstItems;
        queuedSinceIdle = 0;
        return burst;
    }

    // Under mu: starts a thread for every delivery that may run now, and the
    // watch when others still wait for a slot. Bounded by the slots: at most
    // kFanOutActive plus kFanOutStalled deliveries and one watch run at once.
    // They are abandoned at exit: a delivery cut short is a closed
    // connection, whose partial message the receiver drops.
    void startReady() {
        Turn turn;
        while (take(turn)) std::thread(&FanOut::work, this, std::move(turn)).detach();
        if (!ready.empty() && !watching) {
            watching = true;
            std::thread(&FanOut::watch, this).detach();
        }
    }

    void work(Turn turn) {
        for (;;) {
            turn.delivery(turn.slot->progress);
            turn.delivery = nullptr;
            std::unique_lock lock(mu);
            const bool burstEnded = finish(turn.slot);
            changed.notify_all();
            if (take(turn)) continue;
            lock.unlock();
            // The queued deliveries of a burst are gone: their memory goes back.
            if (burstEnded) releaseFreeMemory();
            return;
        }
    }

    // While deliveries wait for a slot, frees the slots of stalled ones.
    void watch() {
        std::unique_lock lock(mu);
        while (!ready.empty()) {
            changed.wait_for(lock, std::chrono::milliseconds(kWatchIntervalMs));
            const int64_t now = tickMs();
            for (auto it = active.begin(); it != active.end() && stalled < kFanOutStalled;) {
                if (now - (*it)->progress.lastProgressMs() < kFanOutStallMs) {
                    ++it;
                    continue;
                }
                (*it)->stalled = true;
                ++stalled;
                it = active.erase(it);
            }
            Turn turn;
            while (take(turn)) std::thread(&FanOut::work, this, std::move(turn)).detach();
        }
        watching = false;
    }
};

namespace {

FanOut& fanOutState() {
    static FanOut* state = new FanOut;  // detached workers may outlive static destruction
    return *state;
}

}  // namespace

void DeliveryProgress::progressed() {
    last_.store(tickMs(), std::memory_order_relaxed);
}

std::string recipientKey(const User& user) {
    return user.ip + ":" + std::to_string(user.port);
}

void fanOut(const std::string& recipient, Delivery delivery) {
    FanOut& f = fanOutState();
    std::lock_guard lock(f.mu);
    auto [queue, fresh] = f.waiting.try_emplace(recipient);
    queue->second.push_back(std::move(delivery));
    ++f.queuedSinceIdle;
    if (fresh) f.ready.push_back(recipient);
    f.startReady();
}

void waitFanOutIdle() {
    FanOut& f = fanOutState();
    std::unique_lock lock(f.mu);
    f.changed.wait(lock, [&] { return f.waiting.empty() && f.running == 0; });
}
