// Hand-added addresses, the scan and the refresh, seen from a lab host.
#include <gtest/gtest.h>

#include "core/files.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

bool isProbe(const JsonMap& m) {
    return m.view("type") == "hello" && m.view("probe") == "1";
}

// Matches the whole text, not a part of it. The predicate holds its own copy, so it can be passed
// to waitFor or called directly on an event.
auto toast(const std::string& text) {
    return [text](const Event& e) { return e.view("event") == "toast" && e.view("text") == text; };
}

}  // namespace

TEST(LabManualPeers, AddedAddressesAreTrimmedKeptOnceAndProbed) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A");
    DatagramCatcher far(lab, 1, lab.ip(1));
    ASSERT_TRUE(far.bound());
    a.send({{"cmd", "addip"}, {"ip", " \t10.77.0.12 \r\n"}});
    EXPECT_TRUE(a.waitFor(toast("已向 10.77.0.12 发送连接请求"), 2s));
    EXPECT_TRUE(far.waitFor(isProbe, 1000));
    a.send({{"cmd", "addip"}, {"ip", "10.77.0.12"}});
    a.send({{"cmd", "addip"}, {"ip", "host.lan"}});  // kept, skipped at every send
    // Waiting for the toast of this last command keeps the count below from being taken too early.
    a.send({{"cmd", "addip"}, {"ip", "   "}});
    EXPECT_TRUE(a.waitFor(toast("先在搜索框输入对方 IP"), 2s));
    size_t toasts = 0;
    // The predicate's bool adds 0 or 1. Two are expected because the repeated address is confirmed
    // again although it is stored once.
    for (const Event& e : a.events()) toasts += toast("已向 10.77.0.12 发送连接请求")(e);
    EXPECT_EQ(toasts, 2u);
    auto settings = readFileBytes(a.root() + "/data/parlora/settings.txt");
    ASSERT_TRUE(settings);
    // The closing newline in the pattern proves that neither the duplicate nor the blank entry was
    // added after host.lan.
    EXPECT_NE(settings->find("manualIps=10.77.0.12,host.lan\n"), std::string::npos) << *settings;
    // The probe goes out again with every hello cycle.
    const size_t before = far.received().size();
    std::this_thread::sleep_for(3200ms);
    EXPECT_GT(far.received().size(), before);
}

TEST(LabManualPeers, ScanProbesOtherSubnetsAndRunsOnce) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A");
    // One host holds both addresses, so the catcher that hears a probe tells which subnet it was
    // sent to.
    lab.addAddress(1, "10.77.1.5/24");
    DatagramCatcher other(lab, 1, "10.77.1.5");
    DatagramCatcher own(lab, 1, lab.ip(1));
    ASSERT_TRUE(other.bound() && own.bound());
    a.send({{"cmd", "scan"}});
    // Sent straight after the first, so it arrives while that scan is still running and gets the
    // other toast.
    a.send({{"cmd", "scan"}});
    EXPECT_TRUE(a.waitFor(toast("正在搜索所有网段，约 1 分钟…"), 2s));
    EXPECT_TRUE(a.waitFor(toast("全网段搜索已在进行中"), 2s));
    EXPECT_TRUE(other.waitFor(isProbe, 3000));
    // The own subnet is left to the broadcast.
    std::this_thread::sleep_for(500ms);
    // Plain hellos may arrive here; only probes would show that the scan covered this subnet.
    for (const auto& [m, from] : own.received()) EXPECT_FALSE(isProbe(m));
}

TEST(LabManualPeers, RefreshAnnouncesAtOnce) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A");
    a.send({{"cmd", "refresh"}});
    // The search starts at the first event, so a toast that arrived before this call is found too.
    EXPECT_TRUE(a.waitFor(toast("正在刷新在线列表…"), 2s));
}
