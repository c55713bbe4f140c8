/*
 * Checks how encrypted resource containers are read, by building them in memory and taking them
 * apart again. SetUp installs the ContainerMaker and TearDown destroys the Settings singleton, so
 * a test may change a setting without touching the next one. resultOf asks decryptMemory for its
 * result code, while readThrough sends the same bytes through tryDecrypt to see what a caller
 * would be handed. Other tests take the layers singly: the MD5 digest, the RSA key block and AES
 * in CFB mode, with Crypto++ producing cipher text that the tested functions must turn back.
 */
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/files/ResourceContainer.h"
#include "core/legacy/ContainerMaker.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using test::ContainerMaker;

class ResourceContainerTest : public testing::Test {
protected:
    void SetUp() override { ContainerMaker::shared().install(); }
    void TearDown() override { Settings::destroyInstance(); }

    // tryDecrypt on a malloc copy of `bytes`; returns what the reader would get.
    static std::string readThrough(const std::string& bytes, bool keepOnFailure = true, bool* freed = nullptr)
    {
        // The length travels both ways through this variable: the size of the input before the
        // call, the size of what was delivered after it.
        ssize_t length = static_cast<ssize_t>(bytes.size());
        // tryDecrypt receives the buffer by address and may leave it null, so the memory comes
        // from malloc to match the free below. The extra byte holds a terminating zero and keeps
        // the request above zero bytes for empty input.
        auto* buffer = static_cast<unsigned char*>(std::malloc(bytes.size() + 1));
        std::memcpy(buffer, bytes.data(), bytes.size());
        buffer[bytes.size()] = 0;
        tryDecrypt(&buffer, &length, keepOnFailure, "asset.bin");
        // A null pointer after the call means the bytes were withheld. The returned string is
        // empty then, just as for an empty resource, so a test that must tell the two apart asks
        // for this flag.
        if (freed)
            *freed = buffer == nullptr;
        std::string out;
        if (buffer) {
            out.assign(reinterpret_cast<char*>(buffer), static_cast<size_t>(length));
            EXPECT_EQ(buffer[length], 0) << "delivered bytes are zero-terminated";
        }
        std::free(buffer);
        return out;
    }

    static int resultOf(const std::string& bytes)
    {
        // Starts as null so that the free below is harmless when the call fails without producing
        // output.
        unsigned char* out = nullptr;
        ssize_t outLength = 0;
        int r = decryptMemory(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<ssize_t>(bytes.size()),
                              &out, &outLength);
        std::free(out);
        return r;
    }
};

TEST(ResourceContainerMd5, MatchesRfc1321Vectors)
{
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    };
    // The digest is compared as 32 upper-case hexadecimal digits, so a lower-case result would
    // fail. Taking the length with strlen works because no input holds a zero byte.
    for (const auto& c : cases)
        EXPECT_EQ(md5(reinterpret_cast<const unsigned char*>(c.input), std::strlen(c.input)), c.digest) << c.input;
}

TEST_F(ResourceContainerTest, RoundTripsAndHasTheExactSize)
{
    // The size is 8 bytes of header, the cipher text rounded up to whole 16-byte blocks, and 256
    // characters of key block. For 17 bytes that gives 8 + 32 + 256 = 296; an empty resource has
    // no cipher block and takes 264.
    struct Case {
        const char* name;
        size_t length;
        size_t containerSize;
    } cases[] = {
        {"empty", 0, 264},
        {"one byte", 1, 280},
        {"one block", 16, 280},
        {"block and one", 17, 296},
        {"several kilobytes", 5000, 5008 + 264},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plain(c.length, '\0');
        // Since 31 is odd, the pattern runs through all 256 byte values before it repeats. The
        // longest case therefore contains zero bytes, which would expose code that stops at the
        // first zero instead of going by the length.
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<char>(i * 31 + 7);
        const std::string container = ContainerMaker::shared().make(plain);
        ASSERT_EQ(container.size(), c.containerSize);
        EXPECT_EQ(containerSizeFor(static_cast<long long>(c.length)), static_cast<long long>(c.containerSize));
        EXPECT_EQ(resultOf(container), kContainerOk);
        EXPECT_EQ(readThrough(container), plain);
    }
}

