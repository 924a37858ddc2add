// The own avatar, the cache names of peers' pictures, the reply line and the
// version rule, without a network beyond loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QColor>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/clock.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/settings.h"
#include "media/avatar.h"
#include "platform/socket.h"
#include "tests/core/temp_home.h"
#include "tests/support/loopback_acceptor.h"

namespace {

// A picture in three horizontal (or vertical) bands: red, green, blue.
std::string bandedPicture(const std::string& dir, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    const bool tall = h > w;
    const int side = std::min(w, h), edge = (std::max(w, h) - side) / 2;
    if (tall) {
        p.fillRect(0, 0, w, edge, Qt::red);
        p.fillRect(0, edge, w, side, Qt::green);
        p.fillRect(0, edge + side, w, h, Qt::blue);
    } else {
        p.fillRect(0, 0, edge, h, Qt::red);
        p.fillRect(edge, 0, side, h, Qt::green);
        p.fillRect(edge + side, 0, w, h, Qt::blue);
    }
    p.end();
    const std::string path = dir + "/banded.png";
    img.save(QString::fromStdString(path));
    return path;
}

bool allGreen(const QImage& img) {
    for (int y = 2; y < img.height() - 2; y += 9)
        for (int x = 2; x < img.width() - 2; x += 9) {
            const QColor c = img.pixelColor(x, y);
            if (c.green() < 200 || c.red() > 60 || c.blue() > 60) return false;
        }
    return true;
}

class OwnAvatarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_myCid = "00112233445566778899aabb";
        g_hasAvatar = false;
        g_myAvVer = 0;
        g_avatarBmp.clear();
        makeDirs(appDataDir(), 0700);
        changed_.clear();
        g_onAvatarChanged = [this](const std::string& cid) { changed_.push_back(cid); };
    }
    void TearDown() override {
        g_onAvatarChanged = [](const std::string&) {};
        g_avatarBmp.clear();
        g_hasAvatar = false;
    }
    TempHome home_;
    std::vector<std::string> changed_;
};

}  // namespace

TEST_F(OwnAvatarTest, TheMiddleSquareOfATallOrWidePicture) {
    for (auto [w, h] : {std::pair{600, 1000}, std::pair{1000, 600}, std::pair{3000, 1200}}) {
        const Bitmap a = avatarFromFile(bandedPicture(home_.path(), w, h));
        ASSERT_EQ(a.size(), QSize(256, 256)) << w << "x" << h;
        EXPECT_TRUE(allGreen(a)) << w << "x" << h;
    }
    EXPECT_TRUE(avatarFromFile(home_.path() + "/missing.png").isNull());
}

TEST_F(OwnAvatarTest, ApplyingSavesPictureVersionAndSettings) {
    const int64_t before = nowSeconds() * 1000;
    ASSERT_TRUE(applyAvatarFile(bandedPicture(home_.path(), 600, 1000)));
    EXPECT_TRUE(g_hasAvatar);
    EXPECT_GE(g_myAvVer.load(), before);
    EXPECT_LE(g_myAvVer.load(), nowSeconds() * 1000 + 999);
    const Bitmap saved = decodeImageFile(avatarPath());
    EXPECT_EQ(saved.size(), QSize(256, 256));
    EXPECT_TRUE(allGreen(saved));
    EXPECT_FALSE(fileExists(avatarPath() + ".new"));
    const std::string settings = readFileBytes(settingsPath()).value_or("");
    EXPECT_NE(settings.find("av=" + std::to_string(g_myAvVer.load())), std::string::npos);
    EXPECT_NE(settings.find("hasAvatar=1"), std::string::npos);
    // Kept under the own cid, never under a name a peer could take.
    EXPECT_EQ(g_avatarBmp.count(g_myCid), 1u);
    EXPECT_EQ(g_avatarBmp.count("self"), 0u);
    EXPECT_EQ(changed_, std::vector<std::string>{g_myCid});
}

TEST_F(OwnAvatarTest, AnUnreadablePictureChangesNothing) {
    const std::string junk = home_.path() + "/junk.jpg";
    ASSERT_TRUE(writeFileAtomic(junk, "not a picture"));
    ASSERT_TRUE(applyAvatarFile(bandedPicture(home_.path(), 300, 300)));
    const int64_t version = g_myAvVer;
    const std::string bytes = readFileBytes(avatarPath()).value_or("");
    EXPECT_FALSE(applyAvatarFile(junk));
    EXPECT_FALSE(applyAvatarFile(home_.path() + "/missing.png"));
    EXPECT_EQ(g_myAvVer.load(), version);
    EXPECT_EQ(readFileBytes(avatarPath()).value_or(""), bytes);
}

TEST_F(OwnAvatarTest, RemovalKeepsFileAndVersion) {
    EXPECT_FALSE(removeOwnAvatar());  // nothing to remove
    ASSERT_TRUE(applyAvatarFile(bandedPicture(home_.path(), 300, 300)));
    const int64_t version = g_myAvVer;
    changed_.clear();
    EXPECT_TRUE(removeOwnAvatar());
    EXPECT_FALSE(g_hasAvatar);
    EXPECT_EQ(g_myAvVer.load(), version);
    EXPECT_TRUE(fileExists(avatarPath()));
    EXPECT_EQ(g_avatarBmp.count(g_myCid), 0u);
    EXPECT_EQ(changed_, std::vector<std::string>{g_myCid});
    EXPECT_NE(readFileBytes(settingsPath()).value_or("").find("hasAvatar=0"), std::string::npos);
    EXPECT_FALSE(removeOwnAvatar());
}

