// The Debian package: what it holds, that its node starts, that Debian's
// checkers (lintian, desktop-file-validate, appstreamcli) find nothing, that
// its programs answer --help and --version without network or display, and
// (where debootstrap is installed) that it installs into and leaves a fresh
// Debian 12.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ShellResult {
    int status = -1;
    std::string out;
};

// Runs a shell command; its exit status and what it printed (both streams).
ShellResult sh(const std::string& command) {
    ShellResult r;
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

bool have(const char* tool) {
    return sh(std::string("command -v ") + tool).status == 0;
}

// The package of this build tree, made in a folder of its own (removed at
// exit); each test process makes it at most once, on first use.
class Package : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have("cpack") || !have("dpkg-deb") || !have("dpkg-shlibdeps"))
            GTEST_SKIP() << "package: needs cpack, dpkg-deb and dpkg-shlibdeps (dpkg-dev)";
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // The .deb's path; empty (with the reason in `made_`) when cpack failed.
    static const std::string& deb() {
        if (!dir_.empty()) return deb_;
        std::string tmpl = (fs::temp_directory_path() / "parlora-package-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return deb_;
        dir_ = tmpl;
        made_ =
            sh("cpack -G DEB --config '" PARLORA_BUILD_DIR "/CPackConfig.cmake' -B '" + dir_ + "'");
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().extension() == ".deb") deb_ = e.path().string();
        return deb_;
    }
    // The package's files under a folder of their own; empty when it failed.
    static const std::string& extracted() {
        if (!root_.empty() || deb().empty()) return root_;
        const std::string root = dir_ + "/root";
        if (sh("dpkg-deb -x '" + deb_ + "' '" + root + "'").status == 0) root_ = root;
        return root_;
    }
    static std::string field(const std::string& name) {
        ShellResult r = sh("dpkg-deb -f '" + deb_ + "' " + name);
        while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
        return r.out;
    }
    static inline std::string dir_, deb_, root_;
    static inline ShellResult made_;
};

TEST_F(Package, HoldsWhatAnInstallNeedsAndTheNodeStarts) {
    ASSERT_FALSE(deb().empty()) << made_.out;
    {
        SCOPED_TRACE("name, version and dependencies");
        const std::string arch = sh("dpkg --print-architecture").out;
        EXPECT_EQ(fs::path(deb_).filename().string(),
                  "parlora_" PARLORA_DEB_VERSION "_" + arch.substr(0, arch.find('\n')) + ".deb");
        EXPECT_EQ(field("Package"), "parlora");
        EXPECT_EQ(field("Version"), PARLORA_DEB_VERSION);
        EXPECT_EQ(std::string(PARLORA_DEB_VERSION).rfind(PARLORA_VERSION "-", 0), 0u);
        const std::string depends = field("Depends");
        // Found from the binaries, and the plugins no binary names.
        for (const char* dep : {"libc6", "libqt6widgets6", "libqt6core6",
                                "qt6-image-formats-plugins", "fonts-noto-cjk"})
            EXPECT_NE(depends.find(dep), std::string::npos) << dep << " in " << depends;
    }
    {
        SCOPED_TRACE("programs, desktop file and icons");
        const std::string list = sh("dpkg-deb -c '" + deb_ + "'").out;
        std::vector<std::string> want = {"./usr/bin/parlora",
                                         "./usr/bin/parlora-peer",
                                         "./usr/share/applications/parlora.desktop",
                                         "./usr/share/icons/hicolor/scalable/apps/parlora.svg",
                                         "./usr/share/metainfo/org.parlora.Parlora.metainfo.xml",
                                         "./usr/share/man/man1/parlora.1.gz",
                                         "./usr/share/man/man1/parlora-peer.1.gz",
                                         "./usr/share/doc/parlora/copyright",
                                         "./usr/share/doc/parlora/changelog.Debian.gz",
                                         "./usr/share/doc/parlora/NODE.md.gz",
                                         "./usr/share/doc/parlora/PROTOCOL.md.gz"};
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            const std::string s = std::to_string(side);
            want.push_back("./usr/share/icons/hicolor/" + s + "x" + s + "/apps/parlora.png");
        }
        for (const std::string& path : want)
            EXPECT_NE(list.find(path + "\n"), std::string::npos) << path << "\n" << list;
        EXPECT_EQ(list.find("icon-render"), std::string::npos) << "a build tool was packaged";
    }
    const std::string root = extracted();
    ASSERT_FALSE(root.empty());
    for (const char* program : {"parlora", "parlora-peer"}) {
        SCOPED_TRACE(std::string("stripped: ") + program);
        const ShellResult sections = sh("readelf -S '" + root + "/usr/bin/" + program + "'");
        ASSERT_EQ(sections.status, 0) << sections.out;
        EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos);
    }
    // In a network namespace of its own (loopback only), so its hellos reach
    // nothing; end of input ends it after the ready line.
    if (geteuid() != 0) GTEST_SKIP() << "package: starting the node needs root for unshare -n";
    const std::string home = dir_ + "/home";
    fs::create_directories(home);
    const ShellResult node =
        sh("unshare -n env -i ASAN_OPTIONS=detect_leaks=0 HOME='" + home +
           "' PATH=/usr/bin:/bin '" + root + "/usr/bin/parlora-peer' --name X </dev/null");
    EXPECT_EQ(node.out.rfind("{\"event\":\"ready\"", 0), 0u) << node.out;
    EXPECT_NE(node.out.find("\"name\":\"X\""), std::string::npos) << node.out;
}

