/*
 * Sends messages with optional file bodies, and prepared byte strings, to many users through the
 * per-recipient fan-out. dispatchJobs turns each job into a shared run and hands its targets to
 * deliverEach, whose queued lambdas call the send function and count the outcome; the last one to
 * finish sending reports the result. The jobs share one cancel flag, g_cancelSend, which is polled
 * while a body is sent. A send function hands back its open socket, and deliverEach closes it.
 */
#include "net/delivery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/registries.h"
#include "core/toast.h"
#include "net/chat_header.h"
#include "net/receive.h"
#include "platform/socket.h"

namespace {

std::string jobLabel(const Msg& msg) {
    return "发送 " + msg.fileName;
}

// Streams exactly msg.fileSize bytes of the opened file; false on cancel, a
// failed send, or a file that ends early. A file that grew since its size was
// recorded sends only the recorded bytes, so the receiver's file is whole.
bool sendBody(int sock, std::FILE* file, const Msg& msg, JobBytes& bytes,
              DeliveryProgress* progress) {
    std::string chunk(kChunkBytes, '\0');
    int64_t lastUpdate = -1;
    for (int64_t left = msg.fileSize; left > 0;) {
        // The last read is cut to what is left, so a file that has grown cannot push extra bytes
        // into the stream.
        const size_t want = static_cast<size_t>(std::min<int64_t>(left, kChunkBytes));
        const size_t n = std::fread(chunk.data(), 1, want, file);
        if (n == 0) return false;
        if (g_cancelSend || !sendAllSock(sock, chunk.data(), n, g_cancelSend)) return false;
        if (progress) progress->progressed();
        left -= static_cast<int64_t>(n);
        // The counter is shared by all targets of the job, so the percentage is the job's and not
        // this connection's. With 3 targets of 100 MB the total is 300 MB, and 150 MB sent shows
        // 50.
        const int64_t sent = bytes.sent += static_cast<int64_t>(n);
        if (bytes.total > kLargeBody) {
            int64_t now = tickMs();
            if (lastUpdate < 0 || now - lastUpdate > kProgressIntervalMs) {
                lastUpdate = now;
                postProgress(jobLabel(msg), static_cast<int>(sent * 100 / bytes.total), true,
                             msg.mid);
            }
        }
    }
    return true;
}

// A file that holds at least `size` bytes now, or null.
std::FILE* openBody(const std::string& path, int64_t size) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    struct stat st{};
    // The size is taken from the open handle, so it describes the very file that will be read,
    // even if the path is replaced meanwhile.
    if (file && (::fstat(::fileno(file), &st) != 0 || st.st_size < size)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// One job on its way: its message and the bytes its targets have had.
struct JobRun {
    Msg msg;
    JobBytes bytes;
};

void reportJob(const JobRun& run, int failures) {
    // A failed target leaves the sent count below the total, so the row gets its final 100 here
    // and not from sendBody.
    if (run.bytes.total > kLargeBody) postProgress("", 100, false, run.msg.mid);
    if (g_cancelSend)
        postToast("已取消发送");
    else if (failures > 0)
        postToast("有 " + std::to_string(failures) + " 位用户发送失败（可能已离线）");
}

void startJob(SendJob job) {
    // Both lambdas below hold the run, which keeps the message and counters alive on the workers
    // after startJob has returned.
    auto run = std::make_shared<JobRun>();
    run->msg = std::move(job.msg);
    run->bytes.total = static_cast<int64_t>(job.targets.size()) * run->msg.fileSize;
    if (run->bytes.total > kLargeBody) postProgress(jobLabel(run->msg), 0, true, run->msg.mid);
    deliverEach(
        std::move(job.targets),
        [run](const User& user, DeliveryProgress& progress) {
            if (g_cancelSend) return kInvalidSock;  // counted, but the toast says cancelled
            return sendMessageTo(user, run->msg, run->bytes, &progress);
        },
        [run](int failures) { reportJob(*run, failures); });
}

// The counts of one deliverEach call.
struct EachRun {
    std::atomic<size_t> left{0};
    std::atomic<int> failures{0};
    std::function<void(int)> done;
};

}  // namespace

void dispatchJobs(std::vector<SendJob> jobs) {
    if (jobs.empty()) return;
    // Cleared before anything is queued, because a worker tests the flag as soon as its delivery
    // starts.
    g_cancelSend = false;
    for (SendJob& job : jobs) startJob(std::move(job));
}

int sendMessageTo(const User& user, const Msg& msg, JobBytes& bytes, DeliveryProgress* progress) {
    // The file is opened first: a missing one fails before the peer waits for a body.
    std::FILE* file = nullptr;
    if (msg.kind.hasFile() && msg.fileSize >= 0) {
        file = openBody(msg.filePath, msg.fileSize);
        if (!file) return kInvalidSock;
    }
    int sock = connectTo(user.ip, user.port);
    bool ok = sock != kInvalidSock;
    if (ok && progress) progress->progressed();
    if (ok) ok = sendAllSock(sock, buildChatHeader(msg) + "\n");
    if (ok && progress) progress->progressed();
    if (ok && file) ok = sendBody(sock, file, msg, bytes, progress);
    if (file) std::fclose(file);
    if (!ok) {
        closeSock(sock);
        return kInvalidSock;
    }
    return sock;
}

void deliverEach(std::vector<User> users, SendOne send, std::function<void(int)> done) {
    if (users.empty()) {
        if (done) done(0);
        return;
    }
    auto run = std::make_shared<EachRun>();
    run->left = users.size();
    run->done = std::move(done);
    auto shared = std::make_shared<SendOne>(std::move(send));
    for (User& user : users) {
        // Built before the capture below moves the user away.
        const std::string key = recipientKey(user);
        fanOut(key, [run, shared, user = std::move(user)](DeliveryProgress& progress) {
            const int sock = (*shared)(user, progress);
            if (sock == kInvalidSock) ++run->failures;
            // The failure is counted before left drops, so the worker that brings left to zero
            // sees the full count. With 3 users and one failure, done gets 1. It runs before the
            // wait for the peer's close, so a slow receiver does not hold up the report.
            if (--run->left == 0 && run->done) run->done(run->failures);
            if (sock == kInvalidSock) return;
            awaitPeerClose(sock, kSocketTimeoutMs, g_cancelSend);
            closeSock(sock);
        });
    }
}

void deliverBytes(std::vector<User> users, std::string bytes, std::function<void(int)> done) {
    deliverEach(
        std::move(users),
        [bytes = std::move(bytes)](const User& user, DeliveryProgress& progress) {
            int sock = connectTo(user.ip, user.port);
            if (sock == kInvalidSock) return kInvalidSock;
            progress.progressed();
            if (sendAllSock(sock, bytes)) return sock;
            closeSock(sock);
            return kInvalidSock;
        },
        std::move(done));
}
