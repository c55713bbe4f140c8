/*
 * Builds widget trees from the JSON of older UI layouts. The entry step records the resource
 * directory, loads the listed sprite sheets and stores the design size, then walks the tree
 * recursively and finally hands the finished root to the animation data. During the walk a static
 * table turns a class name into a factory and an option function. The option functions share a
 * frame: common geometry first, then the settings of their kind, then colour, anchor and flip. The
 * directory and the nesting depth live in members, so the directory must be set before the walk
 * starts.
 */
#include <string>

#include "core/frame/Director.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/uiaction/ActionManagerEx.h"
#include "scene/SpriteFrameCache.h"
#include "widgets/Button.h"
#include "widgets/CheckBox.h"
#include "widgets/Helper.h"
#include "widgets/ImageView.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"
#include "widgets/LoadingBar.h"
#include "widgets/ScrollView.h"
#include "widgets/Slider.h"
#include "widgets/Text.h"
#include "widgets/TextBMFont.h"
#include "widgets/TextField.h"

namespace studio {

using namespace mica;

namespace {

using Reader = WidgetPropertiesReader0250;
using TexType = ui::Widget::TextureResType;
using PropsFunction = void (Reader::*)(ui::Widget*, const rapidjson::Value&);

// One row ties a class name to a factory and an option function that must agree. The option
// functions static_cast the widget to their own kind without a check, so pairing a factory with
// the function of an unrelated kind would be undefined behaviour.
struct OlderClass {
    const char* name;
    ui::Widget* (*create)();
    // The option functions are virtual, and a call through a member pointer still dispatches
    // virtually, so a subclass that overrides one is honoured without touching the table.
    PropsFunction props;
};

// Gives every factory the same signature. A pointer to a W::create that returns a W* would not
// convert to a pointer to a function returning ui::Widget*, but the returned object pointer
// converts here.
template <typename W>
ui::Widget* make()
{
    return W::create();
}

// The older editor's class names, the widget each one makes and the function reading its options.
const OlderClass kOlderClasses[] = {
    {"Button", &make<ui::Button>, &Reader::setPropsForButtonFromJsonDictionary},
    {"CheckBox", &make<ui::CheckBox>, &Reader::setPropsForCheckBoxFromJsonDictionary},
    {"Label", &make<ui::Text>, &Reader::setPropsForLabelFromJsonDictionary},
    {"LabelAtlas", &make<ui::TextAtlas>, &Reader::setPropsForLabelAtlasFromJsonDictionary},
    {"LoadingBar", &make<ui::LoadingBar>, &Reader::setPropsForLoadingBarFromJsonDictionary},
    {"ScrollView", &make<ui::ScrollView>, &Reader::setPropsForScrollViewFromJsonDictionary},
    {"TextArea", &make<ui::Text>, &Reader::setPropsForLabelFromJsonDictionary},
    {"TextButton", &make<ui::Button>, &Reader::setPropsForButtonFromJsonDictionary},
    {"TextField", &make<ui::TextField>, &Reader::setPropsForTextFieldFromJsonDictionary},
    {"ImageView", &make<ui::ImageView>, &Reader::setPropsForImageViewFromJsonDictionary},
    {"Panel", &make<ui::Layout>, &Reader::setPropsForLayoutFromJsonDictionary},
    {"Slider", &make<ui::Slider>, &Reader::setPropsForSliderFromJsonDictionary},
    {"LabelBMFont", &make<ui::TextBMFont>, &Reader::setPropsForLabelBMFontFromJsonDictionary},
    {"DragPanel", &make<ui::ScrollView>, &Reader::setPropsForScrollViewFromJsonDictionary},
};

// Shorthand for the shared helper through which the option values here are read.
DictionaryHelper* dict() { return DictionaryHelper::getInstance(); }

// A member that exists and is not null: what "present" means for the optional keys.
bool present(const rapidjson::Value& options, const char* key)
{
    // The order of the tests matters: HasMember needs an object, and indexing a rapidjson object
    // by a missing key is an error, so the null test may run only after the other two have passed.
    return options.IsObject() && options.HasMember(key) && !options[key].IsNull();
}

// Falls back to def, 0 unless the caller gives another. Callers for which 0 would be a harmful
// default test present() first.
int intOf(const rapidjson::Value& options, const char* key, int def = 0)
{
    return dict()->getIntValue_json(options, key, def);
}

// A missing key gives 0 by default, which suits positions but not scales; that is why the scale
// options are guarded by present().
float floatOf(const rapidjson::Value& options, const char* key, float def = 0)
{
    return dict()->getFloatValue_json(options, key, def);
}

bool boolOf(const rapidjson::Value& options, const char* key) { return dict()->getBooleanValue_json(options, key); }

// Returns an owned copy, so callers don't depend on how long the helper's pointer stays valid. A
// null pointer becomes an empty string, because building a std::string from null is undefined.
std::string stringOf(const rapidjson::Value& options, const char* key, const char* def = "")
{
    const char* text = dict()->getStringValue_json(options, key, def);
    return text ? text : "";
}

// Reads one colour or opacity component. The value is masked to its low eight bits, not clamped:
// 255 stays 255, 300 becomes 44 and -1 becomes 255.
uint8_t channel(const rapidjson::Value& options, const char* key, int def)
{
    return static_cast<uint8_t>(intOf(options, key, def) & 0xff);
}

// Insets are read from the same four keys for buttons, image views and layout backgrounds; a
// missing key counts as 0. Callers apply the result only when their scale-9 flag is set.
Rect capInsets(const rapidjson::Value& options)
{
    return Rect(floatOf(options, "capInsetsX"), floatOf(options, "capInsetsY"), floatOf(options, "capInsetsWidth"),
                floatOf(options, "capInsetsHeight"));
}

// Must be given the same flag as imagePath(): a merged image is named by its bare name with PLIST,
// a loose one by its path with LOCAL. Mixing the two would make the name and the type disagree.
TexType texTypeOf(bool merged) { return merged ? TexType::PLIST : TexType::LOCAL; }

} // namespace

// Leaves an empty name empty, so that an image that isn't set doesn't turn into the bare
// directory. A merged name is returned as it stands, since it isn't a path.
std::string WidgetPropertiesReader0250::imagePath(const rapidjson::Value& options, const char* key, bool merged) const
{
    const std::string name = stringOf(options, key);
    if (name.empty() || merged)
        return name;
    // Nothing is inserted between the parts, so m_filePath has to end with its own separator:
    // "ui/" and "ok.png" give "ui/ok.png".
    return m_filePath + name;
}

// Returns null when the root can't be built. By then the sprite sheets are already loaded and the
// design size is stored; neither is undone.
ui::Widget* WidgetPropertiesReader0250::createWidget(const rapidjson::Value& data, const char* fullPath,
                                                     const char* fileName)
{
    // Set before anything else because both the sheet names below and the loose images in the tree
    // are prefixed with it. A null path counts as empty, leaving the names unprefixed.
    m_filePath = fullPath ? fullPath : "";
    const int textureCount = dict()->getArrayCount_json(data, "textures");
    // The sheets are loaded before the tree is read, so that their frames are in the cache when
    // widgets ask for merged textures by name.
    for (int i = 0; i < textureCount; ++i) {
        const char* file = dict()->getStringValueFromArray_json(data, "textures", i);
        if (file != nullptr)
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(m_filePath + file);
    }

    // If either side is missing, zero or negative, the window size is stored in place of both. A
    // file of 960 by 0 is thus recorded with the full window size, not with a width of 960.
    const float width = floatOf(data, "designWidth");
    const float height = floatOf(data, "designHeight");
    GUIReader::getInstance()->storeFileDesignSize(
        fileName, width <= 0 || height <= 0 ? Director::getInstance()->getWinSize() : Size(width, height));

    ui::Widget* widget = widgetFromJsonDictionary(dict()->getSubDictionary_json(data, "widgetTree"));
    if (widget == nullptr)
        return nullptr;
    // A layout root that ended up with no size takes the file's design size, so a 0 by 0 panel in
    // a 960 by 640 file becomes 960 by 640. Roots of other kinds keep their zero size.
    if (widget->getContentSize() == Size::ZERO && dynamic_cast<ui::Layout*>(widget) != nullptr)
        widget->setContentSize(Size(width, height));
    // Runs last because the animation data is given the root widget, which has to be complete with
    // its children by then.
    ActionManagerEx::getInstance()->initWithDictionary(fileName, dict()->getSubDictionary_json(data, "animation"),
                                                       widget);
    return widget;
}

// Creates the widget, applies its options, then recurses into its children. Null means that the
// node and its whole subtree are left out, while the caller carries on with the siblings.
ui::Widget* WidgetPropertiesReader0250::widgetFromJsonDictionary(const rapidjson::Value& data)
{
    // The root is read at depth 0, so widgets at depths 0 to 127 are built and a node at depth 128
    // is refused before anything is created for it.
    if (m_depth >= kMaxWidgetDepth)
        return nullptr;
    const std::string classname = stringOf(data, "classname");
    const OlderClass* kind = nullptr;
    // The match is exact and case-sensitive. The table is short, so a linear search is enough.
    for (const OlderClass& entry : kOlderClasses) {
        if (classname == entry.name) {
            kind = &entry;
            break;
        }
    }
    // A class name without a row has neither a factory nor an option function, so its children
    // aren't visited either, even if their own classes are known.
    if (kind == nullptr)
        return nullptr;
    ui::Widget* widget = kind->create();
    if (widget == nullptr)
        return nullptr;
    (this->*(kind->props))(widget, dict()->getSubDictionary_json(data, "options"));

    const int childCount = dict()->getArrayCount_json(data, "children");
    // Raised only around the child loop, after the early returns, so no return path leaves the
    // count unbalanced. The reader may be used again, and a leftover count would shrink the depth
    // allowed to the next tree.
    ++m_depth;
    for (int i = 0; i < childCount; ++i) {
        // A child that comes back null is skipped, and the remaining ones are still added in file
        // order.
        if (ui::Widget* child = widgetFromJsonDictionary(dict()->getSubDictionary_json(data, "children", i)))
            widget->addChild(child);
    }
    --m_depth;
    return widget;
}

// Applies the geometry and identity options common to the widget kinds. The option functions call
// it first, so that later, more specific settings such as a scale-9 size can replace what is set
// here.
void WidgetPropertiesReader0250::setPropsForWidgetFromJsonDictionary(ui::Widget* widget,
                                                                     const rapidjson::Value& options)
{
    if (present(options, "ignoreSize"))
        widget->ignoreContentAdaptWithSize(boolOf(options, "ignoreSize"));
    // Written unconditionally: a missing width or height becomes 0, which is what lets
    // createWidget() recognise a root layout without a size.
    widget->setContentSize(Size(floatOf(options, "width"), floatOf(options, "height")));
    widget->setTag(intOf(options, "tag"));
    widget->setActionTag(intOf(options, "actiontag"));
    widget->setTouchEnabled(boolOf(options, "touchAble"));
    widget->setName(stringOf(options, "name", "default"));
    widget->setPosition(Vec2(floatOf(options, "x"), floatOf(options, "y")));
    // Guarded because the fallback of floatOf() is 0: without the test, a file that omits the
    // scale would shrink the widget to nothing instead of keeping the scale it was created with.
    if (present(options, "scaleX"))
        widget->setScaleX(floatOf(options, "scaleX"));
    if (present(options, "scaleY"))
        widget->setScaleY(floatOf(options, "scaleY"));
    if (present(options, "rotation"))
        widget->setRotation(floatOf(options, "rotation"));
    // Without the key the widget keeps the visibility it was created with.
    if (present(options, "visible"))
        widget->setVisible(boolOf(options, "visible"));
    widget->setLocalZOrder(intOf(options, "ZOrder"));
}

// The closing step of the option functions. It handles tint, opacity, anchor and flipping, with
// the anchor left to the base class helper.
void WidgetPropertiesReader0250::setColorPropsForWidgetFromJsonDictionary(ui::Widget* widget,
                                                                          const rapidjson::Value& options)
{
    // The fallback of 0 is not reached for a missing key, because the test skips the call; the
    // widget then keeps its opacity instead of turning fully transparent.
    if (present(options, "opacity"))
        widget->setOpacity(channel(options, "opacity", 0));
    // Missing components count as 255, so a file without colour keys gives white.
    widget->setColor(
        Color3B(channel(options, "colorR", 255), channel(options, "colorG", 255), channel(options, "colorB", 255)));
    setAnchorPointForWidget(widget, options);
    widget->setFlippedX(boolOf(options, "flipX"));
    widget->setFlippedY(boolOf(options, "flipY"));
}

// Serves both "Button" and "TextButton"; the title options simply have no effect on the text and
// font when their keys are missing.
void WidgetPropertiesReader0250::setPropsForButtonFromJsonDictionary(ui::Widget* widget,
                                                                     const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    auto* button = static_cast<ui::Button*>(widget);
    const bool scale9 = boolOf(options, "scale9Enable");
    button->setScale9Enabled(scale9);
    const bool merged = boolOf(options, "useMergedTexture");
    button->loadTextures(imagePath(options, "normal", merged), imagePath(options, "pressed", merged),
                         imagePath(options, "disabled", merged), texTypeOf(merged));
    if (scale9) {
        button->setCapInsets(capInsets(options));
        // Both sides are required, since half a size would set the other side to 0. When present,
        // the pair replaces the width and height applied by the common step.
        if (present(options, "scale9Width") && present(options, "scale9Height"))
            button->setContentSize(Size(floatOf(options, "scale9Width"), floatOf(options, "scale9Height")));
    }
    if (present(options, "text"))
        button->setTitleText(stringOf(options, "text"));
    // Applied even when there is no text; missing components count as 255, giving a white title.
    button->setTitleColor(Color3B(channel(options, "textColorR", 255), channel(options, "textColorG", 255),
                                  channel(options, "textColorB", 255)));
    if (present(options, "fontSize"))
        button->setTitleFontSize(static_cast<float>(intOf(options, "fontSize")));
    if (present(options, "fontName"))
        button->setTitleFontName(stringOf(options, "fontName"));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// One merged flag covers all five images, so a check box can't mix loose files with sheet frames.
void WidgetPropertiesReader0250::setPropsForCheckBoxFromJsonDictionary(ui::Widget* widget,
                                                                       const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    auto* checkBox = static_cast<ui::CheckBox*>(widget);
    const bool merged = boolOf(options, "useMergedTexture");
    checkBox->loadTextures(imagePath(options, "backGroundBox", merged),
                           imagePath(options, "backGroundBoxSelected", merged), imagePath(options, "frontCross", merged),
                           imagePath(options, "backGroundBoxDisabled", merged),
                           imagePath(options, "frontCrossDisabled", merged), texTypeOf(merged));
    checkBox->setSelected(boolOf(options, "selectedState"));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// Follows the button's scheme with a single image: the size and insets of scale-9 mode are read
// only when that mode is on.
void WidgetPropertiesReader0250::setPropsForImageViewFromJsonDictionary(ui::Widget* widget,
                                                                        const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    auto* imageView = static_cast<ui::ImageView*>(widget);
    const bool scale9 = boolOf(options, "scale9Enable");
    imageView->setScale9Enabled(scale9);
    const bool merged = boolOf(options, "useMergedTexture");
    imageView->loadTexture(imagePath(options, "fileName", merged), texTypeOf(merged));
    if (scale9) {
        if (present(options, "scale9Width") && present(options, "scale9Height"))
            imageView->setContentSize(Size(floatOf(options, "scale9Width"), floatOf(options, "scale9Height")));
        imageView->setCapInsets(capInsets(options));
    }
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// Serves both "Label" and "TextArea". The area size needs both of its keys, so a plain label
// without them keeps its default text area.
void WidgetPropertiesReader0250::setPropsForLabelFromJsonDictionary(ui::Widget* widget,
                                                                    const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    auto* label = static_cast<ui::Text*>(widget);
    label->setTouchScaleChangeEnabled(boolOf(options, "touchScaleEnable"));
    label->setString(stringOf(options, "text"));
    if (present(options, "fontSize"))
        label->setFontSize(intOf(options, "fontSize"));
    if (present(options, "fontName"))
        label->setFontName(stringOf(options, "fontName"));
    if (present(options, "areaWidth") && present(options, "areaHeight"))
        label->setTextAreaSize(Size(floatOf(options, "areaWidth"), floatOf(options, "areaHeight")));
    // The number is cast to the enum unchecked, so the file's values must be those of the
    // TextHAlignment enumerators; the vertical alignment follows the same rule.
    if (present(options, "hAlignment"))
        label->setTextHorizontalAlignment(static_cast<TextHAlignment>(intOf(options, "hAlignment")));
    if (present(options, "vAlignment"))
        label->setTextVerticalAlignment(static_cast<TextVAlignment>(intOf(options, "vAlignment")));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

void WidgetPropertiesReader0250::setPropsForLabelAtlasFromJsonDictionary(ui::Widget* widget,
                                                                         const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    auto* atlas = static_cast<ui::TextAtlas*>(widget);
    // The five values are passed in a single call, so they are needed together. If one is missing
    // the atlas is left as created, though the common and colour options still apply.
    const bool complete = present(options, "stringValue") && present(options, "charMapFile")
        && present(options, "itemWidth") && present(options, "itemHeight") && present(options, "startCharMap");
    // The file name is tested before the prefix is added, because afterwards an empty name would
    // look like a non-empty path.
    if (complete && !stringOf(options, "charMapFile").empty()) {
        const float scale = Director::getInstance()->getContentScaleFactor();
        // Item sizes are given in pixels and divided by the content scale factor: 32 at a factor
        // of 2 becomes 16. The map file is prefixed with the directory directly, and the
        // merged-texture flag isn't consulted.
        atlas->setProperty(stringOf(options, "stringValue"), m_filePath + stringOf(options, "charMapFile"),
                           ui::Helper::intFromFloat(static_cast<float>(intOf(options, "itemWidth")) / scale),
                           ui::Helper::intFromFloat(static_cast<float>(intOf(options, "itemHeight")) / scale),
                           stringOf(options, "startCharMap"));
    }
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// The font file is taken relative to the layout's directory; useMergedTexture plays no part for
// this kind.
void WidgetPropertiesReader0250::setPropsForLabelBMFontFromJsonDictionary(ui::Widget* widget,
                                                                          const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    auto* label = static_cast<ui::TextBMFont*>(widget);
    label->setFntFile(m_filePath + stringOf(options, "fileName"));
    label->setString(stringOf(options, "text"));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

void WidgetPropertiesReader0250::setPropsForLoadingBarFromJsonDictionary(ui::Widget* widget,
                                                                         const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    auto* bar = static_cast<ui::LoadingBar*>(widget);
    const bool merged = boolOf(options, "useMergedTexture");
    bar->loadTexture(imagePath(options, "texture", merged), texTypeOf(merged));
    // An unchecked cast: the stored number has to be a value of LoadingBar::Direction, and a
    // missing key selects the value 0.
    bar->setDirection(static_cast<ui::LoadingBar::Direction>(intOf(options, "direction")));
    bar->setPercent(static_cast<float>(intOf(options, "percent")));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

void WidgetPropertiesReader0250::setPropsForSliderFromJsonDictionary(ui::Widget* widget,
                                                                     const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    auto* slider = static_cast<ui::Slider*>(widget);
    const bool scale9 = boolOf(options, "barTextureScale9Enable");
    slider->setScale9Enabled(scale9);
    const bool merged = boolOf(options, "useMergedTexture");
    // Without this key neither the bar image nor "length" is applied, and the slider keeps the
    // size from the common step.
    if (present(options, "barFileName")) {
        slider->loadBarTexture(imagePath(options, "barFileName", merged), texTypeOf(merged));
        // Only the width is replaced. The height is read back after the bar texture is loaded, so
        // a length of 200 on a slider then 14 high gives 200 by 14.
        if (scale9)
            slider->setContentSize(Size(floatOf(options, "length"), slider->getContentSize().height));
    }
    slider->loadSlidBallTextures(imagePath(options, "ballNormal", merged), imagePath(options, "ballPressed", merged),
                                 imagePath(options, "ballDisabled", merged), texTypeOf(merged));
    slider->setPercent(intOf(options, "percent"));
    slider->loadProgressBarTexture(imagePath(options, "progressBarFileName", merged), texTypeOf(merged));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

void WidgetPropertiesReader0250::setPropsForTextFieldFromJsonDictionary(ui::Widget* widget,
                                                                        const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    auto* field = static_cast<ui::TextField*>(widget);
    if (present(options, "placeHolder"))
        field->setPlaceHolder(stringOf(options, "placeHolder"));
    field->setString(stringOf(options, "text"));
    if (present(options, "fontSize"))
        field->setFontSize(intOf(options, "fontSize"));
    if (present(options, "fontName"))
        field->setFontName(stringOf(options, "fontName"));
    // The touch size is separate from the content size and is changed only when both sides are
    // given.
    if (present(options, "touchSizeWidth") && present(options, "touchSizeHeight"))
        field->setTouchSize(Size(floatOf(options, "touchSizeWidth"), floatOf(options, "touchSizeHeight")));
    // The switch is written either way, but the limit is read only when it is on, so a maximum
    // stored in the file while the switch is off is ignored.
    const bool maxLengthEnabled = boolOf(options, "maxLengthEnable");
    field->setMaxLengthEnabled(maxLengthEnabled);
    if (maxLengthEnabled)
        field->setMaxLength(intOf(options, "maxLength"));
    const bool passwordEnabled = boolOf(options, "passwordEnable");
    field->setPasswordEnabled(passwordEnabled);
    // The masking text is optional even in password mode; without it the field keeps its own.
    if (passwordEnabled && present(options, "passwordStyleText"))
        field->setPasswordStyleText(stringOf(options, "passwordStyleText").c_str());
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// Also runs as the first stage for scroll views, so a change here affects "ScrollView" and
// "DragPanel" as well as "Panel".
void WidgetPropertiesReader0250::setPropsForLayoutFromJsonDictionary(ui::Widget* widget,
                                                                     const rapidjson::Value& options)
{
    setPropsForWidgetFromJsonDictionary(widget, options);
    auto* layout = static_cast<ui::Layout*>(widget);
    // Scroll views keep the clipping they were created with; "clipAble" is honoured for plain
    // layouts only.
    if (dynamic_cast<ui::ScrollView*>(widget) == nullptr && dynamic_cast<ui::ListView*>(widget) == nullptr)
        layout->setClippingEnabled(boolOf(options, "clipAble"));
    const bool scale9 = boolOf(options, "backGroundScale9Enable");
    layout->setBackGroundImageScale9Enabled(scale9);
    layout->setBackGroundColorVector(Vec2(floatOf(options, "vectorX"), floatOf(options, "vectorY")));
    layout->setBackGroundColorType(static_cast<ui::Layout::BackGroundColorType>(intOf(options, "colorType")));
    // The start and end colours and the single colour below go through two overloads, and both are
    // set whatever the colour type is. Missing components count as 0 here, so the default is
    // black, not the white used for the widget tint.
    layout->setBackGroundColor(
        Color3B(channel(options, "bgStartColorR", 0), channel(options, "bgStartColorG", 0),
                channel(options, "bgStartColorB", 0)),
        Color3B(channel(options, "bgEndColorR", 0), channel(options, "bgEndColorG", 0),
                channel(options, "bgEndColorB", 0)));
    layout->setBackGroundColor(
        Color3B(channel(options, "bgColorR", 0), channel(options, "bgColorG", 0), channel(options, "bgColorB", 0)));
    // Unlike the widget's opacity, this one isn't guarded: a missing key gives 0, a fully
    // transparent background colour.
    layout->setBackGroundColorOpacity(channel(options, "bgColorOpacity", 0));
    const bool merged = boolOf(options, "useMergedTexture");
    layout->setBackGroundImage(imagePath(options, "backGroundImage", merged), texTypeOf(merged));
    if (scale9)
        layout->setBackGroundImageCapInsets(capInsets(options));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

// Lets the layout function do the common, background and colour work, which relies on ScrollView
// deriving from Layout, and then adds the scrolling options.
void WidgetPropertiesReader0250::setPropsForScrollViewFromJsonDictionary(ui::Widget* widget,
                                                                         const rapidjson::Value& options)
{
    setPropsForLayoutFromJsonDictionary(widget, options);
    auto* scrollView = static_cast<ui::ScrollView*>(widget);
    scrollView->setInnerContainerSize(Size(floatOf(options, "innerWidth"), floatOf(options, "innerHeight")));
    // Read as a float and turned into an integer before the cast, because an enum needs a whole
    // number; that number must be a value of ScrollView::Direction.
    scrollView->setDirection(
        static_cast<ui::ScrollView::Direction>(ui::Helper::intFromFloat(floatOf(options, "direction"))));
    scrollView->setBounceEnabled(boolOf(options, "bounceEnable"));
    setColorPropsForWidgetFromJsonDictionary(widget, options);
}

} // namespace studio
