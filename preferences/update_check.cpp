/*
 * Finds out whether a newer release exists and words the answer for the user. checkForUpdate takes
 * the base address, lets one worker at a time download version.json, and hands body and address to
 * decideUpdate, which compares versions and filters the notes; the result then goes to the window
 * thread. updateTexts and openDownloadPage work from that result alone.
 */
#include "preferences/update_check.h"

#include <cstdlib>
#include <thread>

#include "core/events.h"
#include "core/json.h"
#include "core/text.h"
#include "core/ui_hooks.h"
#include "core/version.h"
#include "platform/http/http.h"

std::atomic<bool> g_checkingUpdate{false};

namespace {

// Set by the packager at configure time; empty means no update check.
#ifndef PARLORA_UPDATE_BASE
#define PARLORA_UPDATE_BASE ""
#endif
constexpr const char* kBuiltInBaseUrl = PARLORA_UPDATE_BASE;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digit run at `pos` without its leading zeros (empty for none or only zeros).
std::string_view readNumber(std::string_view s, size_t& pos) {
    while (pos < s.size() && s[pos] == '0') ++pos;
    // The zeros are already skipped, so "007" yields "7" and "0" yields an empty run, with pos
    // past both.
    const size_t start = pos;
    while (pos < s.size() && isDigit(s[pos])) ++pos;
    return s.substr(start, pos - start);
}

// Without leading zeros the longer run is the larger number: "10" beats "9" by length alone, and
// no conversion can overflow.
int compareNumbers(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// The end of the string does not count, so a shorter version goes on as if zeros followed.
bool endsComparison(std::string_view s, size_t pos) {
    return pos < s.size() && !isDigit(s[pos]) && s[pos] != '.' && s[pos] != '-';
}

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    const int n = std::atoi(v);
    return n > 0 ? n : fallback;
}

// Unicode format characters (category Cf) a document could use to reorder
// or hide the text around it.
bool isFormatCharacter(char32_t c) {
    return c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
           c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           c == 0x110BD || (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 ||
           (c >= 0xE0020 && c <= 0xE007F);
}

bool isControlCharacter(char32_t c) {
    return (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F);
}

// Decodes the UTF-8 sequence at `pos` (valid UTF-8, as toWide leaves it)
// and moves past it.
char32_t nextCodePoint(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The mask keeps the lead byte's payload bits: for E2 80 8B extra is 2, the mask 0x0F, and the
    // value grows from 0x2 over 0x80 to 0x200B, a zero-width space.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    // The size test stops at the end of the text; pos may then pass it, which ends the caller's
    // loop.
    for (int k = 1; k <= extra && pos + k < s.size(); ++k) c = (c << 6) | (byte(pos + k) & 0x3F);
    pos += 1 + extra;
    return c;
}

}  // namespace

std::string plainNotes(std::string_view notes) {
    const std::string text = toWide(notes);
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = nextCodePoint(text, pos);
        if (isFormatCharacter(c)) continue;
        // A carriage return counts as a control character, so "\r\n" becomes a blank and a line
        // break.
        if (isControlCharacter(c))
            out += ' ';
        else
            out.append(text, start, pos - start);
    }
    return out;
}

// Walks both versions number by number, a missing number counting as zero. "1.10" against "1.9"
// ties on 1, then 10 beats 9: newer. "1.2" against "1.2.0" ties throughout and ends as not newer.
bool isNewerVersion(std::string_view remote, std::string_view own) {
    if (remote.size() > kMaxVersionLength) return false;
    size_t i = 0, j = 0;
    while (i < remote.size() || j < own.size()) {
        if (endsComparison(remote, i) || endsComparison(own, j)) return false;
        const int order = compareNumbers(readNumber(remote, i), readNumber(own, j));
        if (order != 0) return order > 0;
        if (i < remote.size() && remote[i] == '.') ++i;
        if (j < own.size() && own[j] == '.') ++j;
        // readNumber does not move past "-", so going round again with one on both sides would
        // never end.
        if ((i < remote.size() && remote[i] == '-') || (j < own.size() && own[j] == '-'))
            return false;
    }
    return false;
}

