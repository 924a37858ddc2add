#include "conversations/previews.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/events.h"
#include "core/ui_hooks.h"
#include "storage/preview_size.h"

namespace {

// A picture that cannot be read is remembered too, so painting does not retry
// it on every frame; it costs this much of the budget.
constexpr size_t kFailedEntryBytes = 1024;

struct Entry {
    Msg* msg;
    Bitmap picture;  // null when decoding failed
    size_t bytes;
};

// Window thread only.
std::list<Entry> s_lru;  // most recently used first
std::unordered_map<const Msg*, std::list<Entry>::iterator> s_index;
size_t s_bytes = 0;
size_t s_limit = kPreviewCacheBytes;
// Decodes asked for and not taken yet; a message at a freed one's address
// gets a new token, so a late picture never lands on the wrong message.
std::unordered_map<const Msg*, uint64_t> s_wanted;
uint64_t s_nextToken = 0;

// The decoder thread's queue and results, under s_mu.
struct Job {
    const Msg* msg;
    uint64_t token;
    std::string path;
};
struct Decoded {
    const Msg* msg;
    uint64_t token;
    Bitmap picture;
};
std::mutex s_mu;
std::condition_variable s_idle;
std::deque<Job> s_jobs;
std::vector<Decoded> s_done;
bool s_decoding = false;

void drop(std::list<Entry>::iterator it) {
    it->msg->thumb = nullptr;
    s_bytes -= it->bytes;
    s_index.erase(it->msg);
    s_lru.erase(it);
}

void trimTo(size_t limit) {
    // The newest entry stays even when it alone is over the limit: it is the
    // one being painted.
    while (s_bytes > limit && s_lru.size() > 1) drop(std::prev(s_lru.end()));
}

void remember(Msg* msg, Bitmap picture) {
    const size_t bytes =
        picture.isNull() ? kFailedEntryBytes : static_cast<size_t>(picture.sizeInBytes());
    s_lru.push_front({msg, std::move(picture), bytes});
    s_index[msg] = s_lru.begin();
    s_bytes += bytes;
    Entry& e = s_lru.front();
    msg->thumb = e.picture.isNull() ? nullptr : &e.picture;
    trimTo(s_limit);
}

// Window thread: caches what the decoder has finished; true when anything came.
bool takeDecoded() {
    std::vector<Decoded> done;
    {
        std::lock_guard lock(s_mu);
        done.swap(s_done);
    }
    bool any = false;
    for (Decoded& d : done) {
        auto wanted = s_wanted.find(d.msg);
        if (wanted == s_wanted.end() || wanted->second != d.token) continue;  // forgotten since
        s_wanted.erase(wanted);
        remember(const_cast<Msg*>(d.msg), std::move(d.picture));
        any = true;
    }
    return any;
}

// Decodes off the window thread, one picture at a time, then asks the window
// thread to take the results and repaint.
void decodeQueued() {
    std::unique_lock lock(s_mu);
    while (!s_jobs.empty()) {
        Job job = std::move(s_jobs.front());
        s_jobs.pop_front();
        lock.unlock();
        Bitmap picture = loadBitmapWithin(job.path, kPreviewSide, kPhotoDecodeLimits);
        lock.lock();
        s_done.push_back({job.msg, job.token, std::move(picture)});
        lock.unlock();
        runOnWindowThread([] {
            if (takeDecoded()) g_ui.repaintChat();
        });
        lock.lock();
    }
    s_decoding = false;
    s_idle.notify_all();
}

void requestDecode(const Msg& msg) {
    const uint64_t token = ++s_nextToken;
    s_wanted[&msg] = token;
    std::lock_guard lock(s_mu);
    s_jobs.push_back({&msg, token, msg.filePath});
    if (!s_decoding) {
        s_decoding = true;
        // One at a time; abandoned at exit, as it only reads pictures.
        std::thread(decodeQueued).detach();
    }
}

}  // namespace

const Bitmap* photoPreview(Msg& msg) {
    if (msg.kind != MsgKind::Photo) return nullptr;
    takeDecoded();
    if (auto found = s_index.find(&msg); found != s_index.end()) {
        s_lru.splice(s_lru.begin(), s_lru, found->second);
        return msg.thumb;
    }
    readPreviewSize(msg);
    if (msg.thumbW <= 0) {
        remember(&msg, {});  // no picture to decode
        return nullptr;
    }
    if (!s_wanted.count(&msg)) requestDecode(msg);
    return nullptr;
}

const Bitmap* decodedPreview(Msg& msg) {
    if (const Bitmap* ready = photoPreview(msg)) return ready;
    finishPreviewDecodes();
    return photoPreview(msg);
}

void finishPreviewDecodes() {
    {
        std::unique_lock lock(s_mu);
        s_idle.wait(lock, [] { return !s_decoding; });
    }
    takeDecoded();
}

void forgetPreview(Msg* msg) {
    s_wanted.erase(msg);
    if (auto found = s_index.find(msg); found != s_index.end()) drop(found->second);
}

void forgetAllPreviews() {
    s_wanted.clear();
    while (!s_lru.empty()) drop(s_lru.begin());
}

size_t previewCacheBytes() {
    return s_bytes;
}

void setPreviewCacheLimit(size_t bytes) {
    s_limit = bytes;
    trimTo(s_limit);
}
