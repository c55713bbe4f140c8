/*
 * Keeps one script handler for share success and one for failure, and passes timeline shares on to
 * the AppController. registerScriptHandler fills a slot and notifyScriptEventByType sends a common
 * event to the handler in it. The slots are static, so all instances share them, and 0 marks an
 * empty one.
 */
#include "bridge/WXShare.h"

#include <cstdio>

#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "core/frame/ScriptSupport.h"
#include "linux/AppController.h"

int WXShare::mOnShareSuccessHandler = 0;
int WXShare::mOnShareFailedHandler = 0;

namespace {

// Kind 1 selects the success slot and any other number the failure slot; returning a reference
// lets registration write through it.
int& slotOf(int kind) { return kind == 1 ? WXShare::mOnShareSuccessHandler : WXShare::mOnShareFailedHandler; }

} // namespace

void WXShare::notifyScriptEventByType(int kind)
{
    const int handler = slotOf(kind);
    if (handler == 0)
        return;
    mica::CommonScriptArgs data(handler, "WXShare", this);
    mica::ScriptEvent event(mica::kCommonEvent, &data);
    // Without a script engine the event is dropped silently.
    if (mica::ScriptEngineProtocol* engine = mica::ScriptEngineManager::getInstance()->getScriptEngine())
        engine->sendEvent(&event);
}

int WXShare::getScriptHandler(int kind) { return slotOf(kind); }

void WXShare::registerScriptHandler(int kind, int handler)
{
    int& slot = slotOf(kind);
    // The replaced handler is removed from the engine first. Registering the same handler again
    // skips this, or the slot would keep one just removed.
    if (slot != 0 && slot != handler) {
        if (mica::ScriptEngineProtocol* engine = mica::ScriptEngineManager::getInstance()->getScriptEngine())
            engine->removeScriptHandler(slot);
    }
    slot = handler;
}

void WXShare::share2WXTimeline(const std::string& text)
{
    std::fputs("enter share 2 timeline", stdout);
    std::fputs("enter ios config", stdout);
    WXShareBridge::send2Timeline(text);
}

void WXShare::shareWXSuccess()
{
    // Reaches listeners of this custom event; the registered success handler is not called from
    // here.
    mica::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("SHARE_SUCCESS");
}

void WXShareBridge::send2Timeline(const std::string& text) { mica::AppController::send2Timeline(text); }
