/*
 * Searches widget trees, cuts UTF-8 strings by character, turns floats into integers without
 * overflow and re-applies layout components. The three searches share one recursive template and
 * differ in the predicate they hand it. The re-layout runs only while the global _activeLayout is
 * true, which changeLayoutSystemActiveState sets.
 */
#include "widgets/Helper.h"

#include <algorithm>
#include <climits>

#include "core/math/SafeFloat.h"
#include "scene/Node.h"
#include "widgets/LayoutComponent.h"
#include "widgets/Widget.h"

namespace mica::ui {

bool _activeLayout = true;

namespace {

template <typename Match>
Widget* seek(Widget* root, const Match& match)
{
    if (root == nullptr)
        return nullptr;
    if (match(root))
        return root;
    for (Node* child : root->getChildren()) {
        // A child that is no widget casts to null and ends its branch at once, so widgets below a
        // plain node are not found.
        if (Widget* found = seek(dynamic_cast<Widget*>(child), match))
            return found;
    }
    return nullptr;
}

} // namespace

Widget* Helper::seekWidgetByTag(Widget* root, int tag)
{
    return seek(root, [tag](Widget* w) { return w->getTag() == tag; });
}

Widget* Helper::seekWidgetByName(Widget* root, const std::string& name)
{
    return seek(root, [&name](Widget* w) { return w->getName() == name; });
}

Widget* Helper::seekActionWidgetByActionTag(Widget* root, int tag)
{
    return seek(root, [tag](Widget* w) { return w->getActionTag() == tag; });
}

std::string Helper::getSubStringOfUTF8String(const std::string& str, std::string::size_type start,
                                             std::string::size_type length)
{
    if (length == 0)
        return "";
    const bool toEnd = length == std::string::npos;
    std::string::size_type character = 0;
    std::string::size_type minIndex = std::string::npos;
    std::string::size_type maxIndex = str.size();
    std::string::size_type i = 0;
    while (i < str.size()) {
        if (character == start)
            minIndex = i;
        // The unsigned difference wraps while character is below start, so the last test is needed
        // as well. For "héllo", start 1 and length 2, é begins at byte 1 and the cut falls at byte
        // 4, giving "él".
        if (!toEnd && character - start == length && character >= start) {
            maxIndex = i;
            break;
        }
        const auto lead = static_cast<unsigned char>(str[i]);
        std::string::size_type bytes;
        if (lead < 0x80)
            bytes = 1;
        else if ((lead & 0xE0) == 0xC0)
            bytes = 2;
        else if ((lead & 0xF0) == 0xE0)
            bytes = 3;
        else if ((lead & 0xF8) == 0xF0)
            bytes = 4;
        else
            return "";
        i += bytes;
        ++character;
    }
    // The string has no character number start.
    if (minIndex == std::string::npos)
        return "";
    // A last character cut short by the end of the string ends the result there.
    maxIndex = std::min(maxIndex, str.size());
    return str.substr(minIndex, maxIndex - minIndex);
}

unsigned int Helper::dimensionFromFloat(float value)
{
    // Written as a negation so that NaN, which fails every comparison, gives 0 too.
    if (!(value > 0.0f))
        return 0;
    // As a float UINT_MAX rounds up to 4294967296, so any value below it casts without overflow.
    if (value >= static_cast<float>(UINT_MAX))
        return UINT_MAX;
    return static_cast<unsigned int>(value);
}

int Helper::intFromFloat(float value)
{
    return saturatedInt(value);
}

void Helper::changeLayoutSystemActiveState(bool active)
{
    _activeLayout = active;
}

void Helper::doLayout(Node* rootNode)
{
    if (!_activeLayout || rootNode == nullptr)
        return;
    for (Node* child : rootNode->getChildren()) {
        auto* component = dynamic_cast<LayoutComponent*>(child->getComponent(LayoutComponent::COMPONENT_NAME));
        if (component == nullptr || child->getParent() == nullptr)
            continue;
        // The component gets its own stored values again. A percent position goes before a
        // relative one, and a BOTTOM_LEFT reference without percentages has no position
        // re-applied.
        if (component->isUsingPercentPosition())
            component->setPercentPosition(component->getPercentPosition());
        else if (component->getReferencePoint() != LayoutComponent::ReferencePoint::BOTTOM_LEFT)
            component->setRelativePosition(component->getRelativePosition());
        if (component->isUsingPercentContentSize())
            component->setPercentContentSize(component->getPercentContentSize());
    }
}

} // namespace mica::ui
