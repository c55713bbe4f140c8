/*
 * Declares the loader that builds particle emitters from scene-builder documents. It overrides
 * node creation and one handler for each value type an emitter property can have; names that a
 * handler does not recognise fall through to NodeLoader, so the common node properties keep
 * working.
 */
#pragma once

#include "editor-support/builder/NodeLoader.h"

namespace builder {

/// "MCParticleSystemQuad": the emitter settings of a `mica::ParticleSystemQuad`.
class ParticleSystemQuadLoader : public NodeLoader {
public:
    // Registered by NodeLoaderLibrary under "MCParticleSystemQuad".
    static ParticleSystemQuadLoader* loader() { return createLoader<ParticleSystemQuadLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    // Handles "emitterMode"; numbers other than 0 and 1 are ignored.
    void onHandlePropTypeIntegerLabeled(mica::Node* node, mica::Node* parent, const char* propertyName,
                                        int integerLabeled, MCBReader* reader) override;
    void onHandlePropTypePoint(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Vec2 point,
                               MCBReader* reader) override;
    void onHandlePropTypeFloat(mica::Node* node, mica::Node* parent, const char* propertyName, float value,
                               MCBReader* reader) override;
    void onHandlePropTypeInteger(mica::Node* node, mica::Node* parent, const char* propertyName, int integer,
                                 MCBReader* reader) override;
    // `floatVar` points to two floats, the value followed by its variance.
    void onHandlePropTypeFloatVar(mica::Node* node, mica::Node* parent, const char* propertyName, float* floatVar,
                                  MCBReader* reader) override;
    // `colorVar` points to two colours, the base colour followed by its variance.
    void onHandlePropTypeColor4FVar(mica::Node* node, mica::Node* parent, const char* propertyName,
                                    mica::Color4F* colorVar, MCBReader* reader) override;
    void onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                   mica::BlendFunc blendFunc, MCBReader* reader) override;
    // A non-null "texture" also switches the emitter to additive blending.
    void onHandlePropTypeTexture(mica::Node* node, mica::Node* parent, const char* propertyName,
                                 mica::Texture2D* texture, MCBReader* reader) override;
};

} // namespace builder
