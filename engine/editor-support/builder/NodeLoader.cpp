/*
 * Reads the property block of a node from a document and applies it. For each property,
 * parseProperties reads a header, lets the parser of its type consume the value, then passes the
 * value to the handler of that type, which picks the setter by name. Parsers also record starting
 * values of animated properties with the animation manager, and the embedded-file parser runs a
 * whole nested read. Subclasses override createNode and handlers. A loader's loadNode has to run
 * before parseProperties, since it clears the custom properties the handlers collect.
 */
#include "editor-support/builder/NodeLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/base/Log.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/legacy/DeprecatedArray.h"
#include "core/legacy/DeprecatedString.h"
#include "editor-support/builder/MCBAnimationManager.h"
#include "editor-support/builder/MCBFile.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/MCBRelativePositioning.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/Animation.h"
#include "scene/AnimationCache.h"
#include "scene/Node.h"
#include "scene/SpriteFrame.h"

namespace builder {

using mica::Node;
using mica::Value;
using PropertyType = MCBReader::PropertyType;

namespace {

// The end of the line for a name that no handler knew. The read can go on after it, because the
// parser has already consumed the value.
void unexpected(const char* propertyName)
{
    mica::log("Unexpected property: '%s'!\n", propertyName);
}

// Asked by the parsers whose kinds of value can be animated, before they record a starting value.
// A null set means that nothing is animated.
bool isAnimated(MCBReader* reader, const char* propertyName)
{
    const std::set<std::string>* animated = reader->getAnimatedProperties();
    return animated && animated->count(propertyName) != 0;
}

/// Whether the embedded root's document declared the name overridable.
bool isDeclaredExtra(Node* fileNode, const char* propertyName)
{
    // The list is the array that parseProperties hung on the root as its user object while it read
    // that root's own document. A root without such an array accepts no overrides.
    auto* names = dynamic_cast<mica::__Array*>(fileNode->getUserObject());
    if (!names)
        return false;
    for (long i = 0; i < names->count(); ++i) {
        mica::Ref* entry = names->getObjectAtIndex(i);
        if (!entry)
            break;
        auto* name = dynamic_cast<mica::__String*>(entry);
        if (name && name->compare(propertyName) == 0)
            return true;
    }
    return false;
}

/// The percentage of a container length, computed in single precision and truncated.
float percentOf(float container, float percent)
{
    // A container length of 1024 at 33 percent is 337.92 and gives 337; negative results are cut
    // toward zero too.
    return std::trunc(container * percent / 100.0f);
}

} // namespace

NodeLoader* NodeLoader::loader()
{
    return createLoader<NodeLoader>();
}

Node* NodeLoader::loadNode(Node* parent, MCBReader* reader)
{
    Node* node = createNode(parent, reader);
    // Custom properties belong to the loader, not to the node, so a loader used for a second node
    // must not carry over those of the first.
    m_customProperties.clear();
    return node;
}

Node* NodeLoader::createNode(Node*, MCBReader*)
{
    return Node::create();
}

// Reads two counts and then that many properties, each made of a type, a name, a platform byte and
// a value whose layout depends on the type. No length is stored, so a parser must consume exactly
// its value's bytes or every later property is misread.
void NodeLoader::parseProperties(Node* node, Node* parent, MCBReader* reader)
{
    const int regularCount = reader->readInt(false);
    const int extraCount = reader->readInt(false);
    // Added as long, so that where long is wider than int two large counts cannot overflow the
    // sum.
    const long total = static_cast<long>(regularCount) + extraCount;
    bool toFileNode = false;

    for (long i = 0; i < total && !reader->hasFailed(); ++i) {
        // Regular properties come first: with counts of 3 and 2, indexes 0 to 2 are regular and 3
        // and 4 are extra.
        const bool isExtra = i >= regularCount;
        const int type = reader->readInt(false);
        const std::string nameText = reader->readCachedString();
        const char* name = nameText.c_str();
        const unsigned char platform = reader->readByte();
        // After a failed read the type and name mean nothing, so the loop must not reach the
        // switch with them.
        if (reader->hasFailed())
            return;
        // A property for another platform is still parsed below, since its bytes have to be
        // consumed; only the handler call is held back.
        bool apply = platform == 0 || platform == 1;

        if (isExtra) {
            // Extra properties of an embedding node are meant for the document embedded in it. The
            // node is switched to the embedded root at the first extra one and stays switched, and
            // toFileNode remembers this because the root itself is usually no MCBFile.
            auto* mcbFile = dynamic_cast<MCBFile*>(node);
            if (mcbFile && mcbFile->getMCBFileNode()) {
                node = mcbFile->getMCBFileNode();
                toFileNode = true;
            }
            if (toFileNode) {
                // The outer document may change only what the embedded one offers: a name its root
                // did not declare is read and dropped.
                apply = apply && isDeclaredExtra(node, name);
            } else if (node == reader->getAnimationManager()->getRootNode()) {
                // This is the other side of isDeclaredExtra: the root of the document being read
                // lists the names of its extra properties, for a document that embeds it to check
                // against. It needs the animation manager to know the root before its properties
                // are parsed. The property is applied to the root as well.
                auto* names = dynamic_cast<mica::__Array*>(node->getUserObject());
                if (!names) {
                    names = mica::__Array::create();
                    node->setUserObject(names);
                }
                names->addObject(mica::__String::create(nameText));
            }
        }

        // The cases share one pattern: parse in any case, then call the handler only if the
        // property applies and the read has not failed. A parser may return a placeholder after a
        // failed read, and this test keeps it from reaching the node.
        switch (static_cast<PropertyType>(type)) {
        case PropertyType::POSITION: {
            const mica::Vec2 value = parsePropTypePosition(node, parent, reader, name);
            if (apply && !reader->hasFailed())
                onHandlePropTypePosition(node, parent, name, value, reader);
            break;
        }
        case PropertyType::POINT: {
            const mica::Vec2 value = parsePropTypePoint(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypePoint(node, parent, name, value, reader);
            break;
        }
        case PropertyType::POINT_LOCK: {
            const mica::Vec2 value = parsePropTypePointLock(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypePointLock(node, parent, name, value, reader);
            break;
        }
        case PropertyType::SIZE: {
            const mica::Size value = parsePropTypeSize(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeSize(node, parent, name, value, reader);
            break;
        }
        case PropertyType::SCALE_LOCK: {
            // The parser returns an array made with new[], which this pointer frees at the end of
            // the case. Handlers only borrow it and must copy what they want to keep. The other
            // array kinds work the same way.
            std::unique_ptr<float[]> value(parsePropTypeScaleLock(node, parent, reader, name));
            if (apply && value && !reader->hasFailed())
                onHandlePropTypeScaleLock(node, parent, name, value.get(), reader);
            break;
        }
        case PropertyType::FLOAT: {
            const float value = parsePropTypeFloat(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeFloat(node, parent, name, value, reader);
            break;
        }
        case PropertyType::FLOAT_XY: {
            std::unique_ptr<float[]> value(parsePropTypeFloatXY(node, parent, reader));
            if (apply && value && !reader->hasFailed())
                onHandlePropTypeFloatXY(node, parent, name, value.get(), reader);
            break;
        }
        case PropertyType::DEGREES: {
            const float value = parsePropTypeDegrees(node, parent, reader, name);
            if (apply && !reader->hasFailed())
                onHandlePropTypeDegrees(node, parent, name, value, reader);
            break;
        }
        case PropertyType::FLOAT_SCALE: {
            const float value = parsePropTypeFloatScale(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeFloatScale(node, parent, name, value, reader);
            break;
        }
        case PropertyType::INTEGER: {
            const int value = parsePropTypeInteger(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeInteger(node, parent, name, value, reader);
            break;
        }
        case PropertyType::INTEGER_LABELED: {
            const int value = parsePropTypeIntegerLabeled(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeIntegerLabeled(node, parent, name, value, reader);
            break;
        }
        case PropertyType::FLOAT_VAR: {
            std::unique_ptr<float[]> value(parsePropTypeFloatVar(node, parent, reader));
            if (apply && value && !reader->hasFailed())
                onHandlePropTypeFloatVar(node, parent, name, value.get(), reader);
            break;
        }
        case PropertyType::CHECK: {
            const bool value = parsePropTypeCheck(node, parent, reader, name);
            if (apply && !reader->hasFailed())
                onHandlePropTypeCheck(node, parent, name, value, reader);
            break;
        }
        case PropertyType::SPRITEFRAME: {
            // Null is passed on to the handler here, as it is for animations and textures: a
            // document may name no frame, so handlers have to cope with it.
            mica::SpriteFrame* value = parsePropTypeSpriteFrame(node, parent, reader, name);
            if (apply && !reader->hasFailed())
                onHandlePropTypeSpriteFrame(node, parent, name, value, reader);
            break;
        }
        case PropertyType::ANIMATION: {
            mica::Animation* value = parsePropTypeAnimation(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeAnimation(node, parent, name, value, reader);
            break;
        }
        case PropertyType::TEXTURE: {
            mica::Texture2D* value = parsePropTypeTexture(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeTexture(node, parent, name, value, reader);
            break;
        }
        case PropertyType::BYTE: {
            const unsigned char value = parsePropTypeByte(node, parent, reader, name);
            if (apply && !reader->hasFailed())
                onHandlePropTypeByte(node, parent, name, value, reader);
            break;
        }
        case PropertyType::COLOR3: {
            const mica::Color3B value = parsePropTypeColor3(node, parent, reader, name);
            if (apply && !reader->hasFailed())
                onHandlePropTypeColor3(node, parent, name, value, reader);
            break;
        }
        case PropertyType::COLOR4F_VAR: {
            std::unique_ptr<mica::Color4F[]> value(parsePropTypeColor4FVar(node, parent, reader));
            if (apply && value && !reader->hasFailed())
                onHandlePropTypeColor4FVar(node, parent, name, value.get(), reader);
            break;
        }
        case PropertyType::FLIP: {
            std::unique_ptr<bool[]> value(parsePropTypeFlip(node, parent, reader));
            if (apply && value && !reader->hasFailed())
                onHandlePropTypeFlip(node, parent, name, value.get(), reader);
            break;
        }
        case PropertyType::BLEND_MODE: {
            const mica::BlendFunc value = parsePropTypeBlendFunc(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeBlendFunc(node, parent, name, value, reader);
            break;
        }
        case PropertyType::FNT_FILE: {
            // The root path is added here and not in the parser, so an override of the parser
            // should return the name without it.
            const std::string value = reader->getMCBRootPath() + parsePropTypeFntFile(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeFntFile(node, parent, name, value.c_str(), reader);
            break;
        }
        case PropertyType::FONT_TTF: {
            // Unlike the FNT file above, the font name goes to the handler as stored, without the
            // root path.
            const std::string value = parsePropTypeFontTTF(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeFontTTF(node, parent, name, value.c_str(), reader);
            break;
        }
        case PropertyType::STRING: {
            const std::string value = parsePropTypeString(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeString(node, parent, name, value.c_str(), reader);
            break;
        }
        case PropertyType::TEXT: {
            const std::string value = parsePropTypeText(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeText(node, parent, name, value.c_str(), reader);
            break;
        }
        case PropertyType::BLOCK: {
            // A null block still reaches the handler, while a null control block in the next case
            // does not. An override of onHandlePropTypeBlock therefore has to check its data.
            std::unique_ptr<BlockData> value(parsePropTypeBlock(node, parent, reader));
            if (apply && !reader->hasFailed())
                onHandlePropTypeBlock(node, parent, name, value.get(), reader);
            break;
        }
        case PropertyType::BLOCK_CONTROL: {
            std::unique_ptr<BlockControlData> value(parsePropTypeBlockControl(node, parent, reader));
            if (apply && value && !reader->hasFailed())
                onHandlePropTypeBlockControl(node, parent, name, value.get(), reader);
            break;
        }
        case PropertyType::MCB_FILE: {
            // Null if the embedded document could not be read, and passed on as such.
            Node* value = parsePropTypeMCBFile(node, parent, reader);
            if (apply && !reader->hasFailed())
                onHandlePropTypeMCBFile(node, parent, name, value, reader);
            break;
        }
        default:
            // Nothing tells how long the value is: the rest of the block cannot be found.
            mica::log("Unexpected property type: '%d'!\n", type);
            reader->fail("an unknown property type ends the read");
            return;
        }
    }
}

// ---- readers ----------------------------------------------------------------------------------

mica::Vec2 NodeLoader::parsePropTypePosition(Node* node, Node* parent, MCBReader* reader, const char* propertyName)
{
    const float x = reader->readFloat();
    const float y = reader->readFloat();
    const int type = reader->readInt(false);
    // Leaves before the node is moved or a starting value recorded from numbers that were not
    // really read.
    if (reader->hasFailed())
        return mica::Vec2::ZERO;
    // Asked of the animation manager and not of the parent, because the root of a document can
    // have no parent.
    const mica::Size& container = reader->getAnimationManager()->getContainerSize(parent);
    const mica::Vec2 position = getAbsolutePosition(mica::Vec2(x, y), static_cast<MCBReader::PositionType>(type),
                                                    container, propertyName);
    // The node is placed here already; the base handler for "position" later sets the same value
    // again.
    node->setPosition(position);
    if (isAnimated(reader, propertyName)) {
        // Records the numbers as stored, together with their type, not the resolved position.
        // Whoever reads this value has to resolve it against the container again.
        reader->getAnimationManager()->setBaseValue(Value(mica::ValueVector{Value(x), Value(y), Value(type)}), node,
                                                    propertyName);
    }
    return position;
}

mica::Vec2 NodeLoader::parsePropTypePoint(Node*, Node*, MCBReader* reader)
{
    const float x = reader->readFloat();
    const float y = reader->readFloat();
    return mica::Vec2(x, y);
}

mica::Vec2 NodeLoader::parsePropTypePointLock(Node*, Node*, MCBReader* reader)
{
    const float x = reader->readFloat();
    const float y = reader->readFloat();
    return mica::Vec2(x, y);
}

mica::Size NodeLoader::parsePropTypeSize(Node*, Node* parent, MCBReader* reader)
{
    float width = reader->readFloat();
    float height = reader->readFloat();
    const int type = reader->readInt(false);
    // The zero size does not reach a handler, since parseProperties checks for the failure too.
    if (reader->hasFailed())
        return mica::Size::ZERO;
    const mica::Size& container = reader->getAnimationManager()->getContainerSize(parent);
    // The type says how each side relates to the container. In a container of 480 by 320, a stored
    // 50 by 25 gives 50 by 25 for type 0, 240 by 80 for type 1 and 430 by 295 for type 2.
    switch (type) {
    case 0:
        break;
    case 1:
        width = percentOf(container.width, width);
        height = percentOf(container.height, height);
        break;
    case 2:
        width = container.width - width;
        height = container.height - height;
        break;
    // Types 3 and 4 take a percentage on one side only; the other side keeps its stored length.
    case 3:
        width = percentOf(container.width, width);
        break;
    case 4:
        height = percentOf(container.height, height);
        break;
    case 5:
        width *= MCBReader::getResolutionScale();
        height *= MCBReader::getResolutionScale();
        break;
    // The numbers are kept as read, as for type 0. The read can go on, because the value has been
    // consumed in full whatever its type.
    default:
        mica::log("Unknown MCB type.");
        break;
    }
    return mica::Size(width, height);
}

float* NodeLoader::parsePropTypeScaleLock(Node* node, Node*, MCBReader* reader, const char* propertyName)
{
    float x = reader->readFloat();
    float y = reader->readFloat();
    const int type = reader->readInt(false);
    // Null tells parseProperties that there is no value to hand on.
    if (reader->hasFailed())
        return nullptr;
    // Takes the stored scales and applies the resolution scale itself, so x and y must not be
    // multiplied before this call or the node would be scaled twice.
    setRelativeScale(node, x, y, static_cast<MCBReader::ScaleType>(type), propertyName);
    if (isAnimated(reader, propertyName)) {
        reader->getAnimationManager()->setBaseValue(Value(mica::ValueVector{Value(x), Value(y), Value(type)}), node,
                                                    propertyName);
    }
    // Only the returned pair is multiplied here, after the stored numbers have been used. With a
    // resolution scale of 2 and a stored 1.5, the node gets 3, the recorded starting value keeps
    // 1.5 with its type, and the handler receives 3.
    if (type == static_cast<int>(MCBReader::ScaleType::MULTIPLY_RESOLUTION)) {
        x *= MCBReader::getResolutionScale();
        y *= MCBReader::getResolutionScale();
    }
    return new float[2]{x, y};
}

float NodeLoader::parsePropTypeFloat(Node*, Node*, MCBReader* reader)
{
    return reader->readFloat();
}

float NodeLoader::parsePropTypeDegrees(Node* node, Node*, MCBReader* reader, const char* propertyName)
{
    const float degrees = reader->readFloat();
    if (!reader->hasFailed() && isAnimated(reader, propertyName))
        reader->getAnimationManager()->setBaseValue(Value(degrees), node, propertyName);
    return degrees;
}

float NodeLoader::parsePropTypeFloatScale(Node*, Node*, MCBReader* reader)
{
    // Consumes two fields, the number and its scale type; types other than the resolution one
    // leave the number as it is.
    float value = reader->readFloat();
    const int type = reader->readInt(false);
    if (type == static_cast<int>(MCBReader::ScaleType::MULTIPLY_RESOLUTION))
        value *= MCBReader::getResolutionScale();
    return value;
}

int NodeLoader::parsePropTypeInteger(Node*, Node*, MCBReader* reader)
{
    return reader->readInt(true);
}

int NodeLoader::parsePropTypeIntegerLabeled(Node*, Node*, MCBReader* reader)
{
    return reader->readInt(true);
}

float* NodeLoader::parsePropTypeFloatVar(Node*, Node*, MCBReader* reader)
{
    const float value = reader->readFloat();
    const float variance = reader->readFloat();
    // Element 0 is the value and element 1 its variance. The array is made even after a failed
    // read; parseProperties then frees it without calling the handler.
    return new float[2]{value, variance};
}

bool NodeLoader::parsePropTypeCheck(Node* node, Node*, MCBReader* reader, const char* propertyName)
{
    const bool check = reader->readBool();
    if (!reader->hasFailed() && isAnimated(reader, propertyName))
        reader->getAnimationManager()->setBaseValue(Value(check), node, propertyName);
    return check;
}

mica::SpriteFrame* NodeLoader::parsePropTypeSpriteFrame(Node* node, Node*, MCBReader* reader,
                                                        const char* propertyName)
{
    // Both strings are read before either is tested, so that an unused frame still leaves the
    // reader at the next property.
    const std::string sheet = reader->readCachedString();
    const std::string file = reader->readCachedString();
    // An empty file name means that no frame was chosen: nothing is loaded and nothing recorded
    // for animation.
    if (reader->hasFailed() || file.empty())
        return nullptr;

    mica::SpriteFrame* frame = reader->loadSpriteFrame(sheet, file);
    // Recorded with setObject, where the plain values of other properties go through setBaseValue.
    if (isAnimated(reader, propertyName))
        reader->getAnimationManager()->setObject(frame, node, propertyName);
    return frame;
}

mica::Animation* NodeLoader::parsePropTypeAnimation(Node*, Node*, MCBReader* reader)
{
    std::string file = reader->getMCBRootPath() + reader->readCachedString();
    std::string name = reader->readCachedString();
    if (reader->hasFailed())
        return nullptr;
    file = MCBReader::lastPathComponent(file.c_str());
    name = MCBReader::lastPathComponent(name.c_str());
    // Without an animation name there is nothing to look up, so the file is not loaded either.
    if (name.empty())
        return nullptr;
    mica::AnimationCache* cache = mica::AnimationCache::getInstance();
    // The file's animations have to be in the cache before the lookup by name below can find them.
    cache->addAnimationsWithFile(file);
    return cache->getAnimation(name);
}

mica::Texture2D* NodeLoader::parsePropTypeTexture(Node*, Node*, MCBReader* reader)
{
    const std::string path = reader->getMCBRootPath() + reader->readCachedString();
    if (reader->hasFailed() || path.empty())
        return nullptr;
    return mica::Director::getInstance()->getTextureCache()->addImage(path);
}

unsigned char NodeLoader::parsePropTypeByte(Node* node, Node*, MCBReader* reader, const char* propertyName)
{
    const unsigned char byte = reader->readByte();
    if (!reader->hasFailed() && isAnimated(reader, propertyName))
        reader->getAnimationManager()->setBaseValue(Value(byte), node, propertyName);
    return byte;
}

mica::Color3B NodeLoader::parsePropTypeColor3(Node* node, Node*, MCBReader* reader, const char* propertyName)
{
    // Read in separate statements because C++ does not fix the order in which function arguments
    // are evaluated; reads placed inside the constructor call could swap the channels.
    const unsigned char r = reader->readByte();
    const unsigned char g = reader->readByte();
    const unsigned char b = reader->readByte();
    if (!reader->hasFailed() && isAnimated(reader, propertyName)) {
        // The starting value is a map with the keys "r", "g" and "b", so code that reads it
        // depends on these names.
        mica::ValueMap color;
        color["r"] = Value(r);
        color["g"] = Value(g);
        color["b"] = Value(b);
        reader->getAnimationManager()->setBaseValue(Value(color), node, propertyName);
    }
    return mica::Color3B(r, g, b);
}

mica::Color4F* NodeLoader::parsePropTypeColor4FVar(Node*, Node*, MCBReader* reader)
{
    // Eight floats in document order: the first four make the first colour, the last four the
    // second. They go through an array so that the order of the reads is fixed.
    float v[8];
    for (float& component : v)
        component = reader->readFloat();
    return new mica::Color4F[2]{mica::Color4F(v[0], v[1], v[2], v[3]), mica::Color4F(v[4], v[5], v[6], v[7])};
}

bool* NodeLoader::parsePropTypeFlip(Node*, Node*, MCBReader* reader)
{
    const bool x = reader->readBool();
    const bool y = reader->readBool();
    return new bool[2]{x, y};
}

mica::BlendFunc NodeLoader::parsePropTypeBlendFunc(Node*, Node*, MCBReader* reader)
{
    mica::BlendFunc blendFunc;
    // The source factor comes first in the document, then the destination factor.
    blendFunc.src = static_cast<std::uint32_t>(reader->readInt(false));
    blendFunc.dst = static_cast<std::uint32_t>(reader->readInt(false));
    return blendFunc;
}

std::string NodeLoader::parsePropTypeFntFile(Node*, Node*, MCBReader* reader)
{
    return reader->readCachedString();
}

std::string NodeLoader::parsePropTypeString(Node*, Node*, MCBReader* reader)
{
    return reader->readCachedString();
}

std::string NodeLoader::parsePropTypeText(Node*, Node*, MCBReader* reader)
{
    return reader->readCachedString();
}

std::string NodeLoader::parsePropTypeFontTTF(Node*, Node*, MCBReader* reader)
{
    return reader->readCachedString();
}

namespace {

/// The target of a callback in a native document: the document root or the owner.
mica::Ref* callbackTarget(MCBReader* reader, int targetType)
{
    if (targetType == 1)
        return reader->getAnimationManager()->getRootNode();
    if (targetType == 2)
        return reader->getOwner();
    // A number that names no target gives null, and both callers then drop the callback.
    return nullptr;
}

} // namespace

// Reads a callback's name and target type and turns them into a member function and the object to
// call it on. For a script-controlled document it only notes the callback with the reader and
// returns null. Null is also the answer when target, name or handler is missing, so the data it
// does return has both a handler and a target.
BlockData* NodeLoader::parsePropTypeBlock(Node* node, Node*, MCBReader* reader)
{
    const std::string name = reader->readCachedString();
    const int targetType = reader->readInt(false);
    // Target type 0 stands for no callback. It is tested only after both fields have been read.
    if (reader->hasFailed() || targetType == 0)
        return nullptr;

    using EventType = mica::extension::Control::EventType;
    // Scripts connect their callbacks by name later, so nothing is resolved here. Each callback
    // adds one entry to the lists of nodes, names and events; these are matched by index, so the
    // three calls belong together.
    if (reader->isJSControlled()) {
        if (targetType == 1) {
            reader->addDocumentCallbackNode(node);
            reader->addDocumentCallbackName(name);
            // A block stores no event number of its own. This fixed one fills the third list,
            // which would otherwise fall out of step with the names and nodes.
            reader->addDocumentCallbackControlEvents(static_cast<EventType>(1));
        } else if (targetType == 2) {
            reader->addOwnerCallbackNode(node);
            reader->addOwnerCallbackName(name);
            reader->addOwnerCallbackControlEvents(static_cast<EventType>(1));
        }
        return nullptr;
    }

    mica::Ref* target = callbackTarget(reader, targetType);
    if (!target || name.empty())
        return nullptr;
    SEL_MenuHandler handler = nullptr;
    // The target is asked first, if it can resolve names itself. The reader's resolver is the
    // fallback, used when the target is no resolver or does not know the name.
    if (auto* resolver = dynamic_cast<MCBSelectorResolver*>(target))
        handler = resolver->resolveMenuItemSelector(target, name.c_str());
    if (!handler && reader->getMCBSelectorResolver())
        handler = reader->getMCBSelectorResolver()->resolveMenuItemSelector(target, name.c_str());
    if (!handler)
        return nullptr;
    // Ownership passes to the caller; parseProperties frees the data once the handler has
    // returned.
    auto* data = new BlockData();
    data->selMenuHandler = handler;
    data->target = target;
    data->targetRef.reset(target);
    return data;
}

// Works like parsePropTypeBlock, with one more field: the control events that should trigger the
// callback. They are read from the document, passed on to the script lists or kept in the returned
// data.
BlockControlData* NodeLoader::parsePropTypeBlockControl(Node* node, Node*, MCBReader* reader)
{
    const std::string name = reader->readCachedString();
    const int targetType = reader->readInt(false);
    // Has to be read before the test below, even when there is no target, or the next property
    // would start at this number.
    const int controlEvents = reader->readInt(false);
    if (reader->hasFailed() || targetType == 0)
        return nullptr;

    const auto events = static_cast<mica::extension::Control::EventType>(controlEvents);
    if (reader->isJSControlled()) {
        if (targetType == 1) {
            reader->addDocumentCallbackNode(node);
            reader->addDocumentCallbackName(name);
            reader->addDocumentCallbackControlEvents(events);
        } else {
            reader->addOwnerCallbackNode(node);
            reader->addOwnerCallbackName(name);
            reader->addOwnerCallbackControlEvents(events);
        }
        return nullptr;
    }

    mica::Ref* target = callbackTarget(reader, targetType);
    if (!target || name.empty())
        return nullptr;
    SEL_ControlHandler handler = nullptr;
    if (auto* resolver = dynamic_cast<MCBSelectorResolver*>(target))
        handler = resolver->resolveControlSelector(target, name.c_str());
    // Same order as for menu callbacks: the target's own resolver first, then the reader's.
    if (!handler && reader->getMCBSelectorResolver())
        handler = reader->getMCBSelectorResolver()->resolveControlSelector(target, name.c_str());
    if (!handler)
        return nullptr;
    auto* data = new BlockControlData();
    data->selControlHandler = handler;
    data->target = target;
    data->targetRef.reset(target);
    data->controlEvents = controlEvents;
    return data;
}

// Reads the document a node embeds, with a reader of its own, and returns its root or null. The
// path is resolved and checked against documents still being read, the bytes are loaded and
// counted, the sub-reader is set up and run, and its autoplay timeline is started. Finally the
// script callbacks and outlets that the sub-reader gathered are moved up to the outer reader.
Node* NodeLoader::parsePropTypeMCBFile(Node*, Node* parent, MCBReader* reader)
{
    const std::string stored = reader->getMCBRootPath() + reader->readCachedString();
    if (reader->hasFailed())
        return nullptr;
    // The document names the embedded file with its own extension; the file loaded is the one
    // ending in .mcbi, so "menu.mcb" becomes "menu.mcbi".
    const std::string name = MCBReader::deletePathExtension(stored.c_str()) + ".mcbi";

    mica::FileUtils* files = mica::FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(name);
    // A document that embeds itself would be read without end. The full path is compared, so that
    // different spellings of one file count as the same.
    if (reader->isReading(fullPath)) {
        mica::log("MCBReader: %s embeds itself", name.c_str());
        return nullptr;
    }
    auto data = std::make_shared<mica::Data>(files->getDataFromFile(fullPath));
    // Every embedding parses its document again: the bytes of one read are capped as a whole.
    if (!reader->takeDocumentBytes(data->getSize()))
        return nullptr;

    // The sub-reader holds its document's bytes and string cache: it goes when its read is over,
    // not with the frame's pool, or a document that embeds a large one many times would hold
    // every copy at once.
    struct Release {
        // The reader is reference counted, so it is given up with release() and not with delete,
        // which unique_ptr would use by default.
        void operator()(MCBReader* r) const { r->release(); }
    };
    const std::unique_ptr<MCBReader, Release> subReader(new (std::nothrow) MCBReader(reader));
    if (!subReader)
        return nullptr;
    // Set before the read starts, so that documents embedded further down can be checked against
    // this path.
    subReader->setReadingPath(fullPath);
    // A sub-file at a document's root has no parent: it fills the document's own container.
    subReader->getAnimationManager()->setRootContainerSize(
        parent ? parent->getContentSize() : reader->getAnimationManager()->getRootContainerSize());
    // The sub-document gets the same owner as the outer one, so its owner callbacks are resolved
    // against the same object.
    subReader->startSubRead(data, reader->getOwner());

    Node* root = subReader->readFileWithCleanUp(false, reader->getAnimationManagers());
    MCBAnimationManager* subManager = subReader->getAnimationManager();
    // -1 means that the document has no timeline to start by itself. Otherwise it starts at once,
    // with a tween duration of 0.
    if (root && subManager->getAutoPlaySequenceId() != -1)
        subManager->runAnimationsForSequenceIdTweenDuration(subManager->getAutoPlaySequenceId(), 0);

    // Without an owner object, owner callbacks and outlets exist only as lists in the sub-reader,
    // which is released when this method returns. They are copied to the outer reader here, level
    // by level, so that those of deeply nested documents reach the outermost one.
    if (root && reader->isJSControlled() && subReader->isJSControlled() && !subReader->getOwner()) {
        const mica::ValueVector names = subReader->getOwnerCallbackNames();
        mica::Vector<Node*>& nodes = subReader->getOwnerCallbackNodes();
        mica::ValueVector& events = subReader->getOwnerCallbackControlEvents();
        if (!names.empty() && !nodes.empty()) {
            // The lists are matched by index, so the shortest one sets the limit: 3 names, 3 nodes
            // and 2 events give 2 callbacks.
            const size_t count = std::min({names.size(), static_cast<size_t>(nodes.size()), events.size()});
            for (size_t i = 0; i < count; ++i) {
                reader->addOwnerCallbackName(names[i].asString());
                reader->addOwnerCallbackNode(nodes.at(static_cast<long>(i)));
                reader->addOwnerCallbackControlEvents(
                    static_cast<mica::extension::Control::EventType>(events[i].asInt()));
            }
        }
        const mica::ValueVector outletNames = subReader->getOwnerOutletNames();
        mica::Vector<Node*>& outletNodes = subReader->getOwnerOutletNodes();
        if (!outletNames.empty() && !outletNodes.empty()) {
            // Outlets are pairs of name and node without an event, so only two lists have to
            // agree.
            const size_t count = std::min(outletNames.size(), static_cast<size_t>(outletNodes.size()));
            for (size_t i = 0; i < count; ++i) {
                reader->addOwnerOutletName(outletNames[i].asString());
                reader->addOwnerOutletNode(outletNodes.at(static_cast<long>(i)));
            }
        }
    }
    return root;
}

float* NodeLoader::parsePropTypeFloatXY(Node*, Node*, MCBReader* reader)
{
    // Separate reads keep x before y; the array goes to the caller, which frees it.
    const float x = reader->readFloat();
    const float y = reader->readFloat();
    return new float[2]{x, y};
}

// ---- base handlers ----------------------------------------------------------------------------

void NodeLoader::onHandlePropTypePosition(Node* node, Node*, const char* propertyName, mica::Vec2 position,
                                          MCBReader*)
{
    // Overrides in subclasses call this version for names they do not know, so it is the last one
    // to try. The position is already resolved against the container.
    if (std::strcmp(propertyName, "position") == 0)
        node->setPosition(position);
    else
        unexpected(propertyName);
}

void NodeLoader::onHandlePropTypePoint(Node* node, Node*, const char* propertyName, mica::Vec2 point, MCBReader*)
{
    if (std::strcmp(propertyName, "anchorPoint") == 0)
        node->setAnchorPoint(point);
    else
        unexpected(propertyName);
}

// A plain node has no property of this kind, so every name is reported. The other handlers below
// that only log are the same: a loader whose node has such a property overrides them and passes
// unknown names here.
void NodeLoader::onHandlePropTypePointLock(Node*, Node*, const char* propertyName, mica::Vec2, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeSize(Node* node, Node*, const char* propertyName, mica::Size size, MCBReader*)
{
    if (std::strcmp(propertyName, "contentSize") == 0)
        node->setContentSize(size);
    else
        unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeScaleLock(Node* node, Node*, const char* propertyName, float* scaleLock,
                                           MCBReader*)
{
    if (std::strcmp(propertyName, "scale") == 0) {
        // The pair already includes the resolution scale, applied by the parser, and must not be
        // multiplied by it again.
        node->setScaleX(scaleLock[0]);
        node->setScaleY(scaleLock[1]);
    } else {
        unexpected(propertyName);
    }
}

// Float, integer, check and string values with an unknown name are not reported but kept as custom
// properties under that name. A repeated name replaces the earlier value. They stay until the next
// loadNode.
void NodeLoader::onHandlePropTypeFloat(Node*, Node*, const char* propertyName, float value, MCBReader*)
{
    m_customProperties[propertyName] = Value(value);
}

// "rotation" turns the node as a whole, while "rotationX" and "rotationY" set one rotation skew
// each. The degrees are passed on unchanged.
void NodeLoader::onHandlePropTypeDegrees(Node* node, Node*, const char* propertyName, float degrees, MCBReader*)
{
    if (std::strcmp(propertyName, "rotation") == 0)
        node->setRotation(degrees);
    else if (std::strcmp(propertyName, "rotationX") == 0)
        node->setRotationSkewX(degrees);
    else if (std::strcmp(propertyName, "rotationY") == 0)
        node->setRotationSkewY(degrees);
    else
        unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeFloatScale(Node*, Node*, const char* propertyName, float, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeInteger(Node* node, Node*, const char* propertyName, int integer, MCBReader*)
{
    // Only "tag" belongs to the node itself; another integer becomes a custom property.
    if (std::strcmp(propertyName, "tag") == 0)
        node->setTag(integer);
    else
        m_customProperties[propertyName] = Value(integer);
}

void NodeLoader::onHandlePropTypeIntegerLabeled(Node*, Node*, const char* propertyName, int, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeFloatVar(Node*, Node*, const char* propertyName, float*, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeFloatXY(Node* node, Node*, const char* propertyName, float* xy, MCBReader*)
{
    if (std::strcmp(propertyName, "skew") == 0) {
        // Element 0 is the x skew and element 1 the y skew, in the order parsePropTypeFloatXY read
        // them.
        node->setSkewX(xy[0]);
        node->setSkewY(xy[1]);
    } else {
        unexpected(propertyName);
    }
}

// Two flags are set on the node and other names are kept as custom properties. An override that
// knows more flags, such as the "isEnabled" of menu items, should pass the rest here or these two
// are lost.
void NodeLoader::onHandlePropTypeCheck(Node* node, Node*, const char* propertyName, bool check, MCBReader*)
{
    if (std::strcmp(propertyName, "visible") == 0)
        node->setVisible(check);
    else if (std::strcmp(propertyName, "ignoreAnchorPointForPosition") == 0)
        node->ignoreAnchorPointForPosition(check);
    else
        m_customProperties[propertyName] = Value(check);
}

// Image menu items end up here with a frame name that is none of their three.
void NodeLoader::onHandlePropTypeSpriteFrame(Node*, Node*, const char* propertyName, mica::SpriteFrame*, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeAnimation(Node*, Node*, const char* propertyName, mica::Animation*, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeTexture(Node*, Node*, const char* propertyName, mica::Texture2D*, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeByte(Node*, Node*, const char* propertyName, unsigned char, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeColor3(Node*, Node*, const char* propertyName, mica::Color3B, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeColor4FVar(Node*, Node*, const char* propertyName, mica::Color4F*, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeFlip(Node*, Node*, const char* propertyName, bool*, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeBlendFunc(Node*, Node*, const char* propertyName, mica::BlendFunc, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeFntFile(Node*, Node*, const char* propertyName, const char*, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeString(Node*, Node*, const char* propertyName, const char* string, MCBReader*)
{
    // Copied into a string of its own, because the pointer leads into a local of parseProperties
    // that is gone after the call.
    m_customProperties[propertyName] = Value(std::string(string));
}

// Text is reported when unknown, unlike the string kind above, which is kept.
void NodeLoader::onHandlePropTypeText(Node*, Node*, const char* propertyName, const char*, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeFontTTF(Node*, Node*, const char* propertyName, const char*, MCBReader*)
{
    unexpected(propertyName);
}

// The data may be null here; it is not touched.
void NodeLoader::onHandlePropTypeBlock(Node*, Node*, const char* propertyName, BlockData*, MCBReader*)
{
    unexpected(propertyName);
}

void NodeLoader::onHandlePropTypeBlockControl(Node*, Node*, const char* propertyName, BlockControlData*, MCBReader*)
{
    unexpected(propertyName);
}

// The embedded root is not attached to anything here. A loader whose node can hold one has to
// override this handler and take it.
void NodeLoader::onHandlePropTypeMCBFile(Node*, Node*, const char* propertyName, Node*, MCBReader*)
{
    unexpected(propertyName);
}

} // namespace builder
