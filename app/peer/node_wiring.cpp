#include "app/peer/node_wiring.h"

#include "app/feature_wiring.h"
#include "app/peer/core_commands.h"
#include "app/peer/feature_commands.h"

void registerNodeCommands(int argc, char** argv) {
    registerCoreCommands();
    registerNetCommands();
    registerConvCommands();
    registerDiagCommands();
    registerGroupCommands();
    registerAvatarCommands();
    registerVoiceCommands();
    registerSettingsCommands(argc, argv);
    registerCallCommands();
}

void wireNode(int argc, char** argv) {
    wireFeatures();
    // Some of these wrap the hook or handler set before them (the users
    // panel's refresh, info boxes, new messages), so they come after it.
    installCoreHooks();
    installNetHooks();
    installConvHooks();
    installGroupHooks();
    installAvatarHooks();
    installVoiceHooks();
    installSettingsHooks();
    installCallHooks();
    registerNodeCommands(argc, argv);
}
