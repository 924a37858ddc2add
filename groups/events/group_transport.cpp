/*
 * Sends one header line to several recipients from a single detached thread, which owns its
 * copies, so a slow connect delays those after it.
 */
#include "groups/events/group_transport.h"

#include <thread>

#include "platform/socket.h"

void sendGroupHeader(std::string header, std::vector<User> recipients) {
    std::thread([header = std::move(header), recipients = std::move(recipients)] {
        for (const User& u : recipients) {
            const int sock = connectTo(u.ip, u.port);
            if (sock == kInvalidSock) continue;
            sendAllSock(sock, header);
            closeSock(sock);
        }
    }).detach();
}
