#include "storage/history_writer.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "core/toast.h"
#include "storage/history_content.h"
#include "storage/history_file.h"

namespace {

// The file the writer keeps equal to the store, owned by the writer thread.
struct Target {
    std::string path;
    std::string tmpPath;
    HistoryContent content;
    HistoryFileId file;
    // Where a last line without its line feed began in the file as loaded;
    // cutting the file back to here loses nothing the content holds.
    uint64_t tornAt = UINT64_MAX;
    // Goes once the file holds the content (its lines are part of it).
    std::string supersedes;

    // True when the change needs a write even if it asked for none (a
    // loaded file that is not exactly what a rewrite would give).
    bool apply(HistoryChange& c) {
        if (!c.supersedes.empty()) supersedes = std::move(c.supersedes);
        if (c.replaceAll) {
            path = std::move(c.path);
            tmpPath = std::move(c.tmpPath);
            content.clear();
            file = {};
            tornAt = UINT64_MAX;
        }
        if (c.loaded) {
            content = std::move(c.content);
            file = c.file;
            tornAt = c.tornAt;
            return !content.isWholeFile(file.known ? file.size : UINT64_MAX);
        }
        content.removeLines(c.removed);
        content.appendLines(c.appended);
        std::string().swap(c.appended);
        return false;
    }

    HistoryWrite write() {
        uint64_t prefix = 0;
        HistoryWrite r;
        if (file.known && content.isFilePrefixPlusTail(prefix) &&
            (prefix == file.size || (prefix == tornAt && prefix < file.size)))
            r = appendHistoryBytes(path, file, prefix, content.tail());
        else
            r = rewriteHistoryFile(path, tmpPath, content, file);
        if (r == HistoryWrite::Ok) {
            content.fileHoldsAll();
            tornAt = UINT64_MAX;
        } else if (r == HistoryWrite::NotOurs) {
            file = {};
        }
        return r;
    }

    // After a change that left the file holding the whole content.
    void dropSuperseded() {
        if (supersedes.empty()) return;
        ::unlink(supersedes.c_str());
        supersedes.clear();
    }
};

struct Writer {
    std::mutex mu;
    std::condition_variable changed;
    std::condition_variable written;
    std::deque<HistoryChange> pending;
    uint64_t submitted = 0;  // changes handed over
    uint64_t done = 0;       // changes applied and written (or failed)
    bool lastOk = true;
    bool started = false;
    std::atomic<bool> resendWanted{false};
};

// Lives for the whole process: the detached thread may still be using it
// while static objects are destroyed at exit.
Writer& writer() {
    static Writer* w = new Writer;
    return *w;
}

void writerLoop(Writer& w) {
    Target target;
    bool retryDue = false;  // the last write failed; the file is behind
    bool failedBefore = false;
    for (;;) {
        std::deque<HistoryChange> batch;
        uint64_t taken;
        {
            std::unique_lock lock(w.mu);
            if (retryDue)
                w.changed.wait_for(lock, std::chrono::milliseconds(kHistoryRetryMs),
                                   [&] { return !w.pending.empty(); });
            else
                w.changed.wait(lock, [&] { return !w.pending.empty(); });
            batch.swap(w.pending);
            taken = w.submitted;
        }
        bool mustWrite = retryDue;
        for (HistoryChange& c : batch) mustWrite = target.apply(c) || mustWrite || c.write;
        HistoryWrite r = HistoryWrite::Ok;
        if (mustWrite && !target.path.empty()) r = target.write();
        const bool ok = r == HistoryWrite::Ok;
        if (ok && !target.path.empty()) target.dropSuperseded();
        // Without the file's lines only the store can say what it held.
        if (r == HistoryWrite::NotOurs) w.resendWanted = true;
        retryDue = r == HistoryWrite::Failed;
        if (!ok && !failedBefore) postToast("聊天记录保存失败");
        failedBefore = !ok;
        {
            std::lock_guard lock(w.mu);
            w.done = taken;
            w.lastOk = ok;
        }
        w.written.notify_all();
    }
}

}  // namespace

void submitHistoryChange(HistoryChange change) {
    Writer& w = writer();
    {
        std::lock_guard lock(w.mu);
        w.pending.push_back(std::move(change));
        ++w.submitted;
        if (!w.started) {
            w.started = true;
            // One per process, never abandoned mid-write: exitNow and the
            // data reset wait for it (flushHistory).
            std::thread(writerLoop, std::ref(w)).detach();
        }
    }
    w.changed.notify_one();
}

bool historyWantsEveryLine() {
    return writer().resendWanted.exchange(false);
}

bool waitHistoryWritten() {
    Writer& w = writer();
    std::unique_lock lock(w.mu);
    w.written.wait(lock, [&] { return w.done == w.submitted; });
    return w.lastOk;
}
