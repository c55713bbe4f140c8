#pragma once

#include <rapidjson/document.h>

namespace mica::ui {
class Widget;
}

namespace studio {

class StudioLoader;
struct stExpStudioNode;

/// A reader of the two older widget formats: JSON options and the old binary layout.
class WidgetReaderProtocol {
public:
    WidgetReaderProtocol() = default;
    virtual ~WidgetReaderProtocol() = default;

    virtual void setPropsFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options) = 0;
    virtual void setPropsFromBinary(mica::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node) = 0;
};

} // namespace studio
