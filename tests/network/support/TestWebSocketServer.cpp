/*
 * Plays the server side of WebSocket on loopback and checks the client's frames while talking to
 * it. One thread accepts clients and serves them one after another: it answers the upgrade
 * request, then decodes frames, joins fragments into messages, and can record and echo them. Test
 * threads send and wait through the other methods. m_mutex guards the state they share with the
 * serving thread, including the current descriptor and compressor, and m_cv announces the changes
 * they wait for. Methods ending in Locked expect the caller to hold that mutex.
 */
#include "TestWebSocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace mica::test {

// Server frames carry no mask. Lengths below 126 fit the second byte; 126 announces 2 length bytes
// and 127 announces 8, high byte first. A final text frame of 300 bytes starts 0x81, 0x7e, 0x01,
// 0x2c.
std::string encodeWsFrame(int opcode, bool fin, const std::string& payload, bool rsv1)
{
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | (rsv1 ? 0x40 : 0) | (opcode & 0x0f));
    const size_t n = payload.size();
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xffff) {
        out += static_cast<char>(126);
        out += static_cast<char>((n >> 8) & 0xff);
        out += static_cast<char>(n & 0xff);
    } else {
        out += static_cast<char>(127);
        for (int i = 7; i >= 0; --i)
            out += static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xff);
    }
    return out + payload;
}

namespace {

// Proves to the client that its key was read: the key plus the fixed GUID of RFC 6455 is hashed
// with SHA-1, and the 20 bytes become 28 characters of base64.
std::string acceptKey(const std::string& key)
{
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[64];
    const int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(n));
}

// Searches from the first CRLF, so the request line is skipped. The colon must follow the name
// directly, which keeps a longer header name with the same start from matching. An absent header
// gives an empty string.
std::string headerValue(const std::string& head, const std::string& name)
{
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (strncasecmp(head.c_str() + pos, name.c_str(), name.size()) == 0 && head[pos + name.size()] == ':') {
            size_t start = head.find_first_not_of(' ', pos + name.size() + 1);
            size_t end = head.find("\r\n", start);
            return head.substr(start, end - start);
        }
    }
    return "";
}

constexpr size_t kMaxInflated = 64u << 20;

} // namespace

/// permessage-deflate with context takeover both ways (raw deflate, 15-bit windows).
struct TestWebSocketServer::Deflate {
    // Both streams keep their window from one message to the next, so messages must be compressed
    // in the order they are sent and inflated in the order they arrive.
    z_stream out{};
    z_stream in{};
    Deflate()
    {
        deflateInit2(&out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        inflateInit2(&in, -15);
    }
    ~Deflate()
    {
        deflateEnd(&out);
        inflateEnd(&in);
    }
    Deflate(const Deflate&) = delete;
    Deflate& operator=(const Deflate&) = delete;

    std::string compress(const std::string& data)
    {
        std::string result;
        out.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        out.avail_in = static_cast<uInt>(data.size());
        unsigned char block[65536];
        do {
            out.next_out = block;
            out.avail_out = sizeof(block);
            deflate(&out, Z_SYNC_FLUSH);
            result.append(reinterpret_cast<char*>(block), sizeof(block) - out.avail_out);
        } while (out.avail_out == 0);
        // The flush's empty block ends every message and is left off the wire.
        if (result.size() >= 4 && result.compare(result.size() - 4, 4, std::string("\0\0\xff\xff", 4)) == 0)
            result.resize(result.size() - 4);
        return result;
    }

    bool inflateMessage(std::string data, std::string& result)
    {
        // The sender left these four bytes off; inflate needs them back to bring out the whole
        // message.
        data.append("\0\0\xff\xff", 4);
        in.next_in = reinterpret_cast<Bytef*>(data.data());
        in.avail_in = static_cast<uInt>(data.size());
        unsigned char block[65536];
        do {
            in.next_out = block;
            in.avail_out = sizeof(block);
            const int status = inflate(&in, Z_SYNC_FLUSH);
            if (status != Z_OK && status != Z_BUF_ERROR)
                return false;
            result.append(reinterpret_cast<char*>(block), sizeof(block) - in.avail_out);
            if (result.size() > kMaxInflated)
                return false;
        } while (in.avail_out == 0 || in.avail_in > 0);
        return true;
    }
};

TestWebSocketServer::TestWebSocketServer()
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_listenFd, 8) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof(addr);
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread(&TestWebSocketServer::run, this);
}

// The flag is set before dropClient wakes the serving thread, so that the woken thread finds it
// and leaves its loops. The listening socket is closed after the join because run() polls it.
TestWebSocketServer::~TestWebSocketServer()
{
    m_stop = true;
    dropClient();
    m_thread.join();
    ::close(m_listenFd);
}

std::string TestWebSocketServer::url(const std::string& path) const
{
    return "ws://127.0.0.1:" + std::to_string(m_port) + path;
}

