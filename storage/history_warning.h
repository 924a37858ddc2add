// What the user is told when loading found a history file it could not read.
#pragma once

#include <optional>
#include <string>

#include "core/data_warning.h"
#include "storage/history.h"

// Nothing when every history file was read whole (or is missing).
std::optional<DataWarning> historyWarning(const HistoryLoad& load);
// One line for standard error when messages kept apart went back into
// history.txt; empty otherwise.
std::string historyMergeNote(const HistoryLoad& load);
