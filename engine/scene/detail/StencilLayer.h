#pragma once

#include <GLES2/gl2.h>

#include "renderer/GLStateCache.h"

namespace mica::detail {

/**
 * @brief The GL side of one stencil clipping layer: the state it saves on entry and puts back on
 * exit, and the steps between. Each layer owns one bit of the stencil buffer.
 */
class StencilLayer {
public:
    /// Makes sure the target has a stencil buffer (an off-screen one gets one on demand; without,
    /// the shape draws nothing and the content shows unclipped, said in one log line). Saves the
    /// stencil and depth-write state, resets the layer's bit over the whole viewport
    /// (set when inverted, else cleared) and leaves the stencil so that the shape drawn next
    /// changes only that bit the other way, drawing no colour and no depth.
    void begin(GLuint maskLayer, bool inverted);
    /// Puts the depth write back; what draws next shows only where every bit of maskLayerLe is set.
    void endShape(GLuint maskLayerLe) const;
    /// Puts back the stencil state saved by begin.
    void restore() const;

private:
    GL::StencilState m_saved;
    bool m_depthWriteMask{true};
    // False when the target has no stencil buffer and none could be added: the shape is not drawn.
    bool m_hasStencil{true};
    bool m_reportedNoStencil{false};
    GLuint m_layer{0};
    // The bit was open already (more than 32 nested layers share bits).
    bool m_wasOpen{false};
};

/// Draws a white quad over the whole viewport with the current stencil state.
void drawFullScreenStencilQuad();

} // namespace mica::detail
