/*
 * Runs one blocking GET through a libcurl easy handle and turns the outcome into an HttpsResponse.
 * While curl_easy_perform runs, libcurl calls onBody for arriving data and onProgress at
 * intervals; both reach the same Transfer, which points at the caller's options and the response
 * being filled. A body cut at the limit still counts as a transfer, so the HTTP status then
 * decides success. Any failure leaves an error text and an empty body.
 */
#include "platform/http/http.h"

#include <curl/curl.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    const HttpsGetOptions* options;
    HttpsResponse* response;
    // Starts at the creation of the Transfer, so name lookup and connecting count as silence too.
    Clock::time_point lastByte = Clock::now();
    // No real count is -1, so the first progress call registers as a change and restarts the
    // silence clock.
    curl_off_t lastCount = -1;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->response->body.append(data, n);
    t->lastByte = Clock::now();
    // Checked after the append, so the body may end up past maxBody by part of a piece. With a
    // limit of 65536, a body of exactly 65536 bytes is not cut.
    if (t->response->body.size() > t->options->maxBody) {
        t->response->cut = true;
        return 0;  // ends the transfer; what arrived is kept
    }
    return n;
}

// Ends a request that has been silent for the receive time-out, in any phase.
int onProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto at = Clock::now();
    if (now != t->lastCount) {
        t->lastCount = now;
        t->lastByte = at;
    }
    // With a limit of 10000, a silence of 10000 ms goes on and 10001 ms returns 1, which makes
    // libcurl abort the transfer.
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(at - t->lastByte);
    return silent.count() > t->options->receiveTimeoutMs ? 1 : 0;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The system's CA bundle followed by the extra one, as one PEM blob; empty
// when there is no extra bundle to add, so the system's settings stay as they are.
std::string caBundleWith(CURL* curl, const std::string& extraFile) {
    if (extraFile.empty()) return {};
    std::string extra = readWhole(extraFile);
    if (extra.empty()) return {};
    char* systemFile = nullptr;
    std::string bundle;
    // Asks the handle for its CA file path, so this must run before the handle is given a bundle
    // of its own.
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &systemFile) == CURLE_OK && systemFile)
        bundle = readWhole(systemFile);
    // Without this line feed, the last END line of one bundle and the first BEGIN line of the next
    // would run together and spoil both certificates.
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    return bundle + extra;
}

void initOnce() {
    // Requests may start on several workers at once; call_once makes the later ones wait until the
    // global set-up is finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpsResponse httpsGet(const std::string& url, const HttpsGetOptions& options) {
    initOnce();
    HttpsResponse response;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        response.error = "no HTTP client";
        return response;
    }
    CURL* c = curl.get();
    Transfer transfer{&options, &response};
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    // libcurl keeps only a pointer to the header list, so it has to live until the transfer is
    // over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                          curl_slist_free_all);
    char errors[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // Keeps libcurl from using signals for time-outs, which would disturb other threads of the
    // process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(options.pieceSize));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default; without this, onProgress would not run and the silence
    // limit would have no effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    const std::string bundle = caBundleWith(c, options.extraCaFile);
    if (!bundle.empty()) {
        curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_COPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }

    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    // onBody ends an oversized body by returning 0, which libcurl reports as a write error; `cut`
    // tells that deliberate stop from a real failure. A 200 answer cut at maxBody is therefore ok,
    // while a complete 404 is transferred but not ok.
    const bool transferred = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && response.cut);
    response.ok = transferred && response.status >= 200 && response.status < 300;
    if (!transferred)
        response.error = errors[0] ? errors : curl_easy_strerror(rc);
    else if (!response.ok)
        response.error = "HTTP status " + std::to_string(response.status);
    if (!response.ok) response.body.clear();
    return response;
}
