// Each feature's side of the node: the hooks that print what a screen would
// show, and the commands it reads. app/peer/node_wiring.cpp calls them all.
#pragma once

void installNetHooks();  // app/peer/net_commands.cpp
void registerNetCommands();
void installConvHooks();  // app/peer/conv_commands.cpp
void registerConvCommands();
void registerDiagCommands();  // app/peer/diag_commands.cpp
void installGroupHooks();     // app/peer/group_commands.cpp
void registerGroupCommands();
void installAvatarHooks();  // app/peer/avatar_commands.cpp
void registerAvatarCommands();
void installVoiceHooks();  // app/peer/voice_commands.cpp
void registerVoiceCommands();
void installSettingsHooks();  // app/peer/settings_commands.cpp
// The command line gives the name a restarted copy keeps.
void registerSettingsCommands(int argc, char** argv);
void installCallHooks();  // app/peer/call_commands.cpp
void registerCallCommands();

// Every command above and the core ones, as the node starts with them
// (app/peer/node_wiring.cpp).
void registerNodeCommands(int argc, char** argv);
