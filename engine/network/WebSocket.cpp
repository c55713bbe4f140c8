/*
 * Runs one WebSocket connection on a worker thread and hands its events to the delegate on the
 * main thread. init parses the URL, builds the protocol table and starts the helper's thread,
 * which makes the libwebsockets context and services it until the socket closes or fails. Sends
 * pass through one locked queue to the worker, which writes one fragment per writable callback;
 * events return through a second queue, from which update takes one message per frame. The atomic
 * m_readyState settles races between the threads, and the worker is joined before onClose is
 * called.
 */
#include "network/WebSocket.h"

#include <libwebsockets.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

#include "core/base/Log.h"
#include "core/frame/Scheduler.h"
#include "network/CurlSupport.h"
#include "network/MainThread.h"
#include "network/WsThreadHelper.h"

namespace mica::network {
namespace {

constexpr ssize_t kFragmentSize = 2048;
constexpr auto kServiceInterval = std::chrono::milliseconds(50);

void freeData(WebSocket::Data* data)
{
    if (!data)
        return;
    delete[] data->bytes;
    delete data;
}

void freeMessage(WsMessage* msg)
{
    // These kinds own the Data in obj, so a message dropped from a queue undelivered takes its
    // bytes with it.
    if (msg->what == WsMessage::kSendString || msg->what == WsMessage::kSendBinary || msg->what == WsMessage::kMessage)
        freeData(static_cast<WebSocket::Data*>(msg->obj));
    delete msg;
}

// The entry of nulls marks the end of the table for the library.
const lws_extension kExtensions[] = {
    {"permessage-deflate", lws_extension_callback_pm_deflate, "permessage-deflate; client_max_window_bits"},
    {nullptr, nullptr, nullptr},
};

} // namespace

/// Registered as every protocol entry's callback; finds the socket through the context.
class WebSocketCallbackWrapper {
public:
    static int onSocketCallback(lws* wsi, lws_callback_reasons reason, void* /*user*/, void* in, size_t len)
    {
        if (!wsi)
            return 0;
        // onSubThreadStarted stores the socket as the context's user pointer, which is how a
        // static callback reaches its object.
        lws_context* context = lws_get_context(wsi);
        auto* ws = context ? static_cast<WebSocket*>(lws_context_user(context)) : nullptr;
        if (ws)
            return ws->onSocketCallback(context, wsi, reason, nullptr, in, static_cast<ssize_t>(len));
        return 0;
    }
};

WebSocketUrl parseWebSocketUrl(const std::string& url)
{
    WebSocketUrl result;
    std::string rest = url;
    if (rest.compare(0, 5, "ws://") == 0)
        rest.erase(0, 5);
    if (rest.compare(0, 6, "wss://") == 0) {
        rest.erase(0, 6);
        result.secure = true;
    }
    // With no slash, find gives npos and substr takes the whole rest as the authority.
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos)
        result.path += rest.substr(slash + 1);
    const size_t colon = authority.find(':');
    result.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        unsigned long port = 0;
        for (size_t i = colon + 1; i < authority.size() && authority[i] >= '0' && authority[i] <= '9'; ++i) {
            port = port * 10 + static_cast<unsigned long>(authority[i] - '0');
            // Stopping at the first value above the range keeps a long run of digits from
            // overflowing. For "70000" the fifth digit passes 65535, port becomes 65536, and the
            // URL is invalid with port 0.
            if (port > 65535) {
                port = 65536;
                break;
            }
        }
        // A colon with no digits after it leaves port at 0, which is invalid too.
        result.valid = port != 0 && port <= 65535;
        result.port = result.valid ? static_cast<unsigned int>(port) : 0;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// WsThreadHelper

WsThreadHelper::WsThreadHelper()
{
    // From here on update runs on the main thread's frames, even before the worker exists.
    if (Scheduler* scheduler = mainThreadScheduler())
        scheduler->scheduleUpdate(this, 0, false);
}

WsThreadHelper::~WsThreadHelper()
{
    // During exit the Director, and the Scheduler that ran the update, are already gone.
    if (Scheduler* scheduler = existingMainThreadScheduler())
        scheduler->unscheduleAllForTarget(this);
    // Joined before the thread object is deleted, since destroying a joinable std::thread
    // terminates the process, and before the queues are emptied, since the worker still posts to
    // them.
    joinThread();
    delete m_subThreadInstance;
    for (WsMessage* msg : m_uiMessageQueue)
        freeMessage(msg);
    for (WsMessage* msg : m_subThreadMessageQueue)
        freeMessage(msg);
}

bool WsThreadHelper::createThread(WebSocket& ws)
{
    // Set before the thread starts, because its entry function uses the pointer at once.
    m_ws = &ws;
    try {
        m_subThreadInstance = new std::thread(&WsThreadHelper::wsThreadEntryFunc, this);
    } catch (const std::system_error& error) {
        // No worker: the socket fails as an unreachable one would.
        mica::log("WebSocket: cannot start the worker thread: %s", error.what());
        // With no worker running, the main thread may set the state and post the events itself.
        // They reach the delegate through update, after init has returned.
        m_ws->m_readyState = WebSocket::ReadyState::CLOSING;
        m_ws->postError();
        m_ws->postClosed();
    }
    return true;
}

// The loop ends in two ways: onSubThreadLoop returns 1 on an end state, or the closed callback has
// set m_needQuit.
void WsThreadHelper::wsThreadEntryFunc()
{
    m_ws->onSubThreadStarted();
    while (!m_needQuit) {
        if (m_ws->onSubThreadLoop())
            break;
    }
    // Needed for the m_needQuit exit. After the other one the context is already gone, and the
    // posted flag prevents a second close event.
    m_ws->destroyContext();
}

// May be called repeatedly, since a joined thread is no longer joinable. The worker must not call
// it on itself.
void WsThreadHelper::joinThread()
{
    if (m_subThreadInstance && m_subThreadInstance->joinable())
        m_subThreadInstance->join();
}

void WsThreadHelper::sendMessageToUIThread(WsMessage* msg)
{
    std::lock_guard<std::mutex> lock(m_uiMessageQueueMutex);
    m_uiMessageQueue.push_back(msg);
}

void WsThreadHelper::sendMessageToSubThread(WsMessage* msg)
{
    std::lock_guard<std::mutex> lock(m_subThreadMessageQueueMutex);
    m_subThreadMessageQueue.push_back(msg);
}

void WsThreadHelper::clearUIThreadMessages()
{
    std::lock_guard<std::mutex> lock(m_uiMessageQueueMutex);
    for (WsMessage* msg : m_uiMessageQueue)
        freeMessage(msg);
    m_uiMessageQueue.clear();
}

void WsThreadHelper::update(float /*dt*/)
{
    WsMessage* msg = nullptr;
    {
        // The lock covers only the removal. The delegate runs without it, so the worker can keep
        // posting, and the join for a close event cannot deadlock with a worker waiting for this
        // lock.
        std::lock_guard<std::mutex> lock(m_uiMessageQueueMutex);
        if (m_uiMessageQueue.empty())
            return;
        msg = m_uiMessageQueue.front();
        m_uiMessageQueue.pop_front();
    }
    // The delegate may destroy the socket (and so this helper's last owner) from its callback.
    retain();
    if (m_ws)
        m_ws->onUIThreadReceiveMessage(msg);
    // Freed once the delegate has returned, so the Data given to onMessage is valid only during
    // that call.
    freeMessage(msg);
    release();
}

// ---------------------------------------------------------------------------------------------
// WebSocket

WebSocket::WebSocket() = default;

// close joins the worker first; only then can the protocol table go, because the context points
// into it. If the close event was not delivered yet, onClose is called from here, so the delegate
// must outlive the socket.
WebSocket::~WebSocket()
{
    close();
    if (m_wsHelper) {
        m_wsHelper->m_ws = nullptr;
        m_wsHelper->release();
        m_wsHelper = nullptr;
    }
    if (m_wsProtocols) {
        for (size_t i = 0; i < m_protocolCount; ++i)
            delete[] m_wsProtocols[i].name;
        delete[] m_wsProtocols;
    }
}

// Returns true even for an invalid URL: the worker then posts the failure, and onError and onClose
// follow on the main thread.
bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols)
{
    const WebSocketUrl parts = parseWebSocketUrl(url);
    m_host = parts.host;
    m_port = parts.port;
    m_path = parts.path;
    m_SSLConnection = parts.secure ? 1 : 0;
    m_urlValid = parts.valid;
    m_delegate = &delegate;
    if (!m_urlValid)
        mica::log("WebSocket: invalid port in URL %s", url.c_str());

    std::vector<std::string> names;
    if (protocols && !protocols->empty())
        names = *protocols;
    else
        names.push_back("default-protocol");
    m_protocolCount = names.size();
    // One entry more than there are names, left zeroed as the end mark the library looks for: two
    // names give three entries.
    m_wsProtocols = new lws_protocols[m_protocolCount + 1];
    std::memset(static_cast<void*>(m_wsProtocols), 0, sizeof(lws_protocols) * (m_protocolCount + 1));
    for (size_t i = 0; i < m_protocolCount; ++i) {
        // The library keeps the pointer to the name, and the local names vector ends with this
        // call, so each name gets a copy that the destructor frees.
        char* name = new char[names[i].size() + 1];
        std::memcpy(name, names[i].c_str(), names[i].size() + 1);
        m_wsProtocols[i].name = name;
        m_wsProtocols[i].callback = WebSocketCallbackWrapper::onSocketCallback;
    }

    // Comes last because the worker reads the fields set above as soon as it runs.
    m_wsHelper = new WsThreadHelper();
    m_wsHelper->createThread(*this);
    return true;
}

