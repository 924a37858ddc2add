/*
 * Tests the update check on three levels: comparing version strings, turning a fetched document
 * into a result with its texts, and whole checks over HTTPS against a local server. The first two
 * call the functions directly with fixed data. The UpdateServer fixture instead steers
 * checkForUpdate through environment variables for the address, the CA and the silence limit, then
 * pumps the Qt event loop until the callback delivers a result. The environment belongs to the
 * whole process, so the update variables are unset again after use.
 */
#include "preferences/update_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/events.h"
#include "core/ui_hooks.h"
#include "core/version.h"
#include "platform/http/http.h"
#include "tests/core/qt_app.h"
#include "tests/preferences/https_server.h"

namespace {

// Both lists presume that kAppVersion is 2.6.8 and need new values when it moves on. Parts compare
// as numbers, so 2.6.10 is newer than 2.6.8, and a further part counts when it is above zero, as
// in 2.6.8.1. The last entry has 6 + 26 = 32 characters, just within the length limit.
TEST(VersionCompare, AgainstTheOwnVersion) {
    // The longest remote version taken is 32 characters.
    const std::vector<std::string> newer = {"2.6.9",
                                            "2.7",
                                            "3",
                                            "2.6.10",
                                            "2.6.8.1",
                                            "10.0.0",
                                            "2.7.0-beta",
                                            "12345678901234567890123456789012",
                                            "2.6.8." + std::string(26, '1')};
    const std::vector<std::string> notNewer = {"2.6.8",
                                               "2.6.8.0",
                                               "2.6",
                                               "2.6.08",
                                               "2.5.99",
                                               "2.6.8-beta",
                                               "2.6.8a",
                                               "v2.7",
                                               "",
                                               "-3",
                                               "2..9",
                                               "00000000000000000000000002.6.8",
                                               "123456789012345678901234567890123",
                                               "1234567890123456789012345678901234567890",
                                               "2.6.8." + std::string(27, '1')};
    for (const auto& v : newer) EXPECT_TRUE(isNewerVersion(v, kAppVersion)) << v;
    for (const auto& v : notNewer) EXPECT_FALSE(isNewerVersion(v, kAppVersion)) << v;
}

TEST(VersionCompare, LongRunsCompareByValue) {
    // Thirty digits do not fit a 64-bit integer, so a conversion to one would overflow. With ".1"
    // added the text has 32 characters and is still within the length limit.
    const std::string big(30, '9');
    EXPECT_TRUE(isNewerVersion(big + ".1", big + ".0"));
    // A one and thirty zeros, one more than the thirty nines. Compared as text the nines would
    // win, so the number of digits has to count.
    const std::string bigger = std::string("1").append(30, '0');
    EXPECT_FALSE(isNewerVersion(big, bigger));
    EXPECT_TRUE(isNewerVersion(bigger, big));
}

TEST(UpdateDocument, DecidesFromVersionAndPage) {
    const std::string base = "https://example.test/p/";
    struct Case {
        bool fetched;
        std::string body;
        UpdateResult::Kind kind;
        std::string page;
    };
    // The first row fails although its body names a newer version, because the fetch itself
    // failed. Only the linux link is used here, so a document with just a windows link falls back
    // to the base address. So does a link that is empty, contains a space or has a scheme other
    // than http or https; the scheme may be in capitals.
    const std::vector<Case> cases = {
        {false, R"({"version":"9.0"})", UpdateResult::Kind::Failed, ""},
        {true, R"({"version":""})", UpdateResult::Kind::Failed, ""},
        {true, "not json", UpdateResult::Kind::Failed, ""},
        {true, R"({"version":"2.6.8"})", UpdateResult::Kind::Current, ""},
        {true, R"({"version":"2.7","windows":"https://w.test/setup.exe"})",
         UpdateResult::Kind::Newer, base},
        {true, R"({"version":"2.7","linux":"https://l.test/dl"})", UpdateResult::Kind::Newer,
         "https://l.test/dl"},
        {true, R"({"version":"2.7","linux":"HTTP://l.test/"})", UpdateResult::Kind::Newer,
         "HTTP://l.test/"},
        {true, R"({"version":"2.7","linux":""})", UpdateResult::Kind::Newer, base},
        {true, R"({"version":"2.7","linux":"file:///etc/passwd"})", UpdateResult::Kind::Newer,
         base},
        {true, R"j({"version":"2.7","linux":"javascript:alert(1)"})j", UpdateResult::Kind::Newer,
         base},
        {true, R"({"version":"2.7","linux":"https://a.test/x y"})", UpdateResult::Kind::Newer,
         base},
    };
    for (const auto& c : cases) {
        const UpdateResult r = decideUpdate(c.fetched, c.body, base);
        EXPECT_EQ(r.kind, c.kind) << c.body;
        // The page is compared only for a newer version, the one case where the table expects an
        // address.
        if (c.kind == UpdateResult::Kind::Newer) {
            EXPECT_EQ(r.page, c.page) << c.body;
        }
    }
}

TEST(UpdateDocument, NewerMessageCarriesTheNotesAsText) {
    // The tags must come out as typed and not as markup. The carriage return turns into a blank,
    // which is why the expected text has a space before the line break.
    UpdateResult r =
        decideUpdate(true, R"({"version":"2.7.1","notes":"<b>快</b>\r\n更稳"})", "https://x/");
    const UpdateTexts t = updateTexts(r);
    EXPECT_EQ(t.title, "检查更新");
    EXPECT_EQ(t.instruction, "有新版本可用");
    EXPECT_EQ(t.text,
              "发现新版本 2.7.1（当前 2.6.8）\n\n<b>快</b> \n更稳\n\n"
              "点击「去下载」将在浏览器中打开下载页面。");
    // Without notes their paragraph disappears together with its blank line.
    r.notes.clear();
    EXPECT_EQ(updateTexts(r).text,
              "发现新版本 2.7.1（当前 2.6.8）\n\n"
              "点击「去下载」将在浏览器中打开下载页面。");
    // A default result reads as a failure with a warning, so one that was never filled in cannot
    // pass for being up to date.
    EXPECT_EQ(updateTexts(UpdateResult{}).text, "检查更新失败，请检查网络连接后重试。");
    EXPECT_TRUE(updateTexts(UpdateResult{}).warning);
}

TEST(UpdateDocument, NotesLoseControlAndFormatCharacters) {
    struct Case {
        std::string in, out;
    };
    // Control characters other than tab and line feed become one blank each: the two C1
    // characters, of two bytes each, give two blanks between the existing ones. Invisible format
    // characters vanish without a blank. A byte that is not valid UTF-8 turns into U+FFFD.
    const std::vector<Case> cases = {
        {"a\tb\nc", "a\tb\nc"},
        {"a\rb\x1b[31mc\x7f", "a b [31mc "},
        {"C1 \xc2\x85\xc2\x9b end", "C1    end"},
        // Direction overrides and isolates would show "exe.txt" as something else.
        {"evil\u202Etxt.exe\u202C ok", "eviltxt.exe ok"},
        {"\u2066x\u2069 \u200Fy\u200E \u061Cz", "x y z"},
        {"zero\u200Bwidth\uFEFF \u00ADsoft \u2060join", "zerowidth soft join"},
        {"tag\U000E0041\U000E007F", "tag"},
        // Ordinary text, Chinese and emoji stay as they are.
        {"修复 \u4E2D\u6587 😀", "修复 中文 😀"},
        {"bad \xff byte", "bad \uFFFD byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(plainNotes(c.in), c.out) << c.in;
    // Shows that decideUpdate itself cleans the notes, so its callers get them already plain.
    const UpdateResult r =
        decideUpdate(true, "{\"version\":\"2.7\",\"notes\":\"a\u202eb\"}", "https://x/");
    EXPECT_EQ(r.notes, "ab");
}

TEST(UpdateDocument, BaseUrlFromTheEnvironmentEndsWithASlash) {
    ::setenv("PARLORA_UPDATE_URL", "https://u.test/parlora", 1);
    // The document name is appended straight to the base, so a missing slash would run the two
    // together.
    EXPECT_EQ(updateBaseUrl(), "https://u.test/parlora/");
    EXPECT_EQ(updateButtonLabel(), "检查更新");
    ::unsetenv("PARLORA_UPDATE_URL");
    // The build's own address, if it was configured with one.
    const std::string builtIn = updateBaseUrl();
    // Both outcomes are right, depending on how the build was configured; the button label has to
    // agree with it.
    if (builtIn.empty()) {
        EXPECT_EQ(updateButtonLabel(), "未配置更新地址");
    } else {
        EXPECT_EQ(builtIn.rfind("https://", 0), 0u);
        EXPECT_EQ(builtIn.back(), '/');
    }
}

TEST(UpdateDocument, TheWholeCheckHasALimit) {
    // Even when the tests' silence limit is raised past it.
    ::setenv("PARLORA_UPDATE_TIMEOUT_MS", "120000", 1);
    const HttpsGetOptions o = updateGetOptions();
    ::unsetenv("PARLORA_UPDATE_TIMEOUT_MS");
    // Zero is ruled out separately, because it would also pass the upper bound.
    EXPECT_GT(o.totalTimeoutMs, 0);
    EXPECT_LE(o.totalTimeoutMs, 30000);
    EXPECT_EQ(o.userAgent, "Parlora");
}

TEST(UpdateDocument, WithoutAnAddressNothingIsAskedAndTheBoxSaysWhy) {
    ::unsetenv("PARLORA_UPDATE_URL");
    // With a built-in address the check below would go out to a real server.
    if (!updateBaseUrl().empty()) GTEST_SKIP() << "this build is configured with an update address";
    testApp();
    openEventSink();
    std::optional<UpdateResult> got;
    // The call counts as accepted although nothing is fetched, and the busy flag stays off. The
    // result still comes through the callback, which the loop below waits for.
    ASSERT_TRUE(checkForUpdate([&](const UpdateResult& r) { got = r; }));
    EXPECT_FALSE(g_checkingUpdate);
    const int64_t giveUp = tickMs() + 5000;
    while (!got && tickMs() < giveUp) testApp().processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->kind, UpdateResult::Kind::Unconfigured);
    const UpdateTexts t = updateTexts(*got);
    EXPECT_EQ(t.text, "此版本未配置更新地址，无法检查更新。");
    // A build without an address is a normal state, so the box is not shown as a warning.
    EXPECT_FALSE(t.warning);
}

// A server with its own CA, trusted through PARLORA_UPDATE_CA only.
class UpdateServer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ca_.ok()) << "openssl could not make the test CA";
        ASSERT_TRUE(server_.ok());
        // A proxy from the developer's environment could catch the requests meant for 127.0.0.1.
        for (const char* v : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("PARLORA_UPDATE_CA", ca_.caFile().c_str(), 1);
        testApp();
        openEventSink();
    }
    void TearDown() override {
        ::unsetenv("PARLORA_UPDATE_URL");
        ::unsetenv("PARLORA_UPDATE_CA");
        ::unsetenv("PARLORA_UPDATE_TIMEOUT_MS");
    }
    // Runs a whole check against `base` and waits for its result.
    UpdateResult check(const std::string& base) {
        ::setenv("PARLORA_UPDATE_URL", base.c_str(), 1);
        std::optional<UpdateResult> got;
        EXPECT_TRUE(checkForUpdate([&](const UpdateResult& r) { got = r; }));
        // Far longer than the limits the tests set, so reaching it means the callback never came.
        const int64_t giveUp = tickMs() + 30000;
        while (!got && tickMs() < giveUp) testApp().processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(got.has_value());
        // The default result reads as a failed check and could satisfy a test that expects one;
        // the expectation above reports the timeout in that case.
        return got.value_or(UpdateResult{});
    }
    // Must stay declared before server_, whose constructor reads the certificate files. On the way
    // out the server thread is then stopped before the folder is removed.
    TestCa ca_;
    HttpsServer server_{ca_};
};

