// Each feature's node commands, registered at start-up.
#pragma once

void registerNetCommands();     // app/peer/net_commands.cpp
void registerConvCommands();    // app/peer/conv_commands.cpp
void registerDiagCommands();    // app/peer/diag_commands.cpp
void registerGroupCommands();   // app/peer/group_commands.cpp
void registerAvatarCommands();  // app/peer/avatar_commands.cpp
void registerVoiceCommands();   // app/peer/voice_commands.cpp
// app/peer/settings_commands.cpp; the command line gives the name a restarted copy keeps.
void registerSettingsCommands(int argc, char** argv);
void registerCallCommands();  // app/peer/call_commands.cpp

// Every command above and the core ones, as the node starts with them
// (app/peer/node_commands.cpp).
void registerNodeCommands(int argc, char** argv);