// The worker sets OPEN when the handshake ends, but callers see CONNECTING until the main thread
// has taken kOpen, so no send is accepted before the delegate can know of the connection.
WebSocket::ReadyState WebSocket::getReadyState() const
{
    const ReadyState state = m_readyState.load();
    return state == ReadyState::OPEN && !m_openDelivered ? ReadyState::CONNECTING : state;
}

bool WebSocket::acceptsSend()
{
    if (getReadyState() == ReadyState::OPEN)
        return true;
    if (!m_ignoredSendSaid) {
        m_ignoredSendSaid = true;
        mica::log("WebSocket: a send while the connection is not open is ignored (said once per socket)");
    }
    return false;
}

void WebSocket::send(const std::string& message)
{
    if (!acceptsSend())
        return;
    auto* data = new Data();
    // One byte more than the message for a closing NUL, which len leaves out and which is
    // therefore not sent.
    data->bytes = new char[message.size() + 1];
    std::memcpy(data->bytes, message.data(), message.size());
    data->bytes[message.size()] = '\0';
    data->len = static_cast<ssize_t>(message.size());
    // Queued first and woken second, so the woken worker finds the message when it checks the
    // queue.
    m_wsHelper->sendMessageToSubThread(new WsMessage{WsMessage::kSendString, data});
    wakeWorker();
}

