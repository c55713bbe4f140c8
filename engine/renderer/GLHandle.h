#pragma once

#include <utility>

#include "renderer/GLFunctions.h"

namespace mica {

/// The kinds of GL object a GLHandle owns.
enum class GLObjectKind { Buffer, VertexArray, Texture, Framebuffer, Renderbuffer, Program, Shader };

namespace detail {

/// Makes one object of the kind; a shader takes its type.
GLuint createGLObject(GLObjectKind kind, GLenum shaderType = 0);
/// Deletes it. Buffers, textures and programs go through the state cache, so that it forgets them; a
/// deleted vertex-array object leaves none bound.
void deleteGLObject(GLObjectKind kind, GLuint id);

} // namespace detail

/**
 * @brief Owns one GL object name and deletes it when it goes: move-only, like the object.
 *
 * A default-constructed handle holds nothing (name 0), so members can be built before a context
 * exists; `generate()` makes the object. A handle must be reset or released while the context
 * that made its object is current; after a context loss, `release()` forgets the dead name
 * without deleting it.
 */
template <GLObjectKind Kind>
class GLHandle {
public:
    GLHandle() noexcept = default;
    /// Takes over a name made elsewhere.
    explicit GLHandle(GLuint adopted) noexcept : m_id(adopted) {}
    ~GLHandle() { reset(); }

    GLHandle(const GLHandle&) = delete;
    GLHandle& operator=(const GLHandle&) = delete;
    GLHandle(GLHandle&& other) noexcept : m_id(other.release()) {}
    GLHandle& operator=(GLHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_id = other.release();
        }
        return *this;
    }

    /// Makes a new object; a shader takes its type.
    [[nodiscard]] static GLHandle generate(GLenum shaderType = 0)
    {
        return GLHandle(detail::createGLObject(Kind, shaderType));
    }

    GLuint id() const noexcept { return m_id; }
    explicit operator bool() const noexcept { return m_id != 0; }

    /// Gives up the name without deleting it.
    GLuint release() noexcept { return std::exchange(m_id, 0u); }

    /// Deletes the object now, if there is one.
    void reset() noexcept
    {
        if (m_id != 0)
            detail::deleteGLObject(Kind, std::exchange(m_id, 0u));
    }

private:
    GLuint m_id{0};
};

using GLBuffer = GLHandle<GLObjectKind::Buffer>;
using GLVertexArray = GLHandle<GLObjectKind::VertexArray>;
using GLTexture = GLHandle<GLObjectKind::Texture>;
using GLFramebuffer = GLHandle<GLObjectKind::Framebuffer>;
using GLRenderbuffer = GLHandle<GLObjectKind::Renderbuffer>;
using GLProgramHandle = GLHandle<GLObjectKind::Program>;
using GLShader = GLHandle<GLObjectKind::Shader>;

} // namespace mica
