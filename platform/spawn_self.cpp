#include "platform/spawn_self.h"

#include <sys/syscall.h>
#include <unistd.h>

pid_t spawnSelf(const std::vector<std::string>& args) {
    // Everything the child needs is prepared before fork: after it, in a
    // process with threads, only async-signal-safe calls are allowed.
    static char exe[] = "/proc/self/exe";
    std::vector<std::string> copies = args;
    std::vector<char*> argv{exe};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the standard streams go along; a listener left open in the
        // child would keep the old ports bound.
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        ::execv(exe, argv.data());
        ::_exit(127);
    }
    return pid;
}
