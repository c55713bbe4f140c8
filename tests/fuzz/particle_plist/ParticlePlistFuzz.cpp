// Reads arbitrary bytes as a particle property list (inline texture included) into a quad particle
// system, then runs and draws a few frames of it. Texture files are not looked up: names resolve
// to nothing in the empty search path. Particle counts above 4096 are cut to keep each run small;
// the reader allocates what the file asks for, as any caller of it would.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/PoolManager.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "effects/ParticleSystemQuad.h"
#include "renderer/Renderer.h"
#include "renderer/TextureCache.h"

#include "../FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mica;
    fuzz::sharedContext()->makeCurrent();

    ValueMap dict = FileUtils::getInstance()->getValueMapFromData(reinterpret_cast<const char*>(data),
                                                                  static_cast<int>(size));
    const auto maxParticles = dict.find("maxParticles");
    if (maxParticles != dict.end() && (maxParticles->second.asInt() > 4096 || maxParticles->second.asInt() < -4096))
        maxParticles->second = Value(4096);

    std::srand(1);
    if (ParticleSystemQuad* system = ParticleSystemQuad::create(dict)) {
        system->setEmissionRate(std::min(system->getEmissionRate(), 10000.0f));
        Renderer* renderer = Director::getInstance()->getRenderer();
        for (int frame = 0; frame < 3; ++frame) {
            system->update(0.05f);
            if (system->getParticleCount() > system->getTotalParticles() ||
                system->getQuadsWritten() > system->getParticleCount())
                __builtin_trap();
            system->draw(renderer, Mat4::IDENTITY, 0);
        }
        renderer->clean();
        system->setTotalParticles(system->getTotalParticles() + 8);
        system->updateWithNoTime();
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::getInstance()->getTextureCache()->removeAllTextures();
    return 0;
}
