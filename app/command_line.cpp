/*
 * Checks a command line before the program starts and turns it into an outcome: run, or print a
 * text and exit with a status. readCommandLine walks the arguments once and stops at the first one
 * that settles the matter, building its result through answer for help and version or refuse for
 * errors. It has no side effects; answerCommandLine does the printing. Values are only checked
 * here, so those of --name and --restart are not handed on in the outcome.
 */
#include "app/command_line.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "core/version.h"

namespace {

const char* programName(Program program) {
    return program == Program::Desktop ? "parlora" : "parlora-peer";
}

// Qt reads these itself (with one dash or two, the value after "=" or as the
// next argument); the desktop program passes them on.
constexpr std::array<std::string_view, 13> kQtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger"};
// These take no value, so a form such as "-sync=1" is not recognized.
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                      "sync"};

// N is deduced from the array, so one function serves both tables despite their different sizes.
template <size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

// How many arguments a Qt option at `arg` takes (itself included); 0 when it is none.
int qtOptionLength(std::string_view arg) {
    // A lone "-" has no name to look up. "--" passes this test but leaves an empty name, which is
    // in neither table, so it also gives 0.
    if (arg.size() < 2 || arg[0] != '-') return 0;
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    const size_t eq = arg.find('=');
    // Without "=", eq is npos and substr takes the whole rest.
    const std::string_view name = arg.substr(0, eq);
    // "-platform xcb" takes 2 arguments, "--platform=xcb" takes 1.
    if (contains(kQtOptionsWithValue, name)) return eq == std::string_view::npos ? 2 : 1;
    return eq == std::string_view::npos && contains(kQtFlags, name) ? 1 : 0;
}

CommandLineOutcome refuse(Program program, const std::string& problem) {
    CommandLineOutcome o;
    o.run = false;
    o.status = 2;
    // Held as a std::string because the literals below cannot be joined to a plain char pointer
    // with +.
    const std::string name = programName(program);
    o.err = name + ": " + problem + "\nTry '" + name + " --help' for more information.\n";
    return o;
}

// Leaves status at its default 0 and err empty, so help and version count as success.
CommandLineOutcome answer(std::string text) {
    CommandLineOutcome o;
    o.run = false;
    o.out = std::move(text);
    return o;
}

constexpr const char* kCommonOptions =
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n";

constexpr const char* kEnvironmentAndFiles =
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME       holds the data folder parlora (default ~/.local/share)\n"
    "  XDG_CACHE_HOME      holds the cache folder Parlora (default ~/.cache)\n"
    "  XDG_DOWNLOAD_DIR    holds the folder parlora for received files (~/Downloads)\n"
    "  PARLORA_UPDATE_URL  the HTTPS folder the update check reads version.json from\n"
    "  https_proxy, no_proxy  the proxy the update check goes through\n"
    "\n"
    "Files:\n"
    "  ~/.local/share/parlora  settings.txt, history.txt, groups.txt, avatar.jpg\n"
    "  ~/.cache/Parlora        peer avatars, partial receptions\n"
    "  ~/Downloads/parlora     received files\n"
    "\n"
    "Network: UDP 38765 (presence, group search), TCP 38766-38785 (messages, files),\n"
    "UDP 38767 and 38768 (call audio and video).\n";

}  // namespace

// Both programs print the name parlora here, the peer included.
std::string versionText() {
    return std::string("parlora ") + kAppVersion + "\n";
}

std::string usageText(Program program) {
    std::string text;
    if (program == Program::Desktop) {
        text =
            "Usage: parlora [--restart] [Qt options]\n"
            "       parlora --help | --version\n"
            "\n"
            "Chat with everyone on the same local network, no server or account needed.\n"
            "Opens the main window; starting it again brings the running window forward.\n"
            "\n"
            "Options:\n"
            "  --restart      wait up to 5 s for an ending copy to release the data folder\n";
        text += kCommonOptions;
        text +=
            "  Qt's own options (-platform, -style, ...) are passed on to Qt.\n"
            "\n"
            "Display:\n"
            "  DISPLAY, WAYLAND_DISPLAY  the display to open (X11 first when both are set)\n"
            "  QT_QPA_PLATFORM           a Qt platform of one's own choice (offscreen: none)\n";
    } else {
        text =
            "Usage: parlora-peer [--name NAME] [--restart]\n"
            "       parlora-peer --help | --version\n"
            "\n"
            "Runs Parlora without a display: reads one JSON command per line on standard\n"
            "input, writes one JSON event per line on standard output; end of input ends it.\n"
            "\n"
            "Options:\n"
            "  --name NAME    the display name, when the settings hold none yet\n"
            "  --restart      wait up to 5 s for an ending copy to release the data folder\n";
        text += kCommonOptions;
    }
    text += kEnvironmentAndFiles;
    // Gives "See parlora(1)." or "See parlora-peer(1)." to match the program.
    text += std::string("\nSee ") + programName(program) + "(1).\n";
    return text;
}

CommandLineOutcome readCommandLine(Program program, const std::vector<std::string>& args) {
    // Order decides: "--help --bogus" prints the help, "--bogus --help" is refused.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") return answer(usageText(program));
        if (arg == "--version") return answer(versionText());
        if (arg == "--restart") continue;
        if (program == Program::Node && arg == "--name") {
            if (i + 1 == args.size()) return refuse(program, "option '--name' needs a value");
            // The value is skipped unread, so in "--name --help" the second word is the name and
            // no help is printed.
            ++i;
            continue;
        }
        // The peer always gets length 0 here, so Qt options fall through and are refused as
        // unknown.
        if (const int length = program == Program::Desktop ? qtOptionLength(arg) : 0) {
            // With "-platform" as the sole argument, 0 + 2 > 1 and it is refused; followed by
            // "xcb", 2 > 2 is false and parsing goes on.
            if (i + length > args.size())
                return refuse(program, "option '" + arg + "' needs a value");
            // One less than the length, since the loop's own ++i takes the last step.
            i += length - 1;
            continue;
        }
        // An empty argument must not be indexed; it is refused below as unexpected.
        if (!arg.empty() && arg[0] == '-') return refuse(program, "unknown option '" + arg + "'");
        return refuse(program, "unexpected argument '" + arg + "'");
    }
    return {};
}

std::optional<int> answerCommandLine(Program program, int argc, char** argv) {
    // argc can be 0, and starting at argv + 1 would then put the range's start past its end.
    const CommandLineOutcome o =
        readCommandLine(program, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (o.run) return std::nullopt;
    std::fputs(o.out.c_str(), stdout);
    std::fputs(o.err.c_str(), stderr);
    return o.status;
}
