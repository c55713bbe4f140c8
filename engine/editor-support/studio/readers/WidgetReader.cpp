/*
 * Applies the properties shared by widgets, such as size, position, colour and layout parameter,
 * and gives other readers the steps they build on. JSON and FlatBuffers input can be looked up by
 * name or field and is written to the widget directly. Old binary input arrives one child at a
 * time, so values that belong together are gathered in the reader's fields between
 * beginSetBasicProperties and endSetBasicProperties. Those fields describe one widget at a time,
 * and starting another before the end call would overwrite them. The layout path is separate
 * state, one value for the whole process.
 */
#include "editor-support/studio/readers/WidgetReader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <tinyxml2.h>

#include "core/base/Utils.h"
#include "core/frame/Director.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "widgets/LayoutParameter.h"

namespace studio {

using mica::ui::LayoutParameter;
using mica::ui::LinearLayoutParameter;
using mica::ui::Margin;
using mica::ui::RelativeLayoutParameter;
using mica::ui::Widget;

namespace {

// Keeping the string inside the function means it is constructed on first use, so a reader created
// during static initialisation can already rely on it. The setter and the getter both go through
// this reference.
std::string& layoutFilePath()
{
    static std::string path;
    return path;
}

// Keeps the low eight bits without clamping: 255 stays 255, 256 becomes 0 and -1 becomes 255.
uint8_t lowByte(int value) { return static_cast<uint8_t>(value); }

// FlatBuffers returns a null pointer for a string that was not stored; here that turns into an
// empty string.
std::string stringOf(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

} // namespace

// The converters are callable fields, shared by the binary readers built on this class. The
// boolean one goes through the integer one, so it must find valueToInt already set when it is
// called.
WidgetReader::WidgetReader()
{
    valueToInt = [](const std::string& text) { return std::atoi(text.c_str()); };
    // Exactly 1 counts as true: "1" gives true, while "2" gives false and so does "true", which
    // atoi reads as 0. The lambda holds this, so it is valid as long as the reader lives.
    valueToBool = [this](const std::string& text) { return valueToInt(text) == 1; };
    valueToFloat = [](const std::string& text) { return static_cast<float>(mica::utils::atof(text.c_str())); };
}

MICA_STUDIO_SHARED_READER(WidgetReader)

void WidgetReader::setLayoutFilePath(const std::string& path) { layoutFilePath() = path; }

// Returns a reference to the shared string, so a later setLayoutFilePath changes what a holder of
// it sees.
const std::string& WidgetReader::getLayoutFilePath() { return layoutFilePath(); }

// An empty name stays empty; prefixing it would yield the bare directory, which callers could
// mistake for a resource. No separator is added, so "ui/" and "a.png" give "ui/a.png".
std::string WidgetReader::layoutRelative(const std::string& name)
{
    return name.empty() ? name : getLayoutFilePath() + name;
}

// Sets everything except opacity, colour, anchor and flips, which setColorPropsFromJsonDictionary
// adds in a second step. The layout parameter comes last because its early returns end the method;
// the other properties are in place by then.
void WidgetReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    if (widget == nullptr)
        return;
    DictionaryHelper* dic = DictionaryHelper::getInstance();

    // Written only if the key exists, so a widget class keeps its own choice otherwise.
    if (dic->checkObjectExist_json(options, P_IgnoreSize))
        widget->ignoreContentAdaptWithSize(dic->getBooleanValue_json(options, P_IgnoreSize));

    widget->setSizeType(static_cast<Widget::SizeType>(dic->getIntValue_json(options, P_SizeType)));
    widget->setPositionType(static_cast<Widget::PositionType>(dic->getIntValue_json(options, P_PositionType)));
    widget->setSizePercent(mica::Vec2(dic->getFloatValue_json(options, P_SizePercentX),
                                      dic->getFloatValue_json(options, P_SizePercentY)));
    widget->setPositionPercent(mica::Vec2(dic->getFloatValue_json(options, P_PositionPercentX),
                                          dic->getFloatValue_json(options, P_PositionPercentY)));

