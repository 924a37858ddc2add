#include "storage/history.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/erase_at.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/store_strings.h"
#include "storage/history_codec.h"
#include "storage/history_file_reader.h"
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
    eraseAt(s_saved, found);
    mergeRemovals(s_removed, found);
    c.removed = std::move(s_removed);
    s_removed.clear();
    for (size_t k = j; k < g_msgs.size(); ++k) {
        appendHistoryLine(c.appended, *g_msgs[k]);
        remember(g_msgs[k]);
    }
    return c;
}

// Decoding a long history on several threads: one per 16 MiB of file
// (PARLORA_HISTORY_PART_BYTES for tests), up to the processors this process
// may use, at most 8 (beyond that their allocations mostly wait for each
// other in the kernel).
size_t partsFor(uint64_t size) {
    const char* forced = std::getenv("PARLORA_HISTORY_PART_BYTES");
    const uint64_t perPart =
        forced && std::atoll(forced) > 0 ? static_cast<uint64_t>(std::atoll(forced)) : 16 << 20;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const size_t usable =
        ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<size_t>(CPU_COUNT(&cpus)) : 1;
    return std::clamp<size_t>(static_cast<size_t>(size / perPart), 1, std::min<size_t>(usable, 8));
}

// The lines that start in one byte range of the file, decoded on a thread
// of their own with all the per-message work that needs no window-thread
// state, so that joining the store walks no message again.
struct LoadedPart {
    std::vector<DecodedHistoryLine> lines;
    // Each private conversation's last name from the other side, in file order.
    std::vector<std::pair<MsgText, MsgText>> convNames;
    bool ok = true;
};

// Serials for part k start at its own base: only their equality matters.
constexpr uint64_t kSerialsPerPart = uint64_t{1} << 40;

void decodePart(const HistoryFileReader& file, uint64_t from, uint64_t to,
                const std::string& myCid, uint64_t serial, LoadedPart& part) {
    TextPool pool;
    std::unordered_map<std::string_view, size_t> convAt;  // index in convNames
    part.ok = file.readLines(from, to, [&](std::string_view lines, uint64_t at) {
        const size_t first = part.lines.size();
        decodeHistoryLines(lines, at, pool, part.lines);
        for (size_t i = first; i < part.lines.size(); ++i) {
            Msg& m = *part.lines[i].msg;
            m.historySerial = ++serial;
            if (!isPrivateConv(m.conv) || m.cid == myCid) continue;
            auto [it, added] = convAt.try_emplace(m.conv, part.convNames.size());
            if (added)
                part.convNames.emplace_back(m.conv, m.name);
            else
                part.convNames[it->second].second = m.name;
        }
    });
}

// A part's messages join the store without being read again (their serials
// follow from the part's first); a line stays a range of the file when the
// file holds exactly the line the encoder gives.
void addLoaded(HistoryChange& c, LoadedPart& part, uint64_t serial) {
    for (DecodedHistoryLine& line : part.lines) {
        if (!line.terminated) c.tornAt = line.at;
        if (line.asEncoded && line.terminated && c.file.known) {
            c.content.appendFileLine(line.at, line.size + 1);
        } else {
            std::string encoded;
            appendHistoryLine(encoded, *line.msg);
            c.content.appendLines(encoded);
        }
        Msg* m = line.msg.release();
        s_saved.push_back({m, ++serial});
        g_msgs.push_back(m);
    }
    std::vector<DecodedHistoryLine>().swap(part.lines);
    for (auto& [conv, name] : part.convNames) g_convNames[conv] = name;
}

}  // namespace

void historyRemoving(const std::vector<size_t>& ascending) {
    // After a change nobody told, the saved list no longer lines up with the
    // store: the next save's walk finds everything.
    if (ascending.empty() || !onlyAdded()) return;
    // The saved list is the store's prefix: what lies past it was never saved.
    const auto savedEnd = std::lower_bound(ascending.begin(), ascending.end(), s_saved.size());
    const std::vector<size_t> saved(ascending.begin(), savedEnd);
    eraseAt(s_saved, saved);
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
    HistoryFileReader file;
    c.loaded = file.open(path);
    if (c.loaded) {
        std::string().swap(c.appended);
        c.file = file.id();
        const uint64_t size = file.size();
        const size_t n = file.id().known ? partsFor(size) : 1;
        const auto bound = [&](size_t k) { return k == n ? size : size / n * k; };
        const auto serialBase = [&](size_t k) { return s_lastSerial + k * kSerialsPerPart; };
        // A line takes 170 bytes at the least and rarely under 256: the lists
        // grow once at most and waste little.
        const size_t expected = file.id().known ? static_cast<size_t>(size / 256) : 0;
        g_msgs.reserve(g_msgs.size() + expected);
        s_saved.reserve(s_saved.size() + expected);
        c.content.reserveLines(expected);
        const std::string myCid = g_myCid;  // the helpers read no registry
        std::vector<LoadedPart> parts(n);
        const auto decode = [&](size_t k) {
            decodePart(file, bound(k), bound(k + 1), myCid, serialBase(k), parts[k]);
        };
        std::vector<std::thread> helpers(n);
        for (size_t k = 1; k < n; ++k) {
            try {
                helpers[k] = std::thread(decode, k);
            } catch (const std::system_error&) {
                // No thread to be had: this part is decoded here below.
            }
        }
        decode(0);
        // Each part joins the store in file order as soon as it is done.
        bool ok = true;
        for (size_t k = 0; k < n; ++k) {
            if (helpers[k].joinable())
                helpers[k].join();
            else if (k > 0)
                decode(k);
            ok = ok && parts[k].ok;
            addLoaded(c, parts[k], serialBase(k));
        }
        s_lastSerial = serialBase(n);
        // Cut short: the ranges are not of the file as it is (the writer then
        // asks for every line).
        if (!ok) c.file = {};
    }
    // Preview sizes are read when a photo is first shown: a long history
    // must not open every picture at start.
    s_path = std::move(path);
    submitHistoryChange(std::move(c));
}

bool flushHistory() {
    return waitHistoryWritten();
}
