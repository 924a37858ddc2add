#include "net/delivery.h"

#include <cstdio>
#include <string>
#include <thread>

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

// Streams the opened file; false on cancel or a failed send.
bool sendBody(int sock, std::FILE* file, const Msg& msg, int64_t& sent, int64_t jobTotal) {
    std::string chunk(kChunkBytes, '\0');
    int64_t lastUpdate = -1;
    for (;;) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
        if (n == 0) return !std::ferror(file);
        if (g_cancelSend || !sendAllSock(sock, chunk.data(), n, g_cancelSend)) return false;
        sent += static_cast<int64_t>(n);
        if (jobTotal > kLargeBody) {
            int64_t now = tickMs();
            if (lastUpdate < 0 || now - lastUpdate > kProgressIntervalMs) {
                lastUpdate = now;
                postProgress(jobLabel(msg), static_cast<int>(sent * 100 / jobTotal), true, msg.mid);
            }
        }
    }
}

}  // namespace

void dispatchJobs(std::vector<SendJob> jobs) {
    if (jobs.empty()) return;
    std::thread(runSendJobs, std::move(jobs)).detach();
}

void runSendJobs(std::vector<SendJob> jobs) {
    g_cancelSend = false;
    for (SendJob& job : jobs) std::thread(runOneSendJob, std::move(job)).detach();
}

void runOneSendJob(SendJob job) {
    const int64_t total = static_cast<int64_t>(job.targets.size()) * job.msg.fileSize;
    const bool large = total > kLargeBody;
    if (large) postProgress(jobLabel(job.msg), 0, true, job.msg.mid);
    int64_t sent = 0;
    int failures = 0;
    for (const User& target : job.targets) {
        if (g_cancelSend) break;
        if (!sendToPeer(target, job.msg, sent, total)) ++failures;
    }
    if (large) postProgress("", 100, false, job.msg.mid);
    if (g_cancelSend)
        postToast("已取消发送");
    else if (failures > 0)
        postToast("有 " + std::to_string(failures) + " 位用户发送失败（可能已离线）");
}

bool sendToPeer(const User& user, const Msg& msg, int64_t& sent, int64_t jobTotal) {
    // The file is opened first: a missing one fails before the peer waits for a body.
    std::FILE* file = nullptr;
    if (kindHasBody(msg.kind)) {
        file = std::fopen(msg.filePath.c_str(), "rb");
        if (!file) return false;
    }
    bool ok = false;
    int sock = connectTo(user.ip, user.port);
    if (sock != kInvalidSock) {
        ok = sendAllSock(sock, buildChatHeader(msg) + "\n");
        if (ok && file) ok = sendBody(sock, file, msg, sent, jobTotal);
        closeSock(sock);
    }
    if (file) std::fclose(file);
    return ok;
}
