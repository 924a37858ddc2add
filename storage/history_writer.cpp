#include "storage/history_writer.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "core/toast.h"
#include "storage/history_codec.h"

namespace {

// The lines the file should hold, owned by the writer thread alone.
struct Lines {
    std::string path;
    std::string tmpPath;
    std::string bytes;
    std::vector<size_t> ends;  // end offset of each line in `bytes`

    void apply(HistoryChange& c) {
        if (c.replaceAll) {
            path = std::move(c.path);
            tmpPath = std::move(c.tmpPath);
            bytes.clear();
            ends.clear();
        }
        if (!c.removed.empty()) removeLines(c.removed);
        const size_t base = bytes.size();
        if (bytes.empty())
            bytes = std::move(c.appended);
        else
            bytes += c.appended;
        if (!c.loadedFile.empty()) {
            bytes.reserve(bytes.size() + c.loadedFile.size());
            decodeHistoryFile(c.loadedFile, [&](Msg& m) { appendHistoryLine(bytes, m); });
            std::string().swap(c.loadedFile);
        }
        const char* p = bytes.data();
        for (size_t at = base; at < bytes.size();) {
            const void* nl = std::memchr(p + at, '\n', bytes.size() - at);
            at = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : bytes.size();
            ends.push_back(at);
        }
    }

    void removeLines(const std::vector<size_t>& removed) {
        size_t out = 0, kept = 0, r = 0, start = 0;
        for (size_t i = 0; i < ends.size(); ++i) {
            const size_t end = ends[i];
            if (r < removed.size() && removed[r] == i) {
                ++r;
            } else {
                if (out != start)
                    std::memmove(bytes.data() + out, bytes.data() + start, end - start);
                out += end - start;
                ends[kept++] = out;  // kept <= i: only entries already read are overwritten
            }
            start = end;
        }
        bytes.resize(out);
        ends.resize(kept);
        if (bytes.capacity() > 2 * bytes.size() + (1u << 20))
            bytes.shrink_to_fit();  // after clearing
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
};

// Lives for the whole process: the detached thread may still be using it
// while static objects are destroyed at exit.
Writer& writer() {
    static Writer* w = new Writer;
    return *w;
}

void writerLoop(Writer& w) {
    Lines lines;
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
        for (HistoryChange& c : batch) {
            mustWrite = mustWrite || c.write;
            lines.apply(c);
        }
        bool ok = true;
        if (mustWrite && !lines.path.empty())
            ok = writeFileAtomic(lines.path, lines.tmpPath, lines.bytes);
        retryDue = !ok;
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
            std::thread(writerLoop, std::ref(w)).detach();
        }
    }
    w.changed.notify_one();
}

bool waitHistoryWritten() {
    Writer& w = writer();
    std::unique_lock lock(w.mu);
    w.written.wait(lock, [&] { return w.done == w.submitted; });
    return w.lastOk;
}
