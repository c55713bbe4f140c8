/*
 * Turns fractions of the owner's parent, or offsets from one of its corners, into the owner's size
 * and position. Each setter stores its value first and then stops unless the component is active
 * and the owner has a parent, so a value set too early is kept but not applied. Both position
 * setters place the owner through the same corner conversion and, once past that check, update the
 * fraction and the offset together. A changed reference corner shows only at the next position
 * setter.
 */
#include "widgets/LayoutComponent.h"

#include <new>

#include "scene/Node.h"

namespace mica::ui {

const char* const LayoutComponent::COMPONENT_NAME = "__ui_layout";

// Null when the allocation fails. The result is autoreleased, so a caller that keeps it must
// retain it.
LayoutComponent* LayoutComponent::create()
{
    auto* component = new (std::nothrow) LayoutComponent();
    if (component == nullptr)
        return nullptr;
    component->setName(COMPONENT_NAME);
    component->autorelease();
    return component;
}

void LayoutComponent::setPercentContentSize(const Vec2& percent)
{
    m_percentContentSize = percent;
    Node* owner = getOwner();
    Node* parent = owner != nullptr ? owner->getParent() : nullptr;
    if (parent == nullptr || !m_actived || !m_usingPercentContentSize)
        return;
    const Size& parentSize = parent->getContentSize();
    // A percent of (0.5, 0.25) in a 400 by 200 parent gives 200 by 50.
    owner->setContentSize(Size(percent.x * parentSize.width, percent.y * parentSize.height));
}

void LayoutComponent::setPercentPosition(const Vec2& percent)
{
    m_percentPosition = percent;
    Node* owner = getOwner();
    Node* parent = owner != nullptr ? owner->getParent() : nullptr;
    if (parent == nullptr || !m_actived)
        return;
    const Size& parentSize = parent->getContentSize();
    m_relativePosition = Vec2(percent.x * parentSize.width, percent.y * parentSize.height);
    owner->setPosition(converPointWithReferencePointAndSize(m_relativePosition, parentSize));
}

void LayoutComponent::setRelativePosition(const Vec2& position)
{
    m_relativePosition = position;
    Node* owner = getOwner();
    Node* parent = owner != nullptr ? owner->getParent() : nullptr;
    if (parent == nullptr || !m_actived)
        return;
    const Size& parentSize = parent->getContentSize();
    owner->setPosition(converPointWithReferencePointAndSize(position, parentSize));
    if (m_usingPercentPosition) {
        // A parent with no extent on an axis tells nothing of the fraction there: the one set is kept.
        if (parentSize.width != 0)
            m_percentPosition.x = position.x / parentSize.width;
        if (parentSize.height != 0)
            m_percentPosition.y = position.y / parentSize.height;
    } else if (parentSize.width != 0 && parentSize.height != 0) {
        m_percentPosition = Vec2(position.x / parentSize.width, position.y / parentSize.height);
    } else {
        // One flat axis clears both fractions here: a 400 by 0 parent gives (0, 0).
        m_percentPosition = Vec2::ZERO;
    }
}

// Mirrors each axis measured from the far side: (30, 10) from TOP_LEFT in a 400 by 200 parent
// gives (30, 190).
Vec2 LayoutComponent::converPointWithReferencePointAndSize(const Vec2& point, const Size& size) const
{
    Vec2 result = point;
    switch (m_referencePoint) {
    case ReferencePoint::TOP_LEFT:
        result.y = size.height - point.y;
        break;
    case ReferencePoint::BOTTOM_RIGHT:
        result.x = size.width - point.x;
        break;
    case ReferencePoint::TOP_RIGHT:
        result.x = size.width - point.x;
        result.y = size.height - point.y;
        break;
    case ReferencePoint::BOTTOM_LEFT:
        break;
    }
    return result;
}

} // namespace mica::ui
