// Files between lab nodes: intact bodies, free names, progress rows, and
// what a broken transfer leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/files.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string patterned(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 11));
    return s;
}

bool seesPeers(LabNode& n, int count) {
    return bool(n.waitFor(
        [&](const Event& e) { return e.view("event") == "users" && e.getInt("count") == count; },
        5s));
}

auto fileMessage(const std::string& name) {
    return [name](const Event& e) {
        return e.view("event") == "message" && e.view("fileName") == name;
    };
}

auto rowEnd(const std::string& key) {
    return [key](const Event& e) {
        return e.view("event") == "progress" && e.view("key") == key && e.view("active") == "0";
    };
}

size_t filesIn(const std::string& dir) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

}  // namespace

TEST(LabFiles, ArriveIntactWithNumberedNamesAndEndedRows) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(seesPeers(a, 1) && seesPeers(b, 1));
    const std::string body = patterned(5 * 1048576 + 123);
    const std::string path = a.root() + "/report.pdf";
    ASSERT_TRUE(writeFileAtomic(path, body));

    const char* stored[] = {"report.pdf", "report (1).pdf", "report (2).pdf"};
    size_t from = 0;
    for (const char* name : stored) {
        a.send({{"cmd", "sendfile"}, {"conv", b.cid()}, {"path", path}, {"photo", "0"}});
        auto got = b.waitFor(fileMessage("report.pdf"), 20s, from);
        ASSERT_TRUE(got) << name;
        from = b.eventCount();
        EXPECT_EQ(got->get("conv"), a.cid());
        EXPECT_EQ(got->get("kind"), "file");
        EXPECT_EQ(got->getInt("fileSize"), static_cast<int64_t>(body.size()));
        EXPECT_EQ(fs::path(got->get("filePath")).filename().string(), name);
        EXPECT_EQ(readFileBytes(got->get("filePath")), body);
    }
    EXPECT_TRUE(b.waitFor(rowEnd("recv:report.pdf"), 5s));
    auto sentRow = a.waitFor(
        [](const Event& e) { return e.view("event") == "progress" && e.view("active") == "1"; },
        5s);
    ASSERT_TRUE(sentRow);
    EXPECT_EQ(sentRow->get("label"), "发送 report.pdf");
    EXPECT_TRUE(a.waitFor(rowEnd(sentRow->get("key")), 5s));
    EXPECT_EQ(filesIn(b.root() + "/cache/Parlora"), 0u);
}

TEST(LabFiles, ABrokenBodyLeavesNoTemporaryFile) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode b(lab, 1, "B");
    ASSERT_GT(b.port(), 0);
    const std::string part = patterned(2 * 1048576);
    ASSERT_TRUE(lab.inHost(0, [&] {
        JsonPairs h = rawChatHeader("0123456789abcdef01234567", "X", "public", "");
        setMember(h, "kind", "file");
        setMember(h, "fileName", "half.bin");
        setMember(h, "fileSize", std::to_string(10 * 1048576));
        // The sender dies in the middle: its side closes after a part of the body.
        EXPECT_TRUE(sendRawMessage(b.ip(), b.port(), h, part));
    }));
    EXPECT_TRUE(b.waitFor(rowEnd("recv:half.bin"), 10s));
    EXPECT_FALSE(b.waitFor(fileMessage("half.bin"), 200ms));
    EXPECT_EQ(filesIn(b.root() + "/cache/Parlora"), 0u);
    EXPECT_FALSE(fileExists(b.root() + "/downloads/parlora/half.bin"));
}

TEST(LabFiles, FiftyFilesAtOnceAllArrive) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(seesPeers(a, 1) && seesPeers(b, 1));
    const std::string body = patterned(300 * 1024);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(writeFileAtomic(a.root() + "/f" + std::to_string(i) + ".bin", body));
    for (int i = 0; i < 50; ++i)
        a.send({{"cmd", "sendfile"},
                {"conv", b.cid()},
                {"path", a.root() + "/f" + std::to_string(i) + ".bin"},
                {"photo", "0"}});
    std::set<std::string> names;
    EXPECT_TRUE(b.waitFor(
        [&](const Event& e) {
            if (e.view("event") == "message" && readFileBytes(e.get("filePath")) == body)
                names.insert(e.get("fileName"));
            return names.size() == 50;
        },
        30s));
    EXPECT_EQ(names.size(), 50u);
}
