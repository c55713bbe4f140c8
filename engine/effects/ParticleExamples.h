#pragma once

#include "effects/ParticleSystemQuad.h"

namespace mica {

/// The soft white disc that the preset effects draw with, shared through the Director's texture
/// cache under "/__firePngData"; null when it cannot be made.
Texture2D* getDefaultTexture();

// Ready-made effects: quad particle systems with fixed emitter settings, placed from the window
// size at creation. Each differs only in its settings and default particle count.
#define MICA_PARTICLE_PRESET(Name)                                        \
    class Name : public ParticleSystemQuad {                              \
    public:                                                               \
        static Name* create();                                            \
        static Name* createWithTotalParticles(int numberOfParticles);     \
        bool init() override;                                             \
        bool initWithTotalParticles(int numberOfParticles) override;      \
                                                                          \
    protected:                                                            \
        Name() = default;                                                 \
    };

MICA_PARTICLE_PRESET(ParticleFire)
MICA_PARTICLE_PRESET(ParticleFireworks)
MICA_PARTICLE_PRESET(ParticleSun)
MICA_PARTICLE_PRESET(ParticleGalaxy)
MICA_PARTICLE_PRESET(ParticleFlower)
MICA_PARTICLE_PRESET(ParticleMeteor)
MICA_PARTICLE_PRESET(ParticleSpiral)
MICA_PARTICLE_PRESET(ParticleExplosion)
MICA_PARTICLE_PRESET(ParticleSmoke)
MICA_PARTICLE_PRESET(ParticleSnow)
MICA_PARTICLE_PRESET(ParticleRain)

#undef MICA_PARTICLE_PRESET

} // namespace mica
