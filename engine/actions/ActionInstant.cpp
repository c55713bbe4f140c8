/*
 * Implements actions that finish in a single step. The base step() ignores the elapsed time and
 * calls update(1), and the subclasses here override update() to change the target, doing nothing
 * when there is none. Their create() methods share one helper that autoreleases the new object and
 * passes a failed allocation on as null. clone() and reverse() build fresh actions from the stored
 * parameter, without a target.
 */
#include "actions/ActionInstant.h"

#include <new>

#include "scene/Node.h"
#include "scene/Sprite.h"

namespace mica {

namespace {

template <class T>
T* autoreleased(T* ret)
{
    // A null result passes through, so callers that set fields afterwards test the pointer first.
    if (ret)
        ret->autorelease();
    return ret;
}

} // namespace

// True even before step() has run, so a runner has to step the action before it asks.
bool ActionInstant::isDone() const
{
    return true;
}

void ActionInstant::step(float /*dt*/)
{
    // Every call performs the action again: two steps of ToggleVisibility leave the target as it
    // was.
    update(1);
}

// Empty for subclasses such as StopGrid and ReuseGrid that do their work in startWithTarget.
void ActionInstant::update(float /*time*/) {}

Show* Show::create()
{
    return autoreleased(new (std::nothrow) Show());
}

Show* Show::clone() const
{
    return create();
}

ActionInstant* Show::reverse() const
{
    // The opposite action, not a return to the earlier state: a node that was visible before Show
    // is hidden by its reverse.
    return Hide::create();
}

void Show::update(float /*time*/)
{
    if (m_target)
        m_target->setVisible(true);
}

Hide* Hide::create()
{
    return autoreleased(new (std::nothrow) Hide());
}

Hide* Hide::clone() const
{
    return create();
}

ActionInstant* Hide::reverse() const
{
    return Show::create();
}

void Hide::update(float /*time*/)
{
    if (m_target)
        m_target->setVisible(false);
}

ToggleVisibility* ToggleVisibility::create()
{
    return autoreleased(new (std::nothrow) ToggleVisibility());
}

ToggleVisibility* ToggleVisibility::clone() const
{
    return create();
}

ToggleVisibility* ToggleVisibility::reverse() const
{
    // Toggling is its own inverse, so a second toggle restores the first state.
    return create();
}

void ToggleVisibility::update(float /*time*/)
{
    if (m_target)
        m_target->setVisible(!m_target->isVisible());
}

RemoveSelf* RemoveSelf::create(bool isNeedCleanUp)
{
    RemoveSelf* ret = autoreleased(new (std::nothrow) RemoveSelf());
    if (ret)
        ret->m_isNeedCleanUp = isNeedCleanUp;
    return ret;
}

RemoveSelf* RemoveSelf::clone() const
{
    return create(m_isNeedCleanUp);
}

RemoveSelf* RemoveSelf::reverse() const
{
    // Removes as well; the node is not put back under its parent.
    return create(m_isNeedCleanUp);
}

void RemoveSelf::update(float /*time*/)
{
    // The parent's reference may be the last one to the node, so nothing touches the target after
    // this call.
    if (m_target)
        m_target->removeFromParentAndCleanup(m_isNeedCleanUp);
}

Place* Place::create(const Vec2& position)
{
    Place* ret = autoreleased(new (std::nothrow) Place());
    if (ret)
        ret->m_position = position;
    return ret;
}

Place* Place::clone() const
{
    return create(m_position);
}

Place* Place::reverse() const
{
    // Places at the same point again, as the position before the move is not recorded.
    return clone();
}

void Place::update(float /*time*/)
{
    if (m_target)
        m_target->setPosition(m_position);
}

FlipX* FlipX::create(bool x)
{
    auto* ret = new (std::nothrow) FlipX();
    if (ret)
        ret->initWithFlipX(x);
    return autoreleased(ret);
}

bool FlipX::initWithFlipX(bool x)
{
    m_flipX = x;
    return true;
}

FlipX* FlipX::clone() const
{
    return create(m_flipX);
}

FlipX* FlipX::reverse() const
{
    return create(!m_flipX);
}

void FlipX::update(float /*time*/)
{
    // Only sprites can be flipped; another kind of node, or no target, gives null and is skipped.
    if (auto* sprite = dynamic_cast<Sprite*>(getTarget()))
        sprite->setFlippedX(m_flipX);
}

FlipY* FlipY::create(bool y)
{
    auto* ret = new (std::nothrow) FlipY();
    if (ret)
        ret->initWithFlipY(y);
    return autoreleased(ret);
}

bool FlipY::initWithFlipY(bool y)
{
    m_flipY = y;
    return true;
}

FlipY* FlipY::clone() const
{
    return create(m_flipY);
}

FlipY* FlipY::reverse() const
{
    return create(!m_flipY);
}

void FlipY::update(float /*time*/)
{
    if (auto* sprite = dynamic_cast<Sprite*>(getTarget()))
        sprite->setFlippedY(m_flipY);
}

} // namespace mica
