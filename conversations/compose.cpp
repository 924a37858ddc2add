/*
 * Turns typed text, picked files and pasted pictures into own messages and hands them as one batch
 * to sendInTurn. Each send fixes the conversation and its recipients on the spot, while photo
 * copying waits in the batch's prepare step for the worker thread. The one shared composer quote
 * links the parts: startQuote fills it, the next send attaches it to its first message, and
 * clearQuote then empties it and lays out the window again.
 */
#include "conversations/compose.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "conversations/file_copy.h"
#include "conversations/own_message.h"
#include "conversations/store.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "net/delivery.h"
#include "net/recipients.h"
#include "storage/preview_size.h"

namespace {

// Drops a CR only when an LF follows directly: "a\r\nb" becomes "a\nb", a lone CR stays, and
// "\r\r\n" keeps its first CR.
std::string withoutCrBeforeLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// stat follows symbolic links, so a link to a regular file passes, while a folder, a pipe or a
// dangling link does not.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where a photo's copy among the sent ones goes: a name not taken, so a copy
// never replaces another photo's (two of one name sent within a millisecond,
// or a tick that started over with a reboot).
std::string sentCopyPath(const std::string& fileName) {
    static int64_t lastTick = 0;
    const std::string dir = sentDir();
    std::string path;
    do {
        // Counting past the last tick matters within a batch: its copies are not on disk yet, so
        // the access check cannot see them. Two photos a.jpg picked at tick 5000 get 5000_a.jpg
        // and 5001_a.jpg.
        lastTick = std::max(lastTick + 1, tickMs());
        path = dir + "/" + std::to_string(lastTick) + "_" + fileName;
    } while (::access(path.c_str(), F_OK) == 0);
    return path;
}

// Worker thread: gives each photo its copy (a failed one is sent from where
// it was picked) and its preview size.
std::string copyPhotos(std::vector<std::unique_ptr<Msg>>& msgs,
                       const std::vector<std::string>& copies, bool removePicked) {
    int failed = 0;
    for (size_t i = 0; i < msgs.size(); ++i) {
        Msg& m = *msgs[i];
        // copies[i] belongs to msgs[i]: a photo batch adds one of each per accepted path, so the
        // two lists must stay in step.
        if (copyFileReplacing(m.filePath, copies[i])) {
            // Must come before filePath changes, as it still names the picked file here. After a
            // failed copy the picked file stays, since the message is sent from it.
            if (removePicked) ::unlink(m.filePath.c_str());
            m.filePath = copies[i];
        } else {
            ++failed;
        }
        readPreviewSize(m);
    }
    // One notice covers any number of failed copies; an empty string means all succeeded.
    return failed ? "照片未能存入已发送文件夹，已从原位置发送" : "";
}

void sendFileMessages(const std::vector<std::string>& paths, bool isPhoto, const SentFn& sent,
                      bool removePicked) {
    OutBatch batch;
    batch.conv = g_currentConv;
    batch.what = "文件";
    batch.sent = sent;
    batch.targets = peersForCurrent();
    std::vector<std::string> copies;
    for (const std::string& path : paths) {
        // Gone since it was picked, or not a file at all: skipped quietly.
        if (!isRegularFile(path)) continue;
        auto msg = newOwnMessage(isPhoto ? MsgKind::Photo : MsgKind::File, g_currentConv);
        msg->filePath = path;
        msg->fileName = baseName(path);
        msg->fileSize = fileSizeOf(path);
        // Testing for an empty batch instead of the first path lets the quote move on to the first
        // accepted file when earlier ones were skipped.
        if (batch.msgs.empty()) attachQuote(*msg);  // only the first message carries the quote
        if (isPhoto) copies.push_back(sentCopyPath(msg->fileName));
        batch.msgs.push_back(std::move(msg));
    }
    if (composerQuote().active) clearQuote();
    if (!copies.empty())
        batch.prepare = [copies = std::move(copies), removePicked](auto& msgs) {
            return copyPhotos(msgs, copies, removePicked);
        };
    sendInTurn(std::move(batch));
}

}  // namespace

// Leaves the quote active, so the caller has to clear it after attaching.
bool attachQuote(Msg& m) {
    if (!composerQuote().active) return false;
    m.quoteName = composerQuote().name;
    m.quoteText = composerQuote().text;
    m.quoteId = composerQuote().id;
    return true;
}

// The public square and the conversation with oneself have nobody to miss.
void toastIfNobody(const std::vector<User>& targets, const std::string& conv, const char* what) {
    if (!targets.empty()) return;
    if (isGroupConv(conv))
        showToast(std::string("群里暂无其他在线成员，") + what + "未发送");
    else if (conv != kPublicConv && conv != g_myCid)
        showToast(std::string("对方当前不在线，") + what + "未发送");
}

std::string sentDir() {
    std::string dir = appDataDir() + "/sent";
    makeDir(dir, 0700);
    return dir;
}

void sendText(const SentFn& sent) {
    OutBatch batch;
    batch.conv = g_currentConv;
    batch.sent = sent;
    std::string text = trimW(withoutCrBeforeLf(g_ui.inputText()));
    if (!text.empty()) {
        auto msg = newOwnMessage(MsgKind::Text, g_currentConv);
        msg->text = std::move(text);
        const bool quoted = attachQuote(*msg);
        g_ui.setInputText("");
        if (quoted) clearQuote();
        batch.msgs.push_back(std::move(msg));
        batch.targets = peersForCurrent();
    }
    // Reached with blank input too: the batch then has no messages or targets but still carries
    // the sent callback, and the input box is left alone.
    sendInTurn(std::move(batch));
}

void sendFiles(bool isPhoto) {
    std::vector<std::string> paths = g_ui.askOpenFiles(isPhoto);
    if (!paths.empty()) sendFilePaths(paths, isPhoto);
}

void sendFilePaths(const std::vector<std::string>& paths, bool isPhoto, const SentFn& sent) {
    sendFileMessages(paths, isPhoto, sent, false);
}

void sendPastedPicture(const std::string& path) {
    sendFileMessages({path}, true, {}, true);
}

std::string quoteExcerpt(const Msg& m) {
    if (m.kind == MsgKind::Photo) return "[照片]";
    if (m.kind == MsgKind::File) return "[文件] " + m.fileName;
    if (m.kind == MsgKind::Voice) return "[语音]";
    return utf16Prefix(m.text, 200);
}

ComposerQuote& composerQuote() {
    static ComposerQuote quote;
    return quote;
}

void startQuote(const Msg& msg) {
    if (msg.kind == MsgKind::Call) return;
    // The order follows ComposerQuote's fields: id, excerpt, name. All three are strings, so a
    // swap would still compile. Any earlier quote is replaced.
    composerQuote() = {true, msg.mid, quoteExcerpt(msg), msg.name};
    g_ui.layoutMain();
    g_ui.focusInput();
}

void clearQuote() {
    composerQuote().reset();
    g_ui.layoutMain();
}

void prepareThumb(Msg& msg) {
    readPreviewSize(msg);
}

void copyTextW(const std::string& text) {
    g_ui.copyText(toUtf8(text));
    showToast("已复制");
}

void saveFileAs(const Msg& msg) {
    // The proposed name comes from the sender: it must stay a plain name.
    std::string name = utf16Prefix(sanitizeFileName(msg.fileName), 259);
    std::string target = g_ui.askSavePath(downloadsDir() + "/" + name);
    // An empty path ends the save without a toast.
    if (target.empty()) return;
    showToast(copyFileReplacing(msg.filePath, target) ? "已保存" : "保存失败");
}
