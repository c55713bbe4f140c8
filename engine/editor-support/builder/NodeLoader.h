/*
 * Declares the extension point through which a node record becomes a live node: create the node,
 * then read its properties one by one. Each property type has a pair of virtuals, a parsePropType
 * function that gets the value through the reader and an onHandlePropType function that receives
 * that value with its property name. A subclass can therefore change how a type is read or what a
 * name does without touching the other half. Custom properties gather in one map per loader
 * instance, so they have to be read before that instance loads another node.
 */
#pragma once

#include <new>
#include <string>

#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "core/base/Value.h"
#include "core/base/WeakRef.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"
#include "editor-support/builder/MCBSelectorResolver.h"

namespace mica {
// Only pointers to these classes appear below, so declarations are enough here; a source file that
// uses their members must include their full headers.
class Animation;
class Node;
class SpriteFrame;
class Texture2D;
} // namespace mica

namespace builder {

class MCBReader;

/// A resolved menu callback: the handler and its target (not retained; `targetRef` tells whether
/// it still lives).
struct BlockData {
    SEL_MenuHandler selMenuHandler{nullptr};
    // A raw pointer that does not keep the object alive: check targetRef before using it, since a
    // destroyed target leaves this pointer non-null.
    mica::Ref* target{nullptr};
    // Nothing in the struct ties this to target, so code that fills in one must fill in the other
    // from the same object.
    mica::WeakRef<mica::Ref> targetRef;
};

/// A resolved control callback: the handler, its target (not retained, watched like BlockData's)
/// and the control-event mask.
struct BlockControlData {
    SEL_ControlHandler selControlHandler{nullptr};
    mica::Ref* target{nullptr};
    mica::WeakRef<mica::Ref> targetRef;
    // Zero means no event bit is set, so a default-made record selects no control event.
    int controlEvents{0};
};

/**
 * @brief Base of the per-class node loaders: creates the node of a record and reads its property
 * block, handing each value to the handler of its type.
 *
 * The base handlers take the names of a plain node; values of unknown names are kept as custom
 * properties (Float, Integer, Check, String) or logged as "Unexpected property: '<name>'!".
 * One instance serves every node of its class; the custom properties belong to the node loaded
 * last. Array values and block records are freed after their handler returns.
 */
class NodeLoader : public mica::Ref {
public:
    NodeLoader() = default;
    ~NodeLoader() override = default;

    // Static, so it is not overridden: a subclass that declares no loader() of its own inherits
    // this one, and calling it through the subclass name still runs the base function.
    static NodeLoader* loader();

    virtual mica::Node* loadNode(mica::Node* parent, MCBReader* reader);
    virtual void parseProperties(mica::Node* node, mica::Node* parent, MCBReader* reader);
    // Returns a reference to the map, not a copy. If this loader loads node A and then node B, a
    // reference obtained after A shows B's properties, so copy the map to keep A's.
    virtual mica::ValueMap& getCustomProperties() { return m_customProperties; }

    // Virtual on its own, so a subclass can supply a different node type and still inherit the
    // property reading.
    virtual mica::Node* createNode(mica::Node* parent, MCBReader* reader);

