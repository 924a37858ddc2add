/*
 * Takes sockets through two stages. The poll thread accepts them, gathers bytes in `pending` and,
 * once a header line is complete, passes the socket to submit(), which gives it to an idle worker,
 * starts a thread, queues it or closes it. A worker that finishes looks in the queue before it
 * idles, so queued connections move on without the poll thread. `pending` needs no lock, as only
 * the poll thread touches it; the queue, the worker counts and the handoffs are shared under `mu`.
 * Destruction ends the poll thread first, so nothing new arrives while it waits for the workers.
 */
#include "net/receive_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/memory_release.h"
#include "platform/socket.h"

namespace {

struct Pending {
    int sock;
    std::string ip;
    int64_t deadline;
    std::string buf;
    // Length of `buf` at the last scan; the next scan gets it along with the longer buffer.
    size_t scanned = 0;
};

struct Ready {
    int sock;
    std::string ip;
    std::string header;
    std::string rest;
    size_t bytes() const { return header.size() + rest.size(); }
};

// A connection a worker is handling.
struct Busy {
    int sock;
    std::string ip;
    int64_t since;
};

// A worker with nothing to do waits this long for the next connection before
// it ends: a burst of short messages reuses threads instead of starting one
// per message, which on a busy machine waits longest for its first turn.
constexpr int kIdleWorkerMs = 2000;

// Looks up with find() because operator[] would leave a zero entry for each host merely asked
// about.
size_t countOf(const std::map<std::string, size_t>& m, const std::string& ip) {
    auto it = m.find(ip);
    return it == m.end() ? 0 : it->second;
}

}  // namespace

struct ReceiveGate::State {
    GateLimits limits;
    ConnectionHandler handler;
    int listenSock = kInvalidSock;
    int wakeRead = kInvalidSock, wakeWrite = kInvalidSock;
    std::thread poller;

    // Poll thread only.
    std::list<Pending> pending;  // oldest first
    std::map<std::string, size_t> pendingByHost;
    // Sum of all `buf` sizes in `pending`: readFrom() adds, drop() subtracts.
    size_t bufferedBytes = 0;
    int64_t acceptResume = 0;  // out of descriptors: accepting rests until then

    mutable std::mutex mu;  // everything below
    std::condition_variable idle;     // a thread ended
    std::condition_variable handed;   // a connection was handed to the idle workers
    std::deque<Ready> queue;
    std::map<std::string, size_t> workersByHost, queuedByHost;
    std::list<Busy> busy;  // oldest first
    // Raised in submit(), before the worker wakes or its thread starts, so the limits already
    // count a connection on its way.
    size_t workers = 0;  // threads handling a connection
    size_t threads = 0;  // those and the idle ones
    size_t idleWorkers = 0;
    // A connection promised to an idle worker. Its `busy` entry exists already, and the list
    // iterator stays valid while other entries come and go.
    struct Handoff {
        Ready ready;
        std::list<Busy>::iterator self;
    };
    std::deque<Handoff> handoff;
    size_t queuedBytes = 0;
    // Copy of pending.size() for stats(), which runs on other threads and may not touch `pending`.
    size_t pendingCount = 0;
    bool stopping = false;
    // Weak, since a shared pointer to itself would keep the State alive forever. Worker threads
    // lock it to hold the State as long as they run.
    std::weak_ptr<State> self;

    void run();
    void accept();
    void admit(int sock, std::string ip);
    void readFrom(std::list<Pending>::iterator it);
    void drop(std::list<Pending>::iterator it);
    void dropOldestOf(const std::string& ip);
    std::string busiestHost() const;
    void trimBuffers();
    void submit(Ready r);
    // Under mu, from here on.
    bool mayStart(const std::string& ip, size_t othersBusy) const;
    bool takeWork(Ready& out);
    void trimQueue();
    void endStalledOfBusiest();
    bool idleHostWaits() const;
    std::list<Busy>::iterator startBusy(const Ready& r);
    static void work(std::shared_ptr<State> st, Ready r, std::list<Busy>::iterator self);
};

ReceiveGate::ReceiveGate(GateLimits limits, ConnectionHandler handler)
    : st_(std::make_shared<State>()) {
    st_->limits = limits;
    st_->handler = std::move(handler);
    st_->self = st_;
}

