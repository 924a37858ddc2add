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
#include "storage/history_file.h"
#include "storage/history_writer.h"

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
// Lines told removed since the last save, ascending, numbered as the writer
// last had them (s_saved has already let go of them).
std::vector<size_t> s_removed;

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
    s_removed.clear();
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

// Adds `later` (ascending, numbered after the lines in `removed` went) to
// `removed` (ascending, numbered before): the k-th line left over is the
// k-th one that `removed` does not name.
void mergeRemovals(std::vector<size_t>& removed, const std::vector<size_t>& later) {
    if (later.empty()) return;
    std::vector<size_t> out;
    out.reserve(removed.size() + later.size());
    size_t k = 0;
    for (size_t at : later) {
        while (k < removed.size() && removed[k] <= at + k) out.push_back(removed[k++]);
        out.push_back(at + k);
    }
    out.insert(out.end(), removed.begin() + static_cast<ptrdiff_t>(k), removed.end());
    removed = std::move(out);
}

// Drops the entries at these indices (ascending) from the saved list.
void dropSaved(const std::vector<size_t>& ascending) {
    if (ascending.empty()) return;
    size_t to = ascending.front(), r = 0;
    for (size_t i = to; i < s_saved.size(); ++i) {
        if (r < ascending.size() && ascending[r] == i)
            ++r;
        else
            s_saved[to++] = s_saved[i];
    }
    s_saved.resize(to);
}

// Messages only ever leave the store or join it at the end, so the saved list
// minus the removed entries is a prefix of the store and the rest is new.
// Removals told by historyRemoving are already gone from the saved list; only
// others need the walk.
HistoryChange changeSinceLastSave() {
    HistoryChange c;
    size_t j = onlyAdded() ? s_saved.size() : 0;
    std::vector<size_t> found;
    for (size_t i = j; i < s_saved.size(); ++i) {
        if (j < g_msgs.size() && s_saved[i].is(g_msgs[j]))
            ++j;
        else
            found.push_back(i);
    }
    dropSaved(found);
    mergeRemovals(s_removed, found);
    c.removed = std::move(s_removed);
    s_removed.clear();
    for (size_t k = j; k < g_msgs.size(); ++k) {
        appendHistoryLine(c.appended, *g_msgs[k]);
        remember(g_msgs[k]);
    }
    return c;
}

void noteConvName(const Msg& m) {
    if (isPrivateConv(m.conv) && m.cid != g_myCid) g_convNames[m.conv] = m.name;
}

// One loaded message's line in the writer's content: a range of the file
// when the file holds exactly the line the encoder gives. A line read in
// the exact layout is that by construction; any other is checked.
void addLoadedLine(HistoryChange& c, const Msg& m, std::string_view line, uint64_t at,
                   bool terminated, bool exact) {
    if (!terminated) c.tornAt = at;
    const bool adoptable = c.file.known && terminated;
    if (exact && adoptable) {
        c.content.appendFileLine(at, line.size() + 1);
        return;
    }
    std::string encoded;
    appendHistoryLine(encoded, m);
    if (adoptable && encoded.size() == line.size() + 1 && encoded.compare(0, line.size(), line) == 0)
        c.content.appendFileLine(at, encoded.size());
    else
        c.content.appendLines(encoded);
}

}  // namespace

void historyRemoving(const std::vector<size_t>& ascending) {
    // After a change nobody told, the saved list no longer lines up with the
    // store: the next save's walk finds everything.
    if (ascending.empty() || !onlyAdded()) return;
    // The saved list is the store's prefix: what lies past it was never saved.
    const auto savedEnd = std::lower_bound(ascending.begin(), ascending.end(), s_saved.size());
    const std::vector<size_t> saved(ascending.begin(), savedEnd);
    dropSaved(saved);
    mergeRemovals(s_removed, saved);
}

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
    // Whatever the store held before goes first, then the file's lines.
    HistoryChange c = replaceAllChange(path, false);
    c.content.appendLines(c.appended);
    StoreTextCache shared;
    const auto readLines = [&](std::string_view lines, uint64_t offset) {
        const bool clean = isCleanUtf8(lines);
        forEachHistoryFileLine(lines, [&](std::string_view line, uint64_t at) {
            auto m = std::make_unique<Msg>();
            bool exact = false;
            if (!decodeLoadedHistoryLine(line, *m, clean, &shared, exact)) return;
            addLoadedLine(c, *m, line, offset + at, at + line.size() < lines.size(), exact);
            // Preview sizes are read when a photo is first shown: a long
            // history must not open every picture at start.
            noteConvName(*m);
            remember(m.get());
            g_msgs.push_back(m.release());
        });
    };
    c.loaded = readHistoryFile(path, c.file, readLines);
    if (c.loaded) std::string().swap(c.appended);
    s_path = std::move(path);
    submitHistoryChange(std::move(c));
}

bool flushHistory() {
    return waitHistoryWritten();
}
