// An avatar owner's reply as any peer may send it, through a socket pair into
// the fetch side. Only a whole, accepted body that decodes as a picture within
// the limits may become the cached file, and no temporary file may stay behind.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/paths.h"
#include "media/avatar.h"
#include "platform/socket.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static std::string home = (fs::temp_directory_path() / "parlora-fuzz-avatar-XXXXXX").string();
    if (!::mkdtemp(home.data())) std::abort();
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR"})
        ::unsetenv(var);
    ::setenv("HOME", home.c_str(), 1);
    fs::create_directories(tempDir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    std::thread writer([&] {
        sendAllSock(fds[1], reinterpret_cast<const char*>(data), size);
        ::shutdown(fds[1], SHUT_WR);
    });
    const std::string cid = "0123456789abcdef01234567";
    std::error_code ec;
    fs::remove(avatarCachePath(cid), ec);
    SockReader reader(fds[0]);
    Bitmap picture;
    const bool stored = receiveAvatarReply(reader, cid, picture) && !picture.isNull();
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    const int64_t cached = fs::exists(avatarCachePath(cid)) ? int64_t(fs::file_size(avatarCachePath(cid))) : -1;
    if (stored != (cached > 0) || cached > kAvatarLimit) std::abort();
    if (stored && (picture.width() > kAvatarSide || picture.height() > kAvatarSide)) std::abort();
    for (const auto& entry : fs::directory_iterator(tempDir()))
        if (entry.path().filename().string().rfind("recv_avatar-", 0) == 0) std::abort();
    return 0;
}
