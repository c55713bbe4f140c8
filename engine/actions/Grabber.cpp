#include "actions/Grabber.h"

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
    glCheck(glCheckFramebufferStatus(GL_FRAMEBUFFER));
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_oldFBO)));
}

void Grabber::beforeRender(Texture2D* /*texture*/)
{
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_oldFBO));
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, m_FBO.id()));
    glCheck(glGetFloatv(GL_COLOR_CLEAR_VALUE, m_oldClearColor));
    glCheck(glClearColor(0, 0, 0, 0));
    GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Grabber::afterRender(Texture2D* /*texture*/)
{
    glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_oldFBO)));
    glCheck(glClearColor(m_oldClearColor[0], m_oldClearColor[1], m_oldClearColor[2], m_oldClearColor[3]));
}

} // namespace mica
