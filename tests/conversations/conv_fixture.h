// A fresh data folder, an empty store and recording UI hooks for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conversations/compose.h"
#include "conversations/outbox.h"
#include "conversations/previews.h"
#include "conversations/selection.h"
#include "core/clock.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "storage/history.h"
#include "tests/core/temp_home.h"

inline const std::string kMe = "aaaaaaaaaaaaaaaaaaaaaaaa";
inline const std::string kPeer = "bbbbbbbbbbbbbbbbbbbbbbbb";

// What the window-thread logic asked of the screen.
struct UiRecord {
    // The fields go both ways. The hooks write toasts, questions, notes, the counters,
    // proposedSave, copied and the select bar, while atBottom, foreground, answer, savePath and
    // pickedFiles are replies a test sets before the call. The input field is both: read as the
    // box's content and overwritten by setInputText.
    std::vector<std::string> toasts, questions;
    std::vector<std::pair<std::string, std::string>> notes;
    int layoutChat = 0, scrolls = 0, repaintChat = 0, repaintUsers = 0, scrollsToTop = 0;
    bool atBottom = true, foreground = true, answer = true;
    std::string input, proposedSave, savePath, copied, selectBar;
    bool selectBarShown = false;
    std::vector<std::string> pickedFiles;
};

// Store, users, groups and hooks are globals, so they are cleared both before and after each test.
// A derived fixture that overrides SetUp or TearDown has to call these as well.
class ConvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        discardAll();
        g_myCid = kMe;
        g_myName.set("Me");
        g_currentConv = kPublicConv;
        // The hooks hold a reference to ui_, so they must be taken out of g_ui before the fixture
        // is destroyed; TearDown does that last.
        UiRecord& r = ui_;
        g_ui = UiHooks{};
        g_ui.toastShown = [&r](const std::string& t) { r.toasts.push_back(t); };
        g_ui.askYesNo = [&r](const std::string& q) {
            r.questions.push_back(q);
            return r.answer;
        };
        g_ui.notify = [&r](const std::string& t, const std::string& b) {
            r.notes.emplace_back(t, b);
        };
        g_ui.layoutChat = [&r] { ++r.layoutChat; };
        g_ui.scrollChatToBottom = [&r] { ++r.scrolls; };
        g_ui.scrollChatToTop = [&r] { ++r.scrollsToTop; };
        g_ui.repaintChat = [&r] { ++r.repaintChat; };
        g_ui.repaintUsers = [&r] { ++r.repaintUsers; };
        g_ui.chatAtBottom = [&r] { return r.atBottom; };
        g_ui.appInForeground = [&r] { return r.foreground; };
        g_ui.inputText = [&r] { return r.input; };
        g_ui.setInputText = [&r](const std::string& t) { r.input = t; };
        g_ui.askSavePath = [&r](const std::string& proposed) {
            r.proposedSave = proposed;
            return r.savePath;
        };
        g_ui.askOpenFiles = [&r](bool) { return r.pickedFiles; };
        g_ui.copyText = [&r](const std::string& t) { r.copied = t; };
        g_ui.showSelectBar = [&r](bool shown, const std::string& caption) {
            r.selectBarShown = shown;
            r.selectBar = caption;
        };
    }
    void TearDown() override {
        // The order counts: sends still waiting add to g_msgs and may call hooks, so they finish
        // first. The history is flushed next, and only then are the messages deleted.
        finishOutgoing();
        flushHistory();
        discardAll();
        g_ui = UiHooks{};
    }

    static void discardAll() {
        forgetAllPreviews();
        // g_msgs holds plain pointers that own their messages, so a message put there must not be
        // owned by anything else.
        for (Msg* m : g_msgs) delete m;
        g_msgs.clear();
        g_unread.clear();
        g_convNames.clear();
        selectionState().reset();
        composerQuote().reset();
        g_usersUi.clear();
        g_groupsUi.clear();
        g_notify = true;
        {
            // The block lets go of the users' lock before the groups' lock is taken, so the two
            // are not held together.
            std::lock_guard lock(g_usersMu);
            g_users.clear();
        }
        std::lock_guard lock(g_groupsMu);
        g_groups.clear();
    }

    // The caller owns the result. The mid comes from cid and text alone, so two messages with the
    // same sender and text share one mid: "original" from kPeer gives kPeer + "-1-original".
    static std::unique_ptr<Msg> peerMsg(const std::string& conv, const std::string& text,
                                        const std::string& cid = kPeer,
                                        const std::string& name = "Bea") {
        auto m = std::make_unique<Msg>();
        m->cid = cid;
        m->name = name;
        m->conv = conv;
        m->text = text;
        m->mid = cid + "-1-" + text;
        m->time = "10:00";
        return m;
    }
    // The address is loopback, so a send to this peer goes to whatever listens on the given port
    // of this machine.
    static void addOnlinePeer(const std::string& cid, const std::string& name, int port) {
        std::lock_guard lock(g_usersMu);
        g_users[cid] = User{cid, name, "127.0.0.1", port, 0, monoSeconds()};
    }
    // The owner is kMe whatever the members are, and a group already stored under this gid is
    // replaced.
    static void addGroup(const std::string& gid, const std::string& name,
                         std::vector<std::string> members) {
        Group g;
        g.gid = gid;
        g.name = name;
        g.owner = kMe;
        g.members = std::move(members);
        std::lock_guard lock(g_groupsMu);
        g_groups[gid] = g;
    }
    // The pointers stay owned by g_msgs and come in store order; they are good only until the
    // message is deleted.
    static std::vector<Msg*> inConv(const std::string& conv) {
        std::vector<Msg*> out;
        for (Msg* m : g_msgs)
            if (m->conv == conv) out.push_back(m);
        return out;
    }
    std::string lastToast() const { return ui_.toasts.empty() ? std::string() : ui_.toasts.back(); }

    // Being a member, the folder exists before SetUp and until after TearDown, so the last history
    // flush still has a place to write.
    TempHome home_;
    UiRecord ui_;
};