void WebSocket::send(const unsigned char* binaryMsg, unsigned int len)
{
    if (!acceptsSend())
        return;
    auto* data = new Data();
    // With len 0 the pointer is not read, but a message is still queued and goes out as an empty
    // binary frame.
    data->bytes = new char[len > 0 ? len : 1];
    if (len > 0)
        std::memcpy(data->bytes, binaryMsg, len);
    data->len = static_cast<ssize_t>(len);
    m_wsHelper->sendMessageToSubThread(new WsMessage{WsMessage::kSendBinary, data});
    wakeWorker();
}

// Blocks until the worker has ended and calls onClose before it returns. Messages still waiting to
// be sent are not waited for, and events not yet delivered are dropped.
void WebSocket::close()
{
    if (!m_wsHelper)
        return;
    // Null during exit: the Scheduler that ran the helper's update is gone with the Director.
    if (Scheduler* scheduler = existingMainThreadScheduler())
        scheduler->unscheduleAllForTarget(m_wsHelper);
    if (m_closeDelivered)
        return;
    // Only CONNECTING and OPEN are replaced; a CLOSING or CLOSED set by the worker stays, and it
    // ends the worker just the same.
    ReadyState expected = ReadyState::CONNECTING;
    if (!m_readyState.compare_exchange_strong(expected, ReadyState::CLOSED)) {
        expected = ReadyState::OPEN;
        m_readyState.compare_exchange_strong(expected, ReadyState::CLOSED);
    }
    // Woken, the worker sees the end state, destroys its context and ends.
    wakeWorker();
    m_wsHelper->joinThread();
    // After the join nothing can be added to this queue. A close event dropped here is made up for
    // by deliverClose.
    m_wsHelper->clearUIThreadMessages();
    deliverClose();
}

void WebSocket::deliverClose()
{
    if (m_closeDelivered)
        return;
    // Set before the call, so a close made from inside onClose, or by the destructor there, does
    // not raise a second event.
    m_closeDelivered = true;
    if (m_delegate)
        m_delegate->onClose(this);
}

