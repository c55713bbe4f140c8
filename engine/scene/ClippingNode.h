#pragma once

#include <GLES2/gl2.h>

#include <cstdint>

#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "scene/Node.h"
#include "scene/detail/ClipPart.h"
#include "scene/detail/StencilLayer.h"

namespace mica {

class GLProgram;

/**
 * @brief Draws its own content and its children only where its stencil node draws (or, inverted,
 * only where it does not). The stencil is drawn into one bit of the GL stencil buffer, never into
 * colour; nested clipping nodes take one bit each, and content draws only where its own bit and
 * every enclosing node's bit are set. With an alpha threshold below 1 the stencil (and all its
 * descendants) is given the alpha-test program for good, and stencil fragments whose texture
 * alpha is at or below the threshold do not clip.
 *
 * All GL state is changed and restored by commands that the renderer runs, never while the node is
 * visited. A clipping node without children draws nothing, not even its stencil; one with children
 * but no stencil draws them unclipped. The stencil is not a child, but it enters and exits with the
 * clipping node. Nesting deeper than the stencil buffer's bits (8) does not clip. Main thread only.
 */
class ClippingNode : public Node {
public:
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);
    ~ClippingNode() override;

    bool init() override;
    /// Takes the stencil (retained); alpha threshold 1, not inverted.
    virtual bool init(Node* stencil);

    Node* getStencil() const { return m_stencil; }
    void setStencil(Node* stencil);
    float getAlphaThreshold() const { return m_alphaThreshold; }
    void setAlphaThreshold(float alphaThreshold);
    bool isInverted() const { return m_inverted; }
    void setInverted(bool inverted) { m_inverted = inverted; }
    /// Whether there is anything to clip: at least one child.
    virtual bool hasContent() const;

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    // Render-time steps, queued around the stencil and the content.
    void onBeforeVisit();
    void onAfterDrawStencil();
    void onAfterVisit();
    /// Draws a quad over the whole viewport with the current stencil state.
    void drawFullScreenQuadClearStencil();

    /// The stencil layer in use by the clipping node being drawn, -1 outside every one.
    static int getStencilLayer() { return s_layer; }

protected:
    ClippingNode() = default;

private:
    Node* m_stencil{nullptr};
    float m_alphaThreshold{0.0f};
    bool m_inverted{false};

    // GL state saved by the before step and restored by the after step.
    detail::StencilLayer m_stencilLayer;
    // This layer's bit and those of every enclosing layer.
    GLuint m_maskLayerLe{0};

    // The clip's own group takes its global order; its steps and parts keep their order in it.
    GroupCommand m_groupCommand;
    detail::ClipPart m_stencilPart;
    detail::ClipPart m_contentPart;
    CustomCommand m_beforeVisitCmd;
    CustomCommand m_afterDrawStencilCmd;
    CustomCommand m_afterVisitCmd;

    static int s_layer;
};

/// Gives `node` and all its descendants the program (through their shared program states).
void setProgram(Node* node, GLProgram* program);

} // namespace mica
