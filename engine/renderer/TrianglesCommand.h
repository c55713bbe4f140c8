#pragma once

#include <cstdint>

#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "renderer/RenderCommand.h"
#include "renderer/GLProgramState.h"
#include "renderer/detail/HeldRef.h"

namespace mica {

class GLProgramState;

/**
 * @brief Indexed triangles of one texture, program state and blend function, in node space. The
 * renderer copies them into its shared arrays, transformed to world space, and draws consecutive
 * triangle commands of one material id in one call. The command retains its program state. The material id covers the program state's
 * uniform values: states with equal values batch, a uniform callback never does.
 */
class TrianglesCommand : public RenderCommand {
public:
    /// Borrowed vertex and index arrays; indices refer to the vertices of the same command.
    struct Triangles {
        V3F_C4B_T2F* verts{nullptr};
        unsigned short* indices{nullptr};
        int vertCount{0};
        int indexCount{0};
    };

    TrianglesCommand();

    /// Stores the triangles and matrix; re-hashes the material when the texture, blend factors or
    /// program state change, or when the state has uniforms (their values may have changed).
    void init(float globalOrder, unsigned int textureId, GLProgramState* glProgramState, BlendFunc blendType,
              const Triangles& triangles, const Mat4& modelView);

    void useMaterial() const;

    uint32_t getMaterialID() const { return m_materialID; }
    unsigned int getTextureID() const { return m_textureID; }
    GLProgramState* getGLProgramState() const { return m_glProgramState.get(); }
    BlendFunc getBlendType() const { return m_blendType; }
    const Triangles& getTriangles() const { return m_triangles; }
    int getVertexCount() const { return m_triangles.vertCount; }
    int getIndexCount() const { return m_triangles.indexCount; }
    const V3F_C4B_T2F* getVertices() const { return m_triangles.verts; }
    const unsigned short* getIndices() const { return m_triangles.indices; }
    const Mat4& getModelView() const { return m_mv; }

private:
    void generateMaterialID();

    uint32_t m_materialID{0};
    unsigned int m_textureID{0};
    // Held: the node may drop it before the queue is drawn.
    detail::HeldRef<GLProgramState> m_glProgramState;
    BlendFunc m_blendType{BlendFunc::DISABLE};
    Triangles m_triangles;
    Mat4 m_mv;
};

} // namespace mica
