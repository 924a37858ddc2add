/*
 * Registers the node's commands by calling each feature's own register function in turn; only the
 * settings commands need the program's arguments.
 */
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
