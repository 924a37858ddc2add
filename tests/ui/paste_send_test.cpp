// Pictures and files pasted into the input box or dropped on the chat are
// sent after one confirmation: pictures as photos, the rest as files; text
// pastes stay text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QtTest/QTest>

#include "core/events.h"
#include "core/paths.h"
#include "tests/ui/main_test_support.h"
#include "ui/paste_send.h"

namespace {

// Feeds clipboard and drop payloads to the input box and the chat, and checks which messages end
// up in g_msgs. A test first arms answerWhenAsked, then delivers the payload, then waits while
// events run, since the confirmation and the stored photo both arrive through the event loop. The
// PasteItems test needs no window: it checks directly how a payload is sorted into files, pictures
// and text.
class PasteSendTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        openEventSink();  // a photo is stored when its copy's worker posts back
    }
    std::string writeFile(const std::string& name, const QByteArray& bytes) {
        const std::string path = home_.path() + "/" + name;
        QFile f(qs(path));
        // EXPECT rather than ASSERT, because ASSERT can't return from a function that has a
        // result.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The QFile closes as the function returns, so the caller finds the bytes on disk.
        return path;
    }
    // Answers the confirmation once it is up; returns what it said.
    void answerWhenAsked(bool send, QString* text = nullptr, bool* preview = nullptr) {
        // Cleared on each arming, so a test can tell that this confirmation was really answered.
        answered_ = false;
        // The pointers are copied into the callback, which runs later: the caller's variables must
        // live until the box is answered.
        whenModalOpens([=, this](QWidget* w) {
            answered_ = true;
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            if (text) *text = box->text();
            // A picture in the box shows up as a non-null icon pixmap.
            if (preview) *preview = !box->iconPixmap().isNull();
            box->button(send ? QMessageBox::Yes : QMessageBox::No)->click();
        });
    }
    bool answered_ = false;
    bool waitForMessages(size_t n) {
        // At least n, so a surplus message ends the wait too; tests that care about order look at
        // the entries.
        return QTest::qWaitFor([&] { return g_msgs.size() >= n; }, 5000);
    }
};

QImage picture(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(0x33, 0x99, 0xEE));
    return img;
}

TEST(PasteItems, WhatAPayloadWouldSend) {
    ensureGuiApp();
    TempHome home;
    const std::string txt = home.path() + "/报告.txt", png = home.path() + "/图.PNG";
    // Opening for writing is enough to create the file, which stays empty.
    QFile(qs(txt)).open(QIODevice::WriteOnly);
    // The format is named explicitly; the upper-case ending in the path is there for the check
    // that it still counts as a picture.
    picture(4, 4).save(qs(png), "PNG");
    QMimeData files;
    // Four addresses go in: two local files, a folder and a web address. The two files come out,
    // in the same order.
    files.setUrls({QUrl::fromLocalFile(qs(txt)), QUrl::fromLocalFile(qs(png)),
                   QUrl::fromLocalFile(qs(home.path())), QUrl("https://example.org/a.png")});
    const OutgoingItems a = outgoingFromMime(&files);
    ASSERT_EQ(a.files.size(), 2u) << "folders and remote addresses are not sent";
    EXPECT_EQ(a.files[0], (std::pair<std::string, bool>{txt, false}));
    EXPECT_EQ(a.files[1], (std::pair<std::string, bool>{png, true}));

    QMimeData text;
    text.setText("只是文字");
    // Programs often put a rendered picture next to copied text, so both are set here.
    text.setImageData(picture(4, 4));
    EXPECT_TRUE(outgoingFromMime(&text).empty()) << "text wins over a picture";
    // The quick check must agree with the full conversion, or a paste would be taken over with
    // nothing to send.
    EXPECT_FALSE(mimeHasOutgoing(&text));

    QMimeData image;
    image.setImageData(picture(4, 4));
    EXPECT_TRUE(mimeHasOutgoing(&image));
    EXPECT_FALSE(outgoingFromMime(&image).empty());
}

TEST_F(PasteSendTest, PastedPictureIsSentAsAPhotoAfterConfirming) {
    QString asked;
    bool preview = false;
    answerWhenAsked(true, &asked, &preview);
    QMimeData mime;
    mime.setImageData(picture(640, 480));
    g_edit->setFocus();
    g_edit->insertFromMimeData(&mime);
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(asked, QStringLiteral("发送这张图片？"));
    EXPECT_TRUE(preview);
    const Msg& m = *g_msgs[0];
    EXPECT_EQ(m.kind, MsgKind::Photo);
    // The width of the source picture, so the photo was not scaled down here.
    EXPECT_EQ(m.thumbW, 640);
    EXPECT_TRUE(QFileInfo::exists(qs(m.filePath)));
    EXPECT_EQ(g_edit->text(), "") << "nothing typed into the box";
    // The pasted file in the cache was spare once the photo had its copy.
    EXPECT_TRUE(QDir(qs(tempDir())).entryList({"图片_*"}, QDir::Files).isEmpty());
}

TEST_F(PasteSendTest, DecliningSendsNothing) {
    answerWhenAsked(false);
    QMimeData mime;
    mime.setImageData(picture(8, 8));
    g_edit->insertFromMimeData(&mime);
    // Done once the confirmation was answered and the pasted file removed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return answered_ && QDir(qs(tempDir())).entryList({"图片_*"}, QDir::Files).isEmpty(); },
        5000));
    // Meaningful only after the wait above: before the answer the list would be empty in any case.
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(PasteSendTest, CopiedFilesArePastedAsFilesAndPictures) {
    // The content is no real document; it still has to go out as a file.
    const std::string doc = writeFile("计划.docx", "plan");
    const std::string photo = home_.path() + "/合影.jpg";
    picture(32, 24).save(qs(photo), "JPG");
    QString asked;
    answerWhenAsked(true, &asked);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(qs(doc)), QUrl::fromLocalFile(qs(photo))});
    g_edit->insertFromMimeData(&mime);
    ASSERT_TRUE(waitForMessages(2));
    // The box lists the items in clipboard order, each with the kind it will be sent as.
    EXPECT_EQ(asked, QStringLiteral("发送以下 2 个文件？\n[文件] 计划.docx\n[照片] 合影.jpg"));
    // The messages keep that order too: the document first, the photo second.
    EXPECT_EQ(g_msgs[0]->kind, MsgKind::File);
    EXPECT_EQ(g_msgs[0]->fileName, "计划.docx");
    EXPECT_EQ(g_msgs[1]->kind, MsgKind::Photo);
}

TEST_F(PasteSendTest, DroppingOnTheChatSendsToo) {
    const std::string doc = writeFile("notes.txt", "n");
    answerWhenAsked(true);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(qs(doc))});
    const QPointF at(200, 200);
    // The events are sent straight to the chat widget, enter before drop as in a real drag;
    // accepting the enter is what allows a drop.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g_chat, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g_chat, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(g_msgs[0]->kind, MsgKind::File);
    EXPECT_EQ(g_msgs[0]->fileName, "notes.txt");
}

TEST_F(PasteSendTest, TextPastesStayText) {
    QMimeData mime;
    mime.setText("一段文字");
    g_edit->insertFromMimeData(&mime);
    EXPECT_EQ(g_edit->text(), "一段文字");
    // Text goes in directly, so no confirmation may be open.
    EXPECT_FALSE(QApplication::activeModalWidget());
}

}  // namespace
