// The main window in a lived-in state: a few conversations, every message
// kind (colour emoji in the texts), a transfer running. Saves the picture the README shows when
// PARLORA_SCREENSHOT is set (to docs/screenshot.png), else into the build folder.
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>

#include "core/paths.h"
#include "core/toast.h"
#include "media/avatar.h"
#include "tests/ui/main_test_support.h"

namespace {

class MainScreenshotTest : public MainWindowTest {
  protected:
    std::string writePhoto(const std::string& name, int w, int h, QColor a, QColor b) {
        QImage img(w, h, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, a);
        g.setColorAt(1, b);
        p.fillRect(img.rect(), g);
        p.setBrush(QColor(255, 255, 255, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(w * 0.72, h * 0.3), h * 0.12, h * 0.12);
        p.end();
        const std::string path = home_.path() + "/" + name;
        img.save(qs(path), "JPG");
        return path;
    }

    Msg& msg(const std::string& kind, const std::string& cid, const std::string& name,
             const std::string& text, const std::string& time) {
        auto* m = new Msg;  // the store owns it
        m->kind = MsgKind::fromWire(kind);
        m->cid = cid;
        m->name = name;
        m->text = text;
        m->time = time;
        m->conv = kPublicConv;
        m->mid = cid + "-1700000000-" + std::to_string(g_msgs.size() + 1);
        g_msgs.push_back(m);
        return *m;
    }
};

TEST_F(MainScreenshotTest, LivedInMainWindow) {
    const std::string lin = "cccccccccccccccccccccccc", zhao = "dddddddddddddddddddddddd";
    g_usersUi = {testUser(kOwnCid, "测试员", "10.77.0.11"), testUser(lin, "林小雨", "10.77.0.14"),
                 testUser(kPeerCid, "小王", "10.77.0.12"), testUser(zhao, "赵工", "10.77.0.23")};
    g_groupsUi = {testGroup("g1", "周末爬山小分队", kOwnCid, 6),
                  testGroup("g2", "读书会", lin, 12)};
    g_unread = {{"group:g2", 3}, {zhao, 1}};
    QImage face(128, 128, QImage::Format_ARGB32);
    face.fill(QColor(0xF2, 0xA6, 0x5A));
    {
        QPainter p(&face);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x6B, 0x3E, 0x1E));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(44, 54), 8, 8);
        p.drawEllipse(QPointF(84, 54), 8, 8);
        p.setPen(QPen(QColor(0x6B, 0x3E, 0x1E), 6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(40, 56, 48, 40), 200 * 16, 140 * 16);
    }
    avatarState().pictures[lin] = face;

    msg("text", lin, "林小雨",
        "大家早☀️！今天下午三点在三楼会议室开周会，记得带上上周的进度表 📋", "09:15");
    Msg& photo = msg("photo", kPeerCid, "小王", "", "09:20");
    photo.filePath =
        writePhoto("sunset.jpg", 640, 320, QColor(0xFF, 0x9A, 0x3C), QColor(0x6A, 0x3F, 0xA0));
    photo.fileName = "sunset.jpg";
    photo.thumbW = 640;
    photo.thumbH = 320;
    Msg& reply = msg("text", kOwnCid, "测试员", "收到👍 我把演示稿也带上 🎉", "09:22");
    reply.quoteName = "林小雨";
    reply.quoteText = "大家早☀️！今天下午三点在三楼会议室开周会…";
    msg("call", kPeerCid, "小王", "语音通话 02:14", "09:25");
    Msg& file = msg("file", zhao, "赵工", "", "09:31");
    file.fileName = "季度报告-终稿.pdf";
    file.fileSize = 2411724;
    msg("voice", kOwnCid, "测试员", "7", "09:33");
    statusTexts().transfers = {{"m1", "发送 设计稿.zip", 42}};

    g_main->resize(1120, 820);
    g_userList->refresh();
    g_main->layoutMain();
    g_chat->scrollToBottom();
    const QImage shot = grabMain();
    ASSERT_EQ(shot.size(), QSize(1120, 820));
    EXPECT_EQ(shot.pixelColor(5, 5), colours::deepGreen);  // profile header
    const char* dest = std::getenv("PARLORA_SCREENSHOT");
    const QString out = dest ? QString(PARLORA_SOURCE_DIR) + "/docs/screenshot.png"
                             : QString(PARLORA_BUILD_DIR) + "/main_screenshot.png";
    EXPECT_TRUE(shot.save(out, "PNG"));
    avatarState().pictures.clear();
    g_unread.clear();
}

}  // namespace
