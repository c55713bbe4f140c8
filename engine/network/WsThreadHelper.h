#pragma once

#include <list>
#include <mutex>
#include <thread>

#include "core/base/Ref.h"

namespace mica::network {

class WebSocket;

/// One queue element between a socket's main thread side and its worker.
struct WsMessage {
    enum : unsigned int {
        kSendString = 0,
        kSendBinary = 1,
        kOpen = 2,
        kMessage = 3,
        kError = 4,
        kClosed = 5,
    };
    unsigned int what{0};
    void* obj{nullptr};
};

/**
 * @brief A socket's worker thread and its two locked queues. Its per-frame update hands at most
 * one worker event to the socket on the main thread.
 */
class WsThreadHelper : public Ref {
public:
    /// Schedules the per-frame update with the Director's Scheduler.
    WsThreadHelper();
    /// Stops the update, joins the worker and frees every queued message.
    ~WsThreadHelper() override;

    bool createThread(WebSocket& ws);
    void wsThreadEntryFunc();
    /// Waits for the worker to end (when it still runs).
    void joinThread();

    void sendMessageToUIThread(WsMessage* msg);
    void sendMessageToSubThread(WsMessage* msg);
    virtual void update(float dt);

    /// Drops every event still queued for the main thread.
    void clearUIThreadMessages();

private:
    friend class WebSocket;

    std::list<WsMessage*> m_uiMessageQueue;
    std::list<WsMessage*> m_subThreadMessageQueue;
    std::mutex m_uiMessageQueueMutex;
    std::mutex m_subThreadMessageQueueMutex;
    std::thread* m_subThreadInstance{nullptr};
    WebSocket* m_ws{nullptr};
    bool m_needQuit{false};
};

} // namespace mica::network
