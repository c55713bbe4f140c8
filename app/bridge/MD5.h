#pragma once

#include <cstddef>
#include <memory>
#include <string>

/// An MD5 digest (RFC 1321) of a text, final once built; mica::Md5 does the hashing.
class MD5 {
public:
    MD5();
    explicit MD5(const std::string& text);
    ~MD5();
    MD5(const MD5&) = delete;
    MD5& operator=(const MD5&) = delete;

    /// Adds bytes before finalize(); ignored afterwards.
    void update(const unsigned char* bytes, std::size_t length);
    void update(const char* bytes, std::size_t length);
    /// Takes the digest; a second call does nothing.
    MD5& finalize();
    /// 32 lower-case hex digits, or "" before finalize() (or when the digest could not be made).
    std::string hexdigest() const;
    std::string md5() const { return hexdigest(); }

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_finalized{false};
    std::string m_hex;
};
