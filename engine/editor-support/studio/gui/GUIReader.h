#pragma once

#include <map>
#include <string>

#include <rapidjson/document.h>

#include "core/base/Ref.h"
#include "core/base/Value.h"
#include "core/math/Geometry.h"

namespace mica::ui {
class Widget;
}

namespace studio {

class StudioLoader;
class WidgetReaderProtocol;
struct stExpStudioNode;

/// A handler that parses a custom widget class's "customProperty" document.
using SEL_ParseEvent = void (mica::Ref::*)(const std::string& className, mica::Ref* widget,
                                           const rapidjson::Value& customOptions);

/**
 * @brief Reads the older editor's UI layouts (JSON text, or the older binary tree) into widget
 * trees, choosing the property reader by the file's version.
 *
 * While a file is read it provides the directory of the file (the prefix of its loose resource
 * names), records the file's design size, and dispatches custom widget classes to the handlers
 * registered for them. Main thread only.
 */
class GUIReader : public mica::Ref {
public:
    static GUIReader* getInstance();
    static void destroyInstance();

    ~GUIReader() override;

    /// "a.b.c.d" as a*1000 + b*100 + c*10 + d; 0 for a text shorter than 7 bytes.
    int getVersionInteger(const char* str);
    void storeFileDesignSize(const char* fileName, const mica::Size& size);
    /// The stored design size of a file read earlier, or (0, 0).
    mica::Size getFileDesignSize(const char* fileName) const;

    /// The root of the layout, autoreleased, or null.
    mica::ui::Widget* widgetFromJsonFile(const char* fileName);
    mica::ui::Widget* widgetFromBinaryFile(const char* fileName);

    void setFilePath(const std::string& path) { m_filePath = path; }
    const std::string& getFilePath() const { return m_filePath; }

    /// Registers (or replaces) the handler of a custom widget class; the object is retained
    /// while it is registered.
    void registerCustomWidgetParser(const std::string& className, mica::Ref* object, SEL_ParseEvent parseSelector);
    /// The registered handler and object of a class; false when either is missing.
    bool getCustomWidgetParser(const std::string& className, mica::Ref** object, SEL_ParseEvent* parseSelector) const;

private:
    GUIReader();

    std::string m_filePath;
    mica::ValueMap m_fileDesignSizes;
    std::map<std::string, SEL_ParseEvent> m_mapParseSelector;
    std::map<std::string, mica::Ref*> m_mapObject;
};

/// The base of the two version readers of UI layouts, with the helpers they share.
class WidgetPropertiesReader : public mica::Ref {
public:
    ~WidgetPropertiesReader() override = default;

    virtual mica::ui::Widget* createWidget(const rapidjson::Value& dic, const char* fullPath, const char* fileName) = 0;
    virtual mica::ui::Widget* widgetFromJsonDictionary(const rapidjson::Value& dic) = 0;
    virtual void setPropsForAllWidgetFromJsonDictionary(WidgetReaderProtocol* reader, mica::ui::Widget* widget,
                                                        const rapidjson::Value& options) = 0;
    virtual void setPropsForAllCustomWidgetFromJsonDictionary(const std::string& classType, mica::ui::Widget* widget,
                                                              const rapidjson::Value& customOptions) = 0;
    virtual mica::ui::Widget* createWidgetFromBinary(StudioLoader* loader, stExpStudioNode* node,
                                                     const char* fileName) = 0;
    virtual mica::ui::Widget* widgetFromBinary(StudioLoader* loader, stExpStudioNode* node) = 0;
    virtual void setPropsForAllWidgetFromBinary(WidgetReaderProtocol* reader, mica::ui::Widget* widget,
                                                StudioLoader* loader, stExpStudioNode* options) = 0;

