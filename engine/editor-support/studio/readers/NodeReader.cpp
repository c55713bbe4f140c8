/*
 * Writes the common node properties from editor XML into a WidgetOptions table and applies such a
 * table to a node. The XML side collects attributes and then child elements into locals that start
 * at defaults, and builds the table only once everything is known. The applying side skips several
 * values that equal a usual default, so a node that was changed beforehand keeps its own value
 * there: a table scale of 1 does not reset a node scaled to 2.
 */
#include "editor-support/studio/readers/NodeReader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <tinyxml2.h>

#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "scene/Node.h"

namespace studio {

namespace {

// Text that does not start with a number gives 0, and anything after the number is ignored.
float toFloat(const char* text) { return static_cast<float>(std::atof(text)); }

// Keeps the low eight bits only, so "255" gives 255 while "256" wraps to 0.
uint8_t lowByte(const char* text) { return static_cast<uint8_t>(std::atoi(text)); }

} // namespace

MICA_STUDIO_SHARED_READER(NodeReader)

flatbuffers::Offset<flatbuffers::Table> createNodeOptionsFromXml(const tinyxml2::XMLElement* objectData,
                                                                 flatbuffers::FlatBufferBuilder* builder, bool callbacks)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();

    std::string name;
    int actionTag = 0;
    float rotationSkewX = 0;
    float rotationSkewY = 0;
    int zOrder = 0;
    bool visible = true;
    uint8_t alpha = 255;
    int tag = 0;
    fbs::Position position(0, 0);
    fbs::Scale scale(1, 1);
    // Written as (0, 0) when the XML has no "AnchorPoint". The setter below then applies it, since
    // it leaves out only (0.5, 0.5).
    fbs::AnchorPoint anchorPoint(0, 0);
    fbs::Color color(255, 255, 255, 255);
    fbs::FlatSize size(0, 0);
    bool flipX = false;
    bool flipY = false;
    bool touchEnabled = false;
    std::string frameEvent;
    std::string callbackType;
    std::string callbackName;

    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        const char* value = attribute->Value();
        // Flags compare with the exact text "True", so "true" or "1" reads as false. An absent
        // attribute keeps the default above, which leaves a node without "VisibleForFrame"
        // visible.
        if (key == "Name")
            name = value;
        else if (key == "ActionTag")
            actionTag = static_cast<int>(std::atol(value));
        else if (key == "RotationSkewX")
            rotationSkewX = toFloat(value);
        else if (key == "RotationSkewY")
            rotationSkewY = toFloat(value);
        else if (key == "FlipX")
            flipX = std::strcmp(value, "True") == 0;
        else if (key == "FlipY")
            flipY = std::strcmp(value, "True") == 0;
        else if (key == "ZOrder")
            zOrder = std::atoi(value);
        else if (key == "VisibleForFrame")
            visible = std::strcmp(value, "True") == 0;
        else if (key == "Alpha")
            alpha = lowByte(value);
        else if (key == "Tag")
            tag = std::atoi(value);
        else if (key == "TouchEnable")
            touchEnabled = std::strcmp(value, "True") == 0;
        else if (key == "FrameEvent")
            frameEvent = value;
        else if (callbacks && key == "CallBackType")
            callbackType = value;
        else if (callbacks && key == "CallBackName")
            callbackName = value;
        // "Rotation" and "Visible" are known and deliberately not read.
    }

    // Callers pass the current value as the fallback, so an element may give just one axis: a
    // "Position" with only X="5" becomes (5, 0).
    auto attributeFloat = [](const tinyxml2::XMLElement* element, const char* attribute, float fallback) {
        const char* text = element->Attribute(attribute);
        return text ? toFloat(text) : fallback;
    };
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string element = child->Name();
        // The scan ends here, so property elements have to stand before "Children" to be read.
        if (element == "Children")
            break;
        if (element == "Position") {
            position = fbs::Position(attributeFloat(child, "X", position.x()), attributeFloat(child, "Y", position.y()));
        } else if (element == "Scale") {
            scale = fbs::Scale(attributeFloat(child, "ScaleX", scale.scaleX()), attributeFloat(child, "ScaleY", scale.scaleY()));
        } else if (element == "AnchorPoint") {
            // The anchor uses the attribute names "ScaleX" and "ScaleY" too, in the XML as in the
            // struct.
            anchorPoint = fbs::AnchorPoint(attributeFloat(child, "ScaleX", anchorPoint.scaleX()),
                                           attributeFloat(child, "ScaleY", anchorPoint.scaleY()));
        } else if (element == "CColor") {
            // Alpha comes first, as in the constructor call below; this array and the names must
            // keep the same order. A "CColor" with only R="0" gives 255, 0, 255, 255, as the other
            // channels keep their values.
            uint8_t channels[4] = {color.a(), color.r(), color.g(), color.b()};
            const char* names[4] = {"A", "R", "G", "B"};
            for (int i = 0; i < 4; ++i) {
                if (const char* text = child->Attribute(names[i]))
                    channels[i] = lowByte(text);
            }
            color = fbs::Color(channels[0], channels[1], channels[2], channels[3]);
        } else if (element == "Size") {
            size = fbs::FlatSize(attributeFloat(child, "X", size.width()), attributeFloat(child, "Y", size.height()));
        }
    }

    const fbs::RotationSkew rotationSkew(rotationSkewX, rotationSkewY);
    // Strings live outside the table and must be created before CreateWidgetOptions starts it. The
    // structs need no such step; they are passed by address and copied inline.
    auto nameOffset = builder->CreateString(name);
    auto frameEventOffset = builder->CreateString(frameEvent);
    auto customPropertyOffset = builder->CreateString("");
    // Plain nodes leave the callback strings out of their table.
    flatbuffers::Offset<flatbuffers::String> callbackTypeOffset;
    // A default offset is 0, and the table builder omits a field whose offset is 0.
    flatbuffers::Offset<flatbuffers::String> callbackNameOffset;
    if (callbacks) {
        callbackTypeOffset = builder->CreateString(callbackType);
        callbackNameOffset = builder->CreateString(callbackName);
    }
    auto options = fbs::CreateWidgetOptions(*builder, nameOffset, actionTag, &rotationSkew, zOrder, visible, alpha, tag,
                                            &position, &scale, &anchorPoint, &color, &size, flipX, flipY, false,
                                            touchEnabled, frameEventOffset, customPropertyOffset, callbackTypeOffset,
                                            callbackNameOffset);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

