#include "bridge/MD5.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

struct MD5::State {
    CryptoPP::Weak::MD5 hash;
};

MD5::MD5()
    : m_state(std::make_unique<State>())
{
}

MD5::MD5(const std::string& text)
    : MD5()
{
    update(text.data(), text.size());
    finalize();
}

MD5::~MD5() = default;

void MD5::update(const unsigned char* bytes, std::size_t length)
{
    if (!m_finalized && length)
        m_state->hash.Update(bytes, length);
}

void MD5::update(const char* bytes, std::size_t length)
{
    update(reinterpret_cast<const unsigned char*>(bytes), length);
}

MD5& MD5::finalize()
{
    if (!m_finalized) {
        m_state->hash.Final(m_digest);
        m_finalized = true;
    }
    return *this;
}

std::string MD5::hexdigest() const
{
    if (!m_finalized)
        return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[m_digest[i] >> 4];
        text[2 * i + 1] = kDigits[m_digest[i] & 0xf];
    }
    return text;
}
