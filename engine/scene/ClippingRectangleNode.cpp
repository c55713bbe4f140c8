#include "scene/ClippingRectangleNode.h"

#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "renderer/GLFunctions.h"
#include "renderer/Renderer.h"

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
    m_beforeVisitCmdScissor.init(m_globalZOrder);
    m_beforeVisitCmdScissor.func = [this] { onBeforeVisitScissor(); };
    renderer->addCommand(&m_beforeVisitCmdScissor);

    Node::visit(renderer, parentTransform, parentFlags);

    m_afterVisitCmdScissor.init(m_globalZOrder);
    m_afterVisitCmdScissor.func = [this] { onAfterVisitScissor(); };
    renderer->addCommand(&m_afterVisitCmdScissor);
}

void ClippingRectangleNode::onBeforeVisitScissor()
{
    if (!m_clippingEnabled)
        return;
    GLView* view = Director::getInstance()->getOpenGLView();
    if (view == nullptr)
        return;
    glCheck(glEnable(GL_SCISSOR_TEST));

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
}

void ClippingRectangleNode::onAfterVisitScissor()
{
    if (m_clippingEnabled)
        glCheck(glDisable(GL_SCISSOR_TEST));
}

} // namespace mica