flatbuffers::Offset<flatbuffers::Table> NodeReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                                 flatbuffers::FlatBufferBuilder* builder)
{
    return createNodeOptionsFromXml(objectData, builder, false);
}

// Applies the part of the table that a plain node uses; the flip, touch, frame event and callback
// fields are not applied here. Nothing checks the table's kind, so the caller must pass a
// WidgetOptions table.
void NodeReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    if (node == nullptr || options == nullptr)
        return;
    const auto* widget = reinterpret_cast<const fbs::WidgetOptions*>(options);

    // Unlike the absent structs, an absent name does change the node: its name is cleared.
    node->setName(widget->name() ? widget->name()->str() : std::string());
    if (const fbs::Position* position = widget->position())
        node->setPosition(mica::Vec2(position->x(), position->y()));
    if (const fbs::Scale* scale = widget->scale()) {
        // Each axis is tested on its own, so a scale of (1, 2) sets only Y.
        if (scale->scaleX() != 1)
            node->setScaleX(scale->scaleX());
        if (scale->scaleY() != 1)
            node->setScaleY(scale->scaleY());
    }
    if (const fbs::RotationSkew* skew = widget->rotationSkew()) {
        if (skew->rotationSkewX() != 0)
            node->setRotationSkewX(skew->rotationSkewX());
        if (skew->rotationSkewY() != 0)
            node->setRotationSkewY(skew->rotationSkewY());
    }
    if (const fbs::AnchorPoint* anchor = widget->anchorPoint()) {
        // Here both axes go together: (0.5, 0) sets the whole anchor, and the call is skipped only
        // when both are 0.5.
        if (anchor->scaleX() != 0.5f || anchor->scaleY() != 0.5f)
            node->setAnchorPoint(mica::Vec2(anchor->scaleX(), anchor->scaleY()));
    }
    if (widget->zOrder() != 0)
        node->setLocalZOrder(widget->zOrder());
    // This can hide a node but does not show one that was hidden before.
    if (!widget->visible())
        node->setVisible(false);
    if (const fbs::FlatSize* size = widget->size())
        node->setContentSize(mica::Size(size->width(), size->height()));
    if (widget->alpha() != 255)
        node->setOpacity(widget->alpha());
    // The colour's own alpha is not used; opacity comes from the separate alpha field above.
    if (const fbs::Color* color = widget->color())
        node->setColor(mica::Color3B(color->r(), color->g(), color->b()));
    node->setTag(widget->tag());
    // The action tag travels in the node's user object, so this replaces whatever user object the
    // node held.
    node->setUserObject(timeline::ActionTimelineData::create(widget->actionTag()));
    node->setCascadeColorEnabled(true);
    node->setCascadeOpacityEnabled(true);
}

mica::Node* NodeReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    mica::Node* node = mica::Node::create();
    if (node != nullptr)
        setPropsWithFlatBuffers(node, options);
    return node;
}

} // namespace studio
