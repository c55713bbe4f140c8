/*
 * Holds the one script engine and passes it two kinds of message: that a native object is being
 * destroyed, and that a node's state changed. Destruction notices read `g_instance` directly and
 * go to the engine before the observers, who are told even when no manager exists. Node events go
 * through `getInstance`, so the first of them creates the manager. The instance pointer and the
 * observer list are shared without a lock, so calls must not overlap across threads.
 */
#include "core/base/ScriptEngineManager.h"

#include <algorithm>
#include <vector>

#include "core/base/ScriptEngineProtocol.h"
#include "core/frame/ScriptSupport.h"

namespace mica {
namespace {
ScriptEngineManager* g_instance = nullptr;

std::vector<ScriptObjectObserver*>& observers()
{
    // Never destroyed: objects may die during static destruction.
    static auto* list = new std::vector<ScriptObjectObserver*>();
    return *list;
}
} // namespace

void ScriptEngineManager::addObserver(ScriptObjectObserver* observer)
{
    // Null and repeated observers are dropped, so each one is told once per destroyed object.
    if (observer && std::find(observers().begin(), observers().end(), observer) == observers().end())
        observers().push_back(observer);
}

void ScriptEngineManager::removeObserver(ScriptObjectObserver* observer)
{
    auto& list = observers();
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void ScriptEngineManager::removeScriptObjectByObject(Ref* object)
{
    if (g_instance) {
        if (ScriptEngineProtocol* engine = g_instance->getScriptEngine())
            engine->removeScriptObjectByObject(object);
    }
    // The list is walked in place: an observer must not add or remove observers from its callback,
    // which would invalidate the iteration.
    for (ScriptObjectObserver* observer : observers())
        observer->scriptObjectDestroyed(object);
}

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    if (!g_instance)
        g_instance = new ScriptEngineManager();
    return g_instance;
}

bool ScriptEngineManager::hasInstance() { return g_instance != nullptr; }

void ScriptEngineManager::destroyInstance()
{
    // `g_instance` still points at the manager while its destructor deletes the engine, so objects
    // released then find a manager without an engine instead of creating a new one.
    delete g_instance;
    g_instance = nullptr;
}

ScriptEngineManager::~ScriptEngineManager() { removeScriptEngine(); }

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine)
{
    // Without this test, installing the same engine again would delete it and then keep the
    // dangling pointer.
    if (engine == m_scriptEngine)
        return;
    removeScriptEngine();
    m_scriptEngine = engine;
}

void ScriptEngineManager::removeScriptEngine()
{
    // Cleared before the delete: the engine's destructor may release objects whose own
    // destructors look the engine up again.
    ScriptEngineProtocol* old = m_scriptEngine;
    m_scriptEngine = nullptr;
    delete old;
}

void ScriptEngineManager::removeScriptObjectByAddress(const void* address)
{
    // No manager is created just for this: destructors also run during shutdown.
    if (!address)
        return;
    if (g_instance) {
        if (ScriptEngineProtocol* engine = g_instance->getScriptEngine())
            engine->removeScriptObjectByAddress(address);
    }
    for (ScriptObjectObserver* observer : observers())
        observer->scriptAddressDestroyed(address);
}

namespace {

int sendNodeEvent(ScriptEngineProtocol* engine, Node* node, int action)
{
    // The event points at locals of this call, so the engine has to read them before `sendEvent`
    // returns.
    NodeScriptArgs data(node, &action);
    ScriptEvent event(kNodeEvent, &data);
    return engine->sendEvent(&event);
}

} // namespace

// Nodes reach these from their lifecycle, which also runs in programs without a script engine.
void ScriptEngineManager::sendNodeEventToLua(Node* node, int action)
{
    if (ScriptEngineProtocol* engine = getInstance()->getScriptEngine())
        sendNodeEvent(engine, node, action);
}

bool ScriptEngineManager::sendNodeEventToJS(Node* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    if (!engine)
        return false;
    if (engine->isCalledFromScript()) {
        // The flag suppresses one event: after a call from a script the first send returns false
        // and the next goes out.
        engine->setCalledFromScript(false);
        return false;
    }
    return sendNodeEvent(engine, node, action) != 0;
}

bool ScriptEngineManager::sendNodeEventToJSExtended(Node* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    // The flag stays set here, so a `sendNodeEventToJS` that follows still sees it.
    if (!engine || engine->isCalledFromScript())
        return false;
    return sendNodeEvent(engine, node, action) != 0;
}

} // namespace mica
