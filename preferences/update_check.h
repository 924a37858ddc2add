// The update check: one HTTPS GET of a small JSON document, its version
// compared with the own one, and an offer to open the download page.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "platform/http/http.h"

// True while a check is downloading.
extern std::atomic<bool> g_checkingUpdate;

// Whether `remote` is newer than `own`: dotted decimal numbers compared from
// the left; a "-" suffix on an equal prefix is not newer. Any other character
// where a number or "." is due ends the comparison with "not newer", so it
// finishes for every input; digit runs of any length compare exactly. A
// remote version longer than kMaxVersionLength is never newer: no real
// release is named so, and the headline that shows it stays short.
inline constexpr size_t kMaxVersionLength = 32;
bool isNewerVersion(std::string_view remote, std::string_view own);

struct UpdateResult {
    // Unconfigured: the build names no update address, so nothing was asked.
    enum class Kind { Failed, Current, Newer, Busy, Unconfigured };
    Kind kind = Kind::Failed;
    std::string version;
    std::string notes;
    std::string page;  // the download page (http or https)
};

// Where the document lives: PARLORA_UPDATE_URL, else the address the build
// was configured with (the PARLORA_UPDATE_URL CMake option); always ending
// with "/", or empty when neither names one. The default download page is
// this address itself.
std::string updateBaseUrl();
// The update button's label: "检查更新", or that no address is configured.
std::string updateButtonLabel();
// How the check downloads: the whole check ends within 30 s whatever the
// server does; PARLORA_UPDATE_TIMEOUT_MS shortens the silence limits for tests.
HttpsGetOptions updateGetOptions();
// The result a fetched document gives; `fetched` false is a failed download
// (the check passes false for a document cut at the size limit too).
UpdateResult decideUpdate(bool fetched, std::string_view body, const std::string& baseUrl);
// The notes as shown: control characters become spaces (line breaks and tabs
// stay), and format characters (direction overrides, zero-width marks) go.
std::string plainNotes(std::string_view notes);
// True for an http or https address with no blanks or control characters.
bool isWebPageUrl(std::string_view url);

// The texts the result is shown with.
struct UpdateTexts {
    std::string title = "检查更新";
    std::string instruction;  // the newer result's headline
    std::string text;
    bool warning = false;
};
UpdateTexts updateTexts(const UpdateResult& result);

// Starts a check on a worker unless one runs (then false, and `done` is not
// called). `done` runs on the window thread with the result; without an
// update address it is posted there at once with Unconfigured.
bool checkForUpdate(std::function<void(const UpdateResult&)> done);
// Opens the result's download page with the desktop's handler ("去下载").
void openDownloadPage(const UpdateResult& result);
