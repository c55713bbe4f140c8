#include "renderer/GLFunctions.h"

#include <EGL/egl.h>

#include "core/base/Log.h"

namespace mica::detail {

// Constant-initialised: engine code running from static initialisers may already call through it.
GLFunctions glFunctions;

namespace {

template <class Function>
Function resolve(const char* name)
{
    auto function = reinterpret_cast<Function>(eglGetProcAddress(name));
    if (!function)
        log("GL: %s is not available from the driver", name);
    return function;
}

const char* errorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    default:
        return "unknown error";
    }
}

} // namespace

void GL_APIENTRY loadBindVertexArrayOES(GLuint array)
{
    static const auto function = resolve<PFNGLBINDVERTEXARRAYOESPROC>("glBindVertexArrayOES");
    if (function)
        function(array);
}

void GL_APIENTRY loadDeleteVertexArraysOES(GLsizei n, const GLuint* arrays)
{
    static const auto function = resolve<PFNGLDELETEVERTEXARRAYSOESPROC>("glDeleteVertexArraysOES");
    if (function)
        function(n, arrays);
}

void GL_APIENTRY loadGenVertexArraysOES(GLsizei n, GLuint* arrays)
{
    static const auto function = resolve<PFNGLGENVERTEXARRAYSOESPROC>("glGenVertexArraysOES");
    if (function) {
        function(n, arrays);
        return;
    }
    // Callers read the names back: hand out "no object" rather than leave them undefined.
    for (GLsizei i = 0; arrays && i < n; ++i)
        arrays[i] = 0;
}

GLboolean GL_APIENTRY loadIsVertexArrayOES(GLuint array)
{
    static const auto function = resolve<PFNGLISVERTEXARRAYOESPROC>("glIsVertexArrayOES");
    return function ? function(array) : GL_FALSE;
}

GLErrorCheck::~GLErrorCheck()
{
    // A bounded drain: without a current context some drivers keep answering with an error.
    for (int i = 0; i < 8; ++i) {
        const GLenum error = glFunctions.glGetError();
        if (error == GL_NO_ERROR)
            return;
        log("GL error 0x%04X (%s) at %s:%d: %s", error, errorName(error), m_file, m_line, m_expression);
    }
}

} // namespace mica::detail
