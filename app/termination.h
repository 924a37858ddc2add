#pragma once

// Makes SIGTERM, SIGINT and SIGHUP (logout, Ctrl+C, a closed terminal) end
// the program through exitNow on the window thread, so the last history
// change reaches the disk. Call first in main, before any thread exists:
// the signals are blocked in every thread and taken by one waiting thread.
void exitNowOnTermination();