TEST_F(ResourceContainerTest, InvalidContainersPassThroughUnchangedFailingOnesAreDropped)
{
    // The text is exactly 16 bytes, so this container is 280 bytes long: signature in bytes 0 to
    // 3, length in bytes 4 to 7, one cipher block, and the key block from byte 24. The damaged
    // copies below rely on these positions.
    const std::string good = ContainerMaker::shared().make("hello, container");
    std::string badHex = good;
    badHex.replace(badHex.size() - 256, 8, "zzzzzzzz"); // non-hex characters are skipped, so too short
    std::string flippedHex = good;
    // Any digit other than '0' becomes '0', and '0' becomes '1', so the character always changes
    // and is still a valid hexadecimal digit. The damage thus shows up in deciphering, not in the
    // parsing of the digits.
    flippedHex[flippedHex.size() - 1] = flippedHex.back() == '0' ? '1' : '0';
    std::string negative = good;
    // Byte 7 is the most significant byte of the little-endian length, so setting its top bit
    // turns the length negative.
    negative[7] = static_cast<char>(0x80);
    std::string wrongSignature = good;
    wrongSignature[3] = 'X';
    std::string zeroInKeyBlock = good;
    // The overall size stays right, so the bytes are still recognised as a container and it is the
    // key block that has to fail.
    zeroInKeyBlock[zeroInKeyBlock.size() - 100] = '\0';

    // Damage to the signature, the length or the total size makes the bytes count as no container
    // at all. Damage behind an intact header gives kContainerBadKeyOrCheck. The loop below depends
    // on this split, because only the second kind is withheld and logged.
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"bad md5", ContainerMaker::shared().make("hello, container", std::string(32, 'A')), kContainerBadKeyOrCheck},
        {"one byte short", good.substr(0, good.size() - 1), kContainerNotContainer},
        {"one byte long", good + "x", kContainerNotContainer},
        {"truncated header", good.substr(0, 7), kContainerNotContainer},
        {"signature only", "QRVJ", kContainerNotContainer},
        {"negative length", negative, kContainerNotContainer},
        {"wrong signature", wrongSignature, kContainerNotContainer},
        {"bad hex", badHex, kContainerBadKeyOrCheck},
        {"flipped cipher digit", flippedHex, kContainerBadKeyOrCheck},
        {"zero inside the key block", zeroInKeyBlock, kContainerBadKeyOrCheck},
        {"wrong iv", ContainerMaker::shared().make("hello, container", "", "00112233445566778899aabbccddeeff"),
         kContainerBadKeyOrCheck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultOf(c.bytes), c.result);
        // Created after resultOf has run, so the single line expected below can only come from the
        // tryDecrypt call.
        test::LogCapture capture;
        bool freed = false;
        const std::string delivered = readThrough(c.bytes, true, &freed);
        if (c.result == kContainerNotContainer) {
            // Not a container: the bytes are the resource itself.
            EXPECT_EQ(delivered, c.bytes);
            EXPECT_TRUE(capture.lines().empty());
        } else {
            // A container that fails is never handed on as if its ciphertext were the data.
            EXPECT_TRUE(freed);
            ASSERT_EQ(capture.lines().size(), 1u);
            EXPECT_EQ(capture.lines()[0],
                      "ResourceContainer: 'asset.bin' is a container whose key block or check value fails\n");
        }
    }
}

TEST_F(ResourceContainerTest, WithoutKeepOnFailureTheBufferIsDropped)
{
    // These bytes are no container and would be passed through if keepOnFailure were true, as the
    // cases above show; with false the caller gets a null buffer instead.
    bool freed = false;
    EXPECT_EQ(readThrough("plain text", false, &freed), "");
    EXPECT_TRUE(freed);
}

TEST_F(ResourceContainerTest, WithoutAConfiguredKeyNothingDeciphers)
{
    const std::string container = ContainerMaker::shared().make("secret");
    // Removes the key from the shared settings once the container exists. TearDown destroys the
    // singleton, so the next test does not inherit the gap.
    Settings::getInstance()->unset(kContainerPrivateKeySetting);
    EXPECT_EQ(resultOf(container), kContainerBadKeyOrCheck);
    test::LogCapture capture;
    bool freed = false;
    EXPECT_EQ(readThrough(container, true, &freed), "");
    EXPECT_TRUE(freed);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], std::string("ResourceContainer: 'asset.bin' is a container but no key is "
                                              "configured ('") + kContainerPrivateKeySetting + "')\n");
}