    // Some parse functions also take the property name, which lets an override read one property
    // differently from others of the same type; those without it cannot tell which property they
    // serve.
    virtual mica::Vec2 parsePropTypePosition(mica::Node* node, mica::Node* parent, MCBReader* reader,
                                             const char* propertyName);
    virtual mica::Vec2 parsePropTypePoint(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual mica::Vec2 parsePropTypePointLock(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual mica::Size parsePropTypeSize(mica::Node* node, mica::Node* parent, MCBReader* reader);
    // The array's length is not part of the signature, so reader and handler must agree on it. An
    // override has to allocate as the base does, because the code that frees the array cannot tell
    // which version made it.
    virtual float* parsePropTypeScaleLock(mica::Node* node, mica::Node* parent, MCBReader* reader,
                                          const char* propertyName);
    virtual float parsePropTypeFloat(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual float parsePropTypeDegrees(mica::Node* node, mica::Node* parent, MCBReader* reader,
                                       const char* propertyName);
    virtual float parsePropTypeFloatScale(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual int parsePropTypeInteger(mica::Node* node, mica::Node* parent, MCBReader* reader);
    // Yields a plain int like parsePropTypeInteger; the separate type matters because it leads to
    // a different handler.
    virtual int parsePropTypeIntegerLabeled(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual float* parsePropTypeFloatVar(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual bool parsePropTypeCheck(mica::Node* node, mica::Node* parent, MCBReader* reader,
                                    const char* propertyName);
    virtual mica::SpriteFrame* parsePropTypeSpriteFrame(mica::Node* node, mica::Node* parent, MCBReader* reader,
                                                        const char* propertyName);
    virtual mica::Animation* parsePropTypeAnimation(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual mica::Texture2D* parsePropTypeTexture(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual unsigned char parsePropTypeByte(mica::Node* node, mica::Node* parent, MCBReader* reader,
                                            const char* propertyName);
    virtual mica::Color3B parsePropTypeColor3(mica::Node* node, mica::Node* parent, MCBReader* reader,
                                              const char* propertyName);
    virtual mica::Color4F* parsePropTypeColor4FVar(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual bool* parsePropTypeFlip(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual mica::BlendFunc parsePropTypeBlendFunc(mica::Node* node, mica::Node* parent, MCBReader* reader);
    // The text functions return an owning string, while their handlers take a const char* into it.
    virtual std::string parsePropTypeFntFile(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual std::string parsePropTypeString(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual std::string parsePropTypeText(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual std::string parsePropTypeFontTTF(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual BlockData* parsePropTypeBlock(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual BlockControlData* parsePropTypeBlockControl(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual mica::Node* parsePropTypeMCBFile(mica::Node* node, mica::Node* parent, MCBReader* reader);
    virtual float* parsePropTypeFloatXY(mica::Node* node, mica::Node* parent, MCBReader* reader);

    // In every handler, compare propertyName by content, not by pointer. An override should act on
    // its own names and pass the rest to the base version, or the plain node properties of that
    // type stop being applied.
    virtual void onHandlePropTypePosition(mica::Node* node, mica::Node* parent, const char* propertyName,
                                          mica::Vec2 position, MCBReader* reader);
    virtual void onHandlePropTypePoint(mica::Node* node, mica::Node* parent, const char* propertyName,
                                       mica::Vec2 point, MCBReader* reader);
    virtual void onHandlePropTypePointLock(mica::Node* node, mica::Node* parent, const char* propertyName,
                                           mica::Vec2 pointLock, MCBReader* reader);
    virtual void onHandlePropTypeSize(mica::Node* node, mica::Node* parent, const char* propertyName,
                                      mica::Size size, MCBReader* reader);
    // Copy the elements needed; keeping the pointer leaves it dangling once the handler returns.
    virtual void onHandlePropTypeScaleLock(mica::Node* node, mica::Node* parent, const char* propertyName,
                                           float* scaleLock, MCBReader* reader);
    // An override that drops unknown names instead of forwarding them also keeps them out of
    // getCustomProperties().
    virtual void onHandlePropTypeFloat(mica::Node* node, mica::Node* parent, const char* propertyName,
                                       float value, MCBReader* reader);
    virtual void onHandlePropTypeDegrees(mica::Node* node, mica::Node* parent, const char* propertyName,
                                         float degrees, MCBReader* reader);
    // Unlike Float, this type is not kept as a custom property: an unknown name "speed" is stored
    // when it arrives as a Float but only logged when it arrives as a FloatScale.
    virtual void onHandlePropTypeFloatScale(mica::Node* node, mica::Node* parent, const char* propertyName,
                                            float floatScale, MCBReader* reader);
    virtual void onHandlePropTypeInteger(mica::Node* node, mica::Node* parent, const char* propertyName,
                                         int integer, MCBReader* reader);
    virtual void onHandlePropTypeIntegerLabeled(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                int integerLabeled, MCBReader* reader);
    virtual void onHandlePropTypeFloatVar(mica::Node* node, mica::Node* parent, const char* propertyName,
                                          float* floatVar, MCBReader* reader);
    virtual void onHandlePropTypeFloatXY(mica::Node* node, mica::Node* parent, const char* propertyName,
                                         float* xy, MCBReader* reader);
    virtual void onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName,
                                       bool check, MCBReader* reader);
    virtual void onHandlePropTypeSpriteFrame(mica::Node* node, mica::Node* parent, const char* propertyName,
                                             mica::SpriteFrame* spriteFrame, MCBReader* reader);
    virtual void onHandlePropTypeAnimation(mica::Node* node, mica::Node* parent, const char* propertyName,
                                           mica::Animation* animation, MCBReader* reader);
    virtual void onHandlePropTypeTexture(mica::Node* node, mica::Node* parent, const char* propertyName,
                                         mica::Texture2D* texture, MCBReader* reader);
    virtual void onHandlePropTypeByte(mica::Node* node, mica::Node* parent, const char* propertyName,
                                      unsigned char byte, MCBReader* reader);
    virtual void onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName,
                                        mica::Color3B color, MCBReader* reader);
    virtual void onHandlePropTypeColor4FVar(mica::Node* node, mica::Node* parent, const char* propertyName,
                                            mica::Color4F* colorVar, MCBReader* reader);
    virtual void onHandlePropTypeFlip(mica::Node* node, mica::Node* parent, const char* propertyName,
                                      bool* flip, MCBReader* reader);
    virtual void onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                           mica::BlendFunc blendFunc, MCBReader* reader);
    // The characters belong to the caller's string, so copy them if they are needed after the
    // call.
    virtual void onHandlePropTypeFntFile(mica::Node* node, mica::Node* parent, const char* propertyName,
                                         const char* fntFile, MCBReader* reader);
    virtual void onHandlePropTypeString(mica::Node* node, mica::Node* parent, const char* propertyName,
                                        const char* string, MCBReader* reader);
    virtual void onHandlePropTypeText(mica::Node* node, mica::Node* parent, const char* propertyName,
                                      const char* text, MCBReader* reader);
    virtual void onHandlePropTypeFontTTF(mica::Node* node, mica::Node* parent, const char* propertyName,
                                         const char* fontTTF, MCBReader* reader);
    // The record dies after the call, so copy its fields, including targetRef if the callback may
    // fire after the target is gone.
    virtual void onHandlePropTypeBlock(mica::Node* node, mica::Node* parent, const char* propertyName,
                                       BlockData* blockData, MCBReader* reader);
    virtual void onHandlePropTypeBlockControl(mica::Node* node, mica::Node* parent, const char* propertyName,
                                              BlockControlData* blockControlData, MCBReader* reader);
    virtual void onHandlePropTypeMCBFile(mica::Node* node, mica::Node* parent, const char* propertyName,
                                         mica::Node* mcbFileNode, MCBReader* reader);

protected:
    // Protected, so handlers in subclasses can add entries of their own; these share the lifetime
    // of the base's entries.
    mica::ValueMap m_customProperties;
};

/// Makes `create` functions of the loaders: a new autoreleased instance, null when memory runs out.
template <typename T>
T* createLoader()
{
    // Needs a T that can be constructed without arguments. The nothrow form covers only a failed
    // allocation; an exception from T's constructor still propagates.
    T* loader = new (std::nothrow) T();
    // The pool takes over the initial reference, so a caller that keeps the loader must retain it
    // and must not release it otherwise.
    if (loader)
        loader->autorelease();
    return loader;
}

} // namespace builder
