#pragma once

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "scene/Node.h"

namespace mica::ui {

class LayoutManager;
class RelativeLayoutParameter;
class Widget;

/// What a container offers to the manager that places its children.
class LayoutProtocol {
public:
    virtual ~LayoutProtocol() = default;
    virtual LayoutManager* createLayoutManager() = 0;
    virtual Size getLayoutContentSize() const = 0;
    virtual const Vector<Node*>& getLayoutElements() const = 0;
    virtual void doLayout() = 0;
};

/**
 * @brief Places the widget children of a container by their layout parameters. A manager only
 * moves children, never resizes them, and keeps no state between passes.
 */
class LayoutManager : public Ref {
public:
    ~LayoutManager() override = default;
    virtual void doLayout(LayoutProtocol* layout) = 0;
};

/// Stacks the children from the top down, each below the previous one's bottom margin.
class LinearVerticalLayoutManager : public LayoutManager {
public:
    static LinearVerticalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;
};

/// Lines the children up from the left, each after the previous one's right margin.
class LinearHorizontalLayoutManager : public LayoutManager {
public:
    static LinearHorizontalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;
};

/// Aligns each child against the container or a named sibling, over as many passes as children.
class RelativeLayoutManager : public LayoutManager {
public:
    static RelativeLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;

private:
    void collectWidgets(LayoutProtocol* layout);
    /// The sibling named as the target of the widget's parameter, or null.
    Widget* getRelativeWidget(Widget* widget);
    /// False when the target is not placed yet.
    bool calculateFinalPositionWithRelativeWidget(LayoutProtocol* layout);
    void calculateFinalPositionWithRelativeAlign();

    int m_unlayoutChildCount{0};
    Vector<Widget*> m_widgetChildren;
    Widget* m_widget{nullptr};
    float m_finalPositionX{0};
    float m_finalPositionY{0};
    RelativeLayoutParameter* m_relativeWidgetLP{nullptr};
};

} // namespace mica::ui