// Lines of `out` that start with one of `kinds` ("E: ", "W: ").
std::string linesStartingWith(const std::string& out, std::initializer_list<const char*> kinds) {
    std::string found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        for (const char* kind : kinds)
            if (line.rfind(kind, 0) == 0) found += line + "\n";
    return found;
}

TEST_F(Package, DebiansCheckersFindNothing) {
    ASSERT_FALSE(extracted().empty()) << made_.out;
    const std::string share = root_ + "/usr/share";
    if (have("lintian")) {
        const ShellResult r = sh("lintian --no-cfg '" + deb_ + "'");
        EXPECT_EQ(linesStartingWith(r.out, {"E: ", "W: "}), "") << r.out;
    } else {
        ADD_FAILURE() << "lintian is not installed (scripts/setup.sh test installs it)";
    }
    if (have("desktop-file-validate")) {
        const ShellResult r =
            sh("desktop-file-validate '" + share + "/applications/parlora.desktop'");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
    } else {
        ADD_FAILURE() << "desktop-file-validate is not installed (desktop-file-utils)";
    }
    if (have("appstreamcli")) {
        const ShellResult r = sh("appstreamcli validate --no-net '" + share +
                                 "/metainfo/org.parlora.Parlora.metainfo.xml'");
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string xml =
            sh("cat '" + share + "/metainfo/org.parlora.Parlora.metainfo.xml'").out;
        for (const std::string part :
             {"<launchable type=\"desktop-id\">parlora.desktop</launchable>",
              "<release version=\"" PARLORA_VERSION "\"", "<screenshot type=\"default\">",
              "<content_rating type=\"oars-1.1\">"})
            EXPECT_NE(xml.find(part), std::string::npos) << part;
    } else {
        ADD_FAILURE() << "appstreamcli is not installed (appstream)";
    }
    for (const char* page : {"parlora", "parlora-peer"}) {
        SCOPED_TRACE(std::string("manual page ") + page);
        const std::string path = share + "/man/man1/" + page + ".1.gz";
        // Rendered with groff's warnings on: any complaint is a fault of the page.
        const ShellResult r =
            sh("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '" + path + "' 2>&1 >/dev/null");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
        const std::string text = sh("LC_ALL=C.UTF-8 MANWIDTH=80 man -l '" + path + "'").out;
        EXPECT_NE(text.find("SYNOPSIS"), std::string::npos) << text;
        EXPECT_NE(text.find("--version"), std::string::npos) << text;
        EXPECT_NE(text.find("parlora " PARLORA_VERSION), std::string::npos) << text;
    }
}

// Run as a packager would try them: no network at all, no display, a home
// of their own that must stay empty.
TEST_F(Package, ProgramsAnswerHelpAndVersionWithoutNetworkOrDisplay) {
    if (geteuid() != 0) GTEST_SKIP() << "package: unshare -n needs root";
    ASSERT_FALSE(extracted().empty()) << made_.out;
    const std::string home = dir_ + "/help-home";
    fs::create_directories(home);
    struct Case {
        const char* program;
        const char* args;
        int status;
        const char* outStart;
    };
    const std::vector<Case> cases = {
        {"parlora", "--version", 0, "parlora " PARLORA_VERSION "\n"},
        {"parlora-peer", "--version", 0, "parlora " PARLORA_VERSION "\n"},
        {"parlora", "--help", 0, "Usage: parlora "},
        {"parlora-peer", "--help", 0, "Usage: parlora-peer "},
        {"parlora", "--bogus", 2, "parlora: unknown option '--bogus'\n"},
        {"parlora-peer", "--bogus", 2, "parlora-peer: unknown option '--bogus'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        const ShellResult r = sh("unshare -n env -i ASAN_OPTIONS=detect_leaks=0 HOME='" + home +
                                 "' PATH=/usr/bin:/bin '" + root_ + "/usr/bin/" + c.program + "' " +
                                 c.args + " </dev/null");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
        if (c.status == 0 && std::string(c.args) == "--version") {
            EXPECT_EQ(r.out, c.outStart);
        }
    }
    EXPECT_TRUE(fs::is_empty(home)) << "a program wrote into its home";
}

