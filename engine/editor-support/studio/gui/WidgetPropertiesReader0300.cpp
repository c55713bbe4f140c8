/*
 * Builds a widget tree from an exported layout that is either parsed JSON or a binary node table,
 * along two parallel roads that end in the same kind of reader calls. Each road loads the sprite
 * sheets the layout lists, stores its design size, makes the widgets parent first by recursion and
 * hands the root to the action manager with the animation data. A class with a property reader of
 * its own is filled by that reader; another class gets the reader chosen from the widget object,
 * followed by a custom parser looked up in GUIReader. m_depth is shared by both recursions and
 * bounds them.
 */
#include <cstring>

#include "core/base/Utils.h"
#include "core/frame/Director.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/WidgetReaderProtocol.h"
#include "editor-support/studio/uiaction/ActionManagerEx.h"
#include "scene/SpriteFrameCache.h"
#include "widgets/Layout.h"

namespace studio {

using namespace mica;

namespace {

// Both sides must be positive for the file's size to count: 960 x 0 gives the window size, not a
// mix of the two.
Size designSizeOrWindow(float width, float height)
{
    if (width <= 0 || height <= 0)
        return Director::getInstance()->getWinSize();
    return Size(width, height);
}

// Only a Layout that still has zero size is resized, so a size set by the root's own options is
// kept. The callers pass the design size as read, without the window fallback of
// designSizeOrWindow.
void fitRootLayout(ui::Widget* root, float width, float height)
{
    if (root != nullptr && root->getContentSize() == Size::ZERO && dynamic_cast<ui::Layout*>(root) != nullptr)
        root->setContentSize(Size(width, height));
}

void callCustomParser(const std::string& classType, ui::Widget* widget, const rapidjson::Value& customOptions)
{
    // Both are filled by the lookup. When it finds no parser for the class, the widget simply
    // keeps what its reader has set.
    Ref* object = nullptr;
    SEL_ParseEvent handler = nullptr;
    if (!GUIReader::getInstance()->getCustomWidgetParser(classType, &object, &handler))
        return;
    // A script's parser may replace itself or end the layout reader while it runs.
    object->retain();
    (object->*handler)(classType, widget, customOptions);
    // Balances the retain above. The object may be gone after this line, so nothing may use it
    // from here on.
    object->release();
}

} // namespace

// A null fullPath leaves the texture names without a prefix. Path and name are joined as plain
// text, so fullPath has to end with its separator.
ui::Widget* WidgetPropertiesReader0300::createWidget(const rapidjson::Value& data, const char* fullPath,
                                                     const char* fileName)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    m_filePath = fullPath ? fullPath : "";

    const int textureCount = helper->getArrayCount_json(data, "textures");
    for (int i = 0; i < textureCount; ++i) {
        const char* file = helper->getStringValueFromArray_json(data, "textures", i);
        if (file != nullptr)
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(m_filePath + file);
    }

    const float width = helper->getFloatValue_json(data, "designWidth");
    const float height = helper->getFloatValue_json(data, "designHeight");
    // Stored before the tree is read, so the file has a design size on record even when no widget
    // comes out of it.
    GUIReader::getInstance()->storeFileDesignSize(fileName, designSizeOrWindow(width, height));

    ui::Widget* widget = widgetFromJsonDictionary(helper->getSubDictionary_json(data, "widgetTree"));
    if (widget == nullptr)
        return nullptr;
    fitRootLayout(widget, width, height);
    ActionManagerEx::getInstance()->initWithDictionary(fileName, helper->getSubDictionary_json(data, "animation"),
                                                       widget);
    return widget;
}

