#include "core/files/ResourceContainer.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/base/Bytes.h"
#include "core/base/Log.h"
#include "core/base/Settings.h"

namespace mica {

const char* const kContainerPrivateKeySetting = "container.rsa_private_key";
const char* const kContainerIvSetting = "container.aes_iv";

namespace {

constexpr std::uint32_t kSignature = 0x4A565251; // "QRVJ" read as a little-endian word
constexpr long long kKeyBlockSize = 256;
constexpr long long kHeaderSize = 8;
constexpr size_t kKeyAreaSize = 65;
const char* const kDefaultIv = "4be1a07c93d25f68e0b7c4193a6d5f02";

std::string hexDecode(const std::string& text)
{
    std::string bytes;
    CryptoPP::StringSource(text, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

} // namespace

long long containerSizeFor(long long plainLength)
{
    if (plainLength < 0)
        return -1;
    return kHeaderSize + ((plainLength + 15) & ~15LL) + kKeyBlockSize;
}

int TqRSADecrypt(const std::string& privateKeyHex, const std::string& cipherHex, unsigned char* output,
                 size_t outputSize)
{
    std::string plain;
    try {
        CryptoPP::StringSource keySource(privateKeyHex, true, new CryptoPP::HexDecoder);
        CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(keySource);
        CryptoPP::AutoSeededRandomPool rng;
        const size_t piece = decryptor.FixedCiphertextLength() * 2;
        if (piece == 0)
            return -1;
        for (size_t at = 0; at < cipherHex.size(); at += piece) {
            const std::string cipher = hexDecode(cipherHex.substr(at, piece));
            CryptoPP::StringSource(cipher, true,
                                   new CryptoPP::PK_DecryptorFilter(rng, decryptor, new CryptoPP::StringSink(plain)));
        }
    } catch (const CryptoPP::Exception&) {
        // A missing or malformed key and a block that fails OAEP end up here alike; the caller
        // treats both as "does not decipher" and says nothing about the key.
        return -1;
    }
    if (plain.size() + 1 > outputSize)
        return static_cast<int>(plain.size() + 1);
    std::memcpy(output, plain.data(), plain.size());
    output[plain.size()] = 0;
    return 0;
}

std::string containerIv()
{
    const std::string hex = Settings::getInstance()->getString(kContainerIvSetting, kDefaultIv);
    std::string iv;
    if (hex.size() == 32 && hexToBytes(hex, iv))
        return iv;
    log("ResourceContainer: setting '%s' is not 32 hexadecimal digits, using the built-in one", kContainerIvSetting);
    hexToBytes(kDefaultIv, iv);
    return iv;
}

int TqAESDecrypt(const unsigned char* key, size_t keyLength, const unsigned char* input, size_t length,
                 unsigned char* output)
{
    const std::string iv = containerIv();
    try {
        CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption aes(key, keyLength,
                                                          reinterpret_cast<const CryptoPP::byte*>(iv.data()));
        if (length > 0)
            aes.ProcessData(output, input, length);
    } catch (const CryptoPP::Exception&) {
        return -1;
    }
    return 0;
}

std::string md5(const unsigned char* bytes, size_t length)
{
    CryptoPP::Weak::MD5 hash;
    CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    hash.CalculateDigest(digest, bytes, length);
    static const char* const kDigits = "0123456789ABCDEF";
    std::string text;
    text.reserve(sizeof(digest) * 2);
    for (CryptoPP::byte b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::string gk()
{
    // Settings reads its sources once per process; the key is never part of the build.
    return Settings::getInstance()->getString(kContainerPrivateKeySetting, "");
}

int decryptMemory(const unsigned char* input, ssize_t inputLength, unsigned char** output,
                  ssize_t* outputLength)
{
    if (!input || inputLength < kHeaderSize || readLE32(input) != kSignature)
        return kContainerNotContainer;
    const std::int32_t plainLength = static_cast<std::int32_t>(readLE32(input + 4));
    if (plainLength < 0)
        return kContainerNotContainer;
    const long long total = containerSizeFor(plainLength);
    if (total != inputLength)
        return kContainerNotContainer;
    const long long bodySize = total - kHeaderSize - kKeyBlockSize;

    // The key block is text: stop at a zero byte as a zero-terminated reader would, but never
    // read past the input.
    const char* block = reinterpret_cast<const char*>(input + kHeaderSize + bodySize);
    const std::string cipherHex(block, strnlen(block, kKeyBlockSize));

    unsigned char area[kKeyAreaSize] = {};
    const std::string key = gk();
    if (TqRSADecrypt(key, cipherHex, area, sizeof(area)) < 0)
        return kContainerBadKeyOrCheck;

    if (!*output) {
        *output = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(plainLength) + 1));
        if (!*output)
            return kContainerBadKeyOrCheck;
    }
    if (TqAESDecrypt(area + 32, 32, input + kHeaderSize, static_cast<size_t>(plainLength), *output) != 0)
        return kContainerBadKeyOrCheck;
    (*output)[plainLength] = 0;
    *outputLength = plainLength;

    const std::string check = md5(*output, static_cast<size_t>(plainLength));
    return std::memcmp(check.data(), area, 32) == 0 ? kContainerOk : kContainerBadKeyOrCheck;
}

void tryDecrypt(unsigned char** buffer, ssize_t* length, bool keepOnFailure, const char* name)
{
    unsigned char* plain = nullptr;
    ssize_t plainLength = 0;
    const int result = decryptMemory(*buffer, *length, &plain, &plainLength);
    if (result == kContainerOk && plain) {
        std::free(*buffer);
        *buffer = plain;
        *length = plainLength;
        return;
    }
    std::free(plain);
    // A recognised container that fails is never handed on as if its ciphertext were the data.
    if (result == kContainerBadKeyOrCheck) {
        if (gk().empty())
            log("ResourceContainer: '%s' is a container but no key is configured ('%s')", name ? name : "?",
                kContainerPrivateKeySetting);
        else
            log("ResourceContainer: '%s' is a container whose key block or check value fails", name ? name : "?");
        keepOnFailure = false;
    }
    if (!keepOnFailure) {
        std::free(*buffer);
        *buffer = nullptr;
        *length = 0;
    }
}

} // namespace mica
