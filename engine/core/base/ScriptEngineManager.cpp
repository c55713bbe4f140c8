#include "core/base/ScriptEngineManager.h"

#include "core/base/ScriptEngineProtocol.h"

namespace mica {
namespace {
ScriptEngineManager* g_instance = nullptr;
} // namespace

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    if (!g_instance)
        g_instance = new ScriptEngineManager();
    return g_instance;
}

bool ScriptEngineManager::hasInstance() { return g_instance != nullptr; }

void ScriptEngineManager::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

ScriptEngineManager::~ScriptEngineManager() { removeScriptEngine(); }

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine)
{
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

} // namespace mica