std::string updateBaseUrl() {
    const char* env = std::getenv("PARLORA_UPDATE_URL");
    std::string url = env && *env ? env : kBuiltInBaseUrl;
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}

std::string updateButtonLabel() {
    return updateBaseUrl().empty() ? "未配置更新地址" : "检查更新";
}

HttpsGetOptions updateGetOptions() {
    HttpsGetOptions options;
    options.userAgent = "Parlora";
    if (const char* ca = std::getenv("PARLORA_UPDATE_CA")) options.extraCaFile = ca;
    // Tests shorten the wait for a server that never answers.
    options.connectTimeoutMs = envInt("PARLORA_UPDATE_TIMEOUT_MS", options.connectTimeoutMs);
    options.receiveTimeoutMs = options.connectTimeoutMs;
    return options;
}

bool isWebPageUrl(std::string_view url) {
    // Eight characters are enough for the longer scheme, and a scheme in capitals passes as well.
    const std::string lower = lowerW(url.substr(0, 8));
    const size_t scheme = lower.rfind("https://", 0) == 0  ? 8
                          : lower.rfind("http://", 0) == 0 ? 7
                                                           : 0;
    if (scheme == 0 || url.size() == scheme) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return true;
}

UpdateResult decideUpdate(bool fetched, std::string_view body, const std::string& baseUrl) {
    UpdateResult r;
    const JsonMap doc = fetched ? parseJson(body) : JsonMap();
    r.version = doc.get("version");
    // Without a version the kind stays Failed, which covers both a failed download and a body that
    // is no such document.
    if (r.version.empty()) return r;
    if (!isNewerVersion(r.version, kAppVersion)) {
        r.kind = UpdateResult::Kind::Current;
        return r;
    }
    r.kind = UpdateResult::Kind::Newer;
    r.notes = plainNotes(doc.view("notes"));
    // The "windows" member names a Windows download; this program's is "linux".
    const std::string page = doc.get("linux");
    // A missing or unusable address, such as an ftp one, gives way to the base address.
    r.page = isWebPageUrl(page) ? page : baseUrl;
    return r;
}

UpdateTexts updateTexts(const UpdateResult& result) {
    UpdateTexts t;
    switch (result.kind) {
        case UpdateResult::Kind::Failed:
        case UpdateResult::Kind::Busy:
            t.text = "检查更新失败，请检查网络连接后重试。";
            t.warning = true;
            break;
        case UpdateResult::Kind::Current:
            t.text = "已是最新版本。";
            break;
        case UpdateResult::Kind::Unconfigured:
            t.text = "此版本未配置更新地址，无法检查更新。";
            break;
        case UpdateResult::Kind::Newer:
            t.instruction = "有新版本可用";
            t.text = "发现新版本 " + result.version + "（当前 " + kAppVersion + "）";
            if (!result.notes.empty()) t.text += "\n\n" + result.notes;
            t.text += "\n\n点击「去下载」将在浏览器中打开下载页面。";
            break;
    }
    return t;
}

bool checkForUpdate(std::function<void(const UpdateResult&)> done) {
    const std::string base = updateBaseUrl();
    if (base.empty()) {
        runOnWindowThread([done = std::move(done)] {
            done(UpdateResult{UpdateResult::Kind::Unconfigured, "", "", ""});
        });
        return true;
    }
    // exchange tests and sets in one step, so two callers cannot both start a worker.
    if (g_checkingUpdate.exchange(true)) return false;
    // Safe to abandon at exit: it holds nothing but its own copies, and the
    // download ends by itself within the total time-out.
    std::thread([done = std::move(done), base] {
        const HttpsResponse response = httpsGet(base + "version.json", updateGetOptions());
        // Cleared before the result is posted, so done may start another check.
        g_checkingUpdate = false;
        // A document cut at the size limit is not the document that was served.
        UpdateResult result = decideUpdate(response.ok && !response.cut, response.body, base);
        runOnWindowThread([done, result = std::move(result)] { done(result); });
    }).detach();
    return true;
}

void openDownloadPage(const UpdateResult& result) {
    // decideUpdate fills page only for a newer version, and a base address put there was not
    // checked before.
    if (isWebPageUrl(result.page)) g_ui.openExternally(result.page);
}
