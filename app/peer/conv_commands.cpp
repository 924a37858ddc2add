#include "app/peer/feature_commands.h"
#include "app/peer/node_io.h"

void registerConvCommands() {}
