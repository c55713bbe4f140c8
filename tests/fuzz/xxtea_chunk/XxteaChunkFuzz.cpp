// The fuzzer's bytes enciphered as an encrypted script (signature, then an XXTEA block whose last
// word is the plaintext length), so that the plaintext reaching Lua's compiler is the fuzzer's
// own and not random noise. Compiled only, never run; compiled chunks are refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/support/Xxtea.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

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

std::string encipher(const uint8_t* data, size_t size)
{
    const size_t n = (size + 3) / 4 + 1;
    std::vector<std::uint32_t> words(n, 0);
    for (size_t i = 0; i < size; ++i)
        words[i / 4] |= static_cast<std::uint32_t>(data[i]) << (8 * (i % 4));
    words[n - 1] = static_cast<std::uint32_t>(size);
    std::uint32_t key[4] = {};
    for (int i = 0; i < 16; ++i)
        key[i / 4] |= static_cast<std::uint32_t>(static_cast<unsigned char>(kKey[i])) << (8 * (i % 4));
    mica::xxteaEncipher(words.data(), n, key);
    std::string out = "QRVX";
    for (std::uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            out += static_cast<char>(w >> (8 * b));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mica::LuaStack* s = stack();
    lua_State* L = s->getLuaState();
    const std::string chunk = encipher(data, size);
    s->loadChunk(L, chunk.data(), chunk.size(), "fuzz", false);
    lua_settop(L, 0);
    return 0;
}
