#pragma once

namespace mica {

class Node;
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

    /// Tells the installed engine, if any, that a native object that is not reference counted is
    /// being destroyed, so that no script keeps its address. Destructors of such classes call it.
    static void removeScriptObjectByAddress(const void* address);

    /// Sends a node event (action codes as in `kNodeOnEnter` ...) to the installed engine, if any.
    static void sendNodeEventToLua(Node* node, int action);
    /**
     * @brief Sends a node event unless the engine says the call came from a script; in that case
     * the flag is cleared and nothing is sent. True when the engine handled the event; false
     * without an engine.
     */
    static bool sendNodeEventToJS(Node* node, int action);
    /// As `sendNodeEventToJS`, but a call from a script leaves the engine's flag as it is.
    static bool sendNodeEventToJSExtended(Node* node, int action);

private:
    ScriptEngineManager() = default;
    ~ScriptEngineManager();

    ScriptEngineProtocol* m_scriptEngine{nullptr};
};

} // namespace mica
