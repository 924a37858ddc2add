/*
 * Checks how both programs read their command line, by calling the parser directly with arguments
 * that leave out the program name. A table covers which arguments start the program, which are
 * answered at once and which are refused. The other tests tie the version and help answers to the
 * functions that build those texts.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/version.h"

namespace {

// Three outcomes occur: run with status 0 starts the program, no run with status 0 is an answer
// such as help, and no run with status 2 is a refusal. errStart is compared only for refusals.
struct Case {
    Program program;
    std::vector<std::string> args;
    bool run;
    int status;
    std::string errStart;  // what the error line starts with
};

TEST(CommandLine, WhatStartsWhatAnswersAndWhatIsRefused) {
    const auto D = Program::Desktop, N = Program::Node;
    // Position matters in some rows. "--name --help" runs because --help is taken as the name,
    // while "--bogus --help" is refused although help is asked for later. The two programs also
    // accept different options: --name belongs to the node, -platform and -style to the desktop.
    const std::vector<Case> cases = {
        {D, {}, true, 0, ""},
        {N, {}, true, 0, ""},
        {N, {"--name", "A"}, true, 0, ""},
        // How the program starts itself again after a reset.
        {N, {"--restart", "--name", "A"}, true, 0, ""},
        {D, {"--restart"}, true, 0, ""},
        {N, {"--name", "--help"}, true, 0, ""},
        {D, {"-platform", "offscreen"}, true, 0, ""},
        {D, {"--style=fusion", "-reverse"}, true, 0, ""},
        {D, {"--help"}, false, 0, ""},
        {N, {"-h"}, false, 0, ""},
        {N, {"--name", "A", "--version"}, false, 0, ""},
        {D, {"--bogus"}, false, 2, "parlora: unknown option '--bogus'"},
        {N, {"--bogus", "--help"}, false, 2, "parlora-peer: unknown option '--bogus'"},
        {N, {"--name"}, false, 2, "parlora-peer: option '--name' needs a value"},
        {D, {"--name", "A"}, false, 2, "parlora: unknown option '--name'"},
        {N, {"-platform", "offscreen"}, false, 2, "parlora-peer: unknown option '-platform'"},
        {D, {"-style"}, false, 2, "parlora: option '-style' needs a value"},
        {D, {"file.txt"}, false, 2, "parlora: unexpected argument 'file.txt'"},
        {N, {"--restart", "x"}, false, 2, "parlora-peer: unexpected argument 'x'"},
    };
    for (const Case& c : cases) {
        std::string shown = c.program == D ? "parlora" : "parlora-peer";
        for (const std::string& a : c.args) shown += " " + a;
        // The checks in this loop do not stop at a failure, so the trace tells which command line
        // each one came from.
        SCOPED_TRACE(shown);
        const CommandLineOutcome o = readCommandLine(c.program, c.args);
        EXPECT_EQ(o.run, c.run);
        EXPECT_EQ(o.status, c.status);
        if (c.status == 2) {
            EXPECT_TRUE(o.out.empty());
            // rfind from position 0 matches only at the start, and the added line feed makes
            // errStart the whole first line.
            EXPECT_EQ(o.err.rfind(c.errStart + "\n", 0), 0u) << o.err;
            const std::string program = c.program == D ? "parlora" : "parlora-peer";
            // Everything after the first line feed must equal the hint, so further output would
            // fail too.
            EXPECT_EQ(o.err.substr(o.err.find('\n') + 1),
                      "Try '" + program + " --help' for more information.\n");
        } else {
            EXPECT_TRUE(o.err.empty()) << o.err;
        }
    }
}

TEST(CommandLine, VersionIsTheOneTheProgramShows) {
    // Both programs give this same text, so the node also calls itself "parlora" here.
    EXPECT_EQ(versionText(), std::string("parlora ") + kAppVersion + "\n");
    EXPECT_EQ(readCommandLine(Program::Desktop, {"--version"}).out, versionText());
    EXPECT_EQ(readCommandLine(Program::Node, {"--version"}).out, versionText());
}

TEST(CommandLine, HelpNamesOptionsEnvironmentAndFolders) {
    for (Program p : {Program::Desktop, Program::Node}) {
        const std::string help = readCommandLine(p, {"--help"}).out;
        EXPECT_EQ(help, usageText(p));
        const std::string program = p == Program::Desktop ? "parlora" : "parlora-peer";
        EXPECT_EQ(help.rfind("Usage: " + program + " ", 0), 0u) << help;
        for (const char* part :
             {"--help", "--version", "--restart", "XDG_DATA_HOME", "XDG_CACHE_HOME",
              "PARLORA_UPDATE_URL", "~/.local/share/parlora", "38765"})
            EXPECT_NE(help.find(part), std::string::npos) << program << ": " << part;
        // Fits a terminal.
        std::istringstream lines(help);
        // size() counts bytes, so a non-ASCII character uses up more than one of the 80.
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    }
    // These parts are looked for only in the help of the program they concern.
    EXPECT_NE(usageText(Program::Node).find("--name NAME"), std::string::npos);
    EXPECT_NE(usageText(Program::Desktop).find("DISPLAY"), std::string::npos);
}

}  // namespace
