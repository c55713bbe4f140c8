#pragma once

namespace mica {

class ScriptEngineProtocol;

/**
 * @brief Holds the one installed script engine (owned). Null until the application installs one.
 */
class ScriptEngineManager {
public:
    static ScriptEngineManager* getInstance();
    /// Whether the manager exists, without creating it.
    static bool hasInstance();
    /// Deletes the installed engine and the manager; the next getInstance starts afresh.
    static void destroyInstance();

    ScriptEngineProtocol* getScriptEngine() const { return m_scriptEngine; }
    /// Installing another engine deletes the previous one; installing the same one does nothing.
    void setScriptEngine(ScriptEngineProtocol* engine);
    /// Deletes the installed engine, if any.
    void removeScriptEngine();

private:
    ScriptEngineManager() = default;
    ~ScriptEngineManager();

    ScriptEngineProtocol* m_scriptEngine{nullptr};
};

} // namespace mica
