// parlora-peer: the whole program without a display, driven by JSON lines.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "app/peer/core_commands.h"
#include "app/peer/node_io.h"
#include "app/peer/node_wiring.h"
#include "app/startup.h"
#include "app/termination.h"
#include "core/events.h"
#include "core/registries.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

// The name as the entry gate would take it: one line, trimmed, at most 20
// units. A line break would otherwise add lines to the settings file.
std::string nameArgument(int argc, char** argv) {
    std::string name;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--name") == 0) name = toWide(argv[i + 1]);
    return utf16Prefix(trimW(oneLine(name)), 20);
}

// Reads commands on a thread of its own and runs each on the window thread.
// One per process, abandoned at exit: it holds nothing but standard input.
void startStdinReader() {
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line))
            runOnWindowThread([line] { runPeerCommandLine(line); });
        runOnWindowThread([] { exitNow(); });
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = answerCommandLine(Program::Node, argc, argv)) return *status;
    exitNowOnTermination();
    QCoreApplication app(argc, argv);
    installCoreHooks();  // start-up may already have a warning to print
    if (!runStartup(argc, argv, [] { emitEvent("activate"); })) return 0;

    if (g_myName.get().empty()) {
        std::string name = nameArgument(argc, argv);
        if (name.empty()) {
            std::fprintf(stderr, "parlora-peer: no display name yet; start with --name NAME\n");
            return 2;
        }
        g_myName.set(name);
        saveSettings();
    }

    wireNode(argc, argv);
    startSession();

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] { onTimerTick(); });
    timer.start(1000);

    emitEvent("ready", identityPairs());
    startStdinReader();
    app.exec();
    exitNow();
}
