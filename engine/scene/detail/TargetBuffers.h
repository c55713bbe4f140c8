#pragma once

#include <GLES2/gl2.h>

namespace mica::detail {

/**
 * @brief Clears the depth and stencil buffers just attached to the bound framebuffer in the middle
 * of a pass: every stencil bit set (the clipping layers of the target around do not clip in this
 * one) and the depth given. The scissor test, the depth and stencil write masks and the clear
 * values are read from GL and put back as found, not from the state cache's record: the buffer
 * may be made while a script draws with GL directly. Main thread, with the GL context current.
 */
void clearAttachedDepthStencil(GLbitfield mask, GLfloat depth);

} // namespace mica::detail
