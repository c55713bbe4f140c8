// Script chunks as the loader receives them from files: plain source, or the signature and an
// XXTEA block. Chunks are compiled, never run; compiled chunks are refused as for the writable
// folder, where downloaded files land.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/xxtea.h"

namespace {

constexpr char kKey[] = "fuzz-key-0123456789abcdefghij";

mica::LuaStack* stack()
{
    static mica::LuaStack* instance = [] {
        mica::LuaStack* s = mica::LuaStack::create();
        s->retain();
        s->setXXTEAKeyAndSign(kKey, sizeof(kKey) - 1, "QRVX", 4);
        return s;
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mica::LuaStack* s = stack();
    lua_State* L = s->getLuaState();
    s->loadChunk(L, reinterpret_cast<const char*>(data), size, "fuzz", false);
    lua_settop(L, 0);

    std::size_t length = 0;
    unsigned char* plain = mica::xxtea_decrypt(data, size, reinterpret_cast<const unsigned char*>(kKey),
                                               sizeof(kKey) - 1, &length);
    std::free(plain);
    return 0;
}
