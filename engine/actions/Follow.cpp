/*
 * Scrolls a node by placing it, at each step, at half the window size minus the followed node's
 * position. With a world rectangle set, that position is clamped to limits worked out once in
 * initWithTarget, so a later change of window size is not picked up until the action is
 * initialised again.
 */
#include "actions/Follow.h"

#include <new>
#include <utility>

#include "core/frame/Director.h"
#include "scene/Node.h"

namespace mica {

namespace {

float clampToLimits(float value, float a, float b)
{
    if (a > b)
        std::swap(a, b);
    if (value < a)
        return a;
    if (value < b)
        return value;
    return b;
}

} // namespace

Follow* Follow::create(Node* followedNode, const Rect& rect)
{
    auto* ret = new (std::nothrow) Follow();
    if (ret && ret->initWithTarget(followedNode, rect)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

Follow::~Follow()
{
    if (m_followedNode)
        m_followedNode->release();
}

bool Follow::initWithTarget(Node* followedNode, const Rect& rect)
{
    // Retained before the old node is released, so passing the same node again cannot destroy it
    // in between.
    if (followedNode)
        followedNode->retain();
    if (m_followedNode)
        m_followedNode->release();
    m_followedNode = followedNode;
    m_worldRect = rect;
    m_boundarySet = !rect.equals(Rect::ZERO);
    m_boundaryFullyCovered = false;

    const Size& winSize = Director::getInstance()->getWinSize();
    m_fullScreenSize.set(winSize.width, winSize.height);
    m_halfScreenSize = m_fullScreenSize * 0.5f;

    if (m_boundarySet) {
        // The limits are target positions, hence the negated signs. A world from x 0 to 2000 in a
        // window 800 wide gives -1200 to 0; a followed node at 1900 asks for 400 - 1900 = -1500
        // and gets -1200.
        m_leftBoundary = -((rect.origin.x + rect.size.width) - m_fullScreenSize.x);
        m_rightBoundary = -rect.origin.x;
        m_topBoundary = -rect.origin.y;
        m_bottomBoundary = -((rect.origin.y + rect.size.height) - m_fullScreenSize.y);

        // A world narrower or lower than the screen centres the target in that direction.
        if (m_rightBoundary < m_leftBoundary)
            m_rightBoundary = m_leftBoundary = (m_leftBoundary + m_rightBoundary) / 2;
        if (m_topBoundary < m_bottomBoundary)
            m_topBoundary = m_bottomBoundary = (m_topBoundary + m_bottomBoundary) / 2;

        if (m_topBoundary == m_bottomBoundary && m_leftBoundary == m_rightBoundary)
            m_boundaryFullyCovered = true;
    }
    return true;
}

Follow* Follow::clone() const
{
    // Goes through the full initialisation: the limits are computed again from the current window
    // size, and a flag changed by setBoundarySet is not carried over.
    return Follow::create(m_followedNode, m_worldRect);
}

Follow* Follow::reverse() const
{
    return clone();
}

void Follow::step(float /*dt*/)
{
    if (m_target == nullptr || m_followedNode == nullptr)
        return;
    if (!m_boundarySet) {
        m_target->setPosition(m_halfScreenSize - m_followedNode->getPosition());
        return;
    }
    if (m_boundaryFullyCovered)
        return;
    const Vec2 p = m_halfScreenSize - m_followedNode->getPosition();
    m_target->setPosition(clampToLimits(p.x, m_leftBoundary, m_rightBoundary),
                          clampToLimits(p.y, m_bottomBoundary, m_topBoundary));
}

bool Follow::isDone() const
{
    return m_followedNode == nullptr || !m_followedNode->isRunning();
}

// Clearing the target turns any later step into a no-op; the followed node stays retained.
void Follow::stop()
{
    m_target = nullptr;
}

} // namespace mica
