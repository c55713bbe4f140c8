#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

// Every GL call of the engine goes through one table of function pointers, so that a test can
// swap in recording wrappers; in production it holds the driver's entry points and costs one
// indirect call. Call GL as `glCheck(glBindTexture(GL_TEXTURE_2D, name));`: in debug builds the
// call is followed by a GL error check that logs the file, line and expression.

// The core OpenGL ES 2.0 functions, in the header's order.
#define MICA_GL_CORE_FUNCTIONS(X) \
    X(glActiveTexture) \
    X(glAttachShader) \
    X(glBindAttribLocation) \
    X(glBindBuffer) \
    X(glBindFramebuffer) \
    X(glBindRenderbuffer) \
    X(glBindTexture) \
    X(glBlendColor) \
    X(glBlendEquation) \
    X(glBlendEquationSeparate) \
    X(glBlendFunc) \
    X(glBlendFuncSeparate) \
    X(glBufferData) \
    X(glBufferSubData) \
    X(glCheckFramebufferStatus) \
    X(glClear) \
    X(glClearColor) \
    X(glClearDepthf) \
    X(glClearStencil) \
    X(glColorMask) \
    X(glCompileShader) \
    X(glCompressedTexImage2D) \
    X(glCompressedTexSubImage2D) \
    X(glCopyTexImage2D) \
    X(glCopyTexSubImage2D) \
    X(glCreateProgram) \
    X(glCreateShader) \
    X(glCullFace) \
    X(glDeleteBuffers) \
    X(glDeleteFramebuffers) \
    X(glDeleteProgram) \
    X(glDeleteRenderbuffers) \
    X(glDeleteShader) \
    X(glDeleteTextures) \
    X(glDepthFunc) \
    X(glDepthMask) \
    X(glDepthRangef) \
    X(glDetachShader) \
    X(glDisable) \
    X(glDisableVertexAttribArray) \
    X(glDrawArrays) \
    X(glDrawElements) \
    X(glEnable) \
    X(glEnableVertexAttribArray) \
    X(glFinish) \
    X(glFlush) \
    X(glFramebufferRenderbuffer) \
    X(glFramebufferTexture2D) \
    X(glFrontFace) \
    X(glGenBuffers) \
    X(glGenerateMipmap) \
    X(glGenFramebuffers) \
    X(glGenRenderbuffers) \
    X(glGenTextures) \
    X(glGetActiveAttrib) \
    X(glGetActiveUniform) \
    X(glGetAttachedShaders) \
    X(glGetAttribLocation) \
    X(glGetBooleanv) \
    X(glGetBufferParameteriv) \
    X(glGetError) \
    X(glGetFloatv) \
    X(glGetFramebufferAttachmentParameteriv) \
    X(glGetIntegerv) \
    X(glGetProgramiv) \
    X(glGetProgramInfoLog) \
    X(glGetRenderbufferParameteriv) \
    X(glGetShaderiv) \
    X(glGetShaderInfoLog) \
    X(glGetShaderPrecisionFormat) \
    X(glGetShaderSource) \
    X(glGetString) \
    X(glGetTexParameterfv) \
    X(glGetTexParameteriv) \
    X(glGetUniformfv) \
    X(glGetUniformiv) \
    X(glGetUniformLocation) \
    X(glGetVertexAttribfv) \
    X(glGetVertexAttribiv) \
    X(glGetVertexAttribPointerv) \
    X(glHint) \
    X(glIsBuffer) \
    X(glIsEnabled) \
    X(glIsFramebuffer) \
    X(glIsProgram) \
    X(glIsRenderbuffer) \
    X(glIsShader) \
    X(glIsTexture) \
    X(glLineWidth) \
    X(glLinkProgram) \
    X(glPixelStorei) \
    X(glPolygonOffset) \
    X(glReadPixels) \
    X(glReleaseShaderCompiler) \
    X(glRenderbufferStorage) \
    X(glSampleCoverage) \
    X(glScissor) \
    X(glShaderBinary) \
    X(glShaderSource) \
    X(glStencilFunc) \
    X(glStencilFuncSeparate) \
    X(glStencilMask) \
    X(glStencilMaskSeparate) \
    X(glStencilOp) \
    X(glStencilOpSeparate) \
    X(glTexImage2D) \
    X(glTexParameterf) \
    X(glTexParameterfv) \
    X(glTexParameteri) \
    X(glTexParameteriv) \
    X(glTexSubImage2D) \
    X(glUniform1f) \
    X(glUniform1fv) \
    X(glUniform1i) \
    X(glUniform1iv) \
    X(glUniform2f) \
    X(glUniform2fv) \
    X(glUniform2i) \
    X(glUniform2iv) \
    X(glUniform3f) \
    X(glUniform3fv) \
    X(glUniform3i) \
    X(glUniform3iv) \
    X(glUniform4f) \
    X(glUniform4fv) \
    X(glUniform4i) \
    X(glUniform4iv) \
    X(glUniformMatrix2fv) \
    X(glUniformMatrix3fv) \
    X(glUniformMatrix4fv) \
    X(glUseProgram) \
    X(glValidateProgram) \
    X(glVertexAttrib1f) \
    X(glVertexAttrib1fv) \
    X(glVertexAttrib2f) \
    X(glVertexAttrib2fv) \
    X(glVertexAttrib3f) \
    X(glVertexAttrib3fv) \
    X(glVertexAttrib4f) \
    X(glVertexAttrib4fv) \
    X(glVertexAttribPointer) \
    X(glViewport)

