// A script request's response header block comes from the server: status lines and header lines
// of any bytes must give a status text and names that hold no line break.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scripting/lua-bindings/manual/network/lua_xml_http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* request = new LuaMinXmlHttpRequest();
    request->readHeaderBlock(reinterpret_cast<const char*>(data), size);
    if (request->m_statusText.find('\n') != std::string::npos || request->m_statusText.size() > size)
        std::abort();
    if (!request->m_statusText.empty() && request->m_statusText.back() == '\r')
        std::abort();
    for (const auto& entry : request->getHttpHeader()) {
        if (entry.first.find_first_of(":\n") != std::string::npos || entry.second.find('\n') != std::string::npos)
            std::abort();
    }
    request->release();
    return 0;
}
