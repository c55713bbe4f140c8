#include "support/GLCallRecorder.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace mica::test {

namespace {

GLCallRecorder* s_recorder = nullptr;
// The driver's entry points, which the wrappers forward to.
const detail::GLFunctions s_real{};

template <class T>
double asNumber(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return static_cast<double>(reinterpret_cast<std::uintptr_t>(value));
    else
        return static_cast<double>(value);
}

template <class R, class... P, class... A>
R recordAndForward(const char* name, R(GL_APIENTRY* function)(P...), A... args)
{
    if (!GLCallRecorder::record(GLCall{name, {asNumber(args)...}}))
        return R();
    return function(args...);
}

} // namespace

std::ostream& operator<<(std::ostream& out, const GLCall& call)
{
    out << call.name << '(';
    for (std::size_t i = 0; i < call.args.size(); ++i)
        out << (i ? ", " : "") << call.args[i];
    return out << ')';
}

GLCallRecorder::GLCallRecorder(Mode mode) : m_mode(mode), m_saved(detail::glFunctions)
{
    assert(!s_recorder && "one GL call recorder at a time");
    s_recorder = this;
    auto& table = detail::glFunctions;
    // A captureless generic lambda converts to a pointer of the member's exact signature.
#define MICA_RECORD_CORE(name) \
    table.name = [](auto... args) { return recordAndForward(#name, s_real.name, args...); };
#define MICA_RECORD_EXTENSION(name, type) MICA_RECORD_CORE(name)
    MICA_GL_CORE_FUNCTIONS(MICA_RECORD_CORE)
    MICA_GL_EXTENSION_FUNCTIONS(MICA_RECORD_EXTENSION)
#undef MICA_RECORD_EXTENSION
#undef MICA_RECORD_CORE
    // The debug error check is not drawing code: keep it out of the record, and without the
    // driver there is no error to read.
    table.glGetError = mode == Mode::Forward ? s_real.glGetError : [] { return GLenum{GL_NO_ERROR}; };
}

GLCallRecorder::~GLCallRecorder()
{
    detail::glFunctions = m_saved;
    s_recorder = nullptr;
}

std::vector<GLCall> GLCallRecorder::calls(const std::vector<std::string>& names) const
{
    std::vector<GLCall> result;
    for (const auto& call : m_calls) {
        if (std::find(names.begin(), names.end(), call.name) != names.end())
            result.push_back(call);
    }
    return result;
}

int GLCallRecorder::count(const std::string& name) const
{
    return static_cast<int>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const GLCall& call) { return call.name == name; }));
}

bool GLCallRecorder::record(GLCall call)
{
    if (!s_recorder)
        return true;
    s_recorder->m_calls.push_back(std::move(call));
    return s_recorder->m_mode == Mode::Forward;
}

} // namespace mica::test
