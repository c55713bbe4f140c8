// Encrypted script chunks: the XXTEA block format, keys, signatures and how loading reports them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "LuaTestSupport.h"
#include "scripting/lua-bindings/manual/xxtea.h"

namespace mica::test {
namespace {

using testing::HasSubstr;

// The cipher uses the first sixteen characters, a to p. Calls that take a length pass sizeof(kKey)
// - 1 to leave out the terminating zero.
constexpr char kKey[] = "abcdefghijklmnopqrstuvwxyz012"; // 29 characters, as the game's key

// Decrypts a body that has no signature in front. A failure returns an empty string, so callers
// that must be sure of the outcome pass `valid`, which is written on both paths.
std::string decrypt(const std::string& body, const std::string& key, bool* valid = nullptr)
{
    std::size_t length = 0;
    // The buffer is released with free, hence the explicit deleter; the default one would use
    // delete on it.
    std::unique_ptr<unsigned char, decltype(&std::free)> plain(
        xxtea_decrypt(reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                      reinterpret_cast<const unsigned char*>(key.data()), key.size(), &length),
        &std::free);
    if (valid)
        *valid = plain != nullptr;
    if (!plain)
        return {};
    // This reads one byte past the reported length, so the buffer has to be longer than the text
    // it holds.
    EXPECT_EQ(plain.get()[length], 0) << "plaintext is followed by a zero byte";
    return std::string(reinterpret_cast<const char*>(plain.get()), length);
}

TEST(XxteaTest, LengthWordDecidesValidity)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
        bool valid;
        std::size_t length;
    };
    // The last word is the text's length in bytes, and it must end inside the last data word. One
    // data word accepts 1 to 4; two accept 5 to 8, so with two of them 5 passes and 4 is refused.
    const Case cases[] = {
        {"two words, length 4", {0x64636261, 4}, true, 4},
        {"length 1 fills the first word with padding", {0x64636261, 1}, true, 1},
        {"length 0", {0x64636261, 0}, false, 0},
        {"length 5 exceeds the data words", {0x64636261, 5}, false, 0},
        {"three words, length 5", {0x64636261, 0x65, 5}, true, 5},
        {"three words, length 4 leaves a whole word unused", {0x64636261, 0x65, 4}, false, 0},
        {"huge length", {0x64636261, 0xFFFFFFFF}, false, 0},
    };
    for (const auto& c : cases) {
        bool valid = false;
        const std::string plain = decrypt(wordsToBytes(encryptWords(c.words, kKey)), kKey, &valid);
        EXPECT_EQ(valid, c.valid) << c.name;
        EXPECT_EQ(plain.size(), c.length) << c.name;
    }
    EXPECT_EQ(decrypt(wordsToBytes(encryptWords({0x64636261, 4}, kKey)), kKey), "abcd");
}

TEST(XxteaTest, ShortBodiesAreNeverValid)
{
    // A body needs at least one data word and the length word, and 0 to 4 bytes hold no more than
    // one word.
    for (std::size_t size = 0; size < 5; ++size) {
        // Starts as true so that the check passes only if the call really reports a failure.
        bool valid = true;
        decrypt(std::string(size, 'x'), kKey, &valid);
        EXPECT_FALSE(valid) << size << " bytes";
    }
}

TEST(XxteaTest, KeyIsUsedAsSixteenBytes)
{
    // A ten-character key is filled up to sixteen bytes with zeros, so both spellings give the
    // same cipher key. substr(4) takes off the signature, which decrypt does not expect.
    const std::string body = encryptScript("return 1", std::string("0123456789") + std::string(6, '\0')).substr(4);
    EXPECT_EQ(decrypt(body, "0123456789"), "return 1");
    // The two keys agree in their first sixteen characters and differ after them, where the cipher
    // no longer looks.
    const std::string longKeyBody = encryptScript("return 2", "0123456789abcdefXYZ").substr(4);
    EXPECT_EQ(decrypt(longKeyBody, "0123456789abcdefOTHER"), "return 2");
    bool valid = true;
    // Here the sixteenth character differs, the last one that counts. The wrong key yields a
    // length word that does not fit the body.
    decrypt(longKeyBody, "0123456789abcdeX", &valid);
    EXPECT_FALSE(valid);
}

class ScriptDecryptionTest : public LuaTest {
protected:
    /// Loads a chunk and runs it; the result's text or "load error: <message>".
    std::string load(const std::string& chunk, bool allowBytecode = true)
    {
        // On success the compiled function is on top of the stack for lua_pcall; on failure the
        // message is there instead.
        const int status = stack->loadChunk(L, chunk.data(), chunk.size(), "chunk", allowBytecode);
        std::string result;
        if (status != 0) {
            result = std::string("load error: ") + lua_tostring(L, -1);
        } else if (lua_pcall(L, 0, 1, 0) != 0) {
            result = std::string("run error: ") + lua_tostring(L, -1);
        } else {
            // lua_tostring gives null for values that are neither strings nor numbers, and
            // building a std::string from null is undefined.
            result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
        }
        lua_settop(L, 0);
        return result;
    }
};

