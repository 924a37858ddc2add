// A fresh process state for group tests: own identity, no peers, no groups,
// hooks that record what the user would have seen.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "groups/events/found_groups.h"
#include "groups/events/group_dialog_model.h"
#include "tests/core/temp_home.h"

// The local user. The ids below belong to other people; each has the 24 characters of a client id
// and differs from the rest in its first character.
inline constexpr const char* kMe = "aaaaaaaaaaaaaaaaaaaaaaaa";
inline constexpr const char* kBob = "bbbbbbbbbbbbbbbbbbbbbbbb";
inline constexpr const char* kCy = "cccccccccccccccccccccccc";
inline constexpr const char* kDee = "dddddddddddddddddddddddd";

class GroupTest : public ::testing::Test {
  protected:
    // A derived fixture that overrides this calls it first, as it clears whatever was set up
    // before.
    void SetUp() override {
        g_myCid = kMe;
        g_myName.set("Me");
        clearAll();
        g_ui.showInfo = [this](const std::string& t) { infos.push_back(t); };
        g_ui.toastShown = [this](const std::string& t) { toasts.push_back(t); };
        // Reads `answer` at the moment of the question, so a test can change it between two
        // actions.
        g_ui.askYesNo = [this](const std::string& t) {
            questions.push_back(t);
            return answer;
        };
    }
    void TearDown() override {
        clearAll();
        // The hooks capture `this`, so they must not outlive the test object.
        g_ui = UiHooks{};
    }
    // The two registries are locked one after the other, each in its own scope, so both mutexes
    // are never held together.
    static void clearAll() {
        {
            std::lock_guard lock(g_usersMu);
            g_users.clear();
        }
        {
            std::lock_guard lock(g_groupsMu);
            g_groups.clear();
        }
        g_groupsUi.clear();
        g_usersUi.clear();
        openFoundList("", false, 0);  // no search running
    }
    // Online at a loopback address whose port refuses, so events sent to it end at once.
    static User peer(const std::string& cid, const std::string& name, const std::string& ip) {
        return User{cid, name, ip, 1, 0, nowSeconds()};
    }
    static void addPeer(const User& u) {
        std::lock_guard lock(g_usersMu);
        g_users[u.cid] = u;
    }
    static void store(const Group& g) {
        std::lock_guard lock(g_groupsMu);
        g_groups[g.gid] = g;
    }
    // Returns a copy made under the lock, so a test can look at it while other threads change the
    // registry. An unknown gid gives nullopt, so dereference it only where the group must exist.
    static std::optional<Group> stored(const std::string& gid) {
        std::lock_guard lock(g_groupsMu);
        auto it = g_groups.find(gid);
        if (it == g_groups.end()) return std::nullopt;
        return it->second;
    }
    // The manage dialog's model opened on `g`, stored first.
    static GroupDialogModel manageOf(const Group& g) {
        store(g);
        GroupDialogModel m;
        // A helper that returns a value cannot use ASSERT; on failure the test is marked failed
        // and goes on with the model as it is.
        EXPECT_TRUE(manageDialogModel("group:" + g.gid, m));
        return m;
    }
    // The group most tests start from. The order of its members matters, since tests compare whole
    // lists and rows; it is neither public nor open to invitations by members.
    static Group team(const std::string& owner = kBob) {
        Group g;
        g.gid = "g1";
        g.name = "Team";
        g.owner = owner;
        g.groupId = "12345678";
        g.members = {kBob, kMe, kCy};
        g.names = {{kBob, "Bob"}, {kMe, "Me"}, {kCy, "Cy"}};
        return g;
    }

    // As a member it exists before SetUp() and outlasts TearDown(), so files saved during a test
    // go to the temporary home.
    TempHome home;
    std::vector<std::string> infos, toasts, questions;
    bool answer = true;
};
