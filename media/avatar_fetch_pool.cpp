#include "media/avatar_fetch_pool.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/clock.h"
#include "media/avatar.h"

namespace {

// Addresses remembered for pacing before the ones free to start are dropped.
constexpr size_t kPacedAddresses = 1024;

int msFromEnv(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int ms = v ? std::atoi(v) : 0;
    return ms > 0 ? ms : fallback;
}

// Everything here is under mu.
struct FetchPool {
    std::mutex mu;
    std::set<std::string> pending;       // cids queued or running
    std::deque<std::string> order;       // queued cids, oldest first
    std::map<std::string, User> queued;  // the newest announcement per queued cid
    std::set<std::string> running;
    std::map<std::string, int64_t> nextStart;  // per address: the earliest tick it may start
    std::condition_variable changed;
    int workers = 0;

    // The oldest queued fetch that may start now; otherwise `wake` becomes
    // the earliest tick a paced one may.
    bool take(int64_t now, User& out, int64_t& wake) {
        if (nextStart.size() > kPacedAddresses)
            std::erase_if(nextStart, [&](const auto& e) { return e.second <= now; });
        for (auto it = order.begin(); it != order.end(); ++it) {
            if (running.count(*it)) continue;  // waits for the fetch of its older version
            const User& peer = queued.at(*it);
            auto paced = nextStart.find(peer.ip);
            if (paced != nextStart.end() && paced->second > now) {
                wake = std::min(wake, paced->second);
                continue;
            }
            nextStart[peer.ip] = now + avatarPaceMs();
            out = peer;
            queued.erase(*it);
            order.erase(it);
            running.insert(out.cid);
            return true;
        }
        return false;
    }

    void finish(const std::string& cid) {
        running.erase(cid);
        if (!queued.count(cid)) pending.erase(cid);
    }

    // A worker: detached and safe to abandon at exit, since it holds only its
    // socket and a temporary cache file, and the pool is never destroyed.
    void work() {
        std::unique_lock lock(mu);
        for (;;) {
            User peer;
            int64_t wake = INT64_MAX;
            const int64_t now = tickMs();
            if (take(now, peer, wake)) {
                lock.unlock();
                fetchAvatar(peer);
                lock.lock();
                finish(peer.cid);
                continue;
            }
            // What is left waits for a running fetch of its cid, whose worker takes it next.
            if (wake == INT64_MAX) break;
            changed.wait_for(lock, std::chrono::milliseconds(wake - now));
        }
        --workers;
    }
};

FetchPool& pool() {
    static FetchPool* p = new FetchPool;  // never destroyed: abandoned workers may still use it
    return *p;
}

}  // namespace

int avatarFetchLimitMs() {
    static const int ms = msFromEnv("PARLORA_AVATAR_FETCH_MS", kAvatarFetchMs);
    return ms;
}

int avatarPaceMs() {
    static const int ms = msFromEnv("PARLORA_AVATAR_PACE_MS", kAvatarPaceMs);
    return ms;
}

bool queueAvatarFetch(const User& peer) {
    FetchPool& p = pool();
    std::lock_guard lock(p.mu);
    auto found = p.queued.find(peer.cid);
    if (found != p.queued.end()) {
        found->second = peer;
    } else {
        const auto sameAddress =
            std::count_if(p.queued.begin(), p.queued.end(),
                          [&](const auto& q) { return q.second.ip == peer.ip; });
        if (p.queued.size() >= kAvatarQueueLimit ||
            static_cast<size_t>(sameAddress) >= kAvatarQueuedPerAddress)
            return false;
        p.queued.emplace(peer.cid, peer);
        p.order.push_back(peer.cid);
        p.pending.insert(peer.cid);
    }
    if (p.workers < kAvatarFetchWorkers) {
        ++p.workers;
        std::thread([&p] { p.work(); }).detach();
    } else {
        p.changed.notify_all();
    }
    return true;
}

bool avatarFetchPending(const std::string& cid) {
    FetchPool& p = pool();
    std::lock_guard lock(p.mu);
    return p.pending.count(cid) > 0;
}

bool avatarFetchesIdle() {
    FetchPool& p = pool();
    std::lock_guard lock(p.mu);
    return p.pending.empty();
}
