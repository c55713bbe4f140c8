#pragma once

#include <cstddef>
#include <string>

namespace mica {

class Node;

namespace ui {

class Widget;

/// Whether `Helper::doLayout` re-applies layout components; true at start.
extern bool _activeLayout;

/// Searches over widget trees, UTF-8 cutting and the re-layout of layout components.
class Helper {
public:
    /// Depth first, the root before its widget children; null for a null root or no match.
    static Widget* seekWidgetByTag(Widget* root, int tag);
    static Widget* seekWidgetByName(Widget* root, const std::string& name);
    static Widget* seekActionWidgetByActionTag(Widget* root, int tag);

    /**
     * @brief `length` characters from character `start`; `std::string::npos` takes the rest.
     * A byte that cannot start a UTF-8 character anywhere before the cut gives "".
     */
    static std::string getSubStringOfUTF8String(const std::string& str, std::string::size_type start,
                                                std::string::size_type length);

    /// A label dimension from a float: NaN and negatives give 0, the rest saturates, so no cast overflows.
    static unsigned int dimensionFromFloat(float value);
    /// A font size from a float: NaN gives 0, the rest saturates to the int range.
    static int intFromFloat(float value);

    static void changeLayoutSystemActiveState(bool active);
    /// Re-applies the layout components of the root's direct children.
    static void doLayout(Node* rootNode);
};

} // namespace ui
} // namespace mica
