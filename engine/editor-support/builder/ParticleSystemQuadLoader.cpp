/*
 * Creates a quad particle system and applies the emitter properties read for it, one call per
 * property. Each handler compares the property name with the ones it knows for that value type,
 * calls the matching setter, and passes an unknown name to the same handler in NodeLoader.
 * Properties made of a value and its variance arrive as two-element arrays; the float ones are
 * looked up in a table, the colour ones are handled by hand. The loader keeps no state of its own,
 * so everything read ends up in the node.
 */
#include "editor-support/builder/ParticleSystemQuadLoader.h"

#include <cstring>

#include "effects/ParticleSystemQuad.h"

namespace builder {

using mica::ParticleSystem;
using mica::ParticleSystemQuad;

namespace {

// Both strings must be non-null, as strcmp reads them at once; the match is exact and
// case-sensitive.
bool is(const char* name, const char* expected)
{
    return std::strcmp(name, expected) == 0;
}

// The cast is not checked at run time: the node must be a ParticleSystemQuad, such as the one
// createNode() makes.
ParticleSystemQuad* particles(mica::Node* node)
{
    return static_cast<ParticleSystemQuad*>(node);
}

/// The value and variance setters of each pair-valued property.
struct FloatVarSetters {
    const char* name;
    // Receives element 0 of the pair.
    void (ParticleSystem::*value)(float);
    // Receives element 1 of the pair.
    void (ParticleSystem::*variance)(float);
};

// A further float property with a variance needs only a row here, provided both setters are
// members of ParticleSystem that take one float. The search stops at the first match, so a name
// listed twice would use its first row.
const FloatVarSetters kFloatVars[] = {
    {"life", &ParticleSystem::setLife, &ParticleSystem::setLifeVar},
    {"startSize", &ParticleSystem::setStartSize, &ParticleSystem::setStartSizeVar},
    {"endSize", &ParticleSystem::setEndSize, &ParticleSystem::setEndSizeVar},
    {"startSpin", &ParticleSystem::setStartSpin, &ParticleSystem::setStartSpinVar},
    {"endSpin", &ParticleSystem::setEndSpin, &ParticleSystem::setEndSpinVar},
    {"angle", &ParticleSystem::setAngle, &ParticleSystem::setAngleVar},
    {"speed", &ParticleSystem::setSpeed, &ParticleSystem::setSpeedVar},
    {"tangentialAccel", &ParticleSystem::setTangentialAccel, &ParticleSystem::setTangentialAccelVar},
    {"radialAccel", &ParticleSystem::setRadialAccel, &ParticleSystem::setRadialAccelVar},
    {"startRadius", &ParticleSystem::setStartRadius, &ParticleSystem::setStartRadiusVar},
    {"endRadius", &ParticleSystem::setEndRadius, &ParticleSystem::setEndRadiusVar},
    {"rotatePerSecond", &ParticleSystem::setRotatePerSecond, &ParticleSystem::setRotatePerSecondVar},
};

} // namespace

// Parent and reader play no part: the emitter is created bare, and its settings follow through the
// property handlers.
mica::Node* ParticleSystemQuadLoader::createNode(mica::Node*, MCBReader*)
{
    return ParticleSystemQuad::create();
}

void ParticleSystemQuadLoader::onHandlePropTypeIntegerLabeled(mica::Node* node, mica::Node* parent,
                                                              const char* propertyName, int integerLabeled,
                                                              MCBReader* reader)
{
    // The name alone decides who handles the property. An "emitterMode" of 0 or 1 is cast and set,
    // while one of 5 is dropped here, leaving the mode unchanged and never reaching the base
    // handler.
    if (is(propertyName, "emitterMode")) {
        // Only the two modes exist; another number would leave the emitter in neither.
        if (integerLabeled == 0 || integerLabeled == 1)
            particles(node)->setEmitterMode(static_cast<ParticleSystem::EmitterMode>(integerLabeled));
    } else {
        NodeLoader::onHandlePropTypeIntegerLabeled(node, parent, propertyName, integerLabeled, reader);
    }
}

// Both properties are plain vectors. "posVar" is a variance that comes without its value, which is
// why it is a point here and not part of a pair.
void ParticleSystemQuadLoader::onHandlePropTypePoint(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                     mica::Vec2 point, MCBReader* reader)
{
    if (is(propertyName, "posVar"))
        particles(node)->setPosVar(point);
    else if (is(propertyName, "gravity"))
        particles(node)->setGravity(point);
    else
        NodeLoader::onHandlePropTypePoint(node, parent, propertyName, point, reader);
}

// Takes the floats that have no variance. A name from the pair table, such as "speed", is not
// known here and would go to the base handler.
void ParticleSystemQuadLoader::onHandlePropTypeFloat(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                     float value, MCBReader* reader)
{
    if (is(propertyName, "emissionRate"))
        particles(node)->setEmissionRate(value);
    else if (is(propertyName, "duration"))
        particles(node)->setDuration(value);
    else
        NodeLoader::onHandlePropTypeFloat(node, parent, propertyName, value, reader);
}

void ParticleSystemQuadLoader::onHandlePropTypeInteger(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                       int integer, MCBReader* reader)
{
    if (is(propertyName, "totalParticles"))
        particles(node)->setTotalParticles(integer);
    else
        NodeLoader::onHandlePropTypeInteger(node, parent, propertyName, integer, reader);
}

// The array must hold at least two floats. For "life" with {2.0, 0.5} the first table row matches,
// giving setLife(2.0) and then setLifeVar(0.5).
void ParticleSystemQuadLoader::onHandlePropTypeFloatVar(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                        float* floatVar, MCBReader* reader)
{
    for (const FloatVarSetters& setters : kFloatVars) {
        if (is(propertyName, setters.name)) {
            (particles(node)->*setters.value)(floatVar[0]);
            (particles(node)->*setters.variance)(floatVar[1]);
            // Leaving the method here, not just the loop, keeps a handled property from also
            // reaching the base handler below.
            return;
        }
    }
    NodeLoader::onHandlePropTypeFloatVar(node, parent, propertyName, floatVar, reader);
}

// Works like the float pairs, but with two colours: element 0 is the colour and element 1 its
// variance, so the array must hold both.
void ParticleSystemQuadLoader::onHandlePropTypeColor4FVar(mica::Node* node, mica::Node* parent,
                                                          const char* propertyName, mica::Color4F* colorVar,
                                                          MCBReader* reader)
{
    if (is(propertyName, "startColor")) {
        particles(node)->setStartColor(colorVar[0]);
        particles(node)->setStartColorVar(colorVar[1]);
    } else if (is(propertyName, "endColor")) {
        particles(node)->setEndColor(colorVar[0]);
        particles(node)->setEndColorVar(colorVar[1]);
    } else {
        NodeLoader::onHandlePropTypeColor4FVar(node, parent, propertyName, colorVar, reader);
    }
}

void ParticleSystemQuadLoader::onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent,
                                                         const char* propertyName, mica::BlendFunc blendFunc,
                                                         MCBReader* reader)
{
    if (is(propertyName, "blendFunc"))
        particles(node)->setBlendFunc(blendFunc);
    else
        NodeLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, reader);
}

// A null texture is still handed to the emitter, but only a real one also turns additive blending
// on. Since this happens as the property is handled, its order relative to "blendFunc" is the
// order in which the reader delivers them.
void ParticleSystemQuadLoader::onHandlePropTypeTexture(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                       mica::Texture2D* texture, MCBReader* reader)
{
    if (is(propertyName, "texture")) {
        particles(node)->setTexture(texture);
        if (texture)
            particles(node)->setBlendAdditive(true);
    } else {
        NodeLoader::onHandlePropTypeTexture(node, parent, propertyName, texture, reader);
    }
}

} // namespace builder