    /// The widget class of an older class name ("Panel" → "Layout", ...); others unchanged.
    static std::string getGUIClassName(const std::string& name);
    /// The reader name of a class name: the widget class followed by "Reader".
    static std::string getWidgetReaderClassName(const std::string& className);
    /// The reader name of a widget's run-time class; "" for null.
    static std::string getWidgetReaderClassName(mica::ui::Widget* widget);

protected:
    /// A new widget of the (mapped) class, or null when the factory makes no widget of it.
    mica::ui::Widget* createGUI(const std::string& className);
    /// The registered reader of that name, or null.
    WidgetReaderProtocol* createWidgetReaderProtocol(const std::string& className);
    void setAnchorPointForWidget(mica::ui::Widget* widget, const rapidjson::Value& options);
    /// Adds a child read from a layout to its parent: pages, list items, layout children, or a
    /// child moved into the frame of a plain widget.
    static void attachChild(mica::ui::Widget* parent, mica::ui::Widget* child);

    /// Widgets nested deeper are left out with their subtree: file nesting must not become
    /// unbounded recursion.
    static constexpr int kMaxWidgetDepth = 128;

    std::string m_filePath;
    int m_depth{0};
};

/// The reader of layouts of version 250 and later: every widget's options go to the reader
/// registered for its class.
class WidgetPropertiesReader0300 : public WidgetPropertiesReader {
public:
    mica::ui::Widget* createWidget(const rapidjson::Value& dic, const char* fullPath, const char* fileName) override;
    mica::ui::Widget* widgetFromJsonDictionary(const rapidjson::Value& dic) override;
    void setPropsForAllWidgetFromJsonDictionary(WidgetReaderProtocol* reader, mica::ui::Widget* widget,
                                                const rapidjson::Value& options) override;
    void setPropsForAllCustomWidgetFromJsonDictionary(const std::string& classType, mica::ui::Widget* widget,
                                                      const rapidjson::Value& customOptions) override;
    mica::ui::Widget* createWidgetFromBinary(StudioLoader* loader, stExpStudioNode* node,
                                             const char* fileName) override;
    mica::ui::Widget* widgetFromBinary(StudioLoader* loader, stExpStudioNode* node) override;
    void setPropsForAllWidgetFromBinary(WidgetReaderProtocol* reader, mica::ui::Widget* widget, StudioLoader* loader,
                                        stExpStudioNode* options) override;
    virtual void setPropsForAllCustomWidgetFromBinary(const std::string& classType, mica::ui::Widget* widget,
                                                      StudioLoader* loader, stExpStudioNode* options);
};

/// The reader of layouts older than version 250: it knows the older widget kinds' options itself.
class WidgetPropertiesReader0250 : public WidgetPropertiesReader {
public:
    mica::ui::Widget* createWidget(const rapidjson::Value& dic, const char* fullPath, const char* fileName) override;
    mica::ui::Widget* widgetFromJsonDictionary(const rapidjson::Value& dic) override;
    void setPropsForAllWidgetFromJsonDictionary(WidgetReaderProtocol*, mica::ui::Widget*,
                                                const rapidjson::Value&) override {}
    void setPropsForAllCustomWidgetFromJsonDictionary(const std::string&, mica::ui::Widget*,
                                                      const rapidjson::Value&) override {}
    mica::ui::Widget* createWidgetFromBinary(StudioLoader*, stExpStudioNode*, const char*) override { return nullptr; }
    mica::ui::Widget* widgetFromBinary(StudioLoader*, stExpStudioNode*) override { return nullptr; }
    void setPropsForAllWidgetFromBinary(WidgetReaderProtocol*, mica::ui::Widget*, StudioLoader*,
                                        stExpStudioNode*) override {}

    virtual void setPropsForWidgetFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setColorPropsForWidgetFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForButtonFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForCheckBoxFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForImageViewFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForLabelFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForLabelAtlasFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForLabelBMFontFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForLoadingBarFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForSliderFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForTextFieldFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForLayoutFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForScrollViewFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options);

private:
    /// The name of an image option by the merged-texture rule, with its resource type.
    std::string imagePath(const rapidjson::Value& options, const char* key, bool merged) const;
};

} // namespace studio