void WebSocket::wakeWorker()
{
    std::lock_guard<std::mutex> lock(m_contextMutex);
    // Without a context there is nothing to wake; a close that comes this early is seen at the
    // next state check in onSubThreadLoop.
    if (m_wsContext)
        lws_cancel_service(m_wsContext);
}

void WebSocket::postToUIThread(unsigned int what, Data* data)
{
    m_wsHelper->sendMessageToUIThread(new WsMessage{what, data});
}

// Posts at most one error, and none after the close event. The flags are touched by the worker, or
// by the main thread when createThread could start no worker, so the two do not meet here.
void WebSocket::postError()
{
    if (m_errorPosted || m_closePosted)
        return;
    m_errorPosted = true;
    postToUIThread(WsMessage::kError);
}

// The closed callback, the protocol's destruction and destroyContext can all lead here for one
// socket; the flag lets the first one post.
void WebSocket::postClosed()
{
    if (m_closePosted)
        return;
    m_closePosted = true;
    postToUIThread(WsMessage::kClosed);
}

void WebSocket::onSubThreadStarted()
{
    static std::once_flag quietLibrary;
    // The log level belongs to the whole process, so one socket sets it for all of them.
    std::call_once(quietLibrary, [] { lws_set_log_level(LLL_ERR, nullptr); });

    if (m_SSLConnection || !m_urlValid) {
        // This transport speaks no TLS, and a port outside 1..65535 names nothing.
        ReadyState expected = ReadyState::CONNECTING;
        // Fails when close has already set CLOSED, and then no error is reported. Otherwise the
        // first pass of onSubThreadLoop finds CLOSING and posts the close event.
        if (m_readyState.compare_exchange_strong(expected, ReadyState::CLOSING))
            postError();
        return;
    }

    lws_context_creation_info info;
    std::memset(&info, 0, sizeof(info));
    // A client needs no listening port.
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = m_wsProtocols;
    info.extensions = kExtensions;
    // With -1 here and below, the library leaves the group and user of the process unchanged.
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    lws_context* context = lws_create_context(&info);
    if (!context)
        return;
    {
        // Published under the lock because wakeWorker reads the pointer on the main thread.
        std::lock_guard<std::mutex> lock(m_contextMutex);
        m_wsContext = context;
    }

    // The names are joined as the handshake header lists them: "a" and "b" become "a, b".
    std::string protocolText;
    for (size_t i = 0; i < m_protocolCount; ++i) {
        if (i > 0)
            protocolText += ", ";
        protocolText += m_wsProtocols[i].name;
    }

    lws_client_connect_info connectInfo;
    std::memset(&connectInfo, 0, sizeof(connectInfo));
    connectInfo.context = m_wsContext;
    connectInfo.address = m_host.c_str();
    connectInfo.port = static_cast<int>(m_port);
    connectInfo.ssl_connection = 0;
    connectInfo.path = m_path.c_str();
    connectInfo.host = m_host.c_str();
    connectInfo.origin = m_host.c_str();
    connectInfo.protocol = protocolText.c_str();
    connectInfo.ietf_version_or_minus_one = -1;
    m_wsInstance = lws_client_connect_via_info(&connectInfo);
    if (!m_wsInstance) {
        // The library may already have reported the failure through the callback during the
        // connect call; the state is then no longer CONNECTING, and nothing is posted twice.
        ReadyState expected = ReadyState::CONNECTING;
        if (m_readyState.compare_exchange_strong(expected, ReadyState::CLOSING))
            postError();
    }
}

int WebSocket::onSubThreadLoop()
{
    // Read before each service call: a woken lws_service returns, and the next pass acts here on a
    // close or a failure.
    const ReadyState state = m_readyState.load();
    if (state == ReadyState::CLOSING || state == ReadyState::CLOSED) {
        destroyContext();
        return 1;
    }
    if (m_wsContext) {
        // Blocks until the connection has work, a timer of the library is due, or the main thread
        // wakes it (a message to send, a close): the link, not a sleep, sets the pace.
        lws_service(m_wsContext, 0);
    } else {
        // No context could be made: nothing to service until the socket is closed.
        std::this_thread::sleep_for(kServiceInterval);
    }
    return 0;
}

void WebSocket::onSubThreadEnded() {}

