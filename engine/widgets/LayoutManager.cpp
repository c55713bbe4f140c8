/*
 * Places the children of a layout by the parameter each widget carries: stacked downwards, stacked
 * to the right, or aligned to the parent's edges or to a named sibling. The two linear managers
 * need one walk over the children, carrying a boundary from each child to the next. The relative
 * manager first gathers the widgets and clears their put flags, then walks them repeatedly, since
 * a widget can be placed only after the sibling it refers to. It passes the current widget, the
 * sibling's parameter and the position between its methods in members, so their order of calls
 * matters.
 */
#include "widgets/LayoutManager.h"

#include <new>

#include "widgets/LayoutParameter.h"
#include "widgets/Widget.h"

namespace mica::ui {

namespace {

// Null when the allocation fails, otherwise autoreleased: whoever keeps the manager must retain
// it.
template <typename T>
T* createManager()
{
    auto* manager = new (std::nothrow) T();
    if (manager != nullptr)
        manager->autorelease();
    return manager;
}

/// The widget's current parameter when it is a linear one.
LinearLayoutParameter* linearParameterOf(Node* child)
{
    // The cast gives null for a child that is no widget, so the linear managers pass over plain
    // nodes without moving them or leaving room for them.
    auto* widget = dynamic_cast<Widget*>(child);
    if (widget == nullptr)
        return nullptr;
    LayoutParameter* parameter = widget->getLayoutParameter();
    if (parameter == nullptr || parameter->getLayoutType() != LayoutParameter::Type::LINEAR)
        return nullptr;
    // The type check above is what makes this static cast valid: a class that reports LINEAR must
    // derive from LinearLayoutParameter.
    return static_cast<LinearLayoutParameter*>(parameter);
}

// Null when the widget has no parameter or one of another type. Unlike the linear helper it takes
// a widget, which must not be null.
RelativeLayoutParameter* relativeParameterOf(Widget* widget)
{
    LayoutParameter* parameter = widget->getLayoutParameter();
    if (parameter == nullptr || parameter->getLayoutType() != LayoutParameter::Type::RELATIVE)
        return nullptr;
    return static_cast<RelativeLayoutParameter*>(parameter);
}

} // namespace

LinearVerticalLayoutManager* LinearVerticalLayoutManager::create()
{
    return createManager<LinearVerticalLayoutManager>();
}

// Stacks from the top edge down in the order of the layout's elements. `topBoundary` is the height
// still free below the children placed so far; nothing stops it from going below zero, so children
// that do not fit run out past the bottom edge.
void LinearVerticalLayoutManager::doLayout(LayoutProtocol* layout)
{
    using Gravity = LinearLayoutParameter::LinearGravity;
    const Size layoutSize = layout->getLayoutContentSize();
    float topBoundary = layoutSize.height;
    for (Node* child : layout->getLayoutElements()) {
        LinearLayoutParameter* parameter = linearParameterOf(child);
        if (parameter == nullptr)
            continue;
        const Vec2 ap = child->getAnchorPoint();
        const Size cs = child->getContentSize();
        // Left alignment is the default, which also covers gravities that mean nothing on this
        // axis. The anchor terms turn an edge into a position: centred in a width of 200, a child
        // 40 wide with anchor 0 gets 100 - 20 = 80 and covers 80 to 120.
        float x = ap.x * cs.width;
        const float y = topBoundary - (1.0f - ap.y) * cs.height;
        if (parameter->getGravity() == Gravity::RIGHT)
            x = layoutSize.width - (1.0f - ap.x) * cs.width;
        else if (parameter->getGravity() == Gravity::CENTER_HORIZONTAL)
            x = layoutSize.width / 2.0f - cs.width * (0.5f - ap.x);
        const Margin& margin = parameter->getMargin();
        child->setPosition(Vec2(x + margin.left, y - margin.top));
        // The next child starts under this one's bottom edge and margin. In a height of 100, a
        // child 20 high with anchor 0.5, top margin 5 and bottom margin 3 lies at 100 - 10 - 5 =
        // 85, and the boundary becomes 85 - 10 - 3 = 72.
        topBoundary = child->getPosition().y - ap.y * cs.height - margin.bottom;
    }
}

LinearHorizontalLayoutManager* LinearHorizontalLayoutManager::create()
{
    return createManager<LinearHorizontalLayoutManager>();
}

// The same walk turned sideways: `leftBoundary` grows from 0 by each child's width and side
// margins, with no wrapping at the layout's right edge. Gravity now chooses the height, top
// alignment being the default.
void LinearHorizontalLayoutManager::doLayout(LayoutProtocol* layout)
{
    using Gravity = LinearLayoutParameter::LinearGravity;
    const Size layoutSize = layout->getLayoutContentSize();
    float leftBoundary = 0;
    for (Node* child : layout->getLayoutElements()) {
        LinearLayoutParameter* parameter = linearParameterOf(child);
        if (parameter == nullptr)
            continue;
        const Vec2 ap = child->getAnchorPoint();
        const Size cs = child->getContentSize();
        const float x = leftBoundary + ap.x * cs.width;
        float y = layoutSize.height - (1.0f - ap.y) * cs.height;
        if (parameter->getGravity() == Gravity::BOTTOM)
            y = ap.y * cs.height;
        else if (parameter->getGravity() == Gravity::CENTER_VERTICAL)
            y = layoutSize.height / 2.0f - cs.height * (0.5f - ap.y);
        const Margin& margin = parameter->getMargin();
        child->setPosition(Vec2(x + margin.left, y - margin.top));
        // Steps from the anchor back to the left edge, then over the width and the right margin. A
        // first child 30 wide with anchor 0.5, left margin 4 and right margin 6 lies at 19, and
        // the boundary becomes 19 - 15 + 30 + 6 = 40.
        leftBoundary = child->getPosition().x - ap.x * cs.width + cs.width + margin.right;
    }
}

RelativeLayoutManager* RelativeLayoutManager::create()
{
    return createManager<RelativeLayoutManager>();
}

// Appends to the member list, which `doLayout` empties at its end. The put flags still hold the
// result of the previous layout, so they must be cleared before a widget is placed; otherwise it
// would be skipped.
void RelativeLayoutManager::collectWidgets(LayoutProtocol* layout)
{
    for (Node* child : layout->getLayoutElements()) {
        auto* widget = dynamic_cast<Widget*>(child);
        if (widget == nullptr)
            continue;
        if (RelativeLayoutParameter* parameter = relativeParameterOf(widget))
            parameter->setPut(false);
        // Widgets without a relative parameter count too. They are never placed, and add only a
        // spare pass.
        ++m_unlayoutChildCount;
        m_widgetChildren.pushBack(widget);
    }
}

// Finds the sibling by the relative name in its parameter and leaves that parameter in
// `m_relativeWidgetLP` for the put check. When several share the name, the first in child order
// wins. The widget must have a relative parameter, which `doLayout` checks beforehand.
Widget* RelativeLayoutManager::getRelativeWidget(Widget* widget)
{
    m_relativeWidgetLP = nullptr;
    RelativeLayoutParameter* parameter = relativeParameterOf(widget);
    const std::string& name = parameter->getRelativeToWidgetName();
    if (name.empty())
        return nullptr;
    for (Widget* sibling : m_widgetChildren) {
        RelativeLayoutParameter* siblingParameter = relativeParameterOf(sibling);
        if (siblingParameter != nullptr && siblingParameter->getRelativeName() == name) {
            m_relativeWidgetLP = siblingParameter;
            return sibling;
        }
    }
    return nullptr;
}

// Computes the position before margins. False means that the named sibling is not placed yet and
// the widget must wait for a later pass; true means that the final position members can be used.
bool RelativeLayoutManager::calculateFinalPositionWithRelativeWidget(LayoutProtocol* layout)
{
    using Align = RelativeLayoutParameter::RelativeAlign;
    const Vec2 ap = m_widget->getAnchorPoint();
    const Size cs = m_widget->getContentSize();
    const float w = cs.width;
    const float h = cs.height;
    m_finalPositionX = 0;
    m_finalPositionY = 0;

    Widget* target = getRelativeWidget(m_widget);
    const Size layoutSize = layout->getLayoutContentSize();
    const float W = layoutSize.width;
    const float H = layoutSize.height;
    const Align align = relativeParameterOf(m_widget)->getAlign();

    // Anchor positions that put the widget flush with an edge of the layout or centre it. With W =
    // 200, w = 40 and anchor 0.5, left is 20, centre 100 and right 180.
    const float left = ap.x * w;
    const float centreX = W / 2.0f - w * (0.5f - ap.x);
    const float right = W - (1.0f - ap.x) * w;
    const float top = H - (1.0f - ap.y) * h;
    const float centreY = H / 2.0f - h * (0.5f - ap.y);
    const float bottom = ap.y * h;

    // Alignments to the parent return here, before the sibling is considered, so a relative name
    // set beside them never delays the widget.
    switch (align) {
    case Align::NONE:
    case Align::PARENT_TOP_LEFT: m_finalPositionX = left; m_finalPositionY = top; return true;
    case Align::PARENT_TOP_CENTER_HORIZONTAL: m_finalPositionX = centreX; m_finalPositionY = top; return true;
    case Align::PARENT_TOP_RIGHT: m_finalPositionX = right; m_finalPositionY = top; return true;
    case Align::PARENT_LEFT_CENTER_VERTICAL: m_finalPositionX = left; m_finalPositionY = centreY; return true;
    case Align::CENTER_IN_PARENT: m_finalPositionX = centreX; m_finalPositionY = centreY; return true;
    case Align::PARENT_RIGHT_CENTER_VERTICAL: m_finalPositionX = right; m_finalPositionY = centreY; return true;
    case Align::PARENT_LEFT_BOTTOM: m_finalPositionX = left; m_finalPositionY = bottom; return true;
    case Align::PARENT_BOTTOM_CENTER_HORIZONTAL: m_finalPositionX = centreX; m_finalPositionY = bottom; return true;
    case Align::PARENT_RIGHT_BOTTOM: m_finalPositionX = right; m_finalPositionY = bottom; return true;
    default: break;
    }

    // An alignment to a sibling that was not found counts as done at (0, 0), to which the margins
    // are then added. Waiting would be useless, as the list does not change between passes.
    if (target == nullptr)
        return true;
    if (m_relativeWidgetLP != nullptr && !m_relativeWidgetLP->isPut())
        return false;
    // These edges are final only because the sibling has been put. For a target with left 50 and
    // top 80, a 20 by 10 widget with anchor (0.5, 0.5) placed above and left-aligned gets (60,
    // 85), so its lower left corner touches (50, 80).
    const float tLeft = target->getLeftBoundary();
    const float tRight = target->getRightBoundary();
    const float tTop = target->getTopBoundary();
    const float tBottom = target->getBottomBoundary();
    const Size ts = target->getContentSize();
    switch (align) {
    case Align::LOCATION_ABOVE_LEFTALIGN:
        m_finalPositionX = tLeft + ap.x * w;
        m_finalPositionY = tTop + ap.y * h;
        break;
    case Align::LOCATION_ABOVE_CENTER:
        m_finalPositionX = tLeft + ts.width / 2.0f + ap.x * w - w / 2.0f;
        m_finalPositionY = tTop + ap.y * h;
        break;
    case Align::LOCATION_ABOVE_RIGHTALIGN:
        m_finalPositionX = tRight - (1.0f - ap.x) * w;
        m_finalPositionY = tTop + ap.y * h;
        break;
    case Align::LOCATION_LEFT_OF_TOPALIGN:
        m_finalPositionX = tLeft - (1.0f - ap.x) * w;
        m_finalPositionY = tTop - (1.0f - ap.y) * h;
        break;
    case Align::LOCATION_LEFT_OF_CENTER:
        m_finalPositionX = tLeft - (1.0f - ap.x) * w;
        m_finalPositionY = tBottom + ts.height / 2.0f + ap.y * h - h / 2.0f;
        break;
    case Align::LOCATION_LEFT_OF_BOTTOMALIGN:
        m_finalPositionX = tLeft - (1.0f - ap.x) * w;
        m_finalPositionY = tBottom + ap.y * h;
        break;
    case Align::LOCATION_RIGHT_OF_TOPALIGN:
        m_finalPositionX = tRight + ap.x * w;
        m_finalPositionY = tTop - (1.0f - ap.y) * h;
        break;
    case Align::LOCATION_RIGHT_OF_CENTER:
        m_finalPositionX = tRight + ap.x * w;
        m_finalPositionY = tBottom + ts.height / 2.0f + ap.y * h - h / 2.0f;
        break;
    case Align::LOCATION_RIGHT_OF_BOTTOMALIGN:
        m_finalPositionX = tRight + ap.x * w;
        m_finalPositionY = tBottom + ap.y * h;
        break;
    case Align::LOCATION_BELOW_LEFTALIGN:
        m_finalPositionX = tLeft + ap.x * w;
        m_finalPositionY = tBottom - (1.0f - ap.y) * h;
        break;
    case Align::LOCATION_BELOW_CENTER:
        m_finalPositionX = tLeft + ts.width / 2.0f + ap.x * w - w / 2.0f;
        m_finalPositionY = tBottom - (1.0f - ap.y) * h;
        break;
    case Align::LOCATION_BELOW_RIGHTALIGN:
        m_finalPositionX = tRight - (1.0f - ap.x) * w;
        m_finalPositionY = tBottom - (1.0f - ap.y) * h;
        break;
    default: break;
    }
    return true;
}

// Adds the widget's own margins to the position just computed, so it must run once after each
// successful calculation. A margin pushes away from the edge the widget is aligned to: right and
// top margins are subtracted, left and bottom ones added. A centred axis takes no margin.
void RelativeLayoutManager::calculateFinalPositionWithRelativeAlign()
{
    using Align = RelativeLayoutParameter::RelativeAlign;
    RelativeLayoutParameter* parameter = relativeParameterOf(m_widget);
    const Margin& m = parameter->getMargin();
    switch (parameter->getAlign()) {
    case Align::NONE:
    case Align::PARENT_TOP_LEFT:
    case Align::LOCATION_RIGHT_OF_TOPALIGN:
    case Align::LOCATION_BELOW_LEFTALIGN:
        m_finalPositionX += m.left;
        m_finalPositionY -= m.top;
        break;
    case Align::PARENT_TOP_CENTER_HORIZONTAL:
    case Align::LOCATION_BELOW_CENTER: m_finalPositionY -= m.top; break;
    case Align::PARENT_TOP_RIGHT:
    case Align::LOCATION_LEFT_OF_TOPALIGN:
    case Align::LOCATION_BELOW_RIGHTALIGN:
        m_finalPositionX -= m.right;
        m_finalPositionY -= m.top;
        break;
    case Align::PARENT_LEFT_CENTER_VERTICAL:
    case Align::LOCATION_RIGHT_OF_CENTER: m_finalPositionX += m.left; break;
    case Align::CENTER_IN_PARENT: break;
    case Align::PARENT_RIGHT_CENTER_VERTICAL:
    case Align::LOCATION_LEFT_OF_CENTER: m_finalPositionX -= m.right; break;
    case Align::PARENT_LEFT_BOTTOM:
    case Align::LOCATION_RIGHT_OF_BOTTOMALIGN:
    case Align::LOCATION_ABOVE_LEFTALIGN:
        m_finalPositionX += m.left;
        m_finalPositionY += m.bottom;
        break;
    case Align::PARENT_BOTTOM_CENTER_HORIZONTAL:
    case Align::LOCATION_ABOVE_CENTER: m_finalPositionY += m.bottom; break;
    case Align::PARENT_RIGHT_BOTTOM:
    case Align::LOCATION_LEFT_OF_BOTTOMALIGN:
    case Align::LOCATION_ABOVE_RIGHTALIGN:
        m_finalPositionX -= m.right;
        m_finalPositionY += m.bottom;
        break;
    default: break;
    }
}

void RelativeLayoutManager::doLayout(LayoutProtocol* layout)
{
    collectWidgets(layout);
    // One pass per collected widget is enough, because each pass places at least one widget whose
    // sibling is ready. If A refers to B and B to C, in that child order, the passes place C, then
    // B, then A.
    while (m_unlayoutChildCount > 0) {
        for (Widget* widget : m_widgetChildren) {
            m_widget = widget;
            RelativeLayoutParameter* parameter = relativeParameterOf(widget);
            if (parameter == nullptr || parameter->isPut())
                continue;
            if (!calculateFinalPositionWithRelativeWidget(layout))
                continue;
            calculateFinalPositionWithRelativeAlign();
            widget->setPosition(Vec2(m_finalPositionX, m_finalPositionY));
            // Set only after the position, because siblings later in this same pass may read this
            // widget's edges as soon as the flag is true.
            parameter->setPut(true);
        }
        // Counts passes, not placed widgets, so the loop also ends when widgets refer to each
        // other in a circle or to themselves; those keep the position they had.
        --m_unlayoutChildCount;
    }
    m_widgetChildren.clear();
    m_widget = nullptr;
    m_relativeWidgetLP = nullptr;
}

} // namespace mica::ui