TEST_F(ScriptDecryptionTest, EncryptedChunksLoadWithTheKey)
{
    const std::string encrypted = encryptScript("return 'secret'", kKey);
    stack->setXXTEAKeyAndSign(kKey, sizeof(kKey) - 1, "QRVX", 4);
    // The signature decides for each chunk: with a key set, a chunk that does not start with it
    // still loads as plain source.
    EXPECT_EQ(load(encrypted), "secret");
    EXPECT_EQ(load("return 'plain'"), "plain");

    // The public loader behaves the same.
    ASSERT_EQ(stack->luaLoadBuffer(L, encrypted.data(), static_cast<int>(encrypted.size()), "chunk"), 0);
    lua_settop(L, 0);
}

TEST_F(ScriptDecryptionTest, ChunksThatFailToDecryptAreLoadErrors)
{
    stack->setXXTEAKeyAndSign("another key, 29 characters..", 29, "QRVX", 4);
    // An empty function here would let require accept a module that never ran.
    EXPECT_EQ(load(encryptScript("return 1", kKey)), "load error: chunk: cannot decrypt the script");
    // A bare signature leaves an empty body. In the next line sixteen bytes of ordinary source
    // follow the signature, and they are decrypted too: there is no second attempt to load the
    // chunk as plain text.
    EXPECT_EQ(load("QRVX"), "load error: chunk: cannot decrypt the script");
    EXPECT_EQ(load("QRVX = 5 return QRVX"), "load error: chunk: cannot decrypt the script");
}

TEST_F(ScriptDecryptionTest, WithoutAKeyChunksLoadUnchanged)
{
    // Never set, or set with an empty key or signature: decryption stays off.
    EXPECT_EQ(load("QRVX = 5 return QRVX"), "5");
    // A length of 0 turns decryption off even though the key pointer is valid; below, a null
    // signature does so even with a length of 4.
    stack->setXXTEAKeyAndSign(kKey, 0, "QRVX", 4);
    EXPECT_EQ(load("QRVX = 6 return QRVX"), "6");
    stack->setXXTEAKeyAndSign(kKey, sizeof(kKey) - 1, nullptr, 4);
    EXPECT_EQ(load("QRVX = 7 return QRVX"), "7");
    // With decryption off the encrypted bytes go to Lua as they are, so the message is Lua's own
    // and only the helper's prefix is checked.
    EXPECT_THAT(load(encryptScript("return 1", kKey)), HasSubstr("load error"));

    // Dropping the key and signature leaves nothing to match.
    stack->setXXTEAKeyAndSign(kKey, sizeof(kKey) - 1, "QRVX", 4);
    stack->cleanupXXTEAKeyAndSign();
    EXPECT_EQ(load("QRVX = 8 return QRVX"), "8");
}

TEST_F(ScriptDecryptionTest, SignatureIsMatchedByteForByte)
{
    // The signature's length comes from the caller: two bytes work as well as four, and QRVX is
    // then an ordinary variable name again.
    stack->setXXTEAKeyAndSign(kKey, sizeof(kKey) - 1, "XS", 2);
    EXPECT_EQ(load(encryptScript("return 'two'", kKey, "XS")), "two");
    EXPECT_EQ(load("QRVX = 1 return QRVX"), "1");
}

TEST_F(ScriptDecryptionTest, CompiledChunksOnlyWhereAllowed)
{
    ASSERT_EQ(run("compiled = string.dump(function() return 'compiled' end)"), "");
    lua_getglobal(L, "compiled");
    // Bytecode contains zero bytes, so its length must come from lua_objlen; a plain C string
    // would end at the first zero.
    const std::string bytecode(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_settop(L, 0);
    EXPECT_EQ(load(bytecode, true), "compiled");
    EXPECT_EQ(load(bytecode, false), "load error: chunk: compiled chunks load only from the resource folders");

    stack->setXXTEAKeyAndSign(kKey, sizeof(kKey) - 1, "QRVX", 4);
    // The bytecode rule applies to the decrypted content, so wrapping a compiled chunk in
    // encryption does not change the answer.
    const std::string encrypted = encryptScript(bytecode, kKey);
    EXPECT_EQ(load(encrypted, true), "compiled");
    EXPECT_EQ(load(encrypted, false), "load error: chunk: compiled chunks load only from the resource folders");
    EXPECT_EQ(load("return 'source'", false), "source");
}

} // namespace
} // namespace mica::test
