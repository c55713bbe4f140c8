/*
 * Fills a newly attached depth or stencil buffer with known values: it reads the GL state that
 * limits or feeds a clear, opens it up, clears, then writes the old state back.
 */
#include "scene/detail/TargetBuffers.h"

#include "renderer/GLFunctions.h"

namespace mica::detail {

void clearAttachedDepthStencil(GLbitfield mask, GLfloat depth)
{
    const bool scissor = glCheck(glIsEnabled(GL_SCISSOR_TEST)) != GL_FALSE;
    GLint stencilMask = 0;
    GLboolean depthMask = GL_TRUE;
    GLint oldStencil = 0;
    GLfloat oldDepth = 1;
    glCheck(glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask));
    glCheck(glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask));
    glCheck(glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencil));
    glCheck(glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepth));
    // glClear obeys the scissor box and the write masks, so a setting left in force would keep old
    // contents in part of the buffer.
    if (scissor)
        glCheck(glDisable(GL_SCISSOR_TEST));
    glCheck(glStencilMask(~0u));
    glCheck(glDepthMask(GL_TRUE));
    glCheck(glClearStencil(0xff));
    glCheck(glClearDepthf(depth));
    // A colour bit in the mask is dropped: what the pass has already drawn stays.
    glCheck(glClear(mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)));
    glCheck(glClearStencil(oldStencil));
    glCheck(glClearDepthf(oldDepth));
    glCheck(glDepthMask(depthMask));
    glCheck(glStencilMask(static_cast<GLuint>(stencilMask)));
    if (scissor)
        glCheck(glEnable(GL_SCISSOR_TEST));
}

} // namespace mica::detail
