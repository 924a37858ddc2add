// The receive side of a connection: dispatch by "type", and chat messages
// with their file bodies.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/entities.h"
#include "core/json.h"
#include "platform/socket.h"

inline constexpr int64_t kLargeBody = 1048576;
inline constexpr int64_t kProgressIntervalMs = 200;

extern std::atomic<int64_t> g_recvCounter;

// A handler for one header "type"; the socket closes when it returns. An
// empty one removes the type again.
using TcpHandler = std::function<void(const JsonMap& header, SockReader& reader)>;
void setTcpHandler(const std::string& type, TcpHandler fn);

// Decodes one header line and runs the handler of its type.
void dispatchHeader(const std::string& line, SockReader& reader);
// A whole connection read on the calling thread: header, dispatch, close.
void handleTcpClient(int sock);

// The message a chat header and its body make, or null when it is dropped.
std::unique_ptr<Msg> receiveChat(const JsonMap& h, SockReader& reader);

// A received file name that stays inside the downloads folder and fits the
// file system (at most 200 bytes, cut on a character boundary).
std::string safeReceivedName(const std::string& fileName);
// Moves `tmp` to the first free name in `dir` (name, then base (k) ext)
// without ever replacing a file; the new
// path, or empty when it could not be moved.
std::string moveToDownloads(const std::string& tmp, const std::string& dir,
                            const std::string& name);
// Start-up: removes partial receptions an earlier run left in the cache.
void removePartialReceptions();
// Quitting: removes the partial files of the receptions under way (they end
// with the process) and makes every later reception fail at its start.
void endPartialReceptions();
// Streams a body into the cache and then into the downloads folder; the stored path or empty.
std::string receiveFileBody(SockReader& reader, const std::string& fileName, int64_t size);