    // With the adapt flag set, the window's size replaces the stored width and height entirely.
    mica::Size size;
    if (dic->getBooleanValue_json(options, P_AdaptScreen))
        size = mica::Director::getInstance()->getWinSize();
    else
        size = mica::Size(dic->getFloatValue_json(options, P_Width), dic->getFloatValue_json(options, P_Height));
    widget->setContentSize(size);

    widget->setTag(dic->getIntValue_json(options, P_Tag));
    widget->setActionTag(dic->getIntValue_json(options, P_ActionTag));
    widget->setTouchEnabled(dic->getBooleanValue_json(options, P_TouchAble));
    const char* name = dic->getStringValue_json(options, P_Name);
    // A missing name becomes "default"; a name stored as empty text is passed on empty.
    widget->setName(name ? name : "default");

    widget->setPosition(mica::Vec2(dic->getFloatValue_json(options, P_X), dic->getFloatValue_json(options, P_Y)));
    // The fallback is 1, because a missing scale read as 0 would shrink the widget to nothing.
    widget->setScaleX(dic->getFloatValue_json(options, P_ScaleX, 1));
    widget->setScaleY(dic->getFloatValue_json(options, P_ScaleY, 1));
    widget->setRotation(dic->getFloatValue_json(options, P_Rotation));
    // Visibility is left alone when the key is missing, so old options do not hide a widget by
    // omission.
    if (dic->checkObjectExist_json(options, P_Visbile))
        widget->setVisible(dic->getBooleanValue_json(options, P_Visbile));
    widget->setLocalZOrder(dic->getIntValue_json(options, P_ZOrder));

    if (!dic->checkObjectExist_json(options, P_LayoutParameter))
        return;
    const rapidjson::Value& layout = dic->getSubDictionary_json(options, P_LayoutParameter);
    LayoutParameter* parameter = nullptr;
    // Type 2 builds a relative parameter and type 1 a linear one. Any other number returns here,
    // and the widget keeps the parameter it had.
    switch (dic->getIntValue_json(layout, "type")) {
    case 2: {
        RelativeLayoutParameter* relative = RelativeLayoutParameter::create();
        if (relative == nullptr)
            return;
        const char* relativeName = dic->getStringValue_json(layout, "relativeName");
        const char* relativeToName = dic->getStringValue_json(layout, "relativeToName");
        // The names are replaced by empty text when missing, as a string cannot be built from a
        // null pointer.
        relative->setRelativeName(relativeName ? relativeName : "");
        relative->setRelativeToWidgetName(relativeToName ? relativeToName : "");
        relative->setAlign(static_cast<RelativeLayoutParameter::RelativeAlign>(dic->getIntValue_json(layout, "align")));
        parameter = relative;
        break;
    }
    case 1: {
        LinearLayoutParameter* linear = LinearLayoutParameter::create();
        if (linear == nullptr)
            return;
        linear->setGravity(static_cast<LinearLayoutParameter::LinearGravity>(dic->getIntValue_json(layout, "gravity")));
        parameter = linear;
        break;
    }
    default: return;
    }
    // Margins are common to both kinds, so they are filled in once through the base pointer, which
    // is non-null here because the default case has returned. "marginDown" supplies the last
    // value, the bottom.
    parameter->setMargin(Margin(dic->getFloatValue_json(layout, "marginLeft"), dic->getFloatValue_json(layout, "marginTop"),
                                dic->getFloatValue_json(layout, "marginRight"),
                                dic->getFloatValue_json(layout, "marginDown")));
    widget->setLayoutParameter(parameter);
}

// Kept apart from the first JSON step so that a derived reader can run it after its own
// properties, as the text readers do.
void WidgetReader::setColorPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    if (widget == nullptr)
        return;
    DictionaryHelper* dic = DictionaryHelper::getInstance();
    if (dic->checkObjectExist_json(options, P_Opacity))
        widget->setOpacity(lowByte(dic->getIntValue_json(options, P_Opacity)));
    // A missing channel counts as 255, not as the widget's present value: options with just red at
    // 100 give 100, 255, 255. Opacity above differs, as a missing key leaves it unchanged.
    auto channel = [&](const char* key) {
        return dic->checkObjectExist_json(options, key) ? lowByte(dic->getIntValue_json(options, key)) : uint8_t{255};
    };
    const uint8_t r = channel(P_ColorR);
    const uint8_t g = channel(P_ColorG);
    const uint8_t b = channel(P_ColorB);
    widget->setColor(mica::Color3B(r, g, b));
    setAnchorPointForWidget(widget, options);
    widget->setFlippedX(dic->getBooleanValue_json(options, P_FlipX));
    widget->setFlippedY(dic->getBooleanValue_json(options, P_FlipY));
}

