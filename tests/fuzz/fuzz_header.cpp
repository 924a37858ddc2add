// A connection's bytes as any peer may send them, through a socket pair into
// the header reader and the dispatcher. Whatever happens, no partial
// reception may stay in the cache folder.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "core/paths.h"
#include "core/registries.h"
#include "net/receive.h"
#include "platform/socket.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static std::string home = (fs::temp_directory_path() / "parlora-fuzz-header-XXXXXX").string();
    if (!::mkdtemp(home.data())) std::abort();
    for (const char* var :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR"})
        ::unsetenv(var);
    ::setenv("HOME", home.c_str(), 1);
    g_myCid = "00112233445566778899aabb";
    g_myName.set("fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    std::thread writer([&] {
        sendAllSock(fds[1], reinterpret_cast<const char*>(data), size);
        closeSock(fds[1]);
    });
    handleTcpClient(fds[0]);
    writer.join();
    if (!fs::is_empty(tempDir())) std::abort();
    std::error_code ec;
    fs::remove_all(downloadsDir(), ec);
    std::lock_guard lock(g_groupsMu);
    g_groups.clear();  // adopted from snapshots
    return 0;
}
