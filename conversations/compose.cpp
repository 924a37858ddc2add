#include "conversations/compose.h"

#include <sys/stat.h>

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

std::string withoutCrBeforeLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool attachQuote(Msg& m) {
    if (!g_quoteActive) return false;
    m.quoteName = g_quoteName;
    m.quoteText = g_quoteText;
    m.quoteId = g_quoteId;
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

void sendText() {
    const std::string raw = g_ui.inputText();
    if (raw.empty()) return;
    std::string text = trimW(withoutCrBeforeLf(raw));
    if (text.empty()) return;
    auto msg = newOwnMessage("text", g_currentConv);
    msg->text = std::move(text);
    const bool quoted = attachQuote(*msg);
    g_ui.setInputText("");
    if (quoted) clearQuote();
    const std::vector<User> targets = peersForCurrent();
    SendJob job = jobFor(*msg, targets);
    appendMessage(std::move(msg), true);
    toastIfNobody(targets, g_currentConv, "消息");
    std::vector<SendJob> jobs;
    jobs.push_back(std::move(job));
    dispatchJobs(std::move(jobs));
}

void sendFiles(bool isPhoto) {
    std::vector<std::string> paths = g_ui.askOpenFiles(isPhoto);
    if (!paths.empty()) sendFilePaths(paths, isPhoto);
}

void sendFilePaths(const std::vector<std::string>& paths, bool isPhoto) {
    const std::vector<User> targets = peersForCurrent();
    std::vector<SendJob> jobs;
    bool quoteTaken = false;
    for (const std::string& path : paths) {
        // Gone since it was picked, or not a file at all: skipped quietly.
        if (!isRegularFile(path)) continue;
        auto msg = newOwnMessage(isPhoto ? "photo" : "file", g_currentConv);
        msg->filePath = path;
        msg->fileName = baseName(path);
        msg->fileSize = fileSizeOf(path);
        if (isPhoto) {
            std::string copy = sentDir() + "/" + std::to_string(tickMs()) + "_" + msg->fileName;
            if (copyFileReplacing(path, copy)) msg->filePath = copy;
        }
        if (!quoteTaken) {
            attachQuote(*msg);  // only the first message made carries the quote
            quoteTaken = true;
        }
        jobs.push_back(jobFor(*msg, targets));
        appendMessage(std::move(msg), true);
    }
    if (g_quoteActive) clearQuote();
    if (!jobs.empty()) toastIfNobody(targets, g_currentConv, "文件");
    dispatchJobs(std::move(jobs));
}

std::string quoteExcerpt(const Msg& m) {
    if (m.kind == "photo") return "[照片]";
    if (m.kind == "file") return "[文件] " + m.fileName;
    if (m.kind == "voice") return "[语音]";
    return utf16Prefix(m.text, 200);
}

void startQuote(const Msg& msg) {
    if (msg.kind == "call") return;
    g_quoteActive = true;
    g_quoteId = msg.mid;
    g_quoteName = msg.name;
    g_quoteText = quoteExcerpt(msg);
    g_ui.layoutMain();
    g_ui.focusInput();
}

void clearQuote() {
    g_quoteActive = false;
    g_quoteId.clear();
    g_quoteName.clear();
    g_quoteText.clear();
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
    if (target.empty()) return;
    showToast(copyFileReplacing(msg.filePath, target) ? "已保存" : "保存失败");
}
