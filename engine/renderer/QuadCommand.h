#pragma once

#include <cstdint>
#include <cstring>

#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "renderer/RenderCommand.h"
#include "renderer/GLProgramState.h"
#include "renderer/detail/HeldRef.h"

namespace mica {

class GLProgramState;

/**
 * @brief Quads of one texture, program state and blend function, in node space. The renderer
 * copies them into its shared vertex array, transformed to world space, and draws consecutive
 * quad commands of one material id in one call. The command retains its program state.
 */
class QuadCommand : public RenderCommand {
public:
    /// The most quads the renderer's vertex array holds at once; larger commands are drawn in parts.
    static constexpr uint32_t kMaxQuads = 16384;

    QuadCommand();

    /// Stores the quads, count and matrix; re-hashes the material only when the texture, blend
    /// factors or program state change. `knownFlat` says the caller knows that the matrix keeps x
    /// and y apart from z (see isKnownFlat); false lets the renderer find out.
    void init(float globalOrder, unsigned int textureId, GLProgramState* glProgramState, BlendFunc blendType,
              V3F_C4B_T2F_Quad* quads, long quadCount, const Mat4& modelView, bool knownFlat = false)
    {
        // Every sprite comes here every frame: inline, and hashing only on a change.
        m_globalOrder = globalOrder;
        m_quads = quads;
        m_quadsCount = quadCount < 0 ? 0 : quadCount;
        m_mv = modelView;
        m_knownFlat = knownFlat;
        if (m_textureID != textureId || !sameBlend(m_blendType, blendType) || m_glProgramState.get() != glProgramState)
            changeMaterial(textureId, glProgramState, blendType);
    }

    /// Binds the texture on unit 0, sets the blend function and applies the program state.
    void useMaterial() const;

    /// 0 never batches: the program state carries uniform values of its own.
    uint32_t getMaterialID() const { return m_materialID; }
    unsigned int getTextureID() const { return m_textureID; }
    GLProgramState* getGLProgramState() const { return m_glProgramState.get(); }
    BlendFunc getBlendType() const { return m_blendType; }
    V3F_C4B_T2F_Quad* getQuads() const { return m_quads; }
    long getQuadCount() const { return m_quadsCount; }
    const Mat4& getModelView() const { return m_mv; }
    /// The matrix is known to map x and y through m0, m1, m4, m5, m12 and m13 alone and z
    /// through m10 alone.
    bool isKnownFlat() const { return m_knownFlat; }
    /// Says whether every vertex of the quads has z = 0, so that a flat matrix leaves z as it is.
    /// Kept across `init`: whoever writes the quads' z says it again. False until said.
    void setQuadsInPlane(bool inPlane) { m_quadsInPlane = inPlane; }
    bool areQuadsInPlane() const { return m_quadsInPlane; }

private:
    // Both factors in one comparison.
    static bool sameBlend(const BlendFunc& a, const BlendFunc& b)
    {
        static_assert(sizeof(BlendFunc) == sizeof(uint64_t), "a blend function is its two factors");
        uint64_t first, second;
        std::memcpy(&first, &a, sizeof(first));
        std::memcpy(&second, &b, sizeof(second));
        return first == second;
    }
    void changeMaterial(unsigned int textureId, GLProgramState* glProgramState, BlendFunc blendType);
    void generateMaterialID();

    uint32_t m_materialID{0};
    unsigned int m_textureID{0};
    // Held: the node may drop it before the queue is drawn.
    detail::HeldRef<GLProgramState> m_glProgramState;
    BlendFunc m_blendType{BlendFunc::DISABLE};
    V3F_C4B_T2F_Quad* m_quads{nullptr};
    long m_quadsCount{0};
    bool m_knownFlat{false};
    bool m_quadsInPlane{false};
    Mat4 m_mv;
};

} // namespace mica
