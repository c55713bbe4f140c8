#include "core/files/ResourceContainer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/Log.h"
#include "core/base/Md5.h"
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

// Hex text as containers have always been read: characters that are not hex digits are skipped
// and a final lone digit is dropped.
std::string hexDecode(const std::string& text)
{
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (hexDigitValue(c) >= 0)
            digits += c;
    }
    if (digits.size() % 2 != 0)
        digits.pop_back();
    std::string bytes;
    hexToBytes(digits, bytes);
    return bytes;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Container keys are given as a PKCS #8 PrivateKeyInfo holding an RSA key; any other encoding or
// key type is refused, as it always was.
std::unique_ptr<EVP_PKEY, KeyFree> loadPrivateKey(const std::string& der)
{
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, static_cast<long>(der.size()));
    if (!info)
        return nullptr;
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKCS82PKEY(info));
    PKCS8_PRIV_KEY_INFO_free(info);
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA"))
        return nullptr;
    return key;
}

// A failed decryption leaves errors on this thread's queue, where the network libraries that share
// the crypto library would take them for their own.
int failed()
{
    ERR_clear_error();
    return -1;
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
    const auto key = loadPrivateKey(hexDecode(privateKeyHex));
    if (!key)
        return failed();
    const std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha1()) != 1)
        return failed();
    const int modulusSize = EVP_PKEY_get_size(key.get());
    if (modulusSize <= 0)
        return failed();

    // Each piece is one modulus worth of hex text; a piece that decodes shorter is read as a
    // smaller number, and OAEP decides.
    const size_t piece = static_cast<size_t>(modulusSize) * 2;
    std::vector<unsigned char> block(static_cast<size_t>(modulusSize));
    std::string plain;
    for (size_t at = 0; at < cipherHex.size(); at += piece) {
        const std::string cipher = hexDecode(cipherHex.substr(at, piece));
        size_t length = block.size();
        if (EVP_PKEY_decrypt(context.get(), block.data(), &length,
                             reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size()) != 1)
            return failed();
        plain.append(reinterpret_cast<const char*>(block.data()), length);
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
    const EVP_CIPHER* cipher = keyLength == 16 ? EVP_aes_128_cfb128()
                               : keyLength == 24 ? EVP_aes_192_cfb128()
                               : keyLength == 32 ? EVP_aes_256_cfb128()
                                                 : nullptr;
    if (!cipher || !key)
        return -1;
    const std::string iv = containerIv();
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_DecryptInit_ex(context.get(), cipher, nullptr, key, reinterpret_cast<const unsigned char*>(iv.data())) != 1)
        return failed();
    // The library counts bytes in an int.
    constexpr size_t kMostPerCall = size_t(1) << 30;
    while (length > 0) {
        const size_t count = std::min(length, kMostPerCall);
        int written = 0;
        if (EVP_DecryptUpdate(context.get(), output, &written, input, static_cast<int>(count)) != 1 ||
            static_cast<size_t>(written) != count)
            return failed();
        input += count;
        output += count;
        length -= count;
    }
    return 0;
}

std::string md5(const unsigned char* bytes, size_t length) { return md5Hex(bytes, length, true); }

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
    return check.size() == 32 && std::memcmp(check.data(), area, 32) == 0 ? kContainerOk : kContainerBadKeyOrCheck;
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
