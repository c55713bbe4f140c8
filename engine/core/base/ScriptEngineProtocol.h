#pragma once

#include <string>

namespace mica {

class Ref;
struct ScriptEvent;

/// Script types an engine reports.
enum ScriptType { kScriptTypeNone = 0, kScriptTypeLua = 1, kScriptTypeJavascript = 2 };

/**
 * @brief The interface through which engine code reaches the one installed script engine.
 * The engine never calls a script runtime directly.
 */
class ScriptEngineProtocol {
public:
    enum class ConfigType { NONE, STUDIO };

    virtual ~ScriptEngineProtocol() = default;

    virtual ScriptType getScriptType() { return kScriptTypeNone; }
    /// Forget the script-side object of a native object that is being destroyed.
    virtual void removeScriptObjectByObject(Ref* object) = 0;
    /// Forget the script-side object of a native object that is not reference counted and is
    /// being destroyed (the application, file utilities, physics world and joints).
    virtual void removeScriptObjectByAddress(const void* /*address*/) {}
    virtual void removeScriptHandler(int handler) = 0;
    virtual int reallocateScriptHandler(int handler) = 0;
    virtual int executeString(const char* codes) = 0;
    virtual int executeScriptFile(const char* filename) = 0;
    virtual int executeGlobalFunction(const char* functionName) = 0;
    /// Delivers an engine event; 0 when nothing handled it.
    virtual int sendEvent(ScriptEvent* event) = 0;
    virtual bool handleAssert(const char* msg) = 0;
    virtual void setCalledFromScript(bool) {}
    virtual bool isCalledFromScript() { return false; }
    virtual bool parseConfig(ConfigType type, const std::string& str) = 0;
};

} // namespace mica