void TestWebSocketServer::run()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        m_clients.fetch_add(1);
        serveClient(fd);
    }
}

void TestWebSocketServer::serveClient(int fd)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clientFd = fd;
    }
    std::string buffer;
    std::unique_ptr<Deflate> deflate;
    // Waits in steps of 50 ms to notice m_stop on a silent connection. False means stop, end of
    // stream or error.
    auto readMore = [&]() {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, 50);
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }
        return false;
    };
    // Keeps only the first violation. Recording one does not by itself end the connection.
    auto fail = [&](const std::string& why) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_violation.empty())
            m_violation = why;
    };

    bool ok = true;
    size_t headEnd;
    while (ok && (headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
        ok = readMore();
    if (ok) {
        // The last header keeps its CRLF here, while the blank line is dropped; bytes after it
        // already belong to the first frame.
        const std::string head = buffer.substr(0, headEnd + 2);
        buffer.erase(0, headEnd + 4);
        std::string reply;
        if (m_refuse) {
            reply = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ok = false;
        } else {
            reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " + acceptKey(headerValue(head, "Sec-WebSocket-Key")) + "\r\n";
            const std::string protocols = headerValue(head, "Sec-WebSocket-Protocol");
            if (!protocols.empty())
                reply += "Sec-WebSocket-Protocol: " + protocols.substr(0, protocols.find(',')) + "\r\n";
            const std::string extensions = headerValue(head, "Sec-WebSocket-Extensions");
            if (m_deflate && extensions.find("permessage-deflate") != std::string::npos) {
                // No parameters are named, so both sides keep their context and full windows, as
                // Deflate does.
                reply += "Sec-WebSocket-Extensions: permessage-deflate\r\n";
                deflate = std::make_unique<Deflate>();
            }
            reply += "\r\n";
        }
        // Reply and state change under one lock, so a waiter released by m_handshakeDone finds the
        // reply sent and the compressor in place. m_compressor only borrows the local object and
        // is cleared before this function returns.
        std::lock_guard<std::mutex> lock(m_mutex);
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        m_requestHead = head;
        m_handshakeDone = ok;
        m_deflateAgreed = deflate != nullptr;
        m_compressor = deflate.get();
        m_cv.notify_all();
    }
    int messageOpcode = 0;
    bool messageCompressed = false;
    std::string message;
    while (ok) {
        // Header: 2 bytes, extended length, 4-byte mask.
        while (ok && buffer.size() < 2)
            ok = readMore();
        if (!ok)
            break;
        const unsigned char b0 = static_cast<unsigned char>(buffer[0]);
        const unsigned char b1 = static_cast<unsigned char>(buffer[1]);
        // A masked frame of 300 bytes needs 2 + 2 + 4 = 8 header bytes in the buffer before its
        // length and mask can be read.
        size_t need = 2;
        uint64_t length = b1 & 0x7f;
        if (length == 126)
            need += 2;
        else if (length == 127)
            need += 8;
        const bool masked = (b1 & 0x80) != 0;
        if (masked)
            need += 4;
        while (ok && buffer.size() < need)
            ok = readMore();
        if (!ok)
            break;
        size_t at = 2;
        if (length == 126) {
            length = (static_cast<uint64_t>(static_cast<unsigned char>(buffer[2])) << 8) | static_cast<unsigned char>(buffer[3]);
            at = 4;
        } else if (length == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | static_cast<unsigned char>(buffer[2 + static_cast<size_t>(i)]);
            at = 10;
        }
        // Checked before waiting for the payload, so a huge announced length can neither fill the
        // buffer nor overflow at + length.
        if (length > (64u << 20)) {
            fail("frame too long");
            break;
        }
        unsigned char mask[4] = {0, 0, 0, 0};
        if (masked) {
            for (int i = 0; i < 4; ++i)
                mask[i] = static_cast<unsigned char>(buffer[at + static_cast<size_t>(i)]);
            at += 4;
        }
        while (ok && buffer.size() < at + length)
            ok = readMore();
        if (!ok)
            break;
        WsFrame frame;
        frame.fin = (b0 & 0x80) != 0;
        frame.opcode = b0 & 0x0f;
        frame.payload = buffer.substr(at, static_cast<size_t>(length));
        for (size_t i = 0; i < frame.payload.size(); ++i)
            frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i % 4]);
        buffer.erase(0, at + static_cast<size_t>(length));
        if (!masked)
            fail("client frame not masked");
        const bool rsv1 = (b0 & 0x40) != 0;
        // RSV1 marks a compressed message, so it is allowed only with agreed compression and on
        // the first frame, opcode 1 or 2. RSV2 and RSV3 are violations here.
        if ((b0 & 0x30) || (rsv1 && (!deflate || (frame.opcode != 1 && frame.opcode != 2))))
            fail("reserved bits set");
        if (frame.opcode >= 8 && (!frame.fin || frame.payload.size() > 125))
            fail("bad control frame");
        if (frame.opcode != 0 && frame.opcode != 1 && frame.opcode != 2 && frame.opcode != 8 && frame.opcode != 9 &&
            frame.opcode != 10)
            fail("unknown opcode");
        if (frame.opcode == 1 || frame.opcode == 2) {
            messageOpcode = frame.opcode;
            messageCompressed = rsv1;
            message.clear();
        }
        if (frame.opcode <= 2)
            message += frame.payload;
        // A continuation with no open message has messageOpcode 0 and so completes nothing.
        const bool messageEnds = frame.opcode <= 2 && frame.fin && messageOpcode != 0;
        WsMessageRecord record{messageOpcode, message, messageCompressed};
        // Inflated once, as a whole, since the fragments are pieces of one compressed stream. No
        // lock is needed: only this thread uses the inflate stream, while sending uses the other.
        if (messageEnds && messageCompressed) {
            record.payload.clear();
            if (!deflate->inflateMessage(message, record.payload))
                fail("bad compressed message");
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_recordPayloads)
                m_frames.push_back(frame);
            if (messageEnds) {
                if (m_echo && m_clientFd == fd)
                    sendLocked(fd, encodeMessageLocked(record.opcode, record.payload, 1));
                // Counted even when payloads are not kept, so waitForMessages works without
                // recording.
                ++m_messageCount;
                if (m_recordPayloads)
                    m_messages.push_back(std::move(record));
                messageOpcode = 0;
            }
            m_cv.notify_all();
        }
        if (frame.opcode == 8) {
            // The first two payload bytes are the close code, sent back as the answer; an empty
            // close gets an empty one.
            const std::string reply = encodeWsFrame(8, true, frame.payload.substr(0, 2));
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            break;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared under the lock before the descriptor is closed and the compressor destroyed, so no
    // sending thread can reach either afterwards.
    if (m_clientFd == fd)
        m_clientFd = -1;
    if (m_compressor == deflate.get())
        m_compressor = nullptr;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    m_handshakeDone = false;
    m_cv.notify_all();
}

