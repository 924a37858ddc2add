// Loads the history of the data folder in XDG_DATA_HOME, then adds numbered
// messages and saves after each, as fast as it can, until it is killed.
// Every 16 messages it waits for the file and prints how many the file holds
// for certain; the first such line says it is running.
#include <cstdio>
#include <string>

#include "core/registries.h"
#include "storage/history.h"

// The message numbered n, as the crash test expects to find it.
static Msg* numbered(size_t n) {
    auto* m = new Msg;
    m->mid = std::to_string(n);
    m->text = "message " + std::to_string(n) + " " + std::string(n % 300, 'x');
    return m;
}

int main() {
    loadHistory();
    for (size_t n = g_msgs.size();; ++n) {
        g_msgs.push_back(numbered(n));
        saveHistory();
        if (n % 16 == 0 && flushHistory()) {
            std::printf("%zu\n", g_msgs.size());
            std::fflush(stdout);
        }
    }
}
