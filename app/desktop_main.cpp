// parlora: the desktop program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/desktop_wiring.h"
#include "app/startup.h"
#include "app/termination.h"
#include "platform/single_instance.h"
#include "platform/startup_token.h"
#include "ui/desktop_start.h"
#include "ui/display_check.h"
#include "ui/ui_hooks_install.h"
#include "ui/window_activation.h"

int main(int argc, char** argv) {
    if (const auto status = answerCommandLine(Program::Desktop, argc, argv)) return *status;
    const EnvLookup env = [](const char* name) -> const char* { return std::getenv(name); };
    if (auto problem = missingDisplayMessage(env)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }
    const std::string platform = preferredQtPlatform(env);
    if (!platform.empty()) setenv("QT_QPA_PLATFORM", platform.c_str(), 0);
    exitNowOnTermination();
    captureStartupToken();
    QApplication app(argc, argv);
    app.setApplicationName("Parlora");
    // Matches parlora.desktop, so the desktop groups the windows under its icon.
    app.setDesktopFileName("parlora");
    installStartupHooks();
    if (!runStartup(argc, argv, [] { raiseForRequest(takeActivationToken()); })) {
        // The running copy comes forward instead; the launcher's busy cursor
        // waits for this copy to say its start-up is over.
        if (startupToken().kind == StartupToken::Kind::X11)
            endX11StartupSequence(startupToken().value);
        return 0;
    }
    wireDesktop();
    startDesktop({[] { startSession(); }, [] { onTimerTick(); }});
    app.exec();
    exitNow();
}
