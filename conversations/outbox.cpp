#include "conversations/outbox.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "conversations/compose.h"
#include "conversations/own_message.h"
#include "conversations/store.h"
#include "core/events.h"
#include "core/toast.h"
#include "net/delivery.h"

namespace {

struct Pending {
    OutBatch batch;
    bool ready = false;  // under s_mu: the worker is done with it
    std::string toast;
};

// Window thread only: every send not stored yet, in send order.
std::deque<std::shared_ptr<Pending>> s_pending;

// The worker's queue, under s_mu. The window thread leaves a batch's
// messages alone until the worker has marked it ready.
std::mutex s_mu;
std::condition_variable s_idle;
std::deque<std::shared_ptr<Pending>> s_work;
bool s_working = false;

void store(OutBatch& batch, const std::string& toast) {
    std::vector<const Msg*> stored;
    std::vector<SendJob> jobs;
    for (std::unique_ptr<Msg>& msg : batch.msgs) {
        jobs.push_back(jobFor(*msg, batch.targets));
        stored.push_back(msg.get());
        appendMessage(std::move(msg), true);
    }
    if (!toast.empty()) showToast(toast);
    if (!jobs.empty()) toastIfNobody(batch.targets, batch.conv, batch.what);
    dispatchJobs(std::move(jobs));
    if (batch.sent) batch.sent(stored);
}

// Window thread: stores the sends at the front whose work is done.
void storeReady() {
    while (!s_pending.empty()) {
        std::shared_ptr<Pending> front = s_pending.front();
        {
            std::lock_guard lock(s_mu);
            if (!front->ready) return;
        }
        s_pending.pop_front();
        store(front->batch, front->toast);
    }
}

void work() {
    std::unique_lock lock(s_mu);
    while (!s_work.empty()) {
        std::shared_ptr<Pending> p = std::move(s_work.front());
        s_work.pop_front();
        lock.unlock();
        std::string toast = p->batch.prepare(p->batch.msgs);
        lock.lock();
        p->toast = std::move(toast);
        p->ready = true;
        lock.unlock();
        runOnWindowThread(storeReady);
        lock.lock();
    }
    s_working = false;
    s_idle.notify_all();
}

}  // namespace

void sendInTurn(OutBatch batch) {
    if (s_pending.empty() && !batch.prepare) {
        store(batch, {});
        return;
    }
    auto p = std::make_shared<Pending>();
    p->batch = std::move(batch);
    s_pending.push_back(p);
    std::lock_guard lock(s_mu);
    if (!p->batch.prepare) {
        p->ready = true;
        return;
    }
    s_work.push_back(std::move(p));
    if (!s_working) {
        s_working = true;
        // One at a time; exitNow waits for it (finishOutgoing).
        std::thread(work).detach();
    }
}

void finishOutgoing() {
    {
        std::unique_lock lock(s_mu);
        s_idle.wait(lock, [] { return !s_working; });
    }
    storeReady();
}
