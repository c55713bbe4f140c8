#pragma once

#include <string>

#include "core/base/Ref.h"

namespace mica::ui {

/// Distances inward from each side of a widget's slot, read by the layout managers.
class Margin {
public:
    Margin() = default;
    Margin(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    Margin(const Margin& other) = default;
    Margin& operator=(const Margin& other) = default;

    void setMargin(float l, float t, float r, float b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    bool equals(const Margin& target) const
    {
        return left == target.left && top == target.top && right == target.right && bottom == target.bottom;
    }
    bool operator==(const Margin& target) const { return equals(target); }

    static const Margin ZERO;

    float left{0};
    float top{0};
    float right{0};
    float bottom{0};
};

/**
 * @brief The placement data of a widget inside a container: a margin, and in the subclasses a
 * gravity or a relative alignment. A parameter does not refer to its widget; the widget's map
 * retains the parameter.
 */
class LayoutParameter : public Ref {
public:
    enum class Type { NONE = 0, LINEAR = 1, RELATIVE = 2 };

    /// A new autoreleased parameter of type NONE.
    static LayoutParameter* create();

    ~LayoutParameter() override = default;

    void setMargin(const Margin& margin) { m_margin = margin; }
    const Margin& getMargin() const { return m_margin; }
    Type getLayoutType() const { return m_layoutParameterType; }

    /// An autoreleased copy of the same class.
    LayoutParameter* clone();
    virtual LayoutParameter* createCloneInstance();
    virtual void copyProperties(LayoutParameter* model);

protected:
    LayoutParameter() = default;
    explicit LayoutParameter(Type type) : m_layoutParameterType(type) {}

    Margin m_margin;
    Type m_layoutParameterType{Type::NONE};
};

/// The parameter of the vertical and horizontal layouts.
class LinearLayoutParameter : public LayoutParameter {
public:
    enum class LinearGravity {
        NONE = 0,
        LEFT = 1,
        TOP = 2,
        RIGHT = 3,
        BOTTOM = 4,
        CENTER_VERTICAL = 5,
        CENTER_HORIZONTAL = 6
    };

    static LinearLayoutParameter* create();

    void setGravity(LinearGravity gravity) { m_linearGravity = gravity; }
    LinearGravity getGravity() const { return m_linearGravity; }

    LayoutParameter* createCloneInstance() override;
    /// The margin always; the gravity only from another linear parameter.
    void copyProperties(LayoutParameter* model) override;

protected:
    LinearLayoutParameter() : LayoutParameter(Type::LINEAR) {}

    LinearGravity m_linearGravity{LinearGravity::NONE};
};

/// The parameter of the relative layout: an alignment against the parent or a named sibling.
class RelativeLayoutParameter : public LayoutParameter {
public:
    enum class RelativeAlign {
        NONE = 0,
        PARENT_TOP_LEFT,
        PARENT_TOP_CENTER_HORIZONTAL,
        PARENT_TOP_RIGHT,
        PARENT_LEFT_CENTER_VERTICAL,
        CENTER_IN_PARENT,
        PARENT_RIGHT_CENTER_VERTICAL,
        PARENT_LEFT_BOTTOM,
        PARENT_BOTTOM_CENTER_HORIZONTAL,
        PARENT_RIGHT_BOTTOM,
        LOCATION_ABOVE_LEFTALIGN,
        LOCATION_ABOVE_CENTER,
        LOCATION_ABOVE_RIGHTALIGN,
        LOCATION_LEFT_OF_TOPALIGN,
        LOCATION_LEFT_OF_CENTER,
        LOCATION_LEFT_OF_BOTTOMALIGN,
        LOCATION_RIGHT_OF_TOPALIGN,
        LOCATION_RIGHT_OF_CENTER,
        LOCATION_RIGHT_OF_BOTTOMALIGN,
        LOCATION_BELOW_LEFTALIGN,
        LOCATION_BELOW_CENTER,
        LOCATION_BELOW_RIGHTALIGN
    };

    static RelativeLayoutParameter* create();

    void setAlign(RelativeAlign align) { m_relativeAlign = align; }
    RelativeAlign getAlign() const { return m_relativeAlign; }
    void setRelativeToWidgetName(const std::string& name) { m_relativeWidgetName = name; }
    const std::string& getRelativeToWidgetName() const { return m_relativeWidgetName; }
    void setRelativeName(const std::string& name) { m_relativeLayoutName = name; }
    const std::string& getRelativeName() const { return m_relativeLayoutName; }
    /// Set by the relative layout manager once the widget is placed in the current pass.
    void setPut(bool put) { m_put = put; }
    bool isPut() const { return m_put; }

    LayoutParameter* createCloneInstance() override;
    /// The margin always; the align and both names only from another relative parameter.
    void copyProperties(LayoutParameter* model) override;

protected:
    RelativeLayoutParameter() : LayoutParameter(Type::RELATIVE) {}

    RelativeAlign m_relativeAlign{RelativeAlign::NONE};
    std::string m_relativeWidgetName;
    std::string m_relativeLayoutName;
    bool m_put{false};
};

/// What the layout managers ask of an element: its current layout parameter.
class LayoutParameterProtocol {
public:
    virtual ~LayoutParameterProtocol() = default;
    virtual LayoutParameter* getLayoutParameter() const = 0;
};

} // namespace mica::ui
