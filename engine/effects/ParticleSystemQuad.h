#pragma once

#include <GLES2/gl2.h>

#include <string>

#include "core/math/Geometry.h"
#include "effects/ParticleSystem.h"
#include "renderer/BatchBuffers.h"
#include "renderer/QuadCommand.h"

namespace mica {

class EventCustom;
class SpriteFrame;

/**
 * @brief The drawable particle system: one textured, coloured, optionally rotated square per live
 * particle, handed to the renderer as one quad command per frame. Inside a ParticleBatchNode it
 * writes into the batch node's atlas instead and draws nothing itself.
 *
 * A system without a texture draws nothing. Main thread only, with the GL context current.
 */
class ParticleSystemQuad : public ParticleSystem {
public:
    /// 150 particles.
    static ParticleSystemQuad* create();
    static ParticleSystemQuad* create(const std::string& filename);
    static ParticleSystemQuad* create(ValueMap& dictionary);
    static ParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

    ~ParticleSystemQuad() override;

    bool initWithTotalParticles(int numberOfParticles) override;

    /// Particles show `rect` (points) of the texture.
    void setTextureWithRect(Texture2D* texture, const Rect& rect);
    void setTexture(Texture2D* texture) override;
    /// Particles show the whole texture of the frame; its rectangle is not used.
    void setDisplayFrame(SpriteFrame* spriteFrame);

    void updateQuadWithParticle(sParticle* particle, const Vec2& newPosition) override;
    void postStep() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    /// Grows the store and quads (all live particles go); refused while batched, where the batch
    /// node reserved only the current number of quads.
    void setTotalParticles(int totalParticles) override;
    void setBatchNode(ParticleBatchNode* batchNode) override;

    /// Rebuilds the GL buffers after the GL context was recreated.
    void listenRendererRecreated(EventCustom* event);

    std::string getDescription() const override;

    /// The own quads (null while batched).
    V3F_C4B_T2F_Quad* getQuads() const { return m_quads; }
    const GLushort* getIndices() const { return m_indices; }
    /// The vertex buffer (0) or the index buffer (1).
    GLuint getVBO(int which) const { return which == 0 ? m_buffers.vertexBuffer() : m_buffers.indexBuffer(); }

protected:
    ParticleSystemQuad() = default;

    void initTexCoordsWithRect(const Rect& rect);
    void updateTexCoords();
    void initIndices();
    bool allocMemory();
    void setupBuffers();
    void releaseBuffers();

    V3F_C4B_T2F_Quad* m_quads{nullptr};
    GLushort* m_indices{nullptr};
    BatchBuffers m_buffers;
    QuadCommand m_quadCommand;
};

} // namespace mica
