/*
 * Checks the passage of events and tasks from other threads to the window thread. Posting puts a
 * payload in the queue; a handler in g_eventHandlers receives it when pumpUntil runs that queue on
 * the test's own thread. A test therefore opens the sink, sets its handlers, posts, and pumps
 * until the expected result is there. The sink stays open for the rest of the process, which is
 * why the test without one must come first.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/events.h"
#include "core/toast.h"
#include "tests/core/qt_app.h"

namespace {

// Runs the window thread's queue until `done` holds; gives up after 20 s so
// a lost event fails the test instead of hanging it.
template <typename Done>
bool pumpUntil(Done done) {
    const int64_t giveUp = tickMs() + 20000;
    while (!done() && tickMs() < giveUp) testApp().processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so that a condition met by the last batch before the deadline still counts.
    return done();
}

// Runs first in a fresh process (ctest starts one per test): the sink is not open yet.
TEST(EventBus, WithoutASinkThePosterDropsThePayload) {
    testApp();
    if (eventSinkOpen()) GTEST_SKIP() << "the sink was opened earlier in this process";
    // The false result tells the poster that nothing was queued; the payload was handed over all
    // the same and must be freed.
    EXPECT_FALSE(postEvent({EventKind::NewMessage, std::make_unique<Msg>()}));
    EXPECT_FALSE(postEvent({EventKind::Progress, std::make_unique<ProgressEvent>()}));
    postToast("nobody sees this");
    postProgress("x", 1, true, "");
    EXPECT_FALSE(runOnWindowThread([] { ADD_FAILURE() << "ran with no sink"; }));
    // LeakSanitizer fails the test at exit if any of these payloads stayed allocated.
}

TEST(EventBus, KeepsEachPostersOrderAcrossThreads) {
    testApp();
    openEventSink();
    constexpr int kThreads = 6, kPerThread = 500;
    std::map<int, std::vector<int>> seen;
    int total = 0;
    // Runs on the window thread, inside pumpUntil, so `seen` and `total` need no lock although six
    // threads post.
    g_eventHandlers.toast = [&](std::unique_ptr<std::string> text) {
        const size_t colon = text->find(':');
        seen[std::stoi(text->substr(0, colon))].push_back(std::stoi(text->substr(colon + 1)));
        ++total;
    };
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i)
                postToast(std::to_string(t) + ":" + std::to_string(i));
        });
    // Joined before the queue is run, so posting must not wait for the window thread; otherwise
    // this would deadlock.
    for (auto& p : posters) p.join();
    ASSERT_TRUE(pumpUntil([&] { return total == kThreads * kPerThread; })) << total;
    // Order is promised per poster only. Toasts of different threads may interleave, so each
    // thread's numbers are checked separately.
    for (const auto& [thread, order] : seen) {
        ASSERT_EQ(order.size(), static_cast<size_t>(kPerThread)) << thread;
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(order[i], i) << "thread " << thread;
    }
    // The handlers refer to locals of this test and must be gone before those are.
    g_eventHandlers = {};
}

// Tasks and events share one order: the task posted between two toasts must run between them, on
// the window thread and not on the poster's.
TEST(EventBus, TasksRunOnTheWindowThreadInOrderWithEvents) {
    testApp();
    openEventSink();
    std::vector<std::string> seen;
    const std::thread::id windowThread = std::this_thread::get_id();
    g_eventHandlers.toast = [&](std::unique_ptr<std::string> text) { seen.push_back(*text); };
    std::thread poster([&] {
        postToast("a");
        EXPECT_TRUE(runOnWindowThread([&] {
            EXPECT_EQ(std::this_thread::get_id(), windowThread);
            seen.push_back("task");
        }));
        postToast("b");
    });
    poster.join();
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "task", "b"}));
    g_eventHandlers = {};
}

TEST(EventBus, HandlersReceiveAndOwnThePayload) {
    testApp();
    openEventSink();
    std::vector<std::unique_ptr<Msg>> kept;
    std::unique_ptr<ProgressEvent> progress;
    bool usersChanged = false;
    // The handler gets the unique_ptr itself, so it can keep the message beyond the call without a
    // copy.
    g_eventHandlers.newMessage = [&](std::unique_ptr<Msg> m) { kept.push_back(std::move(m)); };
    g_eventHandlers.progress = [&](std::unique_ptr<ProgressEvent> p) { progress = std::move(p); };
    g_eventHandlers.usersChanged = [&] { usersChanged = true; };

    std::thread([] {
        auto msg = std::make_unique<Msg>();
        msg->text = "你好";
        EXPECT_TRUE(postEvent({EventKind::NewMessage, std::move(msg)}));
        postEvent({EventKind::UsersChanged, {}});
        postProgress("发送 a.txt", 40, true, "");
        // No handler for these: the bus frees them.
        postEvent({EventKind::AvatarReady, std::make_unique<AvatarEvent>()});
        postEvent({EventKind::VoiceRecorded, std::make_unique<VoiceDone>()});
    }).join();

    // Progress was posted after the message and the user change by the same thread, so once it has
    // arrived the other two have been handled as well.
    ASSERT_TRUE(pumpUntil([&] { return progress != nullptr; }));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->text, "你好");
    EXPECT_TRUE(usersChanged);
    EXPECT_EQ(progress->key, "发送 a.txt");  // an empty key falls back to the label
    EXPECT_EQ(progress->percent, 40);
    EXPECT_TRUE(progress->active);
    g_eventHandlers = {};
}

// The event without a payload is posted last, so `lastWasNull` shows that the handler was called
// for it and was given null.
TEST(EventBus, GroupsChangedMayCarryNoNotice) {
    testApp();
    openEventSink();
    int calls = 0;
    bool lastWasNull = false;
    g_eventHandlers.groupsChanged = [&](std::unique_ptr<GroupNotice> n) {
        ++calls;
        lastWasNull = n == nullptr;
    };
    postEvent({EventKind::GroupsChanged, std::make_unique<GroupNotice>()});
    postEvent({EventKind::GroupsChanged, {}});
    ASSERT_TRUE(pumpUntil([&] { return calls == 2; }));
    EXPECT_TRUE(lastWasNull);
    g_eventHandlers = {};
}

}  // namespace