void WebSocket::destroyContext()
{
    // This function runs on the worker, which alone writes the pointer, so the test needs no lock.
    if (m_wsContext) {
        // Under the lock, so that the main thread never wakes a context being destroyed.
        std::lock_guard<std::mutex> lock(m_contextMutex);
        // The library calls onSocketCallback from inside this call while the mutex is held, so no
        // case there may take m_contextMutex or call wakeWorker.
        lws_context_destroy(m_wsContext);
        m_wsContext = nullptr;
        m_wsInstance = nullptr;
    }
    // A failed socket ends with its close event, even when the library raised none.
    if (m_readyState.load() == ReadyState::CLOSING)
        postClosed();
}

// Runs on the worker, from inside the library's calls. A return of 0 lets the connection go on,
// and -1 makes the library close it.
int WebSocket::onSocketCallback(lws_context* /*ctx*/, lws* wsi, int reason, void* /*user*/, void* in, ssize_t len)
{
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        m_wsInstance = nullptr;
        ReadyState expected = ReadyState::CONNECTING;
        if (m_readyState.compare_exchange_strong(expected, ReadyState::CLOSING))
            postError();
        break;
    }
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
        ReadyState expected = ReadyState::CONNECTING;
        // If close came first, the exchange fails, CLOSED stays and no open event is posted.
        if (m_readyState.compare_exchange_strong(expected, ReadyState::OPEN)) {
            lws_callback_on_writable(wsi);
            postToUIThread(WsMessage::kOpen);
        }
        break;
    }
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
        m_wsInstance = nullptr;
        if (m_wsHelper)
            m_wsHelper->m_needQuit = true;
        // An old value of CLOSED means that the main thread is closing the socket and delivers
        // onClose itself. From OPEN, as when the peer closes, the delegate gets a close event
        // without an error.
        if (m_readyState.exchange(ReadyState::CLOSED) != ReadyState::CLOSED)
            postClosed();
        break;
    case LWS_CALLBACK_CLIENT_RECEIVE: {
        const size_t size = in && len > 0 ? static_cast<size_t>(len) : 0;
        const size_t limit =
            static_cast<size_t>(byteLimitSetting(kMaxWebSocketMessageBytesSetting, kDefaultMaxWebSocketMessageBytes));
        // Counts the message being assembled, the new piece and the messages posted but not yet
        // taken. With a limit of 1000, 300 assembled and 500 waiting, a piece of 200 passes and
        // one of 201 fails.
        if (m_received.size() + size + m_undeliveredBytes.load() > limit) {
            // Past the cap the connection fails instead of growing memory: one huge message, or
            // a peer sending faster than the game takes messages (one per frame).
            mica::log("WebSocket: more than %zu received bytes pending, closing", limit);
            // Swapping with an empty vector gives the memory back, which clear would not do.
            std::vector<char>().swap(m_received);
            m_readyState = ReadyState::CLOSING;
            postError();
            // The closed callback that follows finds CLOSING and posts the close event after the
            // error.
            return -1;
        }
        onClientReceived(wsi, static_cast<const char*>(in), size);
        break;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        onClientWritable(wsi);
        break;
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
        // Woken by the main thread: messages may be waiting to go out.
        if (m_wsInstance && m_readyState.load() == ReadyState::OPEN && hasQueuedMessages())
            lws_callback_on_writable(m_wsInstance);
        break;
    case LWS_CALLBACK_PROTOCOL_DESTROY: {
        // A state still CONNECTING while the protocol is torn down counts as a failed attempt: the
        // error is posted now, and the close event by a later call or by the last check in
        // destroyContext.
        const ReadyState state = m_readyState.load();
        if (state == ReadyState::CONNECTING) {
            m_readyState = ReadyState::CLOSING;
            postError();
        } else if (state == ReadyState::CLOSING) {
            postClosed();
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

bool WebSocket::hasQueuedMessages()
{
    std::lock_guard<std::mutex> lock(m_wsHelper->m_subThreadMessageQueueMutex);
    return !m_wsHelper->m_subThreadMessageQueue.empty();
}

void WebSocket::onClientReceived(lws* wsi, const char* in, size_t len)
{
    // The kind is read from the first piece and kept for the whole message.
    if (!m_receivingMessage) {
        m_receivingMessage = true;
        m_receivedBinary = lws_frame_is_binary(wsi) != 0;
    }
    if (len > 0)
        m_received.insert(m_received.end(), in, in + len);
    // A message arrives in pieces: fragments of the sender's, and the library's own pieces of a
    // long frame or of inflated (permessage-deflate) data. It is whole after the final fragment's
    // last piece.
    m_pendingFrameDataLen = static_cast<ssize_t>(lws_remaining_packet_payload(wsi));
    if (m_pendingFrameDataLen > 0 || !lws_is_final_fragment(wsi))
        return;
    m_receivingMessage = false;
    if (m_received.empty())
        return; // an empty message is not delivered
    auto* data = new Data();
    const bool binary = m_receivedBinary;
    const size_t size = m_received.size();
    // The added NUL lets text be read as a C string; len does not count it.
    data->bytes = new char[size + 1];
    std::memcpy(data->bytes, m_received.data(), size);
    data->bytes[size] = '\0';
    data->len = static_cast<ssize_t>(size);
    data->isBinary = binary;
    std::vector<char>().swap(m_received);
    // Added before the message is posted, so the main thread cannot subtract these bytes before
    // they are counted.
    m_undeliveredBytes.fetch_add(size);
    postToUIThread(WsMessage::kMessage, data);
}

void WebSocket::onClientWritable(lws* wsi)
{
    // Held through the write, because the message stays in the queue until its last piece is out;
    // a send on the main thread waits that long.
    std::lock_guard<std::mutex> lock(m_wsHelper->m_subThreadMessageQueueMutex);
    auto& queue = m_wsHelper->m_subThreadMessageQueue;
    // One write per writable callback: permessage-deflate may keep sending from the frame buffer
    // on later callbacks (which the library then takes for itself), so the buffer lives in the
    // socket until the next call here, and a second write in the same pass would overtake it.
    if (!queue.empty()) {
        WsMessage* msg = queue.front();
        auto* data = static_cast<Data*>(msg->obj);
        // issued counts the bytes already handed over. A text of 5000 bytes leaves in three calls:
        // 2048 as TEXT with NO_FIN, 2048 as CONTINUATION with NO_FIN, and 904 as a plain
        // CONTINUATION, which ends the message.
        const ssize_t remaining = data->len - data->issued;
        const ssize_t n = std::min(remaining, kFragmentSize);
        // lws_write puts the frame header into the LWS_PRE bytes in front of the payload, so the
        // buffer must have that room.
        m_sendFrame.assign(LWS_PRE + static_cast<size_t>(n) + 4, 0);
        if (n > 0)
            std::memcpy(m_sendFrame.data() + LWS_PRE, data->bytes + data->issued, static_cast<size_t>(n));

        int flags;
        if (data->issued == 0) {
            flags = msg->what == WsMessage::kSendString ? LWS_WRITE_TEXT : LWS_WRITE_BINARY;
            if (data->len > kFragmentSize)
                flags |= LWS_WRITE_NO_FIN;
        } else {
            flags = LWS_WRITE_CONTINUATION;
            if (data->issued + n < data->len)
                flags |= LWS_WRITE_NO_FIN;
        }
        const int written = lws_write(wsi, m_sendFrame.data() + LWS_PRE, static_cast<size_t>(n),
                                      static_cast<lws_write_protocol>(flags));
        // After a negative result the message stays at the front with issued unchanged, so nothing
        // is counted as sent.
        if (written >= 0) {
            if (data->issued + n < data->len) {
                data->issued += n;
            } else {
                freeMessage(msg);
                queue.pop_front();
            }
        }
    }
    // Asked again only while something waits: an idle connection lets the worker sleep.
    if (!queue.empty())
        lws_callback_on_writable(wsi);
}

void WebSocket::onUIThreadReceiveMessage(WsMessage* msg)
{
    switch (msg->what) {
    case WsMessage::kOpen:
        // Set before the call, so that a send made inside onOpen is accepted.
        m_openDelivered = true;
        if (m_delegate)
            m_delegate->onOpen(this);
        break;
    case WsMessage::kMessage: {
        auto* data = static_cast<Data*>(msg->obj);
        // Subtracted before the callback, since the delegate may destroy the socket in it.
        m_undeliveredBytes.fetch_sub(static_cast<size_t>(data->len));
        if (m_delegate)
            m_delegate->onMessage(this, *data);
        break;
    }
    case WsMessage::kError:
        if (m_delegate)
            m_delegate->onError(this, ErrorCode::CONNECTION_FAILURE);
        break;
    case WsMessage::kClosed:
        // The worker leaves its loop by itself once this event is posted, so the join waits only
        // for its last clean-up.
        m_wsHelper->joinThread();
        deliverClose();
        break;
    default:
        break;
    }
}

} // namespace mica::network
