// One HTTPS GET with certificate verification, for the update check.
#pragma once

#include <cstddef>
#include <string>

struct HttpsGetOptions {
    std::string userAgent;
    // A PEM bundle trusted in addition to the system's CAs (a site with its
    // own CA); it never replaces them and never turns verification off.
    std::string extraCaFile;
    int connectTimeoutMs = 10000;
    // The request ends when no byte arrives for this long.
    int receiveTimeoutMs = 10000;
    // The whole request (name lookup, connect, redirects, body) ends after
    // this long, however slowly the server keeps it alive.
    int totalTimeoutMs = 30000;
    // Reading stops at the first piece that brings the body past this size.
    size_t maxBody = 65536;
    size_t pieceSize = 4096;
};

struct HttpsResponse {
    bool ok = false;  // a 2xx answer over verified HTTPS, body read whole or to maxBody
    long status = 0;
    bool cut = false;  // reading stopped at maxBody
    std::string body;
    std::string error;  // why it failed, for diagnostics
};

// GETs `url` over HTTPS only (redirects too), bypassing caches, with the
// proxy the usual environment variables name. Blocks; call from a worker.
HttpsResponse httpsGet(const std::string& url, const HttpsGetOptions& options);
