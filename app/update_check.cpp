/*
 * Fetches version.json from the update site on a background thread and decides whether it offers a
 * newer version. checkForUpdate claims a flag so that one download runs at a time, passes the
 * reply through decideUpdate and posts the result to the window thread. From there updateTexts
 * words the result for the user, and openDownloadPage opens its page.
 */
#include "app/update_check.h"

#include <cstdlib>
#include <thread>

#include "core/events.h"
#include "core/json.h"
#include "core/text.h"
#include "core/ui_hooks.h"
#include "core/version.h"
#include "platform/http/http.h"

// Set by checkForUpdate and cleared by its thread once the download has ended, whether it worked
// or not.
std::atomic<bool> g_checkingUpdate{false};

namespace {

// A reserved name that can never be taken by someone else: until a real
// update site is configured, the check fails instead of asking a stranger.
constexpr const char* kDefaultBaseUrl = "https://updates.parlora.example/";

// Takes any char, where std::isdigit is undefined for negative values such as the bytes of UTF-8
// text.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run at `pos` without its leading zeros (empty for none or only zeros).
std::string_view readNumber(std::string_view s, size_t& pos) {
    while (pos < s.size() && s[pos] == '0') ++pos;
    // The zeros are already skipped, so "010" gives "10" and "0" gives an empty view, the same as
    // a missing number.
    const size_t start = pos;
    while (pos < s.size() && isDigit(s[pos])) ++pos;
    return s.substr(start, pos - start);
}

// Compares digits as text, so long numbers cannot overflow. This relies on readNumber having
// removed leading zeros: "10" beats "9" by length, and "15" beats "12" by its characters.
int compareNumbers(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// True at a character that belongs to no version number, such as the "v" of "v1.2"; the end of the
// text does not count.
bool endsComparison(std::string_view s, size_t pos) {
    return pos < s.size() && !isDigit(s[pos]) && s[pos] != '.' && s[pos] != '-';
}

// Unset, empty, non-numeric, zero and negative values all give the fallback.
int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    const int n = std::atoi(v);
    return n > 0 ? n : fallback;
}

// Notes are shown as they are, but only as lines of text.
std::string plainNotes(std::string_view notes) {
    std::string out(notes);
    // The cast matters where char is signed: bytes of UTF-8 text would be negative there and turn
    // into spaces.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') c = ' ';
    return out;
}

}  // namespace

// Walks both versions number by number, and the first difference decides: "1.10" beats "1.9"
// because 10 is more than 9. A side that has run out counts as zero, so "1.2" and "1.2.0" are
// equal and not newer.
bool isNewerVersion(std::string_view remote, std::string_view own) {
    size_t i = 0, j = 0;
    while (i < remote.size() || j < own.size()) {
        if (endsComparison(remote, i) || endsComparison(own, j)) return false;
        const int order = compareNumbers(readNumber(remote, i), readNumber(own, j));
        if (order != 0) return order > 0;
        if (i < remote.size() && remote[i] == '.') ++i;
        if (j < own.size() && own[j] == '.') ++j;
        // A hyphen on either side ends the walk once the numbers before it tie: "1.2.0-rc1" is not
        // newer than "1.2.0", but "1.3.0-rc1" is, decided at the 3.
        if ((i < remote.size() && remote[i] == '-') || (j < own.size() && own[j] == '-'))
            return false;
    }
    return false;
}

std::string updateBaseUrl() {
    const char* env = std::getenv("PARLORA_UPDATE_URL");
    std::string url = env && *env ? env : kDefaultBaseUrl;
    // The url is never empty here, so back() is valid; the slash lets a file name be appended
    // directly.
    if (url.back() != '/') url += '/';
    return url;
}

bool isWebPageUrl(std::string_view url) {
    const std::string lower = lowerW(url.substr(0, 8));
    const size_t scheme = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
    if (scheme == 0 || url.size() == scheme) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return true;
}

// A failed fetch, or a reply without a version, returns the result with its default kind.
UpdateResult decideUpdate(bool fetched, std::string_view body, const std::string& baseUrl) {
    UpdateResult r;
    const JsonMap doc = fetched ? parseJson(body) : JsonMap();
    r.version = doc.get("version");
    if (r.version.empty()) return r;
    if (!isNewerVersion(r.version, kAppVersion)) {
        r.kind = UpdateResult::Kind::Current;
        return r;
    }
    r.kind = UpdateResult::Kind::Newer;
    r.notes = plainNotes(doc.view("notes"));
    // The "windows" member names a Windows download; this program's is "linux".
    const std::string page = doc.get("linux");
    // A missing or unusable page falls back to the update site itself.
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
    // exchange sets the flag and reads its old value in one step, so of two callers at once only
    // one starts a thread. The other gets false, and its done is not called.
    if (g_checkingUpdate.exchange(true)) return false;
    // One at a time; abandoned at exit, as it only reads from the network.
    std::thread([done = std::move(done)] {
        HttpsGetOptions options;
        options.userAgent = "Parlora";
        if (const char* ca = std::getenv("PARLORA_UPDATE_CA")) options.extraCaFile = ca;
        // Tests shorten the wait for a server that never answers.
        options.connectTimeoutMs = envInt("PARLORA_UPDATE_TIMEOUT_MS", options.connectTimeoutMs);
        options.receiveTimeoutMs = options.connectTimeoutMs;
        const std::string base = updateBaseUrl();
        const HttpsResponse response = httpsGet(base + "version.json", options);
        // Cleared before the result is posted, so done can already start another check.
        g_checkingUpdate = false;
        UpdateResult result = decideUpdate(response.ok, response.body, base);
        runOnWindowThread([done, result = std::move(result)] { done(result); });
    }).detach();
    return true;
}

void openDownloadPage(const UpdateResult& result) {
    // A result without a page fails this test too, so nothing is opened for it.
    if (isWebPageUrl(result.page)) g_ui.openExternally(result.page);
}
