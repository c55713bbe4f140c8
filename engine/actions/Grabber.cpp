#include "actions/Grabber.h"

#include "core/base/Log.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

namespace mica {

Grabber::Grabber() : m_FBO(GLFramebuffer::generate()) {}

Grabber::~Grabber() = default;

void Grabber::grab(Texture2D* texture)
{
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_oldFBO));
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, m_FBO.id()));
    glCheck(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   texture ? texture->getName() : 0, 0));
    m_depthStencil.reset();
    if (texture && texture->getPixelsWide() > 0 && texture->getPixelsHigh() > 0) {
        GLint oldRBO = 0;
        glCheck(glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRBO));
        m_depthStencil = GLRenderbuffer::generate();
        glCheck(glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil.id()));
        glCheck(glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, static_cast<GLsizei>(texture->getPixelsWide()),
                                      static_cast<GLsizei>(texture->getPixelsHigh())));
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
        }
    }
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_oldFBO)));
}

void Grabber::beforeRender(Texture2D* /*texture*/)
{
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_oldFBO));
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, m_FBO.id()));
    glCheck(glGetFloatv(GL_COLOR_CLEAR_VALUE, m_oldClearColor));
    glCheck(glGetFloatv(GL_DEPTH_CLEAR_VALUE, &m_oldClearDepth));
    glCheck(glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &m_oldClearStencil));
    glCheck(glClearColor(0, 0, 0, 0));
    glCheck(glClearDepthf(1));
    glCheck(glClearStencil(0xff));
    const unsigned int oldStencilMask = GL::stencilState().writeMask;
    GL::stencilMask(~0u);
    GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    GL::stencilMask(oldStencilMask);
}

void Grabber::afterRender(Texture2D* /*texture*/)
{
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_oldFBO)));
    glCheck(glClearColor(m_oldClearColor[0], m_oldClearColor[1], m_oldClearColor[2], m_oldClearColor[3]));
    glCheck(glClearDepthf(m_oldClearDepth));
    glCheck(glClearStencil(m_oldClearStencil));
}

} // namespace mica
