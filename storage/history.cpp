#include "storage/history.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "core/erase_at.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "storage/history_codec.h"
#include "storage/history_file_reader.h"
#include "storage/history_parts.h"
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
std::string s_path;  // history.txt of the folder last loaded or saved
// The file the writer keeps: history.txt, else history.recovered.txt while
// history.txt cannot be read, or none when neither can be read.
std::string s_target, s_targetTmp;
std::vector<Saved> s_saved;
uint64_t s_lastSerial = 0;
// Lines told removed since the last save, ascending, numbered as the writer
// last had them (s_saved has already let go of them).
std::vector<size_t> s_removed;
// While history.txt cannot be read: the saved list's first entries are the
// messages read from it (and any the store held before), which live in no
// file the writer keeps. Their removals only lower this count.
size_t s_pinned = 0;

void remember(Msg* m) {
    m->historySerial = ++s_lastSerial;
    s_saved.push_back({m, m->historySerial});
}

void keepIn(const std::string& path, const std::string& tmpPath) {
    s_target = path;
    s_targetTmp = tmpPath;
}

std::string recoveredTmpPath() {
    return appDataDir() + "/history.recovered.tmp";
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

// Removals of pinned messages are in no file: they only lower the count.
// The others are numbered as the writer's file has its lines.
void unpin(std::vector<size_t>& removed) {
    if (s_pinned == 0) return;
    const auto end = std::lower_bound(removed.begin(), removed.end(), s_pinned);
    const size_t gone = static_cast<size_t>(end - removed.begin());
    removed.erase(removed.begin(), end);
    for (size_t& at : removed) at -= s_pinned;
    s_pinned -= gone;
}

// Messages only ever leave the store or join it at the end, so the saved list
// minus the removed entries is a prefix of the store and the rest is new.
// Removals told by historyRemoving are already gone from the saved list; only
// others need the walk. Returns every removal since the last save, numbered
// as the writer has the lines; the saved list is then the store's prefix.
std::vector<size_t> takeRemovals() {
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
    std::vector<size_t> removed = std::move(s_removed);
    s_removed.clear();
    unpin(removed);
    return removed;
}

HistoryChange changeSinceLastSave() {
    HistoryChange c;
    c.removed = takeRemovals();
    for (size_t k = s_saved.size(); k < g_msgs.size(); ++k) {
        appendHistoryLine(c.appended, *g_msgs[k]);
        remember(g_msgs[k]);
    }
    return c;
}

// Every stored message's line (past the pinned ones), for a file that starts over.
HistoryChange replaceAllChange(bool write) {
    if (s_pinned > 0) takeRemovals();  // how many pinned ones the store still holds
    HistoryChange c;
    c.replaceAll = true;
    c.path = s_target;
    c.tmpPath = s_targetTmp;
    c.write = write;
    c.appended.reserve((g_msgs.size() - s_pinned) * 256);
    s_saved.clear();
    s_removed.clear();
    for (size_t i = 0; i < g_msgs.size(); ++i) {
        if (i >= s_pinned) appendHistoryLine(c.appended, *g_msgs[i]);
        remember(g_msgs[i]);
    }
    return c;
}

// A part's messages join the store without being read again (their serials
// follow from the part's first). Read from the writer's own file, a line
// stays a range of it when it holds exactly the line the encoder gives;
// read from another file, every line is new to the writer's.
void addLoaded(HistoryChange& c, LoadedPart& part, uint64_t serial, bool fromTarget) {
    for (DecodedHistoryLine& line : part.lines) {
        if (fromTarget && !line.terminated) c.tornAt = line.at;
        if (fromTarget && line.asEncoded && line.terminated && c.file.known) {
            c.content.appendFileLine(line.at, line.size + 1);
        } else {
            std::string encoded;
            appendHistoryLine(encoded, *line.msg);
            if (c.loaded)
                c.content.appendLines(encoded);
            else
                c.appended += encoded;  // a missing file: the change's lines start it
        }
        Msg* m = line.msg.release();
        s_saved.push_back({m, ++serial});
        g_msgs.push_back(m);
    }
    std::vector<DecodedHistoryLine>().swap(part.lines);
    for (auto& [conv, name] : part.convNames) g_convNames[conv] = name;
}

// A line takes 170 bytes at the least and rarely under 256: the lists grow
// once at most and waste little.
void reserveFor(const HistoryFileReader& file, HistoryChange& c) {
    const size_t expected = file.id().known ? static_cast<size_t>(file.size() / 256) : 0;
    g_msgs.reserve(g_msgs.size() + expected);
    s_saved.reserve(s_saved.size() + expected);
    c.content.reserveLines(expected);
}

// Reads the writer's own file into the store and into the change's content
// (`file` stays open for a look at it afterwards). 0 when it was read whole
// or is missing, else why not; `added` is how many messages it gave.
int loadTarget(HistoryFileReader& file, HistoryChange& c, size_t& added) {
    if (!file.open(s_target)) return file.error() == ENOENT ? 0 : file.error();
    std::string().swap(c.appended);
    c.loaded = true;
    c.file = file.id();
    reserveFor(file, c);
    const size_t before = g_msgs.size();
    const int error =
        decodeInParts(file, g_myCid, s_lastSerial,
                      [&](LoadedPart& part, uint64_t serial) { addLoaded(c, part, serial, true); });
    added = g_msgs.size() - before;
    return error;
}

// history.txt could not be read whole: the store keeps what was read, and
// the writer keeps history.recovered.txt instead (its messages load after
// them), or nothing when that cannot be read either.
HistoryChange keepApart(HistoryLoad& result) {
    s_pinned = s_saved.size();
    keepIn(historyRecoveredPath(), recoveredTmpPath());
    HistoryChange c = replaceAllChange(false);
    HistoryFileReader file;
    if (const int error = loadTarget(file, c, result.recoveredMessages)) {
        result.recoveredUnreadable = UnreadableFile{s_target, error};
        s_pinned = s_saved.size();
        keepIn("", "");
        c = replaceAllChange(false);
    }
    return c;
}

// history.txt was read whole (or is missing): messages kept apart while it
// could not be read follow its own, and the writer gives them to it, then
// removes history.recovered.txt. When history.txt already ends in that
// file's bytes (the last start merged them and ended before removing it),
// it is only removed.
void mergeBack(const HistoryFileReader& history, HistoryChange& c, HistoryLoad& result) {
    const std::string path = historyRecoveredPath();
    HistoryFileReader file;
    if (!file.open(path)) {
        if (file.error() != ENOENT) result.recoveredUnreadable = UnreadableFile{path, file.error()};
        return;
    }
    if (history.endsWith(file)) {
        c.supersedes = path;
        return;
    }
    // Nothing joins the store unless the whole file could be read: it is
    // removed once merged, so a part of it must not pass for all of it.
    std::vector<std::pair<LoadedPart, uint64_t>> parts;
    const int error = decodeInParts(
        file, g_myCid, s_lastSerial,
        [&](LoadedPart& part, uint64_t serial) { parts.emplace_back(std::move(part), serial); });
    if (error) {
        result.recoveredUnreadable = UnreadableFile{path, error};
        return;
    }
    const size_t before = g_msgs.size();
    for (auto& [part, serial] : parts) addLoaded(c, part, serial, false);
    result.recoveredMessages = g_msgs.size() - before;
    result.merged = true;
    c.supersedes = path;
    c.write = true;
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
std::string historyRecoveredPath() {
    return appDataDir() + "/history.recovered.txt";
}

void saveHistory() {
    std::string path = historyPath();
    if (path != s_path) {
        // Another folder: its history.txt is written from the store.
        s_path = path;
        s_pinned = 0;
        keepIn(path, historyTmpPath());
        submitHistoryChange(replaceAllChange(true));
    } else if (historyWantsEveryLine()) {
        submitHistoryChange(replaceAllChange(true));
    } else {
        submitHistoryChange(changeSinceLastSave());
    }
}

HistoryLoad loadHistory() {
    HistoryLoad result;
    s_path = historyPath();
    s_pinned = 0;
    keepIn(s_path, historyTmpPath());
    // Whatever the store held before goes first, then the file's lines.
    HistoryChange c = replaceAllChange(false);
    c.content.appendLines(c.appended);
    HistoryFileReader file;
    if (const int error = loadTarget(file, c, result.messagesRead)) {
        result.unreadable = UnreadableFile{s_path, error};
        c = keepApart(result);
    } else {
        mergeBack(file, c, result);
    }
    // Preview sizes are read when a photo is first shown: a long history
    // must not open every picture at start.
    submitHistoryChange(std::move(c));
    return result;
}

void historyCleared() {
    s_pinned = 0;
    keepIn(historyPath(), historyTmpPath());
    HistoryChange c = replaceAllChange(true);
    c.supersedes = historyRecoveredPath();
    submitHistoryChange(std::move(c));
}

bool flushHistory() {
    return waitHistoryWritten();
}
