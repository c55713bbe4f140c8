/*
 * Answers HTTP over plain or TLS loopback sockets from a table of canned routes, which can also
 * ask for slow, cut, endless or ranged answers. The accept thread starts one worker per
 * connection; the worker parses one request into a RecordedRequest, stores it, writes the answer
 * its route describes and closes. m_mutex guards the routes, the stored requests, the worker list
 * and the open descriptors, while the counters and m_stop are atomic. Shutdown depends on its
 * order: stop flag and socket shutdown first, then the accept thread, then the workers.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "TestTls.h"

namespace mica::test {

std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return h.second;
    return "";
}

// Tells a header sent with an empty value from one that is absent; header() returns an empty
// string for both.
bool RecordedRequest::hasHeader(const std::string& name) const
{
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

namespace {

int listenLoopback(uint16_t* port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname reads the choice back below.
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 64) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

uint16_t closedLoopbackPort()
{
    uint16_t port = 0;
    int fd = listenLoopback(&port);
    ::close(fd);
    return port;
}

// One accepted socket with its optional TLS session. buffered keeps what was read but not yet
// consumed, since one read may bring the end of the headers together with the start of the body.
struct TestHttpServer::Connection {
    int fd{-1};
    SSL* ssl{nullptr};
    std::string buffered;

    /// Reads more bytes into `buffered`; false at the end of the stream or on an error.
    bool readMore()
    {
        char chunk[16384];
        const int n = ssl ? SSL_read(ssl, chunk, sizeof(chunk)) : static_cast<int>(::recv(fd, chunk, sizeof(chunk), 0));
        if (n <= 0)
            return false;
        buffered.append(chunk, static_cast<size_t>(n));
        return true;
    }
    // Loops because one call may take only part of the bytes. MSG_NOSIGNAL turns a write to a
    // closed plain socket into an error; the TLS branch relies on the constructor ignoring
    // SIGPIPE.
    bool write(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int n = ssl ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                              : static_cast<int>(::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
};

TestHttpServer::TestHttpServer(Mode mode)
    : m_mode(mode)
{
    if (m_mode == Mode::Tls) {
        // OpenSSL writes with plain write(): a client that hangs up must not kill the process.
        signal(SIGPIPE, SIG_IGN);
        m_ssl = makeTestServerContext();
    }
    m_listenFd = listenLoopback(&m_port);
    m_acceptThread = std::thread(&TestHttpServer::acceptLoop, this);
}

TestHttpServer::~TestHttpServer()
{
    {
        // m_stop changes under the mutex so that waitOrStop cannot miss the wake-up, and
        // acceptLoop either has listed its new descriptor for this shutdown or sees the flag and
        // closes it. The shutdown unblocks workers waiting in a read or write.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        for (int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_stopCv.notify_all();
    ::shutdown(m_listenFd, SHUT_RDWR);
    // No worker can be added once the accept thread has ended. The list is then swapped out and
    // joined without the lock, because serve needs m_mutex to finish.
    m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers)
        worker.join();
    ::close(m_listenFd);
    if (m_ssl)
        SSL_CTX_free(m_ssl);
}

void TestHttpServer::route(const std::string& path, const HttpRoute& route)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = route;
}

void TestHttpServer::redirect(const std::string& path, const std::string& location, int status)
{
    HttpRoute r;
    r.status = status;
    r.headers.push_back("Location: " + location);
    r.body = "moved";
    route(path, r);
}

// TLS tests that check the host name pass "localhost", the only name in the certificate.
std::string TestHttpServer::url(const std::string& path, const std::string& host) const
{
    return std::string(m_mode == Mode::Tls ? "https://" : "http://") + host + ":" + std::to_string(m_port) + path;
}

std::vector<RecordedRequest> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// True when the full wait has passed, false as soon as the server stops, so a long delay does not
// hold up the destructor.
bool TestHttpServer::waitOrStop(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void TestHttpServer::acceptLoop()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) {
            ::close(fd);
            break;
        }
        m_openFds.push_back(fd);
        m_workers.emplace_back(&TestHttpServer::serve, this, fd);
    }
}

void TestHttpServer::serve(int fd)
{
    const int now = m_active.fetch_add(1) + 1;
    int seen = m_maxConcurrent.load();
    // Raises the maximum without a lock. A failed exchange reloads seen, so if this thread has now
    // = 2 while another has just stored 3, the loop ends and 3 stays.
    while (now > seen && !m_maxConcurrent.compare_exchange_weak(seen, now)) {
    }
    m_connections.fetch_add(1);

    Connection c;
    c.fd = fd;
    bool ok = true;
    if (m_ssl) {
        c.ssl = SSL_new(m_ssl);
        SSL_set_fd(c.ssl, fd);
        ok = SSL_accept(c.ssl) == 1;
    }
    RecordedRequest request;
    size_t headerEnd = std::string::npos;
    while (ok && (headerEnd = c.buffered.find("\r\n\r\n")) == std::string::npos)
        ok = c.readMore();
    if (ok) {
        const std::string head = c.buffered.substr(0, headerEnd);
        c.buffered.erase(0, headerEnd + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        // For GET /a?x=1 HTTP/1.1 the spaces are at 3 and 10, so the method is GET and the target
        // is the 6 characters from 4, query included.
        const size_t sp1 = requestLine.find(' ');
        const size_t sp2 = requestLine.find(' ', sp1 + 1);
        request.method = requestLine.substr(0, sp1);
        request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            if (end == std::string::npos)
                end = head.size();
            const std::string line = head.substr(pos, end - pos);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                request.headers.emplace_back(line.substr(0, colon), value);
            }
            pos = end + 2;
        }
        // Such a client may hold its body back until this interim answer arrives, so it must go
        // out before the body is read.
        if (strcasecmp(request.header("Expect").c_str(), "100-continue") == 0)
            ok = c.write("HTTP/1.1 100 Continue\r\n\r\n");
        const std::string length = request.header("Content-Length");
        if (!length.empty()) {
            const size_t want = std::stoul(length);
            while (ok && c.buffered.size() < want)
                ok = c.readMore();
            request.body = c.buffered.substr(0, want);
        } else if (strcasecmp(request.header("Transfer-Encoding").c_str(), "chunked") == 0) {
            // Chunked request bodies: hex size line, data, CRLF, until the zero chunk.
            size_t at = 0;
            // For 5, CRLF, hello, CRLF: eol is 1, the loop waits for 1 + 2 + 5 + 2 = 10 bytes,
            // takes 5 from offset 3 and sets at to 10, where the next size line begins.
            while (ok) {
                size_t eol;
                while (ok && (eol = c.buffered.find("\r\n", at)) == std::string::npos)
                    ok = c.readMore();
                if (!ok)
                    break;
                const size_t size = std::stoul(c.buffered.substr(at, eol - at), nullptr, 16);
                while (ok && c.buffered.size() < eol + 2 + size + 2)
                    ok = c.readMore();
                if (!ok || size == 0)
                    break;
                request.body += c.buffered.substr(eol + 2, size);
                at = eol + 2 + size + 2;
            }
        }
        if (ok) {
            {
                // Stored before the answer goes out, so a test that has seen the response also
                // finds the request in requests().
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            answer(c, request);
        }
    }
    // Counted out as soon as the answer is written: the client may open its next connection then.
    m_active.fetch_sub(1);
    if (c.ssl) {
        SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
    }
    {
        // Unlisting and closing under one lock keeps the destructor from shutting down a
        // descriptor number that the system has already given to something else.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openFds.erase(std::remove(m_openFds.begin(), m_openFds.end(), fd), m_openFds.end());
        ::close(fd);
    }
}

bool TestHttpServer::answer(Connection& c, const RecordedRequest& request)
{
    HttpRoute r;
    std::string path = request.target.substr(0, request.target.find('?'));
    {
        // The route is copied, so the lock is not held during slow writes. The full target is
        // tried before the bare path: /a?x=1 can have its own route beside /a.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_routes.find(request.target);
        if (it == m_routes.end())
            it = m_routes.find(path);
        if (it != m_routes.end()) {
            r = it->second;
        } else {
            r.status = 404;
            r.body = "not found";
        }
    }
    const bool head = request.method == "HEAD";
    int status = head && r.headStatus ? r.headStatus : r.status;
    std::string body = r.body;
    std::string extra;
    if (r.ranges) {
        extra += "Accept-Ranges: bytes\r\n";
        const std::string range = request.header("Range");
        if (range.rfind("bytes=", 0) == 0) {
            // With a 10-byte body, bytes=4- gives from = 4, Content-Range bytes 4-9/10 and the
            // last 6 bytes. A start of 10 or more gets 416 and no body.
            const size_t from = std::stoul(range.substr(6));
            if (from < body.size()) {
                extra += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                         std::to_string(body.size()) + "\r\n";
                body = body.substr(from);
                status = 206;
            } else {
                status = 416;
                body.clear();
            }
        }
    }
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + r.reason + "\r\nConnection: close\r\n" + extra;
    for (const std::string& h : r.headers)
        response += h + "\r\n";
    // Chunked wins over a claimed length. Without a claim, the length is that of the body after
    // any range cut. A flood that is not chunked names no length, so only closing the connection
    // ends it.
    if (r.chunked)
        response += "Transfer-Encoding: chunked\r\n";
    else if (!r.flood)
        response += "Content-Length: " +
                    std::to_string(r.announcedLength >= 0 ? static_cast<unsigned long long>(r.announcedLength) : body.size()) +
                    "\r\n";
    response += "\r\n";
    if (!c.write(response))
        return false;
    if (head)
        return true;
    if (r.stallMs > 0 && !waitOrStop(r.stallMs))
        return false;
    if (r.flood) {
        const std::string block(64 * 1024, 'f');
        while (!m_stop && c.write(block)) {
        }
        return false;
    }
    const size_t step = r.chunkSize ? r.chunkSize : std::max<size_t>(body.size(), 1);
    size_t sent = 0;
    bool first = true;
    while (sent < body.size()) {
        if (!first && r.chunkDelayMs > 0 && !waitOrStop(r.chunkDelayMs))
            return false;
        first = false;
        size_t n = std::min(step, body.size() - sent);
        // With cutAfter = 10, step = 4 and a longer body, the writes are 4, 4 and 2 bytes, then
        // the connection closes. A chunked answer cut this way has no final zero chunk, and
        // cutAfter = 0 sends only the headers.
        if (sent < r.cutAfter && sent + n > r.cutAfter)
            n = r.cutAfter - sent;
        if (sent >= r.cutAfter)
            return false;
        std::string piece = body.substr(sent, n);
        if (r.chunked) {
            char size[32];
            std::snprintf(size, sizeof(size), "%zx\r\n", n);
            piece = size + piece + "\r\n";
        }
        if (!c.write(piece))
            return false;
        sent += n;
        if (sent >= r.cutAfter)
            return false;
    }
    if (r.chunked)
        return c.write("0\r\n\r\n");
    return true;
}

} // namespace mica::test
