#include "storage/history.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "storage/history_codec.h"
#include "storage/history_writer.h"
#include "storage/preview_size.h"

namespace {

// The store as last handed to the writer, and the file it went to. Only the
// pointers are kept: they are compared with g_msgs to find what changed.
std::string s_path;
std::vector<const Msg*> s_saved;

// Every stored message's line, for a file that starts over.
HistoryChange replaceAllChange(std::string path, bool write) {
    HistoryChange c;
    c.replaceAll = true;
    c.tmpPath = historyTmpPath();
    c.path = std::move(path);
    c.write = write;
    c.appended.reserve(g_msgs.size() * 256);
    for (const Msg* m : g_msgs) appendHistoryLine(c.appended, *m);
    return c;
}

// Messages only ever leave the store or join it at the end, so the saved list
// minus the removed entries is a prefix of the store and the rest is new.
HistoryChange changeSinceLastSave() {
    HistoryChange c;
    size_t j = 0;
    for (size_t i = 0; i < s_saved.size(); ++i) {
        if (j < g_msgs.size() && s_saved[i] == g_msgs[j])
            ++j;
        else
            c.removed.push_back(i);
    }
    for (size_t k = j; k < g_msgs.size(); ++k) appendHistoryLine(c.appended, *g_msgs[k]);
    if (c.removed.empty())
        s_saved.insert(s_saved.end(), g_msgs.begin() + static_cast<ptrdiff_t>(j), g_msgs.end());
    else
        s_saved.assign(g_msgs.begin(), g_msgs.end());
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
    if (path != s_path) {
        s_path = path;
        s_saved.assign(g_msgs.begin(), g_msgs.end());
        submitHistoryChange(replaceAllChange(std::move(path), true));
        return;
    }
    submitHistoryChange(changeSinceLastSave());
}

void loadHistory() {
    std::string path = historyPath();
    HistoryChange c = replaceAllChange(path, false);  // whatever the store held before
    if (auto bytes = readFileBytes(path)) {
        decodeHistoryFile(*bytes, [](Msg& loaded) {
            auto m = std::make_unique<Msg>(std::move(loaded));
            readPreviewSize(*m);
            noteConvName(*m);
            g_msgs.push_back(m.release());
        });
        c.loadedFile = std::move(*bytes);
    }
    s_path = std::move(path);
    s_saved.assign(g_msgs.begin(), g_msgs.end());
    submitHistoryChange(std::move(c));
}

bool flushHistory() {
    return waitHistoryWritten();
}