// The poll thread must be joined before the pipe is closed and the queue emptied: until then it
// polls the one and can add to the other. Handlers under way are not interrupted, so this blocks
// until they return.
ReceiveGate::~ReceiveGate() {
    {
        std::lock_guard lock(st_->mu);
        st_->stopping = true;
    }
    if (st_->wakeWrite != kInvalidSock) {
        char c = 1;
        (void)!::write(st_->wakeWrite, &c, 1);
    }
    if (st_->poller.joinable()) st_->poller.join();
    closeSock(st_->wakeRead);
    closeSock(st_->wakeWrite);
    std::unique_lock lock(st_->mu);
    for (Ready& r : st_->queue) closeSock(r.sock);
    st_->queue.clear();
    // Wakes the idle workers, which would otherwise sit out their idle time first.
    st_->handed.notify_all();
    st_->idle.wait(lock, [&] { return st_->threads == 0; });
    // With no thread left, nobody can take these any more. A woken worker that sees `stopping`
    // leaves its handoff here.
    for (State::Handoff& h : st_->handoff) closeSock(h.ready.sock);
}

// Call it once: assigning over a running std::thread terminates the process. If the pipe can't be
// made, the socket is closed and no thread starts. The descriptors are stored before the thread
// starts, because run() reads them without a lock.
void ReceiveGate::start(int listenSock) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeSock(listenSock);
        return;
    }
    st_->wakeRead = fds[0];
    st_->wakeWrite = fds[1];
    st_->listenSock = listenSock;
    fcntl(listenSock, F_SETFL, fcntl(listenSock, F_GETFL, 0) | O_NONBLOCK);  // accept until EAGAIN
    st_->poller = std::thread([st = st_] { st->run(); });
}

GateStats ReceiveGate::stats() const {
    std::lock_guard lock(st_->mu);
    return {st_->pendingCount, st_->workers, st_->queue.size(), st_->queuedBytes};
}

// Each round polls, reads, expires, trims, accepts and then helps waiting hosts. The wait is at
// most a second and shorter when a deadline or the end of an accept rest comes sooner.
void ReceiveGate::State::run() {
    std::vector<pollfd> fds;
    std::vector<std::list<Pending>::iterator> order;
    for (;;) {
        {
            std::lock_guard lock(mu);
            if (stopping) break;
            pendingCount = pending.size();
        }
        int64_t now = tickMs(), wait = 1000;
        const bool accepting = now >= acceptResume;
        if (!accepting) wait = acceptResume - now;
        // Slots 0 and 1 are fixed, so order[i] belongs to fds[i + 2]. While accepting rests the
        // listener asks for no events; a waiting connection would otherwise end every poll at
        // once.
        fds.assign(
            {{wakeRead, POLLIN, 0}, {listenSock, static_cast<short>(accepting ? POLLIN : 0), 0}});
        order.clear();
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            fds.push_back({it->sock, POLLIN, 0});
            order.push_back(it);
            wait = std::min(wait, std::max<int64_t>(0, it->deadline - now));
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        // Reads come before expiry, trimming and accept(), which can erase entries that `order`
        // still points to. readFrom() erases at most its own entry and leaves the other iterators
        // valid.
        for (size_t i = 0; i < order.size(); ++i)
            if (fds[i + 2].revents) readFrom(order[i]);
        now = tickMs();
        for (auto it = pending.begin(); it != pending.end();) {
            auto next = std::next(it);
            if (it->deadline <= now) drop(it);
            it = next;
        }
        trimBuffers();
        if (fds[1].revents) accept();
        {
            std::lock_guard lock(mu);
            // Tried again every round, because when the host queued its connection the busiest one
            // may not have had a stalled connection yet.
            if (idleHostWaits()) endStalledOfBusiest();
        }
    }
    // The iterator steps on before drop() erases its entry.
    for (auto it = pending.begin(); it != pending.end();) drop(it++);
    closeSock(listenSock);
}

