/*
 * Builds widget trees from layout files, in JSON or in a binary form. Both entry points record the
 * layout's directory, read the file, find its version and hand the parsed tree to a properties
 * reader; for JSON the version decides which one. The WidgetPropertiesReader methods are the
 * shared helpers of those readers: they map class names to widget and reader names, create objects
 * by name through the factory, and attach a child in the way its parent's class needs. The shared
 * GUIReader also keeps design sizes by file name and custom parsers by class name.
 */
#include "editor-support/studio/gui/GUIReader.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/base/Data.h"
#include "core/base/ObjectFactory.h"
#include "core/files/FileUtils.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/ButtonReader.h"
#include "editor-support/studio/readers/CheckBoxReader.h"
#include "editor-support/studio/readers/ImageViewReader.h"
#include "editor-support/studio/readers/LayoutReader.h"
#include "editor-support/studio/readers/ListViewReader.h"
#include "editor-support/studio/readers/LoadingBarReader.h"
#include "editor-support/studio/readers/PageViewReader.h"
#include "editor-support/studio/readers/ScrollViewReader.h"
#include "editor-support/studio/readers/SliderReader.h"
#include "editor-support/studio/readers/TextAtlasReader.h"
#include "editor-support/studio/readers/TextBMFontReader.h"
#include "editor-support/studio/readers/TextFieldReader.h"
#include "editor-support/studio/readers/TextReader.h"
#include "editor-support/studio/readers/WidgetReader.h"
#include "editor-support/studio/readers/WidgetReaderProtocol.h"
#include "widgets/Button.h"
#include "widgets/CheckBox.h"
#include "widgets/ImageView.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"
#include "widgets/LoadingBar.h"
#include "widgets/PageView.h"
#include "widgets/ScrollView.h"
#include "widgets/Slider.h"
#include "widgets/Text.h"
#include "widgets/TextBMFont.h"
#include "widgets/TextField.h"

