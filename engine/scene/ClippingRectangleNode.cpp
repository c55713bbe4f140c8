#include "scene/ClippingRectangleNode.h"

#include <algorithm>

#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "renderer/GLStateCache.h"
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
    m_scissorSaved = false;
    if (!m_clippingEnabled)
        return;
    GLView* view = Director::getInstance()->getOpenGLView();
    if (view == nullptr)
        return;
    m_scissorSaved = true;
    m_parentScissorEnabled = GL::scissorTest();
    m_parentScissorBox = GL::scissorBox();

    float scaleX = getScaleX();
    float scaleY = getScaleY();
    for (const Node* parent = getParent(); parent != nullptr; parent = parent->getParent()) {
        scaleX *= parent->getScaleX();
        scaleY *= parent->getScaleY();
    }
    // The world position already carries the ancestors' scales: only the size is scaled here.
    const Vec2 origin = convertToWorldSpace(m_clippingRegion.origin);
    GL::setScissorTest(true);
    view->setScissorInPoints(origin.x, origin.y, m_clippingRegion.size.width * scaleX,
                             m_clippingRegion.size.height * scaleY);
    if (m_parentScissorEnabled) {
        // Inside a clipping ancestor: only where both rectangles are.
        const GL::Box own = GL::scissorBox();
        const GL::Box& outer = m_parentScissorBox;
        // In 64 bits: a box far off the window reaches the int range.
        const long long x = std::max(own.x, outer.x);
        const long long y = std::max(own.y, outer.y);
        const long long right = std::min<long long>(1LL * own.x + own.width, 1LL * outer.x + outer.width);
        const long long top = std::min<long long>(1LL * own.y + own.height, 1LL * outer.y + outer.height);
        GL::scissor({static_cast<int>(x), static_cast<int>(y), static_cast<int>(std::max(0LL, right - x)),
                     static_cast<int>(std::max(0LL, top - y))});
    }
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
