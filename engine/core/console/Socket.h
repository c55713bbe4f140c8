#pragma once

#include <unistd.h>

#include <utility>

namespace mica::detail {

/// Owns one socket descriptor and closes it when it goes; move-only, so that exactly one owner
/// closes it, on every path.
class Socket {
public:
    Socket() noexcept = default;
    explicit Socket(int fd) noexcept : m_fd(fd) {}
    ~Socket() { reset(); }

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : m_fd(other.release()) {}
    Socket& operator=(Socket&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

    /// Gives up the descriptor without closing it.
    int release() noexcept { return std::exchange(m_fd, -1); }
    /// Closes the descriptor now, if there is one.
    void reset() noexcept
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

private:
    int m_fd{-1};
};

} // namespace mica::detail
