#pragma once

#include "core/math/Geometry.h"
#include "core/math/Vec2.h"
#include "scene/Component.h"

namespace mica::ui {

/**
 * @brief Keeps its owner's size and position as fractions of, or offsets from a corner of, the
 * owner's parent. Found on a node under the name "__ui_layout". Setting a value moves or resizes
 * the owner at once while the component is active and the owner has a parent.
 */
class LayoutComponent : public Component {
public:
    enum class ReferencePoint { BOTTOM_LEFT = 0, TOP_LEFT = 1, BOTTOM_RIGHT = 2, TOP_RIGHT = 3 };

    static const char* const COMPONENT_NAME;

    /// A new autoreleased, active component named "__ui_layout".
    static LayoutComponent* create();

    const Vec2& getPercentContentSize() const { return m_percentContentSize; }
    void setPercentContentSize(const Vec2& percent);
    bool isUsingPercentContentSize() const { return m_usingPercentContentSize; }
    void setUsingPercentContentSize(bool flag) { m_usingPercentContentSize = flag; }

    const Vec2& getPercentPosition() const { return m_percentPosition; }
    void setPercentPosition(const Vec2& percent);
    bool isUsingPercentPosition() const { return m_usingPercentPosition; }
    void setUsingPercentPosition(bool flag) { m_usingPercentPosition = flag; }

    const Vec2& getRelativePosition() const { return m_relativePosition; }
    void setRelativePosition(const Vec2& position);
    ReferencePoint getReferencePoint() const { return m_referencePoint; }
    void setReferencePoint(ReferencePoint point) { m_referencePoint = point; }

    void setActiveEnable(bool enable) { m_actived = enable; }
    bool isActive() const { return m_actived; }

    /// The point measured from the reference corner of a parent of the given size.
    Vec2 converPointWithReferencePointAndSize(const Vec2& point, const Size& size) const;

protected:
    LayoutComponent() = default;

    Vec2 m_percentContentSize;
    bool m_usingPercentContentSize{false};
    ReferencePoint m_referencePoint{ReferencePoint::BOTTOM_LEFT};
    Vec2 m_relativePosition;
    Vec2 m_percentPosition;
    bool m_usingPercentPosition{false};
    bool m_actived{true};
};

} // namespace mica::ui