// Extension functions, found at run time through eglGetProcAddress on their first call. Use
// them only when the driver lists the extension (Configuration).
#define MICA_GL_EXTENSION_FUNCTIONS(X) \
    X(glBindVertexArrayOES, PFNGLBINDVERTEXARRAYOESPROC) \
    X(glDeleteVertexArraysOES, PFNGLDELETEVERTEXARRAYSOESPROC) \
    X(glGenVertexArraysOES, PFNGLGENVERTEXARRAYSOESPROC) \
    X(glIsVertexArrayOES, PFNGLISVERTEXARRAYOESPROC)

namespace mica::detail {


// The first call of an extension function lands in its loader, which resolves the driver's
// entry point once and forwards; a missing one is logged once and does nothing.
void GL_APIENTRY loadBindVertexArrayOES(GLuint array);
void GL_APIENTRY loadDeleteVertexArraysOES(GLsizei n, const GLuint* arrays);
void GL_APIENTRY loadGenVertexArraysOES(GLsizei n, GLuint* arrays);
GLboolean GL_APIENTRY loadIsVertexArrayOES(GLuint array);

/// The table the engine calls GL through. A default-constructed table holds the real entry
/// points; tests replace `glFunctions` and restore it afterwards.
struct GLFunctions {
#define MICA_GL_CORE_MEMBER(name) decltype(&::name) name{&::name};
    MICA_GL_CORE_FUNCTIONS(MICA_GL_CORE_MEMBER)
#undef MICA_GL_CORE_MEMBER
    PFNGLBINDVERTEXARRAYOESPROC glBindVertexArrayOES{&loadBindVertexArrayOES};
    PFNGLDELETEVERTEXARRAYSOESPROC glDeleteVertexArraysOES{&loadDeleteVertexArraysOES};
    PFNGLGENVERTEXARRAYSOESPROC glGenVertexArraysOES{&loadGenVertexArraysOES};
    PFNGLISVERTEXARRAYOESPROC glIsVertexArrayOES{&loadIsVertexArrayOES};
};

extern GLFunctions glFunctions;

/// Reads and logs the pending GL errors when it goes out of scope, that is right after the call
/// of the full expression it was created in.
class GLErrorCheck {
public:
    GLErrorCheck(const char* file, int line, const char* expression) noexcept
        : m_file(file), m_line(line), m_expression(expression)
    {
    }
    GLErrorCheck(const GLErrorCheck&) = delete;
    GLErrorCheck& operator=(const GLErrorCheck&) = delete;
    ~GLErrorCheck();

private:
    const char* m_file;
    int m_line;
    const char* m_expression;
};

} // namespace mica::detail

#ifndef NDEBUG
#define glCheck(...) \
    (::mica::detail::GLErrorCheck(__FILE__, __LINE__, #__VA_ARGS__), ::mica::detail::glFunctions.__VA_ARGS__)
#else
#define glCheck(...) (::mica::detail::glFunctions.__VA_ARGS__)
#endif
