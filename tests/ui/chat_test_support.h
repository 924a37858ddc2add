// Shared set-up of the chat widget tests: one offscreen application for the
// whole run, the theme at scale 1, a private HOME, and a store filled by hand
// (the store owns its messages, so whatever is left is freed afterwards,
// through freeStoredMessages).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "conversations/previews.h"
#include "conversations/selection.h"
#include "core/registries.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "tests/core/temp_home.h"
#include "ui/chat_flash.h"
#include "ui/theme.h"

inline void ensureGuiApp() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole run
}

// Frees the messages a test put into the store by hand. The preview cache
// outlives the test: it must forget them first, or a decode still running for
// one of them would land on freed memory in a later test's event loop.
inline void freeStoredMessages() {
    forgetAllPreviews();
    for (Msg* m : g_msgs) delete m;
    g_msgs.clear();
}

inline const std::string kOwnCid = "aaaaaaaaaaaaaaaaaaaaaaaa";
inline const std::string kPeerCid = "bbbbbbbbbbbbbbbbbbbbbbbb";

class ChatTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureGuiApp(); }

    void SetUp() override {
        initTheme(96);
        savedHooks_ = g_ui;
        g_myCid = kOwnCid;
        g_currentConv = kPublicConv;
        selectionState().reset();
        chatFlash().reset();
        statusTexts().reset();
        g_convNames.clear();
        g_msgs.clear();
    }
    void TearDown() override {
        freeStoredMessages();
        g_ui = savedHooks_;
        initTheme(96);
    }

    // A message stored at the end of g_msgs.
    Msg& add(const std::string& kind, const std::string& text, bool own,
             const std::string& conv = kPublicConv) {
        auto* m = new Msg;
        m->kind = MsgKind::fromWire(kind);
        m->text = text;
        m->cid = own ? kOwnCid : kPeerCid;
        m->name = own ? "我" : "小王";
        m->conv = conv;
        m->time = "09:30";
        static int counter = 0;
        m->mid = m->cid + "-1-" + std::to_string(++counter);
        g_msgs.push_back(m);
        return *m;
    }
    // The preview stays the test's: photo tests never delete messages.
    Msg& addPhoto(int w, int h, bool own, QColor fill = Qt::red) {
        Msg& m = add("photo", "", own);
        thumbs_.push_back(std::make_unique<Bitmap>(w, h, QImage::Format_ARGB32));
        thumbs_.back()->fill(fill);
        m.thumb = thumbs_.back().get();
        m.thumbW = w;
        m.thumbH = h;
        return m;
    }

    TempHome home_;
    UiHooks savedHooks_;
    std::vector<std::unique_ptr<Bitmap>> thumbs_;
};

inline QColor pixelAt(const QImage& img, int x, int y) {
    return img.pixelColor(x, y);
}
