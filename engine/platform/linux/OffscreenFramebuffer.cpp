/*
 * Owns a framebuffer object and its two renderbuffers through their GL names, where 0 means none.
 * create replaces whatever was there and records the size once the driver reports the framebuffer
 * complete, so a failed create leaves the object empty. Moving hands the names over and zeroes the
 * source, so they are not deleted twice.
 */
#include "platform/linux/OffscreenFramebuffer.h"

#include <GLES2/gl2ext.h>

#include <utility>

#include "core/base/Log.h"

namespace mica {

OffscreenFramebuffer::OffscreenFramebuffer(OffscreenFramebuffer&& other) noexcept
    : m_framebuffer(std::exchange(other.m_framebuffer, 0))
    , m_colorBuffer(std::exchange(other.m_colorBuffer, 0))
    , m_depthBuffer(std::exchange(other.m_depthBuffer, 0))
    , m_width(std::exchange(other.m_width, 0))
    , m_height(std::exchange(other.m_height, 0))
{
}

OffscreenFramebuffer& OffscreenFramebuffer::operator=(OffscreenFramebuffer&& other) noexcept
{
    // Without this test, self-assignment would delete the buffers and leave zeros behind. The
    // target's own buffers are deleted first, so their context must be current.
    if (this != &other) {
        destroy();
        m_framebuffer = std::exchange(other.m_framebuffer, 0);
        m_colorBuffer = std::exchange(other.m_colorBuffer, 0);
        m_depthBuffer = std::exchange(other.m_depthBuffer, 0);
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
    }
    return *this;
}

OffscreenFramebuffer::~OffscreenFramebuffer() { destroy(); }

bool OffscreenFramebuffer::create(int width, int height, GLenum colorFormat, GLenum depthFormat)
{
    // The old buffers go before the size is checked, so even a refused size leaves none.
    destroy();
    // Starting from 0 means that if the query writes nothing, any size is refused.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width <= 0 || height <= 0 || width > maxSize || height > maxSize) {
        log("GLViewImpl: cannot make a %dx%d framebuffer (largest %d)", width, height, maxSize);
        return false;
    }
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_colorBuffer);
    glGenRenderbuffers(1, &m_depthBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);

    glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, colorFormat, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);

    glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    // A packed format keeps depth and stencil in one renderbuffer, and core GLES 2 has no combined
    // attachment point, so the same buffer is attached twice.
    if (depthFormat == GL_DEPTH24_STENCIL8_OES)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log("GLViewImpl: framebuffer incomplete (status 0x%x)", status);
        destroy();
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

void OffscreenFramebuffer::destroy()
{
    // An empty or moved-from object makes no GL call, so it can be destroyed with no context
    // current.
    if (m_framebuffer == 0 && m_colorBuffer == 0 && m_depthBuffer == 0)
        return;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Unbinds just this framebuffer; if another one is bound, it stays bound.
    if (static_cast<GLuint>(bound) == m_framebuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteRenderbuffers(1, &m_colorBuffer);
    glDeleteRenderbuffers(1, &m_depthBuffer);
    m_framebuffer = m_colorBuffer = m_depthBuffer = 0;
    m_width = m_height = 0;
}

// With nothing created this binds 0, the default framebuffer.
void OffscreenFramebuffer::bind() const { glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer); }

} // namespace mica
