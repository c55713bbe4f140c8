/*
 * Wraps mica::Md5 as a one-way sequence: update feeds bytes, finalize closes the hash, and
 * hexdigest returns the stored text.
 */
#include "bridge/MD5.h"

#include "core/base/Md5.h"

struct MD5::State {
    mica::Md5 hash;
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

// Defined here because unique_ptr can destroy State only where the type is complete.
MD5::~MD5() = default;

void MD5::update(const unsigned char* bytes, std::size_t length)
{
    if (!m_finalized)
        m_state->hash.update(bytes, length);
}

void MD5::update(const char* bytes, std::size_t length)
{
    update(reinterpret_cast<const unsigned char*>(bytes), length);
}

MD5& MD5::finalize()
{
    if (!m_finalized) {
        mica::Md5::Digest digest{};
        // A digest that could not be made stays "", never a string of zeros.
        if (m_state->hash.finish(digest))
            m_hex = mica::Md5::toHex(digest);
        // Set even when finish fails, so a failed digest is not retried and stays "".
        m_finalized = true;
    }
    return *this;
}

std::string MD5::hexdigest() const { return m_hex; }
