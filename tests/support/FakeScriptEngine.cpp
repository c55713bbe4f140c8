/*
 * Stands in for a script engine by logging instead of running anything: the methods that take
 * script work append a Call to `calls`, in call order, and return a fixed or test-set result.
 * Numbers and pointers go into `arg`, strings into `text`.
 */
#include "support/FakeScriptEngine.h"

#include <cstdint>

namespace mica::test {

void FakeScriptEngine::removeScriptObjectByObject(Ref* object)
{
    calls.push_back({"removeScriptObjectByObject", static_cast<long long>(reinterpret_cast<std::intptr_t>(object)), {}});
}

void FakeScriptEngine::removeScriptHandler(int handler) { calls.push_back({"removeScriptHandler", handler, {}}); }

// Hands out 1000, then 1001 and so on, unless a test sets `nextHandler`; the old handler is only
// recorded.
int FakeScriptEngine::reallocateScriptHandler(int handler)
{
    calls.push_back({"reallocateScriptHandler", handler, {}});
    return nextHandler++;
}

int FakeScriptEngine::executeString(const char* codes)
{
    // A std::string may not be built from null, so null is recorded as empty text.
    calls.push_back({"executeString", 0, codes ? codes : ""});
    return 0;
}

int FakeScriptEngine::executeScriptFile(const char* filename)
{
    calls.push_back({"executeScriptFile", 0, filename ? filename : ""});
    return 0;
}

int FakeScriptEngine::executeGlobalFunction(const char* functionName)
{
    calls.push_back({"executeGlobalFunction", 0, functionName ? functionName : ""});
    return 0;
}

int FakeScriptEngine::sendEvent(ScriptEvent* event)
{
    calls.push_back({"sendEvent", 0, {}});
    // Only the pointer is kept, so the event must still be alive when a test reads it.
    events.push_back(event);
    return sendEventResult;
}

bool FakeScriptEngine::handleAssert(const char* msg)
{
    calls.push_back({"handleAssert", 0, msg ? msg : ""});
    return true;
}

bool FakeScriptEngine::parseConfig(ConfigType type, const std::string& str)
{
    calls.push_back({"parseConfig", static_cast<long long>(type), str});
    return true;
}

std::vector<FakeScriptEngine::Call> FakeScriptEngine::callsNamed(const std::string& name) const
{
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.name == name)
            out.push_back(c);
    return out;
}

} // namespace mica::test