// Builds one widget, fills it, then calls itself for each child. A null result drops the whole
// subtree, since children are read only once their parent exists; the loop below skips the null
// and goes on with the next sibling.
ui::Widget* WidgetPropertiesReader0300::widgetFromJsonDictionary(const rapidjson::Value& data)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const char* classname = helper->getStringValue_json(data, "classname", "");
    const rapidjson::Value& options = helper->getSubDictionary_json(data, "options");
    // The root is read at depth 0 and its children at depth 1, so a limit of 2 would keep both and
    // turn the grandchildren into null.
    if (m_depth >= kMaxWidgetDepth)
        return nullptr;
    ui::Widget* widget = createGUI(classname);
    if (widget == nullptr)
        return nullptr;

    // The reader named after the class in the file comes first. Only if there is none is a reader
    // picked from the widget that createGUI made, which is how a custom class still gets its base
    // properties.
    if (WidgetReaderProtocol* reader = createWidgetReaderProtocol(getWidgetReaderClassName(classname))) {
        setPropsForAllWidgetFromJsonDictionary(reader, widget, options);
    } else if (WidgetReaderProtocol* baseReader = createWidgetReaderProtocol(getWidgetReaderClassName(widget))) {
        setPropsForAllWidgetFromJsonDictionary(baseReader, widget, options);
        // A fresh document is a JSON null, so without a customProperty the custom parser still
        // runs and receives null.
        rapidjson::Document customJson;
        const char* customProperty = helper->getStringValue_json(options, "customProperty");
        if (customProperty != nullptr)
            customJson.Parse<rapidjson::kParseIterativeFlag>(customProperty);
        // Text that does not parse is turned into null as well, so the custom parser is not given
        // a half-read value.
        if (customJson.HasParseError())
            customJson.SetNull();
        setPropsForAllCustomWidgetFromJsonDictionary(classname, widget, customJson);
    }

    const int childCount = helper->getArrayCount_json(data, "children");
    // Raised around the loop only, with no return in between, so the count is back at its old
    // value for the next sibling.
    ++m_depth;
    for (int i = 0; i < childCount; ++i) {
        const rapidjson::Value& childData = helper->getSubDictionary_json(data, "children", i);
        if (ui::Widget* child = widgetFromJsonDictionary(childData))
            attachChild(widget, child);
    }
    --m_depth;
    return widget;
}

void WidgetPropertiesReader0300::setPropsForAllWidgetFromJsonDictionary(WidgetReaderProtocol* reader,
                                                                        ui::Widget* widget,
                                                                        const rapidjson::Value& options)
{
    if (reader != nullptr && widget != nullptr)
        reader->setPropsFromJsonDictionary(widget, options);
}

void WidgetPropertiesReader0300::setPropsForAllCustomWidgetFromJsonDictionary(const std::string& classType,
                                                                              ui::Widget* widget,
                                                                              const rapidjson::Value& customOptions)
{
    callCustomParser(classType, widget, customOptions);
}

