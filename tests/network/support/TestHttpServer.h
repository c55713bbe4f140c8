#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mica::test {

/// How the test server answers one path.
struct HttpRoute {
    int status = 200;
    std::vector<std::string> headers; ///< extra "Name: value" lines
    std::string body;
    bool chunked = false;           ///< chunked transfer encoding, no length
    size_t chunkSize = 0;           ///< bytes per write (0: the whole body at once)
    int chunkDelayMs = 0;           ///< pause before each write after the first
    long long announcedLength = -1; ///< Content-Length to claim (-1: the true one)
    size_t cutAfter = SIZE_MAX;     ///< close the connection after this many body bytes
    int stallMs = 0;                ///< pause after the header block, cut short when the server stops
    bool flood = false;             ///< an endless body, until the client goes away
    bool ranges = false;            ///< answer "Range: bytes=N-" with 206 and the rest
    int headStatus = 0;             ///< status for HEAD requests (0: `status`)
    std::string reason = "Test";    ///< the status line's text after the code, as sent
};

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// The first header of that name (case-insensitive), or "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

/**
 * @brief An HTTP/1.1 server on 127.0.0.1 and an ephemeral port, one thread per connection, each
 * connection closed after its answer. Records every request and the most connections open at
 * once. With TLS it presents the test "localhost" certificate. Unknown paths answer 404.
 */
class TestHttpServer {
public:
    enum class Mode { Plain, Tls };
    explicit TestHttpServer(Mode mode = Mode::Plain);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void route(const std::string& path, const HttpRoute& route);
    void redirect(const std::string& path, const std::string& location, int status = 302);

    uint16_t port() const { return m_port; }
    /// "http://127.0.0.1:port/path" (or https, or another host name for TLS tests).
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

    std::vector<RecordedRequest> requests() const;
    int maxConcurrentConnections() const { return m_maxConcurrent.load(); }
    int connectionCount() const { return m_connections.load(); }

private:
    struct Connection;
    void acceptLoop();
    void serve(int fd);
    bool answer(Connection& c, const RecordedRequest& request);
    bool waitOrStop(int ms);

    Mode m_mode;
    SSL_CTX* m_ssl{nullptr};
    int m_listenFd{-1};
    uint16_t m_port{0};
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopCv;
    std::map<std::string, HttpRoute> m_routes;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::thread> m_workers;
    std::vector<int> m_openFds;
    std::atomic<int> m_active{0};
    std::atomic<int> m_maxConcurrent{0};
    std::atomic<int> m_connections{0};
};

/// An unused loopback port: bound, then closed again, so connecting to it is refused.
uint16_t closedLoopbackPort();

} // namespace mica::test
