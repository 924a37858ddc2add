/*
 * Delivers queued lines over short TCP connections, with one or more attempts per line, from one
 * detached worker per queue. push adds a job under the mutex and starts a worker if none runs. The
 * worker picks the earliest due job, sends it with the mutex released, then reschedules or erases
 * it, and ends when no jobs are left. Queue and worker share State through a shared_ptr, so it
 * outlives whichever goes first.
 */
#include "media/call_signal_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "platform/socket.h"

namespace {

constexpr int64_t kInFlight = std::numeric_limits<int64_t>::max();

}  // namespace

void deliverSignalLine(const std::string& ip, int port, const std::string& line) {
    const int sock = connectTo(ip, port);
    // A failed connect still uses up one of the job's attempts.
    if (sock == kInvalidSock) return;
    sendAllSock(sock, line);
    closeSock(sock);
}

struct SignalQueue::State {
    struct Job {
        std::string ip;
        int port;
        std::string line;
        int attemptsLeft;
        int64_t pauseMs;
        int64_t dueMs;  // kInFlight while an attempt is under way
        uint64_t order;
    };

    explicit State(SignalQueueBounds b) : bounds(b) {}

    const SignalQueueBounds bounds;
    std::mutex mu;
    std::condition_variable changed;
    std::vector<Job> jobs;  // only the worker erases, so an index stays valid
    bool working = false;
    uint64_t pushed = 0;

    // The worker: runs while anything is queued. Safe to abandon at exit: it
    // holds only this state (shared with the queue) and the socket of the
    // attempt under way; a program that ends during a call sends its last
    // signal itself.
    void run() {
        std::unique_lock lock(mu);
        while (!jobs.empty()) {
            const auto next =
                std::min_element(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
                    // Equal due times go in push order.
                    return std::tie(a.dueMs, a.order) < std::tie(b.dueMs, b.order);
                });
            const int64_t wait = next->dueMs - tickMs();
            if (wait > 0) {
                // A push ends this wait early, and the loop then chooses again, since the new line
                // may be due first.
                changed.wait_for(lock, std::chrono::milliseconds(wait));
                continue;
            }
            // A push during delivery may reallocate the vector and invalidate the iterator; the
            // index survives because push only appends.
            const size_t index = static_cast<size_t>(next - jobs.begin());
            next->dueMs = kInFlight;
            const Job job = *next;
            lock.unlock();
            deliverSignalLine(job.ip, job.port, job.line);
            lock.lock();
            Job& done = jobs[index];
            // The pause runs from the end of this attempt: with 300 ms, one that ends at tick 1000
            // is followed at 1300 or later.
            if (--done.attemptsLeft > 0)
                done.dueMs = tickMs() + done.pauseMs;
            else
                jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
        }
        // Cleared under the same lock that found jobs empty, so a push is either seen by this
        // worker or starts a new one.
        working = false;
        changed.notify_all();
    }
};

SignalQueue::SignalQueue(SignalQueueBounds bounds) : st_(std::make_shared<State>(bounds)) {}

bool SignalQueue::push(const std::string& ip, int port, std::string line, int attempts,
                       int64_t pauseMs) {
    if (attempts <= 0) return true;
    std::lock_guard lock(st_->mu);
    if (st_->jobs.size() >= st_->bounds.total) return false;
    const auto forIp = std::count_if(st_->jobs.begin(), st_->jobs.end(),
                                     [&](const State::Job& j) { return j.ip == ip; });
    if (static_cast<size_t>(forIp) >= st_->bounds.perAddress) return false;
    st_->jobs.push_back({ip, port, std::move(line), attempts, pauseMs, tickMs(), st_->pushed++});
    if (st_->working) {
        st_->changed.notify_all();
    } else {
        st_->working = true;
        std::thread([st = st_] { st->run(); }).detach();
    }
    return true;
}

void SignalQueue::waitIdle() {
    std::unique_lock lock(st_->mu);
    st_->changed.wait(lock, [this] { return !st_->working; });
}
