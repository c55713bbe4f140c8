#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace mica {

/**
 * @brief An MD5 digest (RFC 1321) fed in pieces, for checksums (never for security).
 * A digest the crypto library cannot make is reported by finish() returning false, with one log line.
 */
class Md5 {
public:
    using Digest = std::array<std::uint8_t, 16>;

    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    /// Adds bytes; ignored once finished.
    void update(const void* bytes, std::size_t length);
    /// Ends the hash and writes its digest; false when it could not be made or was already taken.
    [[nodiscard]] bool finish(Digest& digest);

    /// A digest as 32 hexadecimal digits.
    static std::string toHex(const Digest& digest, bool upperCase = false);

private:
    void fail();

    evp_md_ctx_st* m_context{nullptr};
};

/// The MD5 of `length` bytes as 32 hexadecimal digits in the given case; "" when it could not be made.
std::string md5Hex(const void* bytes, std::size_t length, bool upperCase = false);

} // namespace mica