TEST_F(UpdateServer, CurrentNewerAndEmptyVersions) {
    server_.route("/cur/version.json", {200, R"({"version":"2.6.8"})", ""});
    server_.route("/new/version.json",
                  {200, R"({"version":"2.7.0","notes":"修复","linux":"https://dl.test/p"})", ""});
    server_.route("/empty/version.json", {200, R"({"version":"","notes":"x"})", ""});
    EXPECT_EQ(check(server_.url("/cur/")).kind, UpdateResult::Kind::Current);
    // Copied now, because the next check replaces the stored request.
    const std::string head = server_.lastRequest();
    EXPECT_NE(head.find("GET /cur/version.json "), std::string::npos) << head;
    EXPECT_NE(head.find("User-Agent: Parlora\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Cache-Control: no-cache"), std::string::npos) << head;

    const UpdateResult newer = check(server_.url("/new/"));
    EXPECT_EQ(newer.kind, UpdateResult::Kind::Newer);
    EXPECT_EQ(newer.version, "2.7.0");
    EXPECT_EQ(newer.notes, "修复");
    std::string opened;
    // The hook refers to the local string, so g_ui is reset before the test ends.
    g_ui.openExternally = [&](const std::string& p) { opened = p; };
    openDownloadPage(newer);
    EXPECT_EQ(opened, "https://dl.test/p");
    g_ui = UiHooks{};

    // An empty version counts as a failure and not as being up to date, even when notes are
    // present.
    EXPECT_EQ(check(server_.url("/empty/")).kind, UpdateResult::Kind::Failed);
    EXPECT_FALSE(g_checkingUpdate);
}

TEST_F(UpdateServer, ADocumentPastTheLimitIsAFailure) {
    // Even with a version that stands early: the prefix is not the document.
    const std::string early = R"({"version":"9.9.9",)";
    // Builds a document of exactly `size` bytes: for 65536 that is 19 bytes of opening, 65516
    // blanks and the closing brace. The size must be at least 20, or the subtraction wraps around.
    const auto padded = [&](size_t size) {
        return early + std::string(size - early.size() - 1, ' ') + "}";
    };
    const std::string pad(200 * 1024, ' ');
    // 65536 bytes is the largest document accepted; the next route is one byte longer and fails.
    server_.route("/limit/version.json", {200, padded(65536), ""});
    server_.route("/over/version.json", {200, padded(65537), ""});
    server_.route("/early/version.json", {200, padded(10 * 1024 * 1024), ""});
    server_.route("/late/version.json", {200, "{" + pad + R"("version":"3.0"})", ""});
    EXPECT_EQ(check(server_.url("/limit/")).kind, UpdateResult::Kind::Newer);
    EXPECT_EQ(check(server_.url("/over/")).kind, UpdateResult::Kind::Failed);
    EXPECT_EQ(check(server_.url("/early/")).kind, UpdateResult::Kind::Failed);
    EXPECT_EQ(check(server_.url("/late/")).kind, UpdateResult::Kind::Failed);

    HttpsGetOptions o;
    o.extraCaFile = ca_.caFile();
    const HttpsResponse r = httpsGet(server_.url("/late/version.json"), o);
    EXPECT_TRUE(r.ok) << r.error;
    // On this lower level a transfer stopped by the limit is still ok and only marked as cut, so
    // the code that uses it has to look at the flag. The kept body is over the limit by at most
    // 4096 bytes.
    EXPECT_TRUE(r.cut);
    EXPECT_GT(r.body.size(), 65536u);
    EXPECT_LE(r.body.size(), 65536u + 4096u);
}

TEST_F(UpdateServer, FailuresAreFailures) {
    // The bodies of the first two routes name a newer version, so only the status can turn them
    // into failures. The third leads from HTTPS to plain HTTP.
    server_.route("/gone/version.json", {404, R"({"version":"9.9"})", ""});
    server_.route("/err/version.json", {500, R"({"version":"9.9"})", ""});
    server_.route("/plain/version.json", {302, "", "http://127.0.0.1:1/x/version.json"});
    EXPECT_EQ(check(server_.url("/gone/")).kind, UpdateResult::Kind::Failed);
    EXPECT_EQ(check(server_.url("/err/")).kind, UpdateResult::Kind::Failed);
    EXPECT_EQ(check(server_.url("/plain/")).kind, UpdateResult::Kind::Failed);
    // Plain HTTP is never asked at all.
    EXPECT_EQ(check("http://127.0.0.1:" + std::to_string(server_.port()) + "/cur/").kind,
              UpdateResult::Kind::Failed);
}

TEST_F(UpdateServer, RedirectsToHttpsAreFollowed) {
    // The server closes after each answer, so the client reaches the target over a second
    // connection.
    server_.route("/moved/version.json", {301, "", server_.url("/cur/version.json")});
    server_.route("/cur/version.json", {200, R"({"version":"2.6.8"})", ""});
    EXPECT_EQ(check(server_.url("/moved/")).kind, UpdateResult::Kind::Current);
}

TEST_F(UpdateServer, TheOwnCaIsNeeded) {
    server_.route("/cur/version.json", {200, R"({"version":"2.6.8"})", ""});
    ::unsetenv("PARLORA_UPDATE_CA");
    // The certificate comes from the test's own CA, so without the variable the client does not
    // accept it.
    EXPECT_EQ(check(server_.url("/cur/")).kind, UpdateResult::Kind::Failed);
    // A bundle that names nothing useful adds nothing and turns nothing off.
    ::setenv("PARLORA_UPDATE_CA", "/nonexistent/ca.pem", 1);
    EXPECT_EQ(check(server_.url("/cur/")).kind, UpdateResult::Kind::Failed);
}

TEST_F(UpdateServer, ASilentServerTimesOut) {
    uint16_t port = 0;
    // The connection itself succeeds, so what ends the check is the silence limit during the
    // handshake and not a refused connection.
    const int silent = listenLoopback(port);  // accepts in the kernel, never answers
    ASSERT_GE(silent, 0);
    ::setenv("PARLORA_UPDATE_TIMEOUT_MS", "300", 1);
    EXPECT_EQ(check("https://127.0.0.1:" + std::to_string(port) + "/").kind,
              UpdateResult::Kind::Failed);
    ::close(silent);
}

TEST_F(UpdateServer, AServerThatNeverFallsSilentIsCutOffByTheTotalLimit) {
    // A byte every 50 ms never reaches the 60 second silence limit set below, which leaves the
    // total limit of one second to end the transfer after about twenty bytes.
    server_.route("/slow/version.json", {200, "", "", 50});
    HttpsGetOptions o;
    o.extraCaFile = ca_.caFile();
    o.receiveTimeoutMs = 60000;
    o.totalTimeoutMs = 1000;
    const HttpsResponse r = httpsGet(server_.url("/slow/version.json"), o);
    EXPECT_FALSE(r.ok);
    // Bytes did arrive, but a failed transfer hands none of them on.
    EXPECT_TRUE(r.body.empty());
    // The total limit ended it, not the silence limit (that one aborts from
    // the progress callback).
    EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
}

TEST_F(UpdateServer, OneCheckAtATime) {
    uint16_t port = 0;
    // A server that never answers keeps the first check running for its 300 ms, so the second call
    // is sure to meet it.
    const int silent = listenLoopback(port);
    ASSERT_GE(silent, 0);
    ::setenv("PARLORA_UPDATE_TIMEOUT_MS", "300", 1);
    ::setenv("PARLORA_UPDATE_URL", ("https://127.0.0.1:" + std::to_string(port) + "/").c_str(), 1);
    bool done = false;
    ASSERT_TRUE(checkForUpdate([&](const UpdateResult&) { done = true; }));
    // A refused call returns false and drops its callback, which would report a failure if it ever
    // ran.
    EXPECT_FALSE(
        checkForUpdate([](const UpdateResult&) { ADD_FAILURE() << "a second check ran"; }));
    const int64_t giveUp = tickMs() + 30000;
    while (!done && tickMs() < giveUp) testApp().processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(done);
    ::close(silent);
}

}  // namespace