TEST_F(OwnAvatarTest, StartUpLoadsTheOwnPictureOnlyWhenSet) {
    ASSERT_TRUE(applyAvatarFile(bandedPicture(home_.path(), 300, 300)));
    g_avatarBmp.clear();
    g_hasAvatar = false;
    loadOwnAvatar();
    EXPECT_TRUE(g_avatarBmp.empty());
    g_hasAvatar = true;
    loadOwnAvatar();
    EXPECT_EQ(g_avatarBmp.count(g_myCid), 1u);
}

TEST(AvatarCache, EveryCidStaysInsideTheCacheFolder) {
    TempHome home;
    for (const char* cid : {"a\\b", "a/b", "../../x", "c:d", "*", "?", "\"q\"", "<>", "|", "self",
                            "new", ".", "..", "/"}) {
        const std::string path = avatarCachePath(cid);
        EXPECT_EQ(path.rfind(tempDir() + "/avatar_", 0), 0u) << cid;
        EXPECT_EQ(path.find('/', tempDir().size() + 1), std::string::npos) << cid;
        EXPECT_NE(path, avatarPath()) << cid;
    }
}

TEST(AvatarReply, AcceptsOnlyAvatarsOfOneByteTo20MiB) {
    struct Case {
        const char* line;
        std::optional<int64_t> size;
    };
    const Case cases[] = {
        {R"({"type":"avatar","size":"1"})", 1},
        {R"({"type":"avatar","size":"20971520"})", 20971520},
        {R"({"size":"4096","type":"avatar"})", 4096},
        {R"({"type":"avatar","size":"20971521"})", std::nullopt},
        {R"({"type":"avatar","size":"0"})", std::nullopt},
        {R"({"type":"avatar","size":"-5"})", std::nullopt},
        {R"({"type":"avatar","size":"99999999999999999999999"})", std::nullopt},
        {R"({"type":"avatar"})", std::nullopt},
        {R"({"type":"chat","size":"100"})", std::nullopt},
        {R"({"size":"100"})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(avatarReplySize(c.line), c.size) << c.line;
}

namespace {

// An owner on loopback that counts requests and answers each only when told.
class SlowOwner {
  public:
    int port() const { return acceptor_.port(); }
    int requests() const { return requests_; }
    void release() { release_ = true; }

  private:
    std::atomic<bool> release_{false};
    std::atomic<int> requests_{0};
    LoopbackAcceptor acceptor_{[this](int c) {
        ++requests_;
        while (!release_ && !acceptor_.stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const char reply[] = "{\"type\":\"avatar\",\"size\":\"0\"}\n";
        (void)!::write(c, reply, sizeof reply - 1);
        ::close(c);
    }};
};

bool fetching(const std::string& cid) {
    std::lock_guard lock(g_avatarMu);
    return g_avatarFetching.count(cid) > 0;
}

bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace

TEST(AvatarVersionRule, OneFetchPerVersionAndNoneWhileOneRuns) {
    TempHome home;
    g_avatarVerUi.clear();
    g_avatarBmp.clear();
    SlowOwner owner;
    User peer;
    peer.cid = "peer-one";
    peer.ip = "127.0.0.1";
    peer.port = owner.port();
    peer.av = 1001;
    syncPeerAvatar(peer);
    EXPECT_EQ(g_avatarVerUi[peer.cid], 1001);
    ASSERT_TRUE(waitUntil([&] { return owner.requests() == 1; }));
    // Refreshes while the fetch is in flight, even with a newer version, start nothing.
    syncPeerAvatar(peer);
    peer.av = 1002;
    syncPeerAvatar(peer);
    EXPECT_EQ(g_avatarVerUi[peer.cid], 1002);
    owner.release();
    ASSERT_TRUE(waitUntil([&] { return !fetching(peer.cid); }));
    EXPECT_EQ(owner.requests(), 1);
    // The same version again: nothing; a failed fetch is not retried.
    syncPeerAvatar(peer);
    EXPECT_FALSE(fetching(peer.cid));
    peer.av = 1003;
    syncPeerAvatar(peer);
    ASSERT_TRUE(waitUntil([&] { return owner.requests() == 2 && !fetching(peer.cid); }));

    // Version 0 drops the picture; a negative version changes nothing.
    g_avatarBmp[peer.cid] = newBitmap(4, 4);
    peer.av = -7;
    syncPeerAvatar(peer);
    EXPECT_EQ(g_avatarVerUi[peer.cid], 1003);
    EXPECT_EQ(g_avatarBmp.count(peer.cid), 1u);
    peer.av = 0;
    syncPeerAvatar(peer);
    EXPECT_EQ(g_avatarVerUi[peer.cid], 0);
    EXPECT_EQ(g_avatarBmp.count(peer.cid), 0u);
    EXPECT_EQ(owner.requests(), 2);
    g_avatarVerUi.clear();
}
