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

GLuint integerState(GLenum name)
{
    GLint value = 0;
    glCheck(glGetIntegerv(name, &value));
    return static_cast<GLuint>(value);
}

// Made once: a name this long would be a heap string every frame.
const std::string& uniformColorProgramKey()
{
    static const std::string key = GLProgram::SHADER_NAME_POSITION_U_COLOR;
    return key;
}

} // namespace

void StencilLayer::begin(GLuint maskLayer, bool inverted)
{
    // Without a stencil buffer the test passes everywhere: the full-window quad and the shape
    // would paint the target white. Off-screen targets add one on demand.
    m_hasStencil = ensureStencilBuffer();
    if (!m_hasStencil && !m_reportedNoStencil) {
        m_reportedNoStencil = true;
        log("Clipping: the target drawn into has no stencil buffer: its content is drawn unclipped");
    }
    m_enabled = glCheck(glIsEnabled(GL_STENCIL_TEST));
    m_writeMask = integerState(GL_STENCIL_WRITEMASK);
    m_func = integerState(GL_STENCIL_FUNC);
    glCheck(glGetIntegerv(GL_STENCIL_REF, &m_ref));
    m_valueMask = integerState(GL_STENCIL_VALUE_MASK);
    m_fail = integerState(GL_STENCIL_FAIL);
    m_passDepthFail = integerState(GL_STENCIL_PASS_DEPTH_FAIL);
    m_passDepthPass = integerState(GL_STENCIL_PASS_DEPTH_PASS);

    glCheck(glEnable(GL_STENCIL_TEST));
    // Only this layer's bit may change.
    glCheck(glStencilMask(maskLayer));
    // The shape must not occlude anything.
    glCheck(glGetBooleanv(GL_DEPTH_WRITEMASK, &m_depthWriteMask));
    glCheck(glDepthMask(GL_FALSE));

    if (!m_hasStencil) {
        // The shape draws nothing; the content shows unclipped.
        glCheck(glGetBooleanv(GL_COLOR_WRITEMASK, m_colorMask));
        glCheck(glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE));
        return;
    }
    glCheck(glStencilFunc(GL_NEVER, static_cast<GLint>(maskLayer), maskLayer));
    glCheck(glStencilOp(inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP));
    drawFullScreenStencilQuad();

    // Every fragment of the shape fails the test, writes no colour and sets (inverted: clears) the bit.
    glCheck(glStencilFunc(GL_NEVER, static_cast<GLint>(maskLayer), maskLayer));
    glCheck(glStencilOp(inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP));
}

void StencilLayer::endShape(GLuint maskLayerLe) const
{
    glCheck(glDepthMask(m_depthWriteMask));
    if (!m_hasStencil) {
        glCheck(glColorMask(m_colorMask[0], m_colorMask[1], m_colorMask[2], m_colorMask[3]));
        return;
    }
    glCheck(glStencilFunc(GL_EQUAL, static_cast<GLint>(maskLayerLe), maskLayerLe));
    glCheck(glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP));
}

void StencilLayer::restore() const
{
    glCheck(glStencilFunc(m_func, m_ref, m_valueMask));
    glCheck(glStencilOp(m_fail, m_passDepthFail, m_passDepthPass));
    glCheck(glStencilMask(m_writeMask));
    if (!m_enabled)
        glCheck(glDisable(GL_STENCIL_TEST));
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
