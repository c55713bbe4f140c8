#include "actions/Grabber.h"

#include <algorithm>
#include <iterator>

#include "core/base/Log.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"
#include "scene/RenderTexture.h"
#include "scene/detail/TargetBuffers.h"

namespace mica {

namespace {

// The capture running now, innermost.
Grabber* s_capturing = nullptr;

} // namespace

Grabber::Grabber() : m_FBO(GLFramebuffer::generate()) {}

Grabber::~Grabber()
{
    detail::unregisterStencilSource(m_FBO.id());
    endCapture();
}

void Grabber::grab(Texture2D* texture)
{
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_oldFBO));
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, m_FBO.id()));
    glCheck(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   texture ? texture->getName() : 0, 0));
    // A buffer of the old texture's size would not fit the new one: made again when needed.
    if (m_depthStencil.id() != 0) {
        glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0));
        glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0));
        m_depthStencil.reset();
    }
    m_depthStencilRefused = false;
    m_width = texture ? static_cast<int>(texture->getPixelsWide()) : 0;
    m_height = texture ? static_cast<int>(texture->getPixelsHigh()) : 0;
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_oldFBO)));
    detail::registerStencilSource(m_FBO.id(), this);
}

bool Grabber::attachDepthStencil()
{
    if (m_depthStencil.id() != 0)
        return true;
    if (m_depthStencilRefused || m_width <= 0 || m_height <= 0)
        return false;
    GLint oldRBO = 0;
    glCheck(glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRBO));
    m_depthStencil = GLRenderbuffer::generate();
    glCheck(glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil.id()));
    glCheck(glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, m_width, m_height));
    glCheck(glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(oldRBO)));
    glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil.id()));
    glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil.id()));
    const GLenum status = glCheck(glCheckFramebufferStatus(GL_FRAMEBUFFER));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log("Grabber: the driver refuses a depth and stencil buffer (status 0x%04x): 3D and clipping "
            "nodes draw unclipped and unsorted in the grid",
            status);
        glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0));
        glCheck(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0));
        m_depthStencil.reset();
        m_depthStencilRefused = true;
        return false;
    }
    // Made in the middle of a capture: cleared as beforeRender clears, whatever clip is on.
    detail::clearAttachedDepthStencil(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 1);
    return true;
}

void Grabber::onDepthTest()
{
    if (s_capturing == nullptr || s_capturing->m_depthStencil.id() != 0)
        return;
    // A render-texture pass inside the capture has its own buffers.
    GLint bound = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
    if (static_cast<GLuint>(bound) == s_capturing->m_FBO.id())
        s_capturing->attachDepthStencil();
}

void Grabber::beforeRender(Texture2D* /*texture*/)
{
    // Begun again before its end: the capture starts over, or it would run inside itself.
    endCapture();
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_oldFBO));
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, m_FBO.id()));
    glCheck(glGetFloatv(GL_COLOR_CLEAR_VALUE, m_oldClearColor));
    glCheck(glGetFloatv(GL_DEPTH_CLEAR_VALUE, &m_oldClearDepth));
    glCheck(glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &m_oldClearStencil));
    m_outer = s_capturing;
    m_passAtBegin = RenderTexture::currentPass();
    s_capturing = this;
    m_capturing = true;
    m_oldDepthTestHook = GL::setDepthTestHook(&Grabber::onDepthTest);
    m_oldTargetAlpha = GL::setTargetAlpha(GL::TargetAlpha::Capture);
    // The Director's depth test: the content is depth-tested from its first draw.
    if (GL::depthTest())
        attachDepthStencil();
    glCheck(glClearColor(0, 0, 0, 0));
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (m_depthStencil.id() != 0) {
        glCheck(glClearDepthf(1));
        glCheck(glClearStencil(0xff));
        mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    const unsigned int oldStencilMask = GL::stencilState().writeMask;
    GL::stencilMask(~0u);
    GL::clear(mask);
    GL::stencilMask(oldStencilMask);
}

void Grabber::afterRender(Texture2D* /*texture*/) { endCapture(); }

Grabber* Grabber::current() { return s_capturing; }

void Grabber::endCapturesAbove(Grabber* outer)
{
    while (s_capturing != nullptr && s_capturing != outer)
        s_capturing->endCapture();
}

void Grabber::endCapture()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    // What was begun inside this capture and still runs: the capture begun in it, and the
    // outermost render-texture pass begun in it (a draw handler's).
    Grabber* innerCapture = nullptr;
    for (Grabber* inner = s_capturing; inner != nullptr && inner != this; inner = inner->m_outer) {
        if (inner->m_outer == this) {
            innerCapture = inner;
            break;
        }
    }
    RenderTexture* innerPass = nullptr;
    for (RenderTexture* pass = RenderTexture::currentPass(); pass != nullptr && pass != m_passAtBegin;
         pass = pass->m_outerPass) {
        innerPass = pass;
        if (pass->m_captureAtBegin == this)
            pass->m_captureAtBegin = m_outer;
    }
    if (innerCapture)
        innerCapture->m_outer = m_outer;
    if (s_capturing == this)
        s_capturing = m_outer;
    m_outer = nullptr;
    m_passAtBegin = nullptr;

    if (innerCapture && (innerPass == nullptr || innerCapture->m_passAtBegin == innerPass->m_outerPass)) {
        // The capture begun first inside this one still draws into its own framebuffer: it gives
        // back, at its end, what this one found rather than this one's framebuffer.
        innerCapture->m_oldFBO = m_oldFBO;
        std::copy(std::begin(m_oldClearColor), std::end(m_oldClearColor), std::begin(innerCapture->m_oldClearColor));
        innerCapture->m_oldClearDepth = m_oldClearDepth;
        innerCapture->m_oldClearStencil = m_oldClearStencil;
        innerCapture->m_oldTargetAlpha = m_oldTargetAlpha;
        innerCapture->m_oldDepthTestHook = m_oldDepthTestHook;
        return;
    }
    glCheck(glClearColor(m_oldClearColor[0], m_oldClearColor[1], m_oldClearColor[2], m_oldClearColor[3]));
    glCheck(glClearDepthf(m_oldClearDepth));
    glCheck(glClearStencil(m_oldClearStencil));
    if (innerPass) {
        // Likewise a pass begun first inside it: the pass binds, at its end, what this one found.
        innerPass->m_oldFBO = m_oldFBO;
        innerPass->m_oldTargetAlpha = m_oldTargetAlpha;
        innerPass->m_oldDepthTestHook = m_oldDepthTestHook;
        return;
    }
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_oldFBO)));
    GL::setTargetAlpha(m_oldTargetAlpha);
    GL::setDepthTestHook(m_oldDepthTestHook);
}

} // namespace mica