// The condition turns false again when the client leaves, so a wait begun after that is for the
// next one. A refused client does not satisfy it.
bool TestWebSocketServer::waitForClient(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_handshakeDone; });
}

// Looks at stored frames, whose number grows only while payload recording is on.
bool TestWebSocketServer::waitForFrames(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_frames.size() >= count; });
}

void TestWebSocketServer::sendRaw(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    sendLocked(m_clientFd, bytes);
}

// Needs m_mutex held, which keeps messages from different threads whole. With no client, fd is -1
// and nothing is sent; an error drops the rest.
void TestWebSocketServer::sendLocked(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (fd >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
}

// Compresses the whole payload, then splits it: a body of 10 bytes in 3 fragments gives step (10 +
// 2) / 3 = 4 and pieces of 4, 4 and 2. Only the first frame has the opcode and RSV1, only the last
// has fin. The result must be sent, since compressing has already moved the shared window on.
std::string TestWebSocketServer::encodeMessageLocked(int opcode, const std::string& payload, size_t fragments)
{
    const bool compress = m_compressor != nullptr;
    const std::string body = compress ? m_compressor->compress(payload) : payload;
    fragments = std::max<size_t>(1, std::min(fragments, std::max<size_t>(1, body.size())));
    const size_t step = (body.size() + fragments - 1) / fragments;
    std::string wire;
    for (size_t i = 0; i < fragments; ++i) {
        // Rounding up can use the bytes early: 5 bytes in 4 fragments give 2, 2, 1 and 0. The
        // minimum keeps substr from throwing for a start past the end.
        const size_t at = std::min(body.size(), i * step);
        wire += encodeWsFrame(i == 0 ? opcode : 0, i + 1 == fragments, body.substr(at, step), compress && i == 0);
    }
    return wire;
}

void TestWebSocketServer::sendMessage(int opcode, const std::string& payload, size_t fragments)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Encoding and sending share one lock, so compressed messages reach the wire in the order the
    // compressor saw them.
    sendLocked(m_clientFd, encodeMessageLocked(opcode, payload, fragments));
}

bool TestWebSocketServer::deflateAgreed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deflateAgreed;
}

bool TestWebSocketServer::waitForMessages(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_messageCount >= count; });
}

std::vector<WsMessageRecord> TestWebSocketServer::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

size_t TestWebSocketServer::messageCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messageCount;
}

// Ends the connection without a close frame. The descriptor is only shut down; the serving thread
// wakes and closes it itself.
void TestWebSocketServer::dropClient()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_clientFd >= 0)
        ::shutdown(m_clientFd, SHUT_RDWR);
}

// Payloads here are unmasked but still compressed if the client compressed them, unlike those of
// messages().
std::vector<WsFrame> TestWebSocketServer::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::string TestWebSocketServer::requestHead() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestHead;
}

// Empty while no violation was recorded; serveClient does not reset it for a new client.
std::string TestWebSocketServer::violation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_violation;
}

} // namespace mica::test
