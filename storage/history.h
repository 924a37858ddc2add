// The history file: one JSON line per stored message, oldest first.
#pragma once

void saveHistory();
void loadHistory();
