#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mica::test {

/// One frame as it crossed the wire.
struct WsFrame {
    bool fin{false};
    int opcode{0};
    std::string payload;
};

/// Encodes one server frame (unmasked); `rsv1` marks a compressed message's first frame.
std::string encodeWsFrame(int opcode, bool fin, const std::string& payload, bool rsv1 = false);

/// One whole message from the client (inflated when it came compressed).
struct WsMessageRecord {
    int opcode{0};
    std::string payload;
    bool compressed{false};
};

/**
 * @brief A raw WebSocket server on 127.0.0.1 serving one client at a time: it answers the upgrade
 * (or refuses it), records every client frame after checking it (masked, no reserved bits,
 * control frames final and short) and sends what the test asks for.
 */
class TestWebSocketServer {
public:
    TestWebSocketServer();
    ~TestWebSocketServer();
    TestWebSocketServer(const TestWebSocketServer&) = delete;
    TestWebSocketServer& operator=(const TestWebSocketServer&) = delete;

    uint16_t port() const { return m_port; }
    std::string url(const std::string& path = "/") const;

    /// Answer the next upgrade with 403 instead of 101.
    void setRefuseHandshake(bool refuse) { m_refuse = refuse; }
    /// Accept permessage-deflate when the client offers it (both directions keep their context).
    void setDeflate(bool deflate) { m_deflate = deflate; }
    /// Send every whole message from the client back as one message (compressed when agreed).
    void setEcho(bool echo) { m_echo = echo; }
    /// Keep only whole messages' sizes, not the frames and payloads (long benchmarks).
    void setRecordPayloads(bool record) { m_recordPayloads = record; }

    /// Waits (up to the timeout) until a client has finished its handshake.
    bool waitForClient(int timeoutMs = 5000);
    /// Waits until at least `count` frames were received.
    bool waitForFrames(size_t count, int timeoutMs = 5000);

    /// Sends raw bytes to the current client.
    void sendRaw(const std::string& bytes);
    void sendFrame(int opcode, bool fin, const std::string& payload) { sendRaw(encodeWsFrame(opcode, fin, payload)); }
    /// Sends one message in `fragments` frames of about equal size, compressed when agreed.
    void sendMessage(int opcode, const std::string& payload, size_t fragments = 1);
    /// True once the current client's handshake agreed on permessage-deflate.
    bool deflateAgreed() const;
    /// Waits until at least `count` whole messages were received.
    bool waitForMessages(size_t count, int timeoutMs = 5000);
    std::vector<WsMessageRecord> messages() const;
    size_t messageCount() const;
    /// Ends the client's connection without a close frame.
    void dropClient();

    std::vector<WsFrame> frames() const;
    std::string requestHead() const;
    /// The first rule a client frame broke, or "" when none.
    std::string violation() const;
    int clientCount() const { return m_clients.load(); }

private:
    struct Deflate;

    void run();
    void serveClient(int fd);
    /// Frames of one message for the wire; the caller holds m_mutex.
    std::string encodeMessageLocked(int opcode, const std::string& payload, size_t fragments);
    void sendLocked(int fd, const std::string& bytes);

    int m_listenFd{-1};
    uint16_t m_port{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refuse{false};
    std::atomic<bool> m_deflate{false};
    std::atomic<bool> m_echo{false};
    std::atomic<bool> m_recordPayloads{true};
    std::atomic<int> m_clients{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_clientFd{-1};
    bool m_handshakeDone{false};
    std::vector<WsFrame> m_frames;
    std::vector<WsMessageRecord> m_messages;
    size_t m_messageCount{0};
    bool m_deflateAgreed{false};
    Deflate* m_compressor{nullptr}; // the current client's, guarded by m_mutex
    std::string m_requestHead;
    std::string m_violation;
};

} // namespace mica::test