// One coordinate may be given alone; the other is then taken from the widget. With a present
// anchor of 0.5, 0.5 and a stored x of 0, the result is 0, 0.5.
void WidgetReader::setAnchorPointForWidget(Widget* widget, const rapidjson::Value& options)
{
    if (widget == nullptr)
        return;
    DictionaryHelper* dic = DictionaryHelper::getInstance();
    const bool hasX = dic->checkObjectExist_json(options, P_AnchorPointX);
    const bool hasY = dic->checkObjectExist_json(options, P_AnchorPointY);
    if (!hasX && !hasY)
        return;
    // This is a reference, so both coordinates are copied out before setAnchorPoint is called.
    const mica::Vec2& current = widget->getAnchorPoint();
    const float x = hasX ? dic->getFloatValue_json(options, P_AnchorPointX) : current.x;
    const float y = hasY ? dic->getFloatValue_json(options, P_AnchorPointY) : current.y;
    widget->setAnchorPoint(mica::Vec2(x, y));
}

// A PLIST name is returned as written, a LOCAL one gets the layout directory in front, and any
// other type gives an empty string. Callers can therefore treat empty as "no resource".
std::string WidgetReader::getResourcePath(const rapidjson::Value& options, const std::string& key, TexType texType)
{
    const char* name = DictionaryHelper::getInstance()->getStringValue_json(options, key.c_str());
    if (name == nullptr)
        return std::string();
    if (texType == TexType::PLIST)
        return name;
    if (texType == TexType::LOCAL)
        return layoutRelative(name);
    return std::string();
}

std::string WidgetReader::getResourcePath(StudioLoader* loader, stExpStudioNode* node, TexType texType)
{
    // A resource node read as a plain value, or one without children, names nothing.
    stExpStudioNode* children = node && node->GetChildNum() >= 1 ? node->GetChildArray(loader) : nullptr;
    // This check comes before children[0] is read, so a null node or an empty one is handled here.
    if (children == nullptr)
        return std::string();
    const std::string value = children[0].GetValue(loader);
    // Values of one or two characters count as no resource: "ab" gives an empty string, "abc" goes
    // on to the type check.
    if (value.size() <= 2)
        return std::string();
    if (texType == TexType::PLIST)
        return value;
    if (texType == TexType::LOCAL)
        return layoutRelative(value);
    return std::string();
}

// The stored number is cast unchanged; a value outside the enum reaches neither branch in
// getResourcePath, which then returns an empty string.
WidgetReader::TexType WidgetReader::imageTypeFromJson(const rapidjson::Value& data)
{
    return static_cast<TexType>(DictionaryHelper::getInstance()->getIntValue_json(data, P_ResourceType));
}

// The type sits in the third child, so at least three are required before index 2 is read. With
// fewer the result is 0.
int WidgetReader::resourceTypeFromBinary(StudioLoader* loader, stExpStudioNode* node)
{
    stExpStudioNode* children = node && node->GetChildNum() >= 3 ? node->GetChildArray(loader) : nullptr;
    if (children == nullptr)
        return 0;
    return valueToInt(children[2].GetValue(loader));
}

// Reads common properties alone, passing false for the colour group. Opacity and anchor therefore
// end as they began, and the colour ends white, because the begin step resets it.
void WidgetReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    if (widget == nullptr || node == nullptr)
        return;
    beginSetBasicProperties(widget);
    stExpStudioNode* children = node->GetChildArray(loader);
    // A null child array forces the count to 0, so the loop never indexes it.
    const int count = children ? node->GetChildNum() : 0;
    for (int i = 0; i < count; ++i) {
        stExpStudioNode* child = &children[i];
        setBasicPropertyFromBinary(widget, loader, child, child->GetName(loader), child->GetValue(loader), false);
    }
    endSetBasicProperties(widget);
}