TEST_F(ResourceContainerTest, RsaDecryptReportsTheNeededSizeWhenTheOutputIsTooSmall)
{
    // The ten characters need eleven bytes of output with their terminating zero. An eight-byte
    // buffer is therefore answered with 11, the size to provide, while success is 0 and failure is
    // -1.
    const std::string block = ContainerMaker::shared().keyBlock("0123456789");
    unsigned char out[8];
    std::memset(out, 0xAB, sizeof(out));
    EXPECT_EQ(TqRSADecrypt(gk(), block, out, sizeof(out)), 11);
    EXPECT_EQ(out[0], 0xAB) << "output untouched";

    unsigned char big[16] = {};
    EXPECT_EQ(TqRSADecrypt(gk(), block, big, sizeof(big)), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(big), "0123456789");
    EXPECT_EQ(TqRSADecrypt("not a key", block, big, sizeof(big)), -1);
}

std::string hexOf(const std::string& bytes)
{
    std::string hex;
    // The source pumps all its input while it is being constructed, so hex is complete when the
    // statement ends. Each Crypto++ filter owns the one attached to it, which is why nothing is
    // deleted here.
    CryptoPP::StringSource(bytes, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex)));
    return hex;
}

// A key large enough that a few hundred bytes take several OAEP pieces, and the key in the
// encodings a deployment might paste by mistake.
struct LargeKey {
    // All but plain are hexadecimal text: the private key as PKCS #8 and as bare PKCS #1, the
    // public key, and the cipher text of plain with its pieces joined end to end.
    std::string pkcs8Hex, pkcs1Hex, publicHex, cipherHex, plain;

    static const LargeKey& shared()
    {
        // Generating a 3072-bit key is slow, so it happens once per process, on first use, and the
        // tests share the constant result.
        static const LargeKey key = [] {
            CryptoPP::AutoSeededRandomPool rng;
            CryptoPP::InvertibleRSAFunction params;
            params.GenerateRandomWithKeySize(rng, 3072);
            const CryptoPP::RSA::PrivateKey privateKey(params);
            const CryptoPP::RSA::PublicKey publicKey(params);
            LargeKey k;
            CryptoPP::HexEncoder pkcs8(new CryptoPP::StringSink(k.pkcs8Hex));
            privateKey.Save(pkcs8);
            // Ends the message so that digits still held by the encoder reach the string.
            pkcs8.MessageEnd();
            CryptoPP::HexEncoder pkcs1(new CryptoPP::StringSink(k.pkcs1Hex));
            privateKey.DEREncodePrivateKey(pkcs1);
            pkcs1.MessageEnd();
            CryptoPP::HexEncoder pub(new CryptoPP::StringSink(k.publicHex));
            publicKey.Save(pub);
            pub.MessageEnd();

            // Letters only, without a zero byte, so the deciphered output can be compared as a C
            // string.
            for (int i = 0; i < 500; ++i)
                k.plain += static_cast<char>('a' + i % 26);
            CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(publicKey);
            // OAEP with SHA-1 costs 42 of the 384 bytes in each piece and leaves 342. The 500
            // characters are thus split into 342 and 158, which makes the two pieces the test
            // counts on.
            const size_t most = encryptor.FixedMaxPlaintextLength();
            for (size_t at = 0; at < k.plain.size(); at += most) {
                std::string cipher;
                CryptoPP::StringSource(k.plain.substr(at, most), true,
                                       new CryptoPP::PK_EncryptorFilter(rng, encryptor,
                                                                        new CryptoPP::StringSink(cipher)));
                k.cipherHex += hexOf(cipher);
            }
            return k;
        }();
        return key;
    }
};

