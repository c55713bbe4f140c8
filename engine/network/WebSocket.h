#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct lws;
struct lws_context;
struct lws_protocols;

namespace mica::network {

class WsThreadHelper;
struct WsMessage;

/**
 * @brief A client WebSocket connection (ws:// only). A worker thread per socket connects and
 * services the connection whenever it has work (the main thread wakes it to send or close); the
 * delegate's callbacks run on the main thread, one event per frame, in the order they happened.
 *
 * Each received message reaches `onMessage` whole, however many fragments the peer sent it in and
 * however the library pieced it (permessage-deflate included); an empty message is not delivered.
 * A socket reports at most one `onError` and exactly one `onClose`. wss:// URLs and URLs whose port
 * is 0 or above 65535 are refused with `onError` and then `onClose`. A received message, or a
 * backlog of received messages not yet delivered, larger than "network.max_websocket_message_bytes"
 * fails the connection the same way. The delegate must outlive the socket; destroying the socket
 * closes it first.
 */
class WebSocket {
public:
    enum class ReadyState : int32_t { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
    /// The only value raised is CONNECTION_FAILURE: the connection failed or could not be made.
    enum class ErrorCode : int32_t { CONNECTION_FAILURE = 1 };

    /// One message's payload; the bytes belong to whoever holds the record.
    struct Data {
        char* bytes{nullptr};
        ssize_t len{0};
        ssize_t issued{0};
        bool isBinary{false};
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void onOpen(WebSocket* ws) = 0;
        /// Text frames carry a NUL after their last byte (not counted in `len`).
        virtual void onMessage(WebSocket* ws, const Data& data) = 0;
        virtual void onClose(WebSocket* ws) = 0;
        virtual void onError(WebSocket* ws, const ErrorCode& error) = 0;
    };

    WebSocket();
    virtual ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    /// Parses the URL and starts the worker; always true (failures reach the delegate).
    bool init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr);

    /// Queues a text message (every byte of the string, NUL included); ignored unless OPEN.
    void send(const std::string& message);
    /// Queues a binary message; ignored unless OPEN.
    void send(const unsigned char* binaryMsg, unsigned int len);

    /// Closes and waits for the worker (at most one service pass); `onClose` is called here unless
    /// it was already delivered. Queued events are dropped.
    void close();

    /// OPEN from the frame that delivers `onOpen` on: until then the game sees CONNECTING, however
    /// early the worker finished the handshake.
    ReadyState getReadyState() const;

    const std::string& getHost() const { return m_host; }
    unsigned int getPort() const { return m_port; }
    const std::string& getPath() const { return m_path; }

    // Worker side.
    virtual void onSubThreadStarted();
    virtual int onSubThreadLoop();
    virtual void onSubThreadEnded();
    int onSocketCallback(lws_context* ctx, lws* wsi, int reason, void* user, void* in, ssize_t len);

    // Main-thread dispatch of one worker event.
    virtual void onUIThreadReceiveMessage(WsMessage* msg);

private:
    friend class WsThreadHelper;

    void postToUIThread(unsigned int what, Data* data = nullptr);
    void postError();
    void postClosed();
    void destroyContext();
    void onClientWritable(lws* wsi);
    void onClientReceived(lws* wsi, const char* in, size_t len);
    bool hasQueuedMessages();
    /// Interrupts the worker's wait for the network (main thread).
    void wakeWorker();
    void deliverClose();
    /// Whether a send may be queued now; says once per socket that one was not.
    bool acceptsSend();

    std::atomic<ReadyState> m_readyState{ReadyState::CONNECTING};
    std::string m_host;
    unsigned int m_port{80};
    std::string m_path;
    ssize_t m_pendingFrameDataLen{0};
    std::vector<char> m_received;
    // Worker only: the fragment last written, which the library may still be sending from.
    std::vector<unsigned char> m_sendFrame;
    // Worker only: a message is being gathered, and its kind (from its first fragment).
    bool m_receivingMessage{false};
    bool m_receivedBinary{false};
    WsThreadHelper* m_wsHelper{nullptr};
    lws* m_wsInstance{nullptr};
    lws_context* m_wsContext{nullptr};
    // Guards m_wsContext against the main thread's wake-ups; the worker alone changes it.
    std::mutex m_contextMutex;
    Delegate* m_delegate{nullptr};
    int m_SSLConnection{0};
    lws_protocols* m_wsProtocols{nullptr};
    size_t m_protocolCount{0};

    bool m_urlValid{true};
    // Bytes of received messages queued for the main thread and not yet delivered.
    std::atomic<size_t> m_undeliveredBytes{0};
    // Worker only: each kind of end event is posted once, whatever the library reports.
    bool m_errorPosted{false};
    bool m_closePosted{false};
    // Main thread only.
    bool m_closeDelivered{false};
    // Main thread: `onOpen` has been delivered. Sends wait for it, so that a send before the game
    // heard "open" is ignored however fast the handshake was.
    bool m_openDelivered{false};
    bool m_ignoredSendSaid{false};
};

/// Parts of a WebSocket URL: [ws://|wss://]host[:port][/path].
struct WebSocketUrl {
    std::string host;
    unsigned int port{80};
    std::string path{"/"};
    bool secure{false};
    /// False when the port is 0 or above 65535.
    bool valid{true};
};

/// Splits a URL: the authority ends at the first "/", the port follows the authority's first ":".
WebSocketUrl parseWebSocketUrl(const std::string& url);

} // namespace mica::network
