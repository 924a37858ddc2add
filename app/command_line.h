// What the two programs accept on their command lines, and the answers to
// --help and --version. Read first in main, before anything touches the
// network, the display or the data folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class Program { Desktop, Node };

struct CommandLineOutcome {
    bool run = true;  // false: print `out` and `err`, then exit with `status`
    int status = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// `args` without the program's own name. Unknown options and stray
// arguments end with status 2 and one line of error plus a hint.
CommandLineOutcome readCommandLine(Program program, const std::vector<std::string>& args);

// The --help text and the --version line ("parlora 2.6.8").
std::string usageText(Program program);
std::string versionText();

// readCommandLine over main's arguments: prints what it says and gives the
// status to exit with, or nothing when the program is to start.
std::optional<int> answerCommandLine(Program program, int argc, char** argv);