// Calls the reader for the children in stored order and passes the child itself too, since some
// keys carry nested nodes and not a plain value. The node must not be null; callers check that
// beforehand.
void WidgetReader::forEachChildFromBinary(StudioLoader* loader, stExpStudioNode* node, const BinaryChildReader& read)
{
    stExpStudioNode* children = node->GetChildArray(loader);
    const int count = children ? node->GetChildNum() : 0;
    for (int i = 0; i < count; ++i) {
        stExpStudioNode* child = &children[i];
        read(child, child->GetName(loader), child->GetValue(loader));
    }
}

// Derived readers receive just the keys this class does not recognise, colour group included, so
// they cannot override a common key in their callback. The begin and end calls stay with the
// caller; without the end call the gathered values would not reach the widget.
void WidgetReader::readChildrenFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node,
                                          const BinaryChildReader& read)
{
    forEachChildFromBinary(loader, node, [&](stExpStudioNode* child, const std::string& key, const char* value) {
        if (!setBasicPropertyFromBinary(widget, loader, child, key, value, true))
            read(child, key, value);
    });
}

// Returns true if the key was handled, which tells readChildrenFromBinary not to pass it on.
// Single values go straight to the widget. Those whose setter needs a pair or a whole colour, such
// as width and height, wait in the fields until endSetBasicProperties.
bool WidgetReader::setBasicPropertyFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* child,
                                              const std::string& key, const char* value, bool withColor)
{
    if (key == P_IgnoreSize) {
        widget->ignoreContentAdaptWithSize(valueToBool(value));
    } else if (key == P_SizeType) {
        widget->setSizeType(static_cast<Widget::SizeType>(valueToInt(value)));
    } else if (key == P_PositionType) {
        widget->setPositionType(static_cast<Widget::PositionType>(valueToInt(value)));
    } else if (key == P_SizePercentX) {
        m_sizePercentX = valueToFloat(value);
    } else if (key == P_SizePercentY) {
        m_sizePercentY = valueToFloat(value);
    } else if (key == P_PositionPercentX) {
        m_positionPercentX = valueToFloat(value);
    } else if (key == P_PositionPercentY) {
        m_positionPercentY = valueToFloat(value);
    } else if (key == P_Width) {
        m_width = valueToFloat(value);
    } else if (key == P_Height) {
        m_height = valueToFloat(value);
    } else if (key == P_Tag) {
        widget->setTag(valueToInt(value));
    } else if (key == P_ActionTag) {
        widget->setActionTag(valueToInt(value));
    } else if (key == P_TouchAble) {
        widget->setTouchEnabled(valueToBool(value));
    } else if (key == P_Name) {
        // An empty name becomes "default" here.
        widget->setName(value[0] == 0 ? "default" : value);
    } else if (key == P_X) {
        m_position.x = valueToFloat(value);
    } else if (key == P_Y) {
        m_position.y = valueToFloat(value);
    } else if (key == P_ScaleX) {
        widget->setScaleX(valueToFloat(value));
    } else if (key == P_ScaleY) {
        widget->setScaleY(valueToFloat(value));
    } else if (key == P_Rotation) {
        widget->setRotation(valueToFloat(value));
    } else if (key == P_Visbile) {
        widget->setVisible(valueToBool(value));
    } else if (key == P_ZOrder) {
        widget->setLocalZOrder(valueToInt(value));
    } else if (key == P_LayoutParameter) {
        // The child itself is handed over, because the layout settings are its own children.
        setLayoutParameterFromBinary(widget, loader, child);
    } else if (!withColor) {
        // Keys from here on belong to the colour group. Without it they are reported as not
        // handled, exactly like unknown keys.
        return false;
    } else if (key == P_Opacity) {
        // Held as a full integer and cut to one byte when it is written in endSetBasicProperties.
        m_opacity = valueToInt(value);
    } else if (key == P_ColorR) {
        m_color.r = lowByte(valueToInt(value));
    } else if (key == P_ColorG) {
        m_color.g = lowByte(valueToInt(value));
    } else if (key == P_ColorB) {
        m_color.b = lowByte(valueToInt(value));
    } else if (key == P_AnchorPointX) {
        m_originalAnchorPoint.x = valueToFloat(value);
    } else if (key == P_AnchorPointY) {
        m_originalAnchorPoint.y = valueToFloat(value);
    } else if (key == P_FlipX) {
        widget->setFlippedX(valueToBool(value));
    } else if (key == P_FlipY) {
        widget->setFlippedY(valueToBool(value));
    } else {
        return false;
    }
    return true;
}