TEST_F(ResourceContainerTest, RsaDecryptAcceptsOnlyAPkcs8RsaKeyAndWholePieces)
{
    const LargeKey& key = LargeKey::shared();
    ASSERT_EQ(key.cipherHex.size(), 2u * 2 * 384) << "two pieces of a 3072-bit modulus";

    std::string wrappedKey;
    // The line breaks fall inside the key's digits. Reading the key has to skip them, whereas the
    // cipher text is cut by position and must not contain even one extra character.
    for (size_t at = 0; at < key.pkcs8Hex.size(); at += 64)
        wrappedKey += key.pkcs8Hex.substr(at, 64) + "\n";
    std::string lowerCipher = key.cipherHex;
    for (char& c : lowerCipher)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string shiftedCipher = key.cipherHex;
    shiftedCipher.insert(100, " ");
    std::string flippedCipher = key.cipherHex;
    // Each piece is 768 digits long, so digit 900 lies in the second one. The first piece still
    // deciphers, yet the call as a whole must fail.
    flippedCipher[900] = flippedCipher[900] == '0' ? '1' : '0';

    struct Case {
        const char* name;
        std::string keyHex;
        std::string cipherHex;
        bool deciphers;
    } cases[] = {
        {"pkcs8 key, two pieces", key.pkcs8Hex, key.cipherHex, true},
        {"key wrapped over lines", wrappedKey, key.cipherHex, true},
        {"key with an odd digit more", key.pkcs8Hex + "7", key.cipherHex, true},
        {"lower-case cipher text", key.pkcs8Hex, lowerCipher, true},
        {"last piece cut short", key.pkcs8Hex, key.cipherHex.substr(0, key.cipherHex.size() - 2), false},
        {"a lone digit after the pieces", key.pkcs8Hex, key.cipherHex + "A", false},
        {"a space shifts the pieces", key.pkcs8Hex, shiftedCipher, false},
        {"a flipped digit", key.pkcs8Hex, flippedCipher, false},
        {"another key pair", ContainerMaker::shared().privateKeyHex(), key.cipherHex, false},
        {"pkcs1 private key", key.pkcs1Hex, key.cipherHex, false},
        {"public key", key.publicHex, key.cipherHex, false},
        {"key cut short", key.pkcs8Hex.substr(0, key.pkcs8Hex.size() / 2), key.cipherHex, false},
        {"no key", "", key.cipherHex, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        // The 0xAB filling makes the comparison below depend on the function writing its own
        // terminating zero after the 500 characters.
        std::vector<unsigned char> out(1024, 0xAB);
        const int result = TqRSADecrypt(c.keyHex, c.cipherHex, out.data(), out.size());
        if (c.deciphers) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())), key.plain);
        } else {
            EXPECT_EQ(result, -1);
        }
        EXPECT_TRUE(capture.lines().empty()) << "nothing about the key reaches the log";
    }
}

TEST_F(ResourceContainerTest, AesKeyLengthChoosesTheCipher)
{
    const std::string plain = "thirty-seven bytes of plain text here";
    std::string iv;
    // TqAESDecrypt has no parameter for the IV, so the cipher text must be made with the one it
    // uses by itself. In CFB mode a different IV would garble the first 16 bytes.
    ASSERT_TRUE(hexToBytes("4be1a07c93d25f68e0b7c4193a6d5f02", iv));
    // One byte more than the longest valid key, so that the refused length 33 still describes
    // memory that exists.
    std::string keyBytes(33, '\0');
    for (size_t i = 0; i < keyBytes.size(); ++i)
        keyBytes[i] = static_cast<char>(i * 13 + 5);
    const auto* key = reinterpret_cast<const unsigned char*>(keyBytes.data());

    for (size_t length : {16, 24, 32}) {
        SCOPED_TRACE(length);
        std::string cipher(plain.size(), '\0');
        // Encrypts with Crypto++ directly, as an independent counterpart. CFB needs no padding:
        // the 37 bytes of plain text, two blocks and five bytes, give 37 bytes of cipher text.
        CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption aes(key, length,
                                                          reinterpret_cast<const CryptoPP::byte*>(iv.data()));
        aes.ProcessData(reinterpret_cast<CryptoPP::byte*>(&cipher[0]),
                        reinterpret_cast<const CryptoPP::byte*>(plain.data()), plain.size());
        std::string out(plain.size(), '\0');
        ASSERT_EQ(TqAESDecrypt(key, length, reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(),
                               reinterpret_cast<unsigned char*>(&out[0])),
                  0);
        EXPECT_EQ(out, plain);
    }
    // AES knows keys of 16, 24 and 32 bytes; the lengths here lie just outside or between those
    // and must be refused. The key doubles as input because its content does not matter.
    for (size_t length : {0, 15, 20, 33}) {
        SCOPED_TRACE(length);
        unsigned char out[8] = {};
        EXPECT_EQ(TqAESDecrypt(key, length, key, sizeof(out), out), -1);
    }
}

TEST_F(ResourceContainerTest, UnusableIvSettingIsReportedWithoutItsValue)
{
    test::LogCapture capture;
    // Neither 32 characters long nor hexadecimal. containerIv still has to return a usable 16-byte
    // IV, and the one line it logs names the setting but not this value.
    Settings::getInstance()->set(kContainerIvSetting, "secret-iv");
    const std::string iv = containerIv();
    const auto lines = capture.lines();
    EXPECT_EQ(iv.size(), 16u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ResourceContainer: setting 'container.aes_iv' is not 32 hexadecimal digits, using the built-in one\n");
}

} // namespace
} // namespace mica
