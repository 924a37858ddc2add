// The update check's download with the options the program uses, against a
// loopback HTTPS server: an honest version.json beside a server that sends
// one byte every 2 s and never finishes (it used to keep the check busy for
// about 36 hours), and one that sends 10 MB. Prints the time each check
// takes and its result.
#include <chrono>
#include <cstdio>
#include <string>

#include "preferences/update_check.h"
#include "tests/preferences/https_server.h"

namespace {

struct Run {
    double seconds;
    UpdateResult result;
    HttpsResponse response;
};

Run timedCheck(const HttpsServer& server, const std::string& folder) {
    const std::string base = server.url(folder);
    const auto start = std::chrono::steady_clock::now();
    const HttpsResponse response = httpsGet(base + "version.json", updateGetOptions());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // As the check decides: a cut document is a failure.
    return {seconds, decideUpdate(response.ok && !response.cut, response.body, base), response};
}

const char* kindName(UpdateResult::Kind kind) {
    switch (kind) {
        case UpdateResult::Kind::Current:
            return "current";
        case UpdateResult::Kind::Newer:
            return "newer";
        case UpdateResult::Kind::Busy:
            return "busy";
        case UpdateResult::Kind::Unconfigured:
            return "unconfigured";
        case UpdateResult::Kind::Failed:
            break;
    }
    return "failed";
}

}  // namespace

int main() {
    TestCa ca;
    if (!ca.ok()) {
        std::fprintf(stderr, "bench_update_check: openssl could not make the test CA\n");
        return 1;
    }
    ::setenv("PARLORA_UPDATE_CA", ca.caFile().c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(v);
    HttpsServer server(ca);
    const std::string padding(10 * 1024 * 1024, ' ');
    server.route("/honest/version.json", {200, R"({"version":"2.6.8"})", ""});
    server.route("/drip/version.json", {200, "", "", 2000});
    server.route("/huge/version.json", {200, R"({"version":"9.9.9",)" + padding + "}", ""});

    const HttpsGetOptions o = updateGetOptions();
    std::printf("update check: total limit %d ms, silence limit %d ms\n", o.totalTimeoutMs,
                o.receiveTimeoutMs);
    std::printf("%-34s %10s  %s\n", "server", "seconds", "result");
    // The dripping server goes last: it serves one connection at a time and
    // notices the hang-up only at its next byte.
    for (const auto& [name, folder] : {std::pair{"honest version.json", "/honest/"},
                                       std::pair{"10 MB document (attack)", "/huge/"},
                                       std::pair{"one byte every 2 s (attack)", "/drip/"}}) {
        const Run r = timedCheck(server, folder);
        std::printf("%-34s %10.2f  %s%s%s\n", name, r.seconds, kindName(r.result.kind),
                    r.response.error.empty() ? "" : ": ", r.response.error.c_str());
    }
    return 0;
}