// Takes connections until none waits. Each retry after running out of descriptors has shrunk
// `pending` by one, so the retries come to an end.
void ReceiveGate::State::accept() {
    for (;;) {
        int s = ::accept4(listenSock, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (s < 0 && (errno == EMFILE || errno == ENFILE)) {
            // Out of descriptors: the busiest host gives one up, so a flood
            // from one host never locks the others out for the header time.
            if (!pending.empty()) {
                dropOldestOf(busiestHost());
                continue;
            }
            acceptResume = tickMs() + 100;  // nothing to give up: rest instead of spinning
            return;
        }
        if (s < 0) return;
        admit(s, peerAddress(s));
    }
}

// Makes room by dropping old connections, never by refusing the new one. With the default limits,
// a host's 1025th pending connection costs it its own oldest; at 4096 in all, the host with the
// most pending loses one.
void ReceiveGate::State::admit(int sock, std::string ip) {
    if (pendingByHost[ip] >= limits.maxPendingPerHost) dropOldestOf(ip);
    if (pending.size() >= limits.maxPending) dropOldestOf(busiestHost());
    ++pendingByHost[ip];
    pending.push_back({sock, std::move(ip), tickMs() + limits.headerTimeoutMs, {}});
}

// Does one recv() per round, so a fast sender can't keep the loop from the others. End of stream
// or an error before the header is complete drops the connection.
void ReceiveGate::State::readFrom(std::list<Pending>::iterator it) {
    char chunk[16384];
    ssize_t n = ::recv(it->sock, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        drop(it);
        return;
    }
    it->buf.append(chunk, static_cast<size_t>(n));
    bufferedBytes += static_cast<size_t>(n);
    size_t end = 0;
    LineScan r = scanHeaderLine(it->buf, it->scanned, end);
    it->scanned = it->buf.size();
    if (r == LineScan::NeedMore) return;
    if (r == LineScan::TooLong) {
        drop(it);
        return;
    }
    // The byte at `end` belongs to neither part: for "abc", a line feed and "xy", `end` is 3, the
    // header "abc" and the rest "xy".
    Ready ready{it->sock, it->ip, it->buf.substr(0, end), it->buf.substr(end + 1)};
    it->sock = kInvalidSock;  // handed on, not closed
    drop(it);
    // The worker reads with blocking calls, bounded by the socket timeouts, since the poll loop no
    // longer watches this socket.
    int flags = fcntl(ready.sock, F_GETFL, 0);
    fcntl(ready.sock, F_SETFL, flags & ~O_NONBLOCK);
    setSockTimeouts(ready.sock, kSocketTimeoutMs);
    submit(std::move(ready));
}

// Erases the entry, so a caller that loops must fetch the next iterator beforehand.
void ReceiveGate::State::drop(std::list<Pending>::iterator it) {
    closeSock(it->sock);
    bufferedBytes -= it->buf.size();
    auto host = pendingByHost.find(it->ip);
    if (host != pendingByHost.end() && --host->second == 0) pendingByHost.erase(host);
    pending.erase(it);
}

void ReceiveGate::State::dropOldestOf(const std::string& ip) {
    // New entries go to the back, so the first match is the host's oldest.
    auto it =
        std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.ip == ip; });
    if (it != pending.end()) drop(it);
}

std::string ReceiveGate::State::busiestHost() const {
    auto busiest =
        std::max_element(pendingByHost.begin(), pendingByHost.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return busiest == pendingByHost.end() ? std::string() : busiest->first;
}

// Dropping the largest buffer frees the most memory with the fewest connections lost.
void ReceiveGate::State::trimBuffers() {
    while (bufferedBytes > limits.maxBufferedBytes && !pending.empty()) {
        auto largest = std::max_element(
            pending.begin(), pending.end(),
            [](const Pending& a, const Pending& b) { return a.buf.size() < b.buf.size(); });
        drop(largest);
    }
}

void ReceiveGate::State::submit(Ready r) {
    std::unique_lock lock(mu);
    if (stopping) {
        closeSock(r.sock);
        return;
    }
    if (mayStart(r.ip, workers)) {
        ++workers;
        auto self = startBusy(r);
        // Each waiting handoff already claims an idle worker that has not woken yet. With two idle
        // and one handoff, one is free; with two handoffs, a new thread is needed.
        if (idleWorkers > handoff.size()) {
            handoff.push_back({std::move(r), self});
            handed.notify_one();
            return;
        }
        ++threads;
        lock.unlock();
        // At most maxWorkers, counted in `threads`, which the destructor
        // waits for. The process's gate is never destroyed: at exit its
        // workers are abandoned mid-read, and the quit removes the partial
        // files they were writing (endPartialReceptions).
        std::thread(work, this->self.lock(), std::move(r), self).detach();
        return;
    }
    if (countOf(queuedByHost, r.ip) >= limits.maxQueuedPerHost) {
        closeSock(r.sock);
        return;
    }
    // Asked before `r` is moved into the queue, which leaves its `ip` unspecified.
    const bool holdsNone = countOf(workersByHost, r.ip) == 0;
    ++queuedByHost[r.ip];
    queuedBytes += r.bytes();
    queue.push_back(std::move(r));
    trimQueue();
    if (holdsNone) endStalledOfBusiest();
}

// `othersBusy` excludes the place being asked for. With 256 workers and 32 reserved, a host that
// has a worker gets another only while at most 223 are busy; the last 32 places go to hosts with
// none.
bool ReceiveGate::State::mayStart(const std::string& ip, size_t othersBusy) const {
    const size_t own = countOf(workersByHost, ip);
    if (othersBusy >= limits.maxWorkers || own >= limits.maxWorkersPerHost) return false;
    return own == 0 || othersBusy + limits.reservedWorkers < limits.maxWorkers;
}

std::list<Busy>::iterator ReceiveGate::State::startBusy(const Ready& r) {
    ++workersByHost[r.ip];
    return busy.insert(busy.end(), {r.sock, r.ip, tickMs()});
}

bool ReceiveGate::State::takeWork(Ready& out) {
    // Hosts that hold no worker go first; the finishing worker is reused.
    for (bool onlyIdleHosts : {true, false}) {
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (onlyIdleHosts && countOf(workersByHost, it->ip) != 0) continue;
            // The caller has left `workersByHost` but still counts in `workers`, hence the minus
            // one.
            if (!mayStart(it->ip, workers - 1)) continue;
            out = std::move(*it);
            queue.erase(it);
            queuedBytes -= out.bytes();
            if (--queuedByHost[out.ip] == 0) queuedByHost.erase(out.ip);
            return true;
        }
    }
    return false;
}

