#include "conversations/previews.h"

#include <list>
#include <unordered_map>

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

std::list<Entry> s_lru;  // most recently used first
std::unordered_map<const Msg*, std::list<Entry>::iterator> s_index;
size_t s_bytes = 0;
size_t s_limit = kPreviewCacheBytes;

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

}  // namespace

const Bitmap* photoPreview(Msg& msg) {
    if (msg.kind != "photo") return nullptr;
    if (auto found = s_index.find(&msg); found != s_index.end()) {
        s_lru.splice(s_lru.begin(), s_lru, found->second);
        return msg.thumb;
    }
    readPreviewSize(msg);
    Bitmap picture;
    if (msg.thumbW > 0) picture = loadBitmapCopy(msg.filePath, kPreviewSide);
    const size_t bytes =
        picture.isNull() ? kFailedEntryBytes : static_cast<size_t>(picture.sizeInBytes());
    s_lru.push_front({&msg, std::move(picture), bytes});
    s_index[&msg] = s_lru.begin();
    s_bytes += bytes;
    Entry& e = s_lru.front();
    msg.thumb = e.picture.isNull() ? nullptr : &e.picture;
    trimTo(s_limit);
    return msg.thumb;
}

void forgetPreview(Msg* msg) {
    if (auto found = s_index.find(msg); found != s_index.end()) drop(found->second);
}

void forgetAllPreviews() {
    while (!s_lru.empty()) drop(s_lru.begin());
}

size_t previewCacheBytes() {
    return s_bytes;
}

void setPreviewCacheLimit(size_t bytes) {
    s_limit = bytes;
    trimTo(s_limit);
}