// The type may come after the values that depend on it, so both kinds of parameter are filled and
// the choice is made at the end. For children "gravity" and then "type" with 1, the gravity is
// already in the linear parameter when the type is known.
void WidgetReader::setLayoutParameterFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    LinearLayoutParameter* linear = LinearLayoutParameter::create();
    RelativeLayoutParameter* relative = RelativeLayoutParameter::create();
    if (linear == nullptr || relative == nullptr)
        return;
    Margin margin;
    // Starts at -1, which matches neither kind, so a node without a type leaves the widget's
    // parameter unchanged.
    int type = -1;
    stExpStudioNode* children = node ? node->GetChildArray(loader) : nullptr;
    const int count = children ? node->GetChildNum() : 0;
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(loader);
        const char* value = children[i].GetValue(loader);
        if (key == "type")
            type = valueToInt(value);
        else if (key == "gravity")
            linear->setGravity(static_cast<LinearLayoutParameter::LinearGravity>(valueToInt(value)));
        else if (key == "relativeName")
            relative->setRelativeName(value);
        else if (key == "relativeToName")
            relative->setRelativeToWidgetName(value);
        else if (key == "align")
            relative->setAlign(static_cast<RelativeLayoutParameter::RelativeAlign>(valueToInt(value)));
        else if (key == "marginLeft")
            margin.left = valueToFloat(value);
        else if (key == "marginTop")
            margin.top = valueToFloat(value);
        else if (key == "marginRight")
            margin.right = valueToFloat(value);
        else if (key == "marginDown")
            margin.bottom = valueToFloat(value);
    }
    // Both get the same margin, since it does not depend on the kind; sides not stored keep their
    // initial value.
    linear->setMargin(margin);
    relative->setMargin(margin);
    if (type == 2)
        widget->setLayoutParameter(relative);
    else if (type == 1)
        widget->setLayoutParameter(linear);
}

// Loads the widget's present state into the fields, so a key that never arrives is written back
// unchanged at the end. Must run before the first child is read, as it would wipe values already
// gathered.
void WidgetReader::beginSetBasicProperties(Widget* widget)
{
    if (widget == nullptr)
        return;
    m_position = widget->getPosition();
    // Colour is the exception: it starts at white and not at the widget's own, so a stored green
    // alone gives 255, green, 255.
    m_color = mica::Color3B(255, 255, 255);
    widget->setColor(m_color);
    m_opacity = widget->getOpacity();
    m_originalAnchorPoint = widget->getAnchorPoint();
    // Each widget starts from its own values: a key missing here must not take the last widget's.
    m_sizePercentX = widget->getSizePercent().x;
    m_sizePercentY = widget->getSizePercent().y;
    m_positionPercentX = widget->getPositionPercent().x;
    m_positionPercentY = widget->getPositionPercent().y;
    m_width = widget->getContentSize().width;
    m_height = widget->getContentSize().height;
    m_isAdaptScreen = false;
}

