#include "storage/history.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/store_strings.h"
#include "storage/history_codec.h"
#include "storage/history_writer.h"
#include "storage/preview_size.h"

namespace {

// The store as last handed to the writer, and the file it went to. A message
// is known by its address and the serial it got when first saved (an address
// alone could be a freed message's, reused).
struct Saved {
    const Msg* msg;
    uint64_t serial;
    bool is(const Msg* m) const { return m == msg && m->historySerial == serial; }
};
std::string s_path;
std::vector<Saved> s_saved;
uint64_t s_lastSerial = 0;

void remember(Msg* m) {
    m->historySerial = ++s_lastSerial;
    s_saved.push_back({m, m->historySerial});
}

// Every stored message's line, for a file that starts over.
HistoryChange replaceAllChange(std::string path, bool write) {
    HistoryChange c;
    c.replaceAll = true;
    c.tmpPath = historyTmpPath();
    c.path = std::move(path);
    c.write = write;
    c.appended.reserve(g_msgs.size() * 256);
    s_saved.clear();
    for (Msg* m : g_msgs) {
        appendHistoryLine(c.appended, *m);
        remember(m);
    }
    return c;
}

// Nothing left the store since the last save: the common case, checked in
// constant time. Messages only leave the store or join it at the end, so the
// last saved message still at its index means none before it went. Memory
// freed since is handed out again most readily for the next message, so the
// entry there must also keep its serial.
bool onlyAdded() {
    if (g_msgs.size() < s_saved.size()) return false;
    return s_saved.empty() || s_saved.back().is(g_msgs[s_saved.size() - 1]);
}

// Messages only ever leave the store or join it at the end, so the saved list
// minus the removed entries is a prefix of the store and the rest is new.
HistoryChange changeSinceLastSave() {
    HistoryChange c;
    size_t j = onlyAdded() ? s_saved.size() : 0;
    for (size_t i = j; i < s_saved.size(); ++i) {
        if (j < g_msgs.size() && s_saved[i].is(g_msgs[j]))
            ++j;
        else
            c.removed.push_back(i);
    }
    if (!c.removed.empty()) {
        // What is left of the saved list is exactly the matched prefix.
        s_saved.clear();
        for (size_t k = 0; k < j; ++k) s_saved.push_back({g_msgs[k], g_msgs[k]->historySerial});
    }
    for (size_t k = j; k < g_msgs.size(); ++k) {
        appendHistoryLine(c.appended, *g_msgs[k]);
        remember(g_msgs[k]);
    }
    return c;
}

void noteConvName(const Msg& m) {
    if (isPrivateConv(m.conv) && m.cid != g_myCid) g_convNames[m.conv] = m.name;
}

}  // namespace

std::string historyPath() {
    return appDataDir() + "/history.txt";
}
std::string historyTmpPath() {
    return appDataDir() + "/history.tmp";
}

void saveHistory() {
    std::string path = historyPath();
    if (path != s_path || historyWantsEveryLine()) {
        s_path = path;
        submitHistoryChange(replaceAllChange(std::move(path), true));
        return;
    }
    submitHistoryChange(changeSinceLastSave());
}

void loadHistory() {
    std::string path = historyPath();
    // Whatever the store held before goes first, then what the writer re-encodes from the file.
    HistoryChange c = replaceAllChange(path, false);
    if (auto bytes = readFileBytes(path)) {
        decodeHistoryFile(*bytes, [](Msg& loaded) {
            auto m = std::make_unique<Msg>(std::move(loaded));
            shareRepeatedFields(*m);
            readPreviewSize(*m);
            noteConvName(*m);
            remember(m.get());
            g_msgs.push_back(m.release());
        });
        c.loadedFile = std::move(*bytes);
    }
    s_path = std::move(path);
    submitHistoryChange(std::move(c));
}

bool flushHistory() {
    return waitHistoryWritten();
}
