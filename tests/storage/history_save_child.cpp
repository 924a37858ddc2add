// Loads the history of the data folder in XDG_DATA_HOME, then adds numbered
// messages and saves after each, as fast as it can, until it is killed.
// Prints "ready" once the first save is on disk.
#include <cstdio>
#include <string>

#include "core/registries.h"
#include "storage/history.h"

int main() {
    loadHistory();
    for (size_t n = g_msgs.size();; ++n) {
        auto* m = new Msg;
        m->mid = std::to_string(n);
        m->text = "message " + std::to_string(n) + " " + std::string(n % 300, 'x');
        g_msgs.push_back(m);
        saveHistory();
        if (n == g_msgs.size() - 1 && n % 1000 == 0) {
            flushHistory();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
}