void ReceiveGate::State::trimQueue() {
    // Over the byte budget: the host with the most queued bytes loses its newest.
    while (queuedBytes > limits.maxQueuedBytes) {
        std::map<std::string, size_t> bytesByHost;
        for (const Ready& r : queue) bytesByHost[r.ip] += r.bytes();
        auto heaviest =
            std::max_element(bytesByHost.begin(), bytesByHost.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        auto victim = std::find_if(queue.rbegin(), queue.rend(),
                                   [&](const Ready& r) { return r.ip == heaviest->first; });
        closeSock(victim->sock);
        queuedBytes -= victim->bytes();
        if (--queuedByHost[victim->ip] == 0) queuedByHost.erase(victim->ip);
        // A reverse iterator's base() lies one past its element, so next() is needed to erase the
        // victim itself. In A1, B1, A2 with A heaviest, this removes A2.
        queue.erase(std::next(victim).base());
    }
}

bool ReceiveGate::State::idleHostWaits() const {
    return std::any_of(queue.begin(), queue.end(),
                       [&](const Ready& r) { return countOf(workersByHost, r.ip) == 0; });
}

// Ends at most one connection per call and spares a host with a single worker. If the busiest
// host's connections have been silent for 500 and 2500 ms, the limit of 2000 ends the second.
void ReceiveGate::State::endStalledOfBusiest() {
    auto busiest =
        std::max_element(workersByHost.begin(), workersByHost.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    if (busiest == workersByHost.end() || busiest->second < 2) return;
    for (Busy& b : busy) {
        if (b.ip != busiest->first || b.sock == kInvalidSock) continue;
        if (msSinceLastReceive(b.sock) < limits.stalledMs) continue;
        // Its reader wakes with the end of the stream; the worker closes it.
        ::shutdown(b.sock, SHUT_RDWR);
        b.sock = kInvalidSock;  // ended once
        return;
    }
}

// Loops over connections: the finished one, then one from the queue, then one handed over while
// idle. Taking from the queue keeps this thread's place in `workers`; going idle gives it up, and
// submit() counts it again at a handoff.
void ReceiveGate::State::work(std::shared_ptr<State> st, Ready r, std::list<Busy>::iterator self) {
    for (;;) {
        st->handler(r.sock, r.header, std::move(r.rest), r.ip);
        // takeWork() overwrites `r`, so the old descriptor is kept for the close.
        const int done = r.sock;
        std::unique_lock lock(st->mu);
        // Off the list before the close, so no one shuts a reused descriptor.
        st->busy.erase(self);
        if (--st->workersByHost[r.ip] == 0) st->workersByHost.erase(r.ip);
        if (!st->stopping && st->takeWork(r)) {
            self = st->startBusy(r);
            lock.unlock();
            closeSock(done);
            continue;
        }
        --st->workers;
        lock.unlock();
        closeSock(done);
        lock.lock();
        ++st->idleWorkers;
        // The predicate decides even after a timeout, so a handoff that arrives at the last moment
        // is still taken.
        const bool handedOne =
            st->handed.wait_for(lock, std::chrono::milliseconds(kIdleWorkerMs),
                                [&] { return st->stopping || !st->handoff.empty(); }) &&
            !st->stopping;
        --st->idleWorkers;
        if (!handedOne) {
            // Once `threads` is zero the destructor may return; this thread's own `st` keeps the
            // mutex alive for the unlock.
            const bool last = --st->threads == 0 && !st->stopping;
            st->idle.notify_all();
            lock.unlock();
            // The last worker of a burst ends: the buffers and records of the
            // connections it and the others handled go back to the system.
            if (last) releaseFreeMemory();
            return;
        }
        r = std::move(st->handoff.front().ready);
        self = st->handoff.front().self;
        st->handoff.pop_front();
    }
}
