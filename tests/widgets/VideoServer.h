/*
 * Listens on a free loopback port and answers HTTP requests from one thread of its own, so a test
 * can read a file over the network and choose where the data dries up. The constructor opens the
 * port and starts the thread; the thread accepts a client, reads its request, sends the reply and
 * then closes the connection or keeps it. Kept connections belong to the thread until it has been
 * joined, and only then does another thread touch them. Asking whether they were hung up therefore
 * ends the serving for good.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace mica::test {

/// A loopback HTTP server giving one file, whole or from a byte on, to one client at a time. With
/// `stallAt`, a reply that would pass that byte stops before it and keeps the connection open,
/// silent, while the next clients are served; or, with `trickle`, sends the rest that many bytes
/// every 50 ms.
class FileServer {
public:
    explicit FileServer(std::string bytes, size_t stallAt = std::string::npos, size_t trickle = 0)
        : m_bytes(std::move(bytes)), m_stallAt(stallAt), m_trickle(trickle)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one. getsockname then tells which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // If a step fails, the port stays 0 and no thread is started, which is what listening()
        // reports.
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(m_fd, 4) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            m_port = ntohs(addr.sin_port);
            m_thread = std::thread([this] { serve(); });
        }
    }
    ~FileServer()
    {
        // The thread must be joined before the descriptors are closed, because it uses m_fd and
        // adds to m_held until it ends.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
        for (int fd : m_held)
            close(fd);
    }
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    bool listening() const { return m_port != 0; }
    // The name in the path is fixed and serve() doesn't look at it: a Matroska file is given under
    // it just the same.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/bars.mp4"; }
    /// Connections held silent so far.
    size_t held() const { return m_heldCount; }
    /// Every held connection was closed by its client within `ms` (after the server stopped serving).
    bool heldHungUp(int ms)
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        // One deadline for all the connections together, not `ms` for each.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buffer[512];
        for (int fd : m_held) {
            bool gone = false;
            while (!gone && std::chrono::steady_clock::now() < end) {
                pollfd p{fd, POLLIN, 0};
                // Bytes the client sent before are read and dropped. An end of stream (0) and an
                // error such as a reset (-1) both count as hung up.
                gone = poll(&p, 1, 50) == 1 && recv(fd, buffer, sizeof buffer, 0) <= 0;
            }
            if (!gone)
                return false;
        }
        return true;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The wait is cut into 50 ms pieces so that m_stop is noticed while no client comes.
            if (poll(&p, 1, 50) != 1)
                continue;
            const int conn = accept(m_fd, nullptr, nullptr);
            if (conn < 0)
                continue;
            std::string request;
            char buffer[1024];
            // Reads up to the blank line that ends the headers. A client quiet for 2 s or a
            // request of 16 KB ends the reading too, and the reply is made from what has come.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
                pollfd c{conn, POLLIN, 0};
                const ssize_t n = poll(&c, 1, 2000) == 1 ? recv(conn, buffer, sizeof buffer, 0) : -1;
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            size_t from = 0;
            const size_t range = request.find("Range: bytes=");
            // 13 is the length of "Range: bytes=", and the number ends at the dash: "bytes=400-"
            // gives 400. The limit to the file's size keeps substr below from throwing.
            if (range != std::string::npos)
                from = std::min<size_t>(std::strtoull(request.c_str() + range + 13, nullptr, 10), m_bytes.size());
            // For 1000 bytes asked from 400 on this says 400-999/1000 and a length of 600. The
            // length counts the whole rest even when the reply will stall, so the client goes on
            // waiting for more.
            const std::string head =
                (range != std::string::npos ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
                                                  "-" + std::to_string(m_bytes.size() - 1) + "/" +
                                                  std::to_string(m_bytes.size()) + "\r\n"
                                            : std::string("HTTP/1.1 200 OK\r\n")) +
                "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                std::to_string(m_bytes.size() - from) + "\r\nConnection: close\r\n\r\n";
            // With 1000 bytes and a stall at 600, a request from 0 gets 600 bytes and then
            // silence, while one from 700 gets its 300 bytes and a normal close. The default npos
            // is never below the size, so nothing stalls.
            const bool stall = from < m_stallAt && m_stallAt < m_bytes.size();
            const std::string reply = head + m_bytes.substr(from, stall ? m_stallAt - from : std::string::npos);
            for (size_t sent = 0; sent < reply.size();) {
                // send may take only a part, hence the loop. MSG_NOSIGNAL turns a client that hung
                // up into an error instead of a SIGPIPE that would end the test program.
                const ssize_t n = send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            // m_stop is looked at before each piece, so a long trickle doesn't hold up the
            // destructor.
            for (size_t at = m_stallAt; stall && m_trickle > 0 && at < m_bytes.size() && !m_stop; at += m_trickle) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const size_t n = std::min(m_trickle, m_bytes.size() - at);
                if (send(conn, m_bytes.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n))
                    break;
            }
            if (stall && m_trickle == 0) {
                // Left open on purpose: the descriptor now belongs to m_held and is closed by the
                // destructor.
                m_held.push_back(conn);
                ++m_heldCount;
            } else {
                close(conn);
            }
        }
    }

    std::string m_bytes;
    size_t m_stallAt;
    size_t m_trickle;
    std::vector<int> m_held;
    // Counted apart from m_held so that a test can read it while the thread is still adding.
    std::atomic<size_t> m_heldCount{0};
    int m_fd{-1};
    int m_port{0};
    // Once set it is never cleared: the server can't be started again.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace mica::test
