// The own avatar, the cache of peers' pictures and the replies that may
// enter it, without a network.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QColor>
#include <QPainter>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/clock.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/settings.h"
#include "media/avatar.h"
#include "platform/socket.h"
#include "tests/core/temp_home.h"
#include "tests/support/picture_bombs.h"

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
        avatarState().reset();
        makeDirs(appDataDir(), 0700);
        changed_.clear();
        avatarState().onChanged = [this](const std::string& cid) { changed_.push_back(cid); };
    }
    void TearDown() override {
        avatarState().reset();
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
    EXPECT_EQ(avatarState().pictures.count(g_myCid), 1u);
    EXPECT_EQ(avatarState().pictures.count("self"), 0u);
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
    EXPECT_EQ(avatarState().pictures.count(g_myCid), 0u);
    EXPECT_EQ(changed_, std::vector<std::string>{g_myCid});
    EXPECT_NE(readFileBytes(settingsPath()).value_or("").find("hasAvatar=0"), std::string::npos);
    EXPECT_FALSE(removeOwnAvatar());
}

TEST_F(OwnAvatarTest, StartUpLoadsTheOwnPictureOnlyWhenSet) {
    ASSERT_TRUE(applyAvatarFile(bandedPicture(home_.path(), 300, 300)));
    avatarState().pictures.clear();
    g_hasAvatar = false;
    loadOwnAvatar();
    EXPECT_TRUE(avatarState().pictures.empty());
    g_hasAvatar = true;
    loadOwnAvatar();
    EXPECT_EQ(avatarState().pictures.count(g_myCid), 1u);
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

std::string encoded(int w, int h, const char* format) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkYellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes.toStdString();
}

std::string replyOf(const std::string& body) {
    return "{\"type\":\"avatar\",\"size\":\"" + std::to_string(body.size()) + "\"}\n" + body;
}

// Feeds `reply` to the fetch side as an owner would send it, then closes.
bool receive(const std::string& reply, const std::string& cid, Bitmap& picture) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    std::thread writer([&] {
        sendAllSock(fds[1], reply);
        ::shutdown(fds[1], SHUT_WR);
    });
    SockReader reader(fds[0]);
    const bool whole = receiveAvatarReply(reader, cid, picture);
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return whole;
}

size_t temporaryFiles() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tempDir()))
        n += e.path().filename().string().rfind("recv_avatar-", 0) == 0;
    return n;
}

}  // namespace

TEST(AvatarReply, OnlyAPictureWithinTheLimitsIsKept) {
    TempHome home;
    makeDirs(tempDir(), 0700);
    struct Case {
        const char* what;
        std::string body;
        QSize shown;  // invalid: nothing kept
    };
    const Case cases[] = {
        {"a small JPEG", encoded(64, 48, "JPEG"), QSize(64, 48)},
        {"a large photo, decoded reduced", encoded(4000, 3000, "JPEG"), QSize(256, 192)},
        {"a PNG within the decoder's memory", encoded(2000, 1000, "PNG"), QSize(256, 128)},
        {"a PNG of 9 megapixels, beyond the decoder's memory", encoded(3000, 3000, "PNG"), {}},
        {"a JPEG claiming 5790 x 5790", jpegClaiming(5790, 5790), {}},
        {"a JPEG claiming one side over 4096", jpegClaiming(4097, 16), {}},
        {"a JPEG claiming 65535 x 65535", jpegClaiming(65535, 65535), {}},
        {"1 MiB of no picture", std::string(1 << 20, 'x'), {}},
    };
    const std::string cid = "0123456789abcdef01234567";
    const std::string older = encoded(32, 32, "JPEG");
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFileAtomic(avatarCachePath(cid), older));
        Bitmap picture;
        EXPECT_TRUE(receive(replyOf(c.body), cid, picture)) << c.what;
        EXPECT_EQ(picture.size(), c.shown.isValid() ? c.shown : QSize(0, 0)) << c.what;
        // Kept byte for byte, or nothing: the older picture is not the peer's any more.
        const auto cached = readFileBytes(avatarCachePath(cid));
        EXPECT_EQ(cached.has_value(), c.shown.isValid()) << c.what;
        EXPECT_TRUE(!cached || *cached == c.body) << c.what;
        EXPECT_EQ(temporaryFiles(), 0u) << c.what;
    }

    // A reply cut short keeps the older picture.
    ASSERT_TRUE(writeFileAtomic(avatarCachePath(cid), older));
    const std::string body = encoded(64, 48, "JPEG");
    Bitmap picture;
    EXPECT_FALSE(receive(replyOf(body).substr(0, 60), cid, picture));
    EXPECT_TRUE(picture.isNull());
    EXPECT_TRUE(readFileBytes(avatarCachePath(cid)) == older);
    EXPECT_EQ(temporaryFiles(), 0u);
}

TEST(AvatarCache, TrimmingRemovesTheOldestPicturesFirst) {
    TempHome home;
    namespace fs = std::filesystem;
    makeDirs(tempDir(), 0700);
    const auto now = fs::file_time_type::clock::now();
    // Oldest first: a, b, c, d, e, each 1,000 bytes.
    const std::vector<std::string> cids = {"a", "b", "c", "d", "e"};
    for (size_t i = 0; i < cids.size(); ++i) {
        ASSERT_TRUE(writeFileAtomic(avatarCachePath(cids[i]), std::string(1000, 'p')));
        fs::last_write_time(avatarCachePath(cids[i]), now - std::chrono::minutes(10 - i));
    }
    // Other files of the cache are none of its business.
    const std::string others[] = {tempDir() + "/recv_avatar-Xy12ab.part", tempDir() + "/recv_1_big.bin"};
    for (const std::string& path : others) {
        ASSERT_TRUE(writeFileAtomic(path, std::string(5000, 'o')));
        fs::last_write_time(path, now - std::chrono::hours(1));
    }
    // 5,000 bytes down to 2,500: b, c and d go; the one just written stays,
    // even as the oldest.
    trimAvatarCache(avatarCachePath("a"), 2500);
    for (const auto& [cid, kept] :
         {std::pair{"a", true}, std::pair{"b", false}, std::pair{"c", false}, std::pair{"d", false},
          std::pair{"e", true}})
        EXPECT_EQ(fileExists(avatarCachePath(cid)), kept) << cid;
    for (const std::string& path : others) EXPECT_TRUE(fileExists(path)) << path;
    // Within the bound nothing goes.
    trimAvatarCache(avatarCachePath("e"), 2000);
    EXPECT_TRUE(fileExists(avatarCachePath("a")));
    EXPECT_TRUE(fileExists(avatarCachePath("e")));
}
