#pragma once

#include <string>
#include <vector>

#include "core/base/ScriptEngineProtocol.h"

namespace mica::test {

/// A script engine that records every call, for tests of engine code that talks to scripts.
class FakeScriptEngine : public ScriptEngineProtocol {
public:
    struct Call {
        std::string name;
        long long arg = 0;
        std::string text;
    };

    explicit FakeScriptEngine(ScriptType type = kScriptTypeLua) : m_type(type) {}

    ScriptType getScriptType() override { return m_type; }
    void removeScriptObjectByObject(Ref* object) override;
    void removeScriptHandler(int handler) override;
    int reallocateScriptHandler(int handler) override;
    int executeString(const char* codes) override;
    int executeScriptFile(const char* filename) override;
    int executeGlobalFunction(const char* functionName) override;
    int sendEvent(ScriptEvent* event) override;
    bool handleAssert(const char* msg) override;
    bool parseConfig(ConfigType type, const std::string& str) override;

    /// Calls whose name matches, in order.
    std::vector<Call> callsNamed(const std::string& name) const;

    std::vector<Call> calls;
    std::vector<ScriptEvent*> events;
    int sendEventResult = 0;
    int nextHandler = 1000;

private:
    ScriptType m_type;
};

} // namespace mica::test
