// Speaking the wire format by hand from inside a lab host, for tests that
// need a peer that misbehaves or a sender the nodes cannot see.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"

class Lab;

// The 22 members of a chat header in wire order; change values by key.
JsonPairs rawChatHeader(const std::string& cid, const std::string& name, const std::string& scope,
                        const std::string& to);
void setMember(JsonPairs& pairs, const std::string& key, const std::string& value);
// Connects and sends the header line and `body`; false when it could not.
// With `awaitHandled` it returns only once the receiver has closed, that is
// when it has taken or dropped the message.
bool sendRawMessage(const std::string& ip, int port, const JsonPairs& header,
                    const std::string& body = {}, bool awaitHandled = false);
// A hello announcing a peer that exists only in the test, sent from `fromSock`.
bool sendFakeHello(int fromSock, const std::string& toIp, const std::string& cid,
                   const std::string& name, int port, bool probe = false, int64_t av = 0);

// Peers that exist only as hellos sent from one lab host to a node, once a
// second, each from an address of its own on that host (address(i)), where
// it announces its own port.
enum class FakeMode {
    Absent,    // nothing listens: refused at once
    Stalling,  // accepted into the backlog, never read
    Full,      // the backlog is full: connects time out
};
class FakePeers {
  public:
    static constexpr int kPortBase = 40001;
    FakePeers(const Lab& lab, int host, const std::string& nodeIp, std::vector<FakeMode> modes);
    ~FakePeers();
    FakePeers(const FakePeers&) = delete;
    FakePeers& operator=(const FakePeers&) = delete;
    static std::string cid(size_t i);
    static std::string address(size_t i) { return "10.77.0." + std::to_string(150 + i); }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Collects the presence datagrams that reach one address of a lab host (the
// socket is bound to that address alone, so it hears no broadcast).
class DatagramCatcher {
  public:
    DatagramCatcher(const Lab& lab, int host, const std::string& address);
    ~DatagramCatcher();
    // Decoded datagrams so far, and the sender address of each.
    std::vector<std::pair<JsonMap, std::string>> received() const;
    // Waits until a datagram `match` accepts has arrived.
    bool waitFor(const std::function<bool(const JsonMap&)>& match, int timeoutMs) const;
    // Any datagram, sent from the catcher's own address and port.
    bool send(const std::string& toIp, const std::string& bytes) const;
    bool bound() const { return bound_; }
    // A hello sent from the catcher's own address and port.
    bool sendHello(const std::string& toIp, const std::string& cid, const std::string& name,
                   int port, bool probe, int64_t av = 0) const;

  private:
    std::atomic<bool> stop_{false}, ready_{false}, bound_{false};
    mutable std::mutex mu_;
    std::vector<std::pair<JsonMap, std::string>> got_;
    std::atomic<int> sendFrom_{-1};
    std::thread thread_;
};
