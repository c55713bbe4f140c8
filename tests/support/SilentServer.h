#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace mica::test {

/// A loopback listener that answers nothing: connections wait in its backlog, or are taken with
/// `accepted` and left unanswered. Closed with the test.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_fd, 16) == 0 && getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        for (int fd : {m_fd, m_connection})
            if (fd >= 0)
                close(fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool listening() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }
    /// Takes the next connection, waiting `ms` at most.
    bool accepted(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return false;
        m_connection = accept(m_fd, nullptr, nullptr);
        return m_connection >= 0;
    }
    /// The client taken by `accepted` hung up within `ms` (what it sent is read and dropped).
    bool hungUp(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buffer[512];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_connection, POLLIN, 0};
            if (poll(&p, 1, 50) == 1 && recv(m_connection, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
        return false;
    }

private:
    int m_fd{-1};
    int m_connection{-1};
    std::uint16_t m_port{0};
};

} // namespace mica::test
