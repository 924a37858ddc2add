// The update check: one HTTPS GET of a small JSON document, its version
// compared with the own one, and an offer to open the download page.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

// True while a check is downloading.
extern std::atomic<bool> g_checkingUpdate;

// Whether `remote` is newer than `own`: dotted decimal numbers compared from
// the left; a "-" suffix on an equal prefix is not newer. Any other character
// where a number or "." is due ends the comparison with "not newer", so it
// finishes for every input; digit runs of any length compare exactly.
bool isNewerVersion(std::string_view remote, std::string_view own);

struct UpdateResult {
    enum class Kind { Failed, Current, Newer, Busy };
    Kind kind = Kind::Failed;
    std::string version;
    std::string notes;
    std::string page;  // the download page (http or https)
};

// Where the document lives: PARLORA_UPDATE_URL, else the built-in address;
// always ending with "/". The default download page is this address itself.
std::string updateBaseUrl();
// The result a fetched document gives; `fetched` false is a failed download.
UpdateResult decideUpdate(bool fetched, std::string_view body, const std::string& baseUrl);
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
// called). `done` runs on the window thread with the result.
bool checkForUpdate(std::function<void(const UpdateResult&)> done);
// Opens the result's download page with the desktop's handler ("去下载").
void openDownloadPage(const UpdateResult& result);
