/*
 * Wraps an OpenSSL digest context whose pointer doubles as the state: non-null means the hash
 * still accepts bytes, null means it failed or was finished. Construct, update any number of
 * times, then finish once; after a failure, later calls do nothing, so the log line appears once.
 */
#include "core/base/Md5.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "core/base/Log.h"

namespace mica {

Md5::Md5()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_md5(), nullptr) != 1)
        fail();
}

Md5::~Md5() { EVP_MD_CTX_free(m_context); }

void Md5::fail()
{
    EVP_MD_CTX_free(m_context);
    m_context = nullptr;
    // Leave nothing on this thread's error queue for the network libraries to misread.
    ERR_clear_error();
    log("Md5: the crypto library could not make the digest");
}

void Md5::update(const void* bytes, std::size_t length)
{
    if (m_context && length > 0 && EVP_DigestUpdate(m_context, bytes, length) != 1)
        fail();
}

bool Md5::finish(Digest& digest)
{
    if (!m_context)
        return false;
    unsigned int size = 0;
    // The size check makes sure the whole 16-byte digest was filled.
    if (EVP_DigestFinal_ex(m_context, digest.data(), &size) != 1 || size != digest.size()) {
        fail();
        return false;
    }
    EVP_MD_CTX_free(m_context);
    m_context = nullptr;
    return true;
}

std::string Md5::toHex(const Digest& digest, bool upperCase)
{
    const char* const digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The high four bits come first: byte 0x3f gives 3, then 15, so the text reads 3f.
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    return text;
}

std::string md5Hex(const void* bytes, std::size_t length, bool upperCase)
{
    Md5 hash;
    hash.update(bytes, length);
    Md5::Digest digest{};
    return hash.finish(digest) ? Md5::toHex(digest, upperCase) : std::string();
}

} // namespace mica
