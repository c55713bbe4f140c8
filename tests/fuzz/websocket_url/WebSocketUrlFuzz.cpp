// WebSocket URLs come from scripts and from servers' answers; header lines too. Both checks must
// hold for any bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/CurlSupport.h"
#include "network/WebSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const mica::network::WebSocketUrl url = mica::network::parseWebSocketUrl(text);
    if (url.path.empty() || url.path[0] != '/')
        std::abort();
    if (url.host.find_first_of(":/") != std::string::npos)
        std::abort();
    if (url.valid ? (url.port == 0 || url.port > 65535) : url.port != 0)
        std::abort();
    if (url.host.size() + url.path.size() > text.size() + 1)
        std::abort();

    const bool safe = mica::network::isSafeHeaderLine(text);
    if (safe != (text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos))
        std::abort();
    return 0;
}
