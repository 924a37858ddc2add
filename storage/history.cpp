#include "storage/history.h"

// Placeholder until the history file lands.
void saveHistory() {}
void loadHistory() {}
