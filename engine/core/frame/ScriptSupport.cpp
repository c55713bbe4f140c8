/*
 * Ties script functions to native owners by handler id and gives the id back to the script engine
 * when the owning entry dies. A Scheduler entry also owns a timer: `create` builds the entry and
 * `init` gives it the timer. On destruction the timer is released first, then the base destructor
 * releases the script function.
 */
#include "core/frame/ScriptSupport.h"

#include <cstring>
#include <new>

#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/frame/TimerScriptHandler.h"

namespace mica {
namespace {

int g_nextEntryId = 0;

// Script engines read these texts as C strings: keep room for the terminating zero.
void copyBounded(char (&dest)[CommonScriptArgs::kTextSize], const char* src)
{
    // A null text leaves the zero-filled member as it is, an empty string.
    if (!src)
        return;
    std::strncpy(dest, src, CommonScriptArgs::kTextSize - 1);
    dest[CommonScriptArgs::kTextSize - 1] = '\0';
}

} // namespace

CommonScriptArgs::CommonScriptArgs(int inHandler, const char* inName, Ref* inSource, const char* inClassName)
    : handler(inHandler), eventSource(inSource)
{
    copyBounded(eventName, inName);
    copyBounded(eventSourceClassName, inClassName);
}

ScriptHandlerEntry::ScriptHandlerEntry(int handler)
    : m_handler(handler), m_entryId(++g_nextEntryId)
{
}

ScriptHandlerEntry::~ScriptHandlerEntry()
{
    if (m_handler == 0)
        return;
    // Entries can outlive the engine (e.g. released after the engine was removed at shutdown).
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
        engine->removeScriptHandler(m_handler);
    m_handler = 0;
}

SchedulerScriptHandlerEntry* SchedulerScriptHandlerEntry::create(int handler, float interval, bool paused)
{
    auto* entry = new (std::nothrow) SchedulerScriptHandlerEntry(handler);
    if (!entry)
        return nullptr;
    if (!entry->init(interval, paused)) {
        // Nothing else holds the entry yet, so it is deleted directly; the base destructor still
        // gives the handler back.
        delete entry;
        return nullptr;
    }
    entry->autorelease();
    return entry;
}

SchedulerScriptHandlerEntry::~SchedulerScriptHandlerEntry()
{
    if (m_timer)
        m_timer->release();
}

bool SchedulerScriptHandlerEntry::init(float interval, bool paused)
{
    // The old timer is released only once the new one exists, so a failed allocation leaves the
    // entry unchanged.
    auto* timer = new (std::nothrow) TimerScriptHandler();
    if (!timer)
        return false;
    timer->initWithScriptHandler(m_handler, interval);
    if (m_timer)
        m_timer->release();
    m_timer = timer;
    m_paused = paused;
    return true;
}

} // namespace mica