// `cmake --install` and the README's removal, into a folder of the test's
// own: every file goes, so does every folder the install made, and folders
// that were there before stay.
TEST(Install, RemovalLeavesNoEmptyFolders) {
    std::string tmpl = (fs::temp_directory_path() / "parlora-install-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    const fs::path dest = tmpl;
    const std::string prefix =
        sh("sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' '" PARLORA_BUILD_DIR "/CMakeCache.txt'").out;
    const fs::path top = dest / fs::path(prefix.substr(0, prefix.find('\n'))).relative_path();
    for (const char* kept : {"bin", "share/man", "share/kept"}) fs::create_directories(top / kept);
    const ShellResult install =
        sh("DESTDIR='" + dest.string() + "' cmake --install '" PARLORA_BUILD_DIR "'");
    ASSERT_EQ(install.status, 0) << install.out;
    EXPECT_TRUE(fs::exists(top / "share/applications/parlora.desktop")) << install.out;
    const ShellResult removal = sh("DESTDIR='" + dest.string() +
                                   "' cmake -DBUILD='" PARLORA_BUILD_DIR "' -P '" PARLORA_SOURCE_DIR
                                   "/cmake/Uninstall.cmake'");
    EXPECT_EQ(removal.status, 0) << removal.out;
    std::set<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(top))
        left.insert(fs::relative(e.path(), top).string());
    EXPECT_EQ(left, (std::set<std::string>{"bin", "share", "share/kept", "share/man"}));
    std::error_code ec;
    fs::remove_all(dest, ec);
}

// A fresh Debian 12 root: install with apt, start, remove. Slow (downloads a
// root the first time, kept in the build folder), so only where debootstrap
// is installed.
TEST_F(Package, InstallsAndRemovesCleanlyInAFreshDebian) {
    if (!have("debootstrap")) GTEST_SKIP() << "package: debootstrap is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "package: a chroot needs root";
    ASSERT_FALSE(deb().empty()) << made_.out;
    const std::string root = PARLORA_BUILD_DIR "/debian12-root";
    // Marked once complete, so a root left half-made is made again.
    const std::string ready = root + "/.parlora-root-ready";
    if (!fs::exists(ready)) {
        std::error_code ec;
        fs::remove_all(root, ec);
        const ShellResult boot = sh("debootstrap --variant=minbase bookworm '" + root + "'");
        ASSERT_EQ(boot.status, 0) << boot.out;
        std::FILE* mark = std::fopen(ready.c_str(), "w");
        ASSERT_TRUE(mark);
        std::fclose(mark);
    }
    const std::string inRoot = "chroot '" + root + "' ";
    fs::copy_file(deb_, root + "/tmp/parlora.deb", fs::copy_options::overwrite_existing);
    const ShellResult install = sh(inRoot +
                                   "sh -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive "
                                   "apt-get install -y -q ./tmp/parlora.deb'");
    ASSERT_EQ(install.status, 0) << install.out;
    // With the root's own /proc in a mount namespace of its own, which ends with it.
    const ShellResult node =
        sh("unshare -n -m --mount-proc='" + root + "/proc' " + inRoot +
           "env -i HOME=/tmp PATH=/usr/bin:/bin parlora-peer --name X </dev/null");
    EXPECT_NE(("\n" + node.out).find("\n{\"event\":\"ready\""), std::string::npos) << node.out;
    const ShellResult remove = sh(inRoot + "apt-get remove -y -q parlora");
    EXPECT_EQ(remove.status, 0) << remove.out;
    EXPECT_FALSE(fs::exists(root + "/usr/bin/parlora"));
    EXPECT_FALSE(fs::exists(root + "/usr/share/applications/parlora.desktop"));
}

}  // namespace