namespace studio {

using namespace mica;

namespace {

GUIReader* g_sharedReader = nullptr;

std::string directoryOf(const char* fileName)
{
    const std::string name = fileName ? fileName : "";
    const size_t slash = name.find_last_of('/');
    // The slash is kept, so "ui/main.json" gives "ui/" and a file name can be appended directly; a
    // name without a slash has no directory part.
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

} // namespace

// GUIReader

GUIReader* GUIReader::getInstance()
{
    // Made on first use, and again after destroyInstance. The constructor registers the widget
    // classes, so they are known to the factory before the first layout is read.
    if (g_sharedReader == nullptr)
        g_sharedReader = new (std::nothrow) GUIReader();
    return g_sharedReader;
}

void GUIReader::destroyInstance()
{
    GUIReader* reader = g_sharedReader;
    // Cleared before the delete, so the global does not point at a reader that is being destroyed.
    g_sharedReader = nullptr;
    delete reader;
}

GUIReader::GUIReader()
{
    // The widget classes a layout names; a name registered already keeps its creator. The
    // readers ("ButtonReader" ...) register themselves from their own files.
    ObjectFactory::TInfo("Button", &ui::Button::createInstance);
    ObjectFactory::TInfo("CheckBox", &ui::CheckBox::createInstance);
    ObjectFactory::TInfo("ImageView", &ui::ImageView::createInstance);
    ObjectFactory::TInfo("Text", &ui::Text::createInstance);
    ObjectFactory::TInfo("TextAtlas", &ui::TextAtlas::createInstance);
    ObjectFactory::TInfo("TextBMFont", &ui::TextBMFont::createInstance);
    ObjectFactory::TInfo("LoadingBar", &ui::LoadingBar::createInstance);
    ObjectFactory::TInfo("Slider", &ui::Slider::createInstance);
    ObjectFactory::TInfo("TextField", &ui::TextField::createInstance);
    ObjectFactory::TInfo("Layout", &ui::Layout::createInstance);
    ObjectFactory::TInfo("ListView", &ui::ListView::createInstance);
    ObjectFactory::TInfo("PageView", &ui::PageView::createInstance);
    ObjectFactory::TInfo("ScrollView", &ui::ScrollView::createInstance);
    // Naming the readers' creators links their registration records into every program that reads
    // layouts, static library or not.
    static mica::Ref* (*const volatile readers[])() = {
        &WidgetReader::createInstance,     &ButtonReader::createInstance,   &CheckBoxReader::createInstance,
        &ImageViewReader::createInstance,  &TextBMFontReader::createInstance, &TextReader::createInstance,
        &TextAtlasReader::createInstance,  &LoadingBarReader::createInstance, &SliderReader::createInstance,
        &TextFieldReader::createInstance,  &LayoutReader::createInstance,   &ScrollViewReader::createInstance,
        &ListViewReader::createInstance,   &PageViewReader::createInstance,
    };
    (void)readers;
}

GUIReader::~GUIReader()
{
    // Gives back the references taken in registerCustomWidgetParser; an entry registered with a
    // null object has none.
    for (auto& entry : m_mapObject) {
        if (entry.second)
            entry.second->release();
    }
}

int GUIReader::getVersionInteger(const char* str)
{
    if (str == nullptr || std::strlen(str) < 7)
        return 0;
    std::string rest = str;
    int fields[4] = {0, 0, 0, 0};
    for (int& field : fields) {
        const size_t dot = rest.find('.');
        std::string text;
        if (dot == std::string::npos) {
            text = rest;
            rest = rest.empty() ? rest : rest.substr(0, rest.size() - 1);
        } else {
            text = rest.substr(0, dot);
            rest = rest.substr(dot + 1);
        }
        field = std::atoi(text.c_str());
    }
    // Wraps like the editor's own arithmetic instead of overflowing on absurd fields.
    const unsigned int version = static_cast<unsigned int>(fields[0]) * 1000u
        + static_cast<unsigned int>(fields[1]) * 100u + static_cast<unsigned int>(fields[2]) * 10u
        + static_cast<unsigned int>(fields[3]);
    return static_cast<int>(version);
}

void GUIReader::storeFileDesignSize(const char* fileName, const Size& size)
{
    const std::string name = fileName ? fileName : "";
    // One map holds both numbers, under the file name with a suffix: "main.json" is stored as
    // "main.jsonwidth" and "main.jsonheight". getFileDesignSize has to build the same keys.
    m_fileDesignSizes[name + "width"] = Value(size.width);
    m_fileDesignSizes[name + "height"] = Value(size.height);
}

Size GUIReader::getFileDesignSize(const char* fileName) const
{
    const std::string name = fileName ? fileName : "";
    auto width = m_fileDesignSizes.find(name + "width");
    auto height = m_fileDesignSizes.find(name + "height");
    // A size counts only when both halves are present; a file that was not stored gives zero.
    if (width == m_fileDesignSizes.end() || height == m_fileDesignSizes.end())
        return Size::ZERO;
    return Size(width->second.asFloat(), height->second.asFloat());
}

void GUIReader::registerCustomWidgetParser(const std::string& className, Ref* object, SEL_ParseEvent parseSelector)
{
    // Held while registered: the handler is called on it whenever a layout names the class.
    if (object)
        object->retain();
    // A new name gets a null slot here. The new object was retained above before the old one is
    // released, so registering the same object again cannot drop its last reference.
    Ref*& slot = m_mapObject[className];
    if (slot)
        slot->release();
    slot = object;
    // Kept in a second map under the same name; getCustomWidgetParser needs an entry in both.
    m_mapParseSelector[className] = parseSelector;
}

bool GUIReader::getCustomWidgetParser(const std::string& className, Ref** object, SEL_ParseEvent* parseSelector) const
{
    // A null object or a null selector counts as not registered. The outputs are written only on
    // success, so a caller must check the result before using them.
    auto foundObject = m_mapObject.find(className);
    auto foundSelector = m_mapParseSelector.find(className);
    if (foundObject == m_mapObject.end() || foundSelector == m_mapParseSelector.end() || foundObject->second == nullptr
        || foundSelector->second == nullptr)
        return false;
    *object = foundObject->second;
    *parseSelector = foundSelector->second;
    return true;
}

ui::Widget* GUIReader::widgetFromJsonFile(const char* fileName)
{
    // The directory is set before any widget is created and replaced by each load, so it belongs
    // to the layout loaded last.
    m_filePath = directoryOf(fileName);
    WidgetReader::setLayoutFilePath(m_filePath);
    const std::string text = FileUtils::getInstance()->getStringFromFile(fileName ? fileName : "");
    rapidjson::Document document;
    // Iterative parsing: nesting in the file must not become stack depth.
    document.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    // A missing or malformed file becomes an empty object, so the version lookup and the reader
    // below still get an object to work on.
    if (document.HasParseError())
        document.SetObject();
    const char* version = DictionaryHelper::getInstance()->getStringValue_json(document, "version");
    // The readers are reference counted, so the deleter releases the object and does not delete
    // it. unique_ptr skips the deleter for null, which is why the lambda has no test.
    std::unique_ptr<WidgetPropertiesReader, void (*)(WidgetPropertiesReader*)> reader(
        nullptr, [](WidgetPropertiesReader* r) { r->release(); });
    // Version 250 and later goes to the 0300 reader; an earlier version, or a file that names
    // none, goes to the 0250 reader.
    if (version != nullptr && getVersionInteger(version) > 249)
        reader.reset(new WidgetPropertiesReader0300());
    else
        reader.reset(new WidgetPropertiesReader0250());
    return reader->createWidget(document, m_filePath.c_str(), fileName ? fileName : "");
}

ui::Widget* GUIReader::widgetFromBinaryFile(const char* fileName)
{
    m_filePath = directoryOf(fileName);
    WidgetReader::setLayoutFilePath(m_filePath);
    FileUtils* files = FileUtils::getInstance();
    Data data = files->getDataFromFile(files->fullPathForFilename(fileName ? fileName : ""));
    if (data.isNull())
        return nullptr;
    // Node accessors take the loader as an argument, so it has to live until the widget tree is
    // finished.
    StudioLoader loader;
    if (!loader.ReadStudioBinBuff(reinterpret_cast<char*>(data.getBytes()), static_cast<size_t>(data.getSize())))
        return nullptr;
    stExpStudioNode* root = loader.GetRootNode();
    // A missing root is given type 0, rapidjson's null type, and is refused together with roots
    // that are neither an object nor an array.
    const int rootType = root ? root->GetType(&loader) : 0;
    if (rootType != rapidjson::kObjectType && rootType != rapidjson::kArrayType)
        return nullptr;

    const char* version = "";
    stExpStudioNode* children = root->GetChildArray(&loader);
    // Only the root's direct children are searched, and the first one named "version" decides.
    for (int i = 0; children != nullptr && i < root->GetChildNum(); ++i) {
        if (std::strcmp(children[i].GetName(&loader), "version") == 0) {
            version = children[i].GetValue(&loader);
            break;
        }
    }
    // Binary layouts below 250 are refused; there is no older reader to fall back on as there is
    // for JSON.
    if (getVersionInteger(version) < 250)
        return nullptr;
    auto* reader = new WidgetPropertiesReader0300();
    ui::Widget* widget = reader->createWidgetFromBinary(&loader, root, fileName ? fileName : "");
    // Gives up the reference that came with new, once the tree has been built.
    reader->release();
    return widget;
}

// WidgetPropertiesReader

std::string WidgetPropertiesReader::getGUIClassName(const std::string& name)
{
    // Several layout names stand for one widget class. A name not listed passes through unchanged,
    // so a custom class keeps its own.
    if (name == "Panel")
        return "Layout";
    if (name == "TextArea" || name == "Label")
        return "Text";
    if (name == "TextButton")
        return "Button";
    if (name == "LabelAtlas")
        return "TextAtlas";
    if (name == "LabelBMFont")
        return "TextBMFont";
    return name;
}

std::string WidgetPropertiesReader::getWidgetReaderClassName(const std::string& className)
{
    // The name is mapped before the suffix is added: "Panel" becomes "Layout" and then
    // "LayoutReader".
    return getGUIClassName(className) + "Reader";
}

std::string WidgetPropertiesReader::getWidgetReaderClassName(ui::Widget* widget)
{
    if (widget == nullptr)
        return "";
    // Derived classes first: a list or page view is also a scroll view and a layout.
    if (dynamic_cast<ui::Button*>(widget))
        return "ButtonReader";
    if (dynamic_cast<ui::CheckBox*>(widget))
        return "CheckBoxReader";
    if (dynamic_cast<ui::ImageView*>(widget))
        return "ImageViewReader";
    if (dynamic_cast<ui::TextAtlas*>(widget))
        return "TextAtlasReader";
    if (dynamic_cast<ui::TextBMFont*>(widget))
        return "TextBMFontReader";
    if (dynamic_cast<ui::Text*>(widget))
        return "TextReader";
    if (dynamic_cast<ui::LoadingBar*>(widget))
        return "LoadingBarReader";
    if (dynamic_cast<ui::Slider*>(widget))
        return "SliderReader";
    if (dynamic_cast<ui::TextField*>(widget))
        return "TextFieldReader";
    if (dynamic_cast<ui::ListView*>(widget))
        return "ListViewReader";
    if (dynamic_cast<ui::PageView*>(widget))
        return "PageViewReader";
    if (dynamic_cast<ui::ScrollView*>(widget))
        return "ScrollViewReader";
    if (dynamic_cast<ui::Layout*>(widget))
        return "LayoutReader";
    // A widget of none of the classes above is handled by the base reader.
    return "WidgetReader";
}

ui::Widget* WidgetPropertiesReader::createGUI(const std::string& className)
{
    Ref* object = ObjectFactory::getInstance()->createObject(getGUIClassName(className));
    // Null both when the factory has no object to give and when the object is not a widget, so
    // callers must test the result.
    return dynamic_cast<ui::Widget*>(object);
}

WidgetReaderProtocol* WidgetPropertiesReader::createWidgetReaderProtocol(const std::string& className)
{
    // Takes the reader's full name, such as "ButtonReader"; unlike createGUI it does no mapping,
    // so the name has to come from getWidgetReaderClassName.
    Ref* object = ObjectFactory::getInstance()->createObject(className);
    return dynamic_cast<WidgetReaderProtocol*>(object);
}

void WidgetPropertiesReader::setAnchorPointForWidget(ui::Widget* widget, const rapidjson::Value& options)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const bool hasX = helper->checkObjectExist_json(options, "anchorPointX");
    const bool hasY = helper->checkObjectExist_json(options, "anchorPointY");
    if (!hasX && !hasY)
        return;
    // A coordinate the layout leaves out keeps its current value: anchorPointX 0 alone turns an
    // anchor of (0.5, 0.5) into (0, 0.5).
    const Vec2 current = widget->getAnchorPoint();
    const float x = hasX ? helper->getFloatValue_json(options, "anchorPointX") : current.x;
    const float y = hasY ? helper->getFloatValue_json(options, "anchorPointY") : current.y;
    widget->setAnchorPoint(Vec2(x, y));
}

void WidgetPropertiesReader::attachChild(ui::Widget* parent, ui::Widget* child)
{
    // Page and list views are tested before Layout because they are layouts too; in the other
    // order their children would go through plain addChild and miss addPage or pushBackCustomItem.
    if (auto* pageView = dynamic_cast<ui::PageView*>(parent)) {
        // Pages are panels; anything else cannot be a page and is left out.
        if (auto* page = dynamic_cast<ui::Layout*>(child))
            pageView->addPage(page);
        return;
    }
    if (auto* listView = dynamic_cast<ui::ListView*>(parent)) {
        listView->pushBackCustomItem(child);
        return;
    }
    if (dynamic_cast<ui::Layout*>(parent)) {
        parent->addChild(child);
        return;
    }
    // Under any other parent the child's position is taken as measured from the parent's anchor
    // point and is moved to count from its corner. In a parent of 100 by 40 with anchor (0.5,
    // 0.5), a child at (10, 0) goes to (60, 20).
    const Vec2 anchor = parent->getAnchorPoint();
    const Vec2 anchorInPoints = parent->getAnchorPointInPoints();
    if (child->getPositionType() == ui::Widget::PositionType::PERCENT) {
        // Percent positions are fractions of the parent, so the anchor is added as a fraction:
        // (0.1, 0) with an anchor of (0.5, 0.5) becomes (0.6, 0.5).
        const Vec2 percent = child->getPositionPercent();
        child->setPositionPercent(Vec2(percent.x + anchor.x, percent.y + anchor.y));
    }
    const Vec2 position = child->getPosition();
    child->setPosition(Vec2(position.x + anchorInPoints.x, position.y + anchorInPoints.y));
    parent->addChild(child);
}

} // namespace studio
