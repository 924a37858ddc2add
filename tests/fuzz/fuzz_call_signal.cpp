// A "call" header line as any host may send it. A signal that comes through
// must name a private chat with someone else and carry usable ports.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/entities.h"
#include "core/json.h"
#include "core/registries.h"
#include "media/call_signal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_myCid = "00112233445566778899aabb";
    const JsonMap h = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto s = parseCallSignal(h, "10.0.0.1");
    if (!s) return 0;
    if (s->cid.empty() || s->cid == g_myCid || !isPrivateConv(s->cid)) std::abort();
    for (int port : {s->audioPort, s->videoPort})
        if (port < 1 || port > 65535) std::abort();
    if (s->port < 0 || s->port > 65535) std::abort();
    if (s->callId.size() > kCallIdMaxBytes) std::abort();
    return 0;
}
