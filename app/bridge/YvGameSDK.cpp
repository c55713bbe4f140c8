/*
 * Keeps one script handler id per event kind and delivers SDK events to it through the script
 * engine; the shared SDK object also passes the advertising network its settings and starts it.
 * notyfiyScriptEventByType looks up the kind's handler, wraps the text in an autoreleased
 * YvSDKEvent and sends both to the engine as "sdkEvent". The shared object is made on first use,
 * and its destructor clears the shared pointer before the base destructor releases the handlers.
 */
#include "bridge/YvGameSDK.h"

#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/base/Settings.h"
#include "core/frame/ScriptSupport.h"
#include "sdk/AdNetwork.h"

namespace {

void releaseHandler(int handler)
{
    if (handler == 0)
        return;
    if (mica::ScriptEngineProtocol* engine = mica::ScriptEngineManager::getInstance()->getScriptEngine())
        engine->removeScriptHandler(handler);
}

void startAdNetwork()
{
    mica::Settings* settings = mica::Settings::getInstance();
    mica::sdk::AdNetwork::setAppIdAndSecret(settings->getString("ads.app_id", ""),
                                            settings->getString("ads.app_secret", ""));
    mica::sdk::AdNetwork::startWithFlag(false);
}

} // namespace

YvSDKEvent* YvSDKEvent::create(const std::string& remain)
{
    auto* event = new YvSDKEvent();
    event->m_remain = remain;
    event->autorelease();
    return event;
}

YvGameSDKInterface::~YvGameSDKInterface()
{
    for (const auto& [kind, handler] : m_handlers)
        releaseHandler(handler);
}

void YvGameSDKInterface::login(const char*) {}

void YvGameSDKInterface::onExitEvent() { notyfiyScriptEventByType(SDK_EVENT_EXIT, ""); }

void YvGameSDKInterface::registerScriptHandler(int kind, int handler)
{
    auto found = m_handlers.find(kind);
    // Registering the id already stored must not release it: with 12 stored, 15 releases 12, while
    // 12 again keeps it alive.
    if (found != m_handlers.end() && found->second != 0 && found->second != handler)
        releaseHandler(found->second);
    m_handlers[kind] = handler;
}

int YvGameSDKInterface::getScriptHandler(int kind) const
{
    const auto found = m_handlers.find(kind);
    // A kind never registered and a kind cleared with 0 look the same to callers.
    return found == m_handlers.end() ? 0 : found->second;
}

void YvGameSDKInterface::notyfiyScriptEventByType(int kind, const std::string& text)
{
    const int handler = getScriptHandler(kind);
    if (handler == 0)
        return;
    // Set before sending, so a handler that calls getRemain during the event reads this text; an
    // event without a handler leaves the previous text.
    m_remain = text;
    YvSDKEvent* event = YvSDKEvent::create(text);
    mica::CommonScriptArgs data(handler, "sdkEvent", event, "qz.YvSDKEvent");
    mica::ScriptEvent scriptEvent(mica::kCommonEvent, &data);
    if (mica::ScriptEngineProtocol* engine = mica::ScriptEngineManager::getInstance()->getScriptEngine())
        engine->sendEvent(&scriptEvent);
}

YvGameSDK* YvGameSDK::s_shared = nullptr;

YvGameSDK* YvGameSDK::sharedSDK()
{
    if (!s_shared)
        s_shared = new YvGameSDK();
    return s_shared;
}

void YvGameSDK::destroySharedSDK()
{
    if (s_shared)
        s_shared->release();
}

YvGameSDK::~YvGameSDK()
{
    if (s_shared == this)
        s_shared = nullptr;
    // Boxes the scripts still hold must not reach a destroyed object.
    mica::ScriptEngineManager::removeScriptObjectByAddress(this);
}

void YvGameSDK::init() { startAdNetwork(); }

void YvGameSDK::login(const char*) { startAdNetwork(); }
