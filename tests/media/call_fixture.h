// The conversation fixture plus a recording call window, a signal catcher
// standing in for the peer, and devices that make audio start without sound.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/events.h"
#include "core/toast.h"
#include "media/call_audio.h"
#include "media/call_control.h"
#include "media/call_signal.h"
#include "media/call_state.h"
#include "media/call_video.h"
#include "tests/conversations/conv_fixture.h"
#include "tests/core/qt_app.h"
#include "tests/media/call_state_print.h"
#include "tests/media/private_net.h"
#include "tests/media/signal_catcher.h"

// Devices that hand out silence and swallow what is played, each at the pace
// of real ones.
inline std::unique_ptr<CallAudioDevices> silentCallDevices() {
    auto d = std::make_unique<CallAudioDevices>();
    d->read = [](char* b, size_t n) {
        std::fill(b, b + n, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return static_cast<long>(n);
    };
    d->write = [](const char*, size_t n) { return static_cast<long>(n); };
    return d;
}

class CallTest : public ConvTest {
  protected:
    void SetUp() override {
        testApp();
        openEventSink();  // the sound devices open on a worker that reports back
        ConvTest::SetUp();
        call.reset();
        call.ui.show = [this] { ++shows; };
        call.ui.update = [this] { ++updates; };
        call.ui.destroy = [this] { ++destroys; };
        call.ui.showMain = [this] { ++mainShown; };
        call.openAudioDevices = [] { return std::unique_ptr<CallAudioDevices>(); };
    }
    void TearDown() override {
        endCall("", "");
        waitCallSignalsSent();
        waitCallAudioStopped();
        waitCallVideoStopped();
        testApp().processEvents();  // a late opening's report must not reach the next test
        call.reset();
        call.openAudioDevices = [] { return std::unique_ptr<CallAudioDevices>(); };
        statusTexts().reset();
        ConvTest::TearDown();
    }

    void useSilentDevices() { call.openAudioDevices = silentCallDevices; }

  public:
    // Runs the window thread's queue until `done` holds, at most 5 s.
    template <typename Pred>
    static bool settle(Pred done) {
        const int64_t giveUp = tickMs() + 5000;
        while (!done() && tickMs() < giveUp) testApp().processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    bool settled(CallState state) {
        return settle([&] { return call.state == state && !call.connecting; });
    }
    CallSignal signal(const std::string& action, const std::string& cid = kPeer,
                      const std::string& ip = "127.0.0.1") const {
        CallSignal s;
        s.action = action;
        s.cid = cid;
        s.name = "Bea";
        s.ip = ip;
        s.audioPort = 38767;
        s.videoPort = 38768;
        s.port = peer.port();
        return s;
    }
    // The records in the chat with `cid`, as (text, incoming) pairs.
    static std::vector<std::pair<std::string, bool>> records(const std::string& cid = kPeer) {
        std::vector<std::pair<std::string, bool>> out;
        for (const Msg* m : g_msgs)
            if (m->kind == MsgKind::Call && m->conv == cid)
                out.emplace_back(m->text, m->cid == cid);
        return out;
    }
    static std::vector<std::string> actions(const std::vector<JsonMap>& lines) {
        std::vector<std::string> out;
        for (const JsonMap& l : lines) out.push_back(l.get("action"));
        return out;
    }
    // Rings towards the peer from its private chat.
    void callPeer(bool video = false) {
        addOnlinePeer(kPeer, "Bea", peer.port());
        g_currentConv = kPeer;
        startCall(video);
    }

    CallSession& call = callSession();
    SignalCatcher peer;
    int shows = 0, updates = 0, destroys = 0, mainShown = 0;
};

// For calls that bind the fixed media ports. The network stack is entered
// before the catcher opens its listener: a listener left in the machine's
// stack is out of reach of the signals sent from the private one.
struct PrivateNetworkEntered {
    const bool entered = enterPrivateNetwork();
};
class PrivateCallTest : private PrivateNetworkEntered, public CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        if (!entered) GTEST_SKIP() << "needs a network stack of its own (run as root)";
    }
};
