// Shared set-up of the main window tests: a main window built without any
// network (the session start does nothing), in a private HOME, torn down
// after each test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "conversations/compose.h"
#include "conversations/outbox.h"
#include "conversations/selection.h"
#include "core/registries.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "media/voice.h"
#include "tests/core/numbered.h"
#include "tests/core/temp_home.h"
#include "tests/ui/chat_test_support.h"
#include "ui/chat_view.h"
#include "ui/main_window.h"
#include "ui/message_edit.h"
#include "ui/theme.h"
#include "ui/users_panel.h"
#include "ui/users_rows.h"

// Deletes the main window and clears the pointers to its children; the
// microphone the window prepared is closed as at the program's exit.
inline void destroyMainWindow() {
    endVoiceCapture();
    delete g_main;
    g_main = nullptr;
    g_chat = nullptr;
    g_edit = nullptr;
    g_userList = nullptr;
}

inline User testUser(const std::string& cid, const std::string& name, const std::string& ip) {
    User u;
    u.cid = cid;
    u.name = name;
    u.ip = ip;
    u.port = 38766;
    return u;
}

inline Group testGroup(const std::string& gid, const std::string& name, const std::string& owner,
                       int members) {
    Group g;
    g.gid = gid;
    g.name = name;
    g.owner = owner;
    g.groupId = numbered("1234567", members % 10);
    for (int i = 0; i < members; ++i) g.members.push_back(i == 0 ? owner : numbered("m", i));
    g.names[owner] = "群主小李";
    return g;
}

// Runs `fn` once the next modal window (message box, dialog, menu) is up.
inline void whenModalOpens(std::function<void(QWidget*)> fn) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, fn] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) w = QApplication::activePopupWidget();
        if (!w) return;
        poll->stop();
        poll->deleteLater();
        fn(w);
    });
    poll->start();
}

class MainWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureGuiApp(); }

    void SetUp() override {
        initTheme(scaleDpi());
        savedHooks_ = g_ui;
        g_myCid = kOwnCid;
        g_myName.set("测试员");
        g_myIp.set("10.77.0.11");
        g_currentConv = kPublicConv;
        g_usersUi = {testUser(kOwnCid, "测试员", "10.77.0.11")};
        g_groupsUi.clear();
        g_foundGroups.set({});
        usersPanelState().reset();
        statusTexts().reset();
        g_unread.clear();
        g_convNames.clear();
        composerQuote().reset();
        selectionState().reset();
        g_msgs.clear();
        createMainWindow({});
        g_main->resize(sc(1120), sc(740));
        g_main->layoutMain();
    }
    void TearDown() override {
        finishOutgoing();  // nothing a test sent lands in the next one
        destroyMainWindow();
        g_ui = savedHooks_;
        freeStoredMessages();  // the store owns what was sent
        statusTexts().reset();
        g_usersUi.clear();
        g_groupsUi.clear();
        initTheme(96);
    }
    virtual double scaleDpi() const { return 96; }

    QImage grabMain() {
        g_main->layoutMain();
        return g_main->grab().toImage();
    }

    TempHome home_;
    UiHooks savedHooks_;
};
