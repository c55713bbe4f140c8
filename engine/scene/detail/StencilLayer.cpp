#include "scene/detail/StencilLayer.h"

#include <string>

#include "core/base/Log.h"
#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/detail/StencilTargets.h"

namespace mica::detail {

namespace {

// Made once: a name this long would be a heap string every frame.
const std::string& uniformColorProgramKey()
{
    static const std::string key = GLProgram::SHADER_NAME_POSITION_U_COLOR;
    return key;
}

// The bits of the layers open now, and of those that belong to the targets around the one
// drawn into (not tested in it).
GLuint s_openLayers = 0;
GLuint s_outerLayers = 0;

} // namespace

unsigned int beginTargetStencilLayers()
{
    const GLuint saved = s_outerLayers;
    s_outerLayers = s_openLayers;
    return saved;
}

void endTargetStencilLayers(unsigned int saved) { s_outerLayers = saved; }

void StencilLayer::begin(GLuint maskLayer, bool inverted)
{
    m_layer = maskLayer;
    m_wasOpen = (s_openLayers & maskLayer) != 0;
    s_openLayers |= maskLayer;
    // Without a stencil buffer the test passes everywhere: the full-window quad and the shape
    // would paint the target white. Off-screen targets add one on demand.
    m_hasStencil = ensureStencilBuffer();
    if (!m_hasStencil && !m_reportedNoStencil) {
        m_reportedNoStencil = true;
        log("Clipping: the target drawn into has no stencil buffer: its content is drawn unclipped");
    }
    m_saved = GL::stencilState();
    m_depthWriteMask = GL::depthMaskEnabled();

    GL::setStencilTest(true);
    // Only this layer's bit may change.
    GL::stencilMask(maskLayer);
    // The shape must not occlude anything.
    GL::depthMask(false);

    if (!m_hasStencil) {
        // The shape draws nothing; the content shows unclipped. The engine draws with the whole
        // colour mask everywhere else.
        GL::colorMask(false, false, false, false);
        return;
    }
    GL::stencilFunc(GL_NEVER, static_cast<GLint>(maskLayer), maskLayer);
    GL::stencilOp(inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP);
    drawFullScreenStencilQuad();

    // Every fragment of the shape fails the test, writes no colour and sets (inverted: clears) the bit.
    GL::stencilFunc(GL_NEVER, static_cast<GLint>(maskLayer), maskLayer);
    GL::stencilOp(inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);
}

void StencilLayer::endShape(GLuint maskLayerLe) const
{
    GL::depthMask(m_depthWriteMask);
    if (!m_hasStencil) {
        GL::colorMask(true, true, true, true);
        return;
    }
    const GLuint tested = (maskLayerLe & ~s_outerLayers) | m_layer;
    GL::stencilFunc(GL_EQUAL, static_cast<GLint>(tested), tested);
    GL::stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void StencilLayer::restore() const
{
    GL::setStencilState(m_saved);
    if (!m_wasOpen)
        s_openLayers &= ~m_layer;
}

void drawFullScreenStencilQuad()
{
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    static const Vec2 kVertices[4] = {Vec2(-1, -1), Vec2(1, -1), Vec2(1, 1), Vec2(-1, 1)};
    if (GLProgram* program = GLProgramCache::getInstance()->getGLProgram(uniformColorProgramKey())) {
        const GLfloat white[4] = {1, 1, 1, 1};
        program->use();
        program->setUniformsForBuiltins();
        program->setUniformLocationWith4fv(program->getUniformLocation("u_color"), white, 1);
        GL::enableVertexAttribs(1u << GLProgram::VERTEX_ATTRIB_POSITION);
        GL::bindArrayBuffer(0);
        glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, kVertices));
        glCheck(glDrawArrays(GL_TRIANGLE_FAN, 0, 4));
        director->getRenderer()->countDrawCall(4);
    }

    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

} // namespace mica::detail