// Writes the gathered values in one go, when both halves of each pair are known. It expects
// beginSetBasicProperties to have run for the same widget; otherwise it would apply another
// widget's values.
void WidgetReader::endSetBasicProperties(Widget* widget)
{
    if (widget == nullptr)
        return;
    widget->setPositionPercent(mica::Vec2(m_positionPercentX, m_positionPercentY));
    widget->setSizePercent(mica::Vec2(m_sizePercentX, m_sizePercentY));
    if (m_isAdaptScreen) {
        const mica::Size window = mica::Director::getInstance()->getWinSize();
        m_width = window.width;
        m_height = window.height;
    }
    widget->setColor(m_color);
    widget->setOpacity(lowByte(m_opacity));
    // The ignore flag is read now, after the loop, so it counts wherever its key stood among the
    // children. A widget that ignores the size keeps its own and the stored width and height are
    // dropped.
    if (!widget->isIgnoreContentAdaptWithSize())
        widget->setContentSize(mica::Size(m_width, m_height));
    widget->setPosition(m_position);
    widget->setAnchorPoint(m_originalAnchorPoint);
}

// Readers such as TextReader call this first and store the resulting offset as the first field of
// their own table, where widgetOptionsOf finds it.
flatbuffers::Offset<flatbuffers::Table> WidgetReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                                   flatbuffers::FlatBufferBuilder* builder)
{
    return createNodeOptionsFromXml(objectData, builder, true);
}

// Applies the common table to a widget but leaves out its stored size; the text readers apply that
// themselves after settling whether the size is ignored.
void WidgetReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* widget = dynamic_cast<Widget*>(node);
    if (widget == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::WidgetOptions*>(options);

    widget->setCascadeColorEnabled(true);
    widget->setCascadeOpacityEnabled(true);
    // Resets the anchor before the table is consulted, so options without one end at 0, 0 and not
    // at the widget class's default.
    widget->setAnchorPoint(mica::Vec2::ZERO);

    // A caller that wants other sizing has to change these two after this method returns, as the
    // text readers do.
    widget->setUnifySizeEnabled(true);
    widget->ignoreContentAdaptWithSize(table->ignoreSize());

    widget->setTag(table->tag());
    widget->setActionTag(table->actionTag());
    // The action tag is also wrapped in an object and stored as the widget's user object,
    // replacing one set earlier.
    widget->setUserObject(timeline::ActionTimelineData::create(table->actionTag()));

    widget->setTouchEnabled(table->touchEnabled());
    widget->setName(stringOf(table->name()));

    // An absent struct leaves that property as it is.
    if (const fbs::Position* position = table->position())
        widget->setPosition(mica::Vec2(position->x(), position->y()));
    if (const fbs::Scale* scale = table->scale()) {
        widget->setScaleX(scale->scaleX());
        widget->setScaleY(scale->scaleY());
    }
    if (const fbs::RotationSkew* skew = table->rotationSkew()) {
        widget->setRotationSkewX(skew->rotationSkewX());
        widget->setRotationSkewY(skew->rotationSkewY());
    }

    widget->setVisible(table->visible());
    widget->setLocalZOrder(table->zOrder());

    // An absent colour keeps the present one, while the opacity below is a plain number and is
    // written each time.
    if (const fbs::Color* color = table->color())
        widget->setColor(mica::Color3B(color->r(), color->g(), color->b()));
    widget->setOpacity(table->alpha());

    if (const fbs::AnchorPoint* anchor = table->anchorPoint())
        widget->setAnchorPoint(mica::Vec2(anchor->scaleX(), anchor->scaleY()));

    widget->setFlippedX(table->flipX());
    widget->setFlippedY(table->flipY());

    widget->setCallbackType(stringOf(table->callBackType()));
    widget->setCallbackName(stringOf(table->callBackName()));
}

// Null options still give a widget, because setPropsWithFlatBuffers returns early and leaves it
// with its initial settings.
mica::Node* WidgetReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    Widget* widget = Widget::create();
    if (widget != nullptr)
        setPropsWithFlatBuffers(widget, options);
    return widget;
}

// Works for tables whose first field is the common options, as in TextOptions and
// TextFieldOptions, without knowing their exact type.
const flatbuffers::Table* WidgetReader::widgetOptionsOf(const flatbuffers::Table* options)
{
    if (options == nullptr)
        return nullptr;
    // A FlatBuffers vtable opens with two 16-bit sizes, so the entry of the first field lies at
    // byte 4. If another field were put first in the schema, this would return the wrong data. An
    // absent field gives null.
    return options->GetPointer<const flatbuffers::Table*>(4);
}

} // namespace studio
