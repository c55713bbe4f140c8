#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "renderer/GLFunctions.h"

namespace mica::test {

/// One GL call as the recorder saw it: the function's name and its arguments as numbers
/// (pointers as their address).
struct GLCall {
    std::string name;
    std::vector<double> args;

    bool operator==(const GLCall& other) const { return name == other.name && args == other.args; }
};

std::ostream& operator<<(std::ostream& out, const GLCall& call);

/**
 * @brief Swaps the engine's GL function table for wrappers that record every call (glGetError
 * excepted) and, with `Mode::Forward`, then pass it on to the driver so that drawing still
 * works. `Mode::RecordOnly` calls no GL at all (functions that return a value return zero),
 * for tests that use made-up object names. The table is restored by the destructor. One
 * recorder at a time.
 */
class GLCallRecorder {
public:
    enum class Mode { Forward, RecordOnly };

    explicit GLCallRecorder(Mode mode = Mode::Forward);
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;
    ~GLCallRecorder();

    const std::vector<GLCall>& calls() const { return m_calls; }
    /// The recorded calls of the named functions only, in order.
    std::vector<GLCall> calls(const std::vector<std::string>& names) const;
    int count(const std::string& name) const;
    void clear() { m_calls.clear(); }

    /// Used by the wrappers.
    /// Used by the wrappers: records the call and answers whether to forward it.
    static bool record(GLCall call);

private:
    std::vector<GLCall> m_calls;
    Mode m_mode;
    detail::GLFunctions m_saved;
};

} // namespace mica::test
