#include "scene/ClippingRectangleNode.h"

#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/detail/CoveredPixels.h"

namespace mica {

ClippingRectangleNode* ClippingRectangleNode::create()
{
    auto* node = new ClippingRectangleNode();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

ClippingRectangleNode* ClippingRectangleNode::create(const Rect& clippingRegion)
{
    ClippingRectangleNode* node = create();
    if (node)
        node->setClippingRegion(clippingRegion);
    return node;
}

void ClippingRectangleNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // At order 0 the steps keep their place in the queue around; at another order its sort
    // could swap them, so they go into a group of the node's own.
    const bool ownGroup = m_globalZOrder != 0;
    if (ownGroup) {
        m_groupCommand.init(m_globalZOrder);
        renderer->addCommand(&m_groupCommand);
        renderer->pushGroup(m_groupCommand.getRenderQueueID());
    }

    m_beforeVisitCmdScissor.init(0);
    m_beforeVisitCmdScissor.func = [this] { onBeforeVisitScissor(); };
    renderer->addCommand(&m_beforeVisitCmdScissor);

    m_contentPart.begin(renderer);
    Node::visit(renderer, parentTransform, parentFlags);
    m_contentPart.end(renderer);
    // The box is found at render time, under the projection and viewport the children meet there.
    m_scissorModelView = m_modelViewTransform;

    m_afterVisitCmdScissor.init(0);
    m_afterVisitCmdScissor.func = [this] { onAfterVisitScissor(); };
    renderer->addCommand(&m_afterVisitCmdScissor);

    if (ownGroup)
        renderer->popGroup();
}

void ClippingRectangleNode::onBeforeVisitScissor()
{
    m_scissorSaved = false;
    if (!m_clippingEnabled)
        return;
    GLView* view = Director::getInstance()->getOpenGLView();
    if (view == nullptr)
        return;
    m_scissorSaved = true;
    m_parentScissorEnabled = GL::scissorTest();
    m_parentScissorBox = GL::scissorBox();

    GL::setScissorTest(true);
    // The pixels the region covers, mapped as the children drawn in it are: through the
    // projection and model-view, not the view's points (the default projection is not one point
    // per pixel).
    const Mat4 toClip =
        Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION) * m_scissorModelView;
    GL::Box own;
    if (!detail::coveredPixels(toClip, m_clippingRegion, GL::viewportBox(), &own)) {
        // A corner at or behind the eye: the region in the view's points.
        float scaleX = getScaleX();
        float scaleY = getScaleY();
        for (const Node* parent = getParent(); parent != nullptr; parent = parent->getParent()) {
            scaleX *= parent->getScaleX();
            scaleY *= parent->getScaleY();
        }
        // The world position already carries the ancestors' scales: only the size is scaled here.
        const Vec2 origin = convertToWorldSpace(m_clippingRegion.origin);
        view->setScissorInPoints(origin.x, origin.y, m_clippingRegion.size.width * scaleX,
                                 m_clippingRegion.size.height * scaleY);
        own = GL::scissorBox();
    }
    // Inside a clipping ancestor: only where both rectangles are.
    GL::scissor(m_parentScissorEnabled ? detail::intersectBoxes(own, m_parentScissorBox) : own);
}

void ClippingRectangleNode::onAfterVisitScissor()
{
    if (!m_scissorSaved)
        return;
    m_scissorSaved = false;
    // The box matters only to a clip that is on.
    if (m_parentScissorEnabled)
        GL::scissor(m_parentScissorBox);
    GL::setScissorTest(m_parentScissorEnabled);
}

} // namespace mica