// Walks the top-level entries in file order, so designWidth and designHeight must come before
// widgetTree to affect the stored size and the root's size. The animation entry may stand
// anywhere, as a second pass looks for it.
ui::Widget* WidgetPropertiesReader0300::createWidgetFromBinary(StudioLoader* loader, stExpStudioNode* node,
                                                               const char* fileName)
{
    if (loader == nullptr || node == nullptr)
        return nullptr;
    ui::Widget* widget = nullptr;
    float width = 0;
    float height = 0;
    stExpStudioNode* children = node->GetChildArray(loader);
    const int count = children ? node->GetChildNum() : 0;
    for (int i = 0; i < count; ++i) {
        stExpStudioNode& child = children[i];
        const char* key = child.GetName(loader);
        if (std::strcmp(key, "textures") == 0) {
            stExpStudioNode* textures = child.GetChildArray(loader);
            for (int j = 0; textures != nullptr && j < child.GetChildNum(); ++j)
                SpriteFrameCache::getInstance()->addSpriteFramesWithFile(textures[j].GetValue(loader));
        } else if (std::strcmp(key, "designWidth") == 0) {
            width = static_cast<float>(utils::atof(child.GetValue(loader)));
        } else if (std::strcmp(key, "designHeight") == 0) {
            height = static_cast<float>(utils::atof(child.GetValue(loader)));
        } else if (std::strcmp(key, "widgetTree") == 0) {
            GUIReader::getInstance()->storeFileDesignSize(fileName, designSizeOrWindow(width, height));
            // A tree entry of another type leaves widget null, though the design size has been
            // stored by then.
            if (child.GetType(loader) == rapidjson::kObjectType) {
                widget = widgetFromBinary(loader, &child);
                fitRootLayout(widget, width, height);
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(children[i].GetName(loader), "animation") == 0) {
            ActionManagerEx::getInstance()->initWithBinary(fileName, widget, loader, &children[i]);
            break;
        }
    }
    return widget;
}

ui::Widget* WidgetPropertiesReader0300::widgetFromBinary(StudioLoader* loader, stExpStudioNode* node)
{
    if (loader == nullptr || node == nullptr || m_depth >= kMaxWidgetDepth)
        return nullptr;
    // The first pass makes the widget as soon as its class name turns up and only remembers
    // options and children. They are applied after the loop, so their order in the file does not
    // matter.
    std::string classname;
    ui::Widget* widget = nullptr;
    stExpStudioNode* childrenNode = nullptr;
    stExpStudioNode* optionsNode = nullptr;
    stExpStudioNode* children = node->GetChildArray(loader);
    for (int i = 0; children != nullptr && i < node->GetChildNum(); ++i) {
        const char* key = children[i].GetName(loader);
        if (std::strcmp(key, "classname") == 0) {
            const char* value = children[i].GetValue(loader);
            if (value[0] != 0) {
                classname = value;
                widget = createGUI(classname);
            }
        } else if (std::strcmp(key, "children") == 0) {
            childrenNode = &children[i];
        } else if (std::strcmp(key, "options") == 0) {
            optionsNode = &children[i];
        }
    }
    if (widget == nullptr)
        return nullptr;

    // Unlike on the JSON road, a node without an options entry gets neither a reader call nor a
    // custom parser call.
    if (optionsNode != nullptr) {
        if (WidgetReaderProtocol* reader = createWidgetReaderProtocol(getWidgetReaderClassName(classname))) {
            setPropsForAllWidgetFromBinary(reader, widget, loader, optionsNode);
        } else if (WidgetReaderProtocol* baseReader = createWidgetReaderProtocol(getWidgetReaderClassName(widget))) {
            setPropsForAllWidgetFromBinary(baseReader, widget, loader, optionsNode);
            rapidjson::Document customJson;
            // customProperty is JSON text even inside a binary file, so it is found by name,
            // parsed here and passed to the same custom parser call as on the JSON road.
            stExpStudioNode* options = optionsNode->GetChildArray(loader);
            for (int i = 0; options != nullptr && i < optionsNode->GetChildNum(); ++i) {
                if (std::strcmp(options[i].GetName(loader), "customProperty") == 0) {
                    customJson.Parse<rapidjson::kParseIterativeFlag>(options[i].GetValue(loader));
                    break;
                }
            }
            if (customJson.HasParseError())
                customJson.SetNull();
            setPropsForAllCustomWidgetFromJsonDictionary(classname, widget, customJson);
        }
    }

    if (childrenNode != nullptr && childrenNode->GetType(loader) == rapidjson::kArrayType) {
        stExpStudioNode* items = childrenNode->GetChildArray(loader);
        ++m_depth;
        for (int i = 0; items != nullptr && i < childrenNode->GetChildNum(); ++i) {
            // Entries that are not objects are skipped one by one; the rest of the array is still
            // read.
            if (items[i].GetType(loader) != rapidjson::kObjectType)
                continue;
            if (ui::Widget* child = widgetFromBinary(loader, &items[i]))
                attachChild(widget, child);
        }
        --m_depth;
    }
    return widget;
}

void WidgetPropertiesReader0300::setPropsForAllWidgetFromBinary(WidgetReaderProtocol* reader, ui::Widget* widget,
                                                                StudioLoader* loader, stExpStudioNode* options)
{
    if (reader != nullptr && widget != nullptr)
        reader->setPropsFromBinary(widget, loader, options);
}

// Does nothing, as widgetFromBinary hands the parsed customProperty to the JSON variant instead.
void WidgetPropertiesReader0300::setPropsForAllCustomWidgetFromBinary(const std::string&, ui::Widget*, StudioLoader*,
                                                                      stExpStudioNode*)
{
}

} // namespace studio
