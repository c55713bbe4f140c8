#include "renderer/TrianglesCommand.h"

#include "renderer/detail/CommandMaterial.h"

namespace mica {

TrianglesCommand::TrianglesCommand() { m_type = Kind::TRIANGLES; }

void TrianglesCommand::init(float globalOrder, unsigned int textureId, GLProgramState* glProgramState,
                            BlendFunc blendType, const Triangles& triangles, const Mat4& modelView)
{
    m_globalOrder = globalOrder;
    m_triangles = triangles;
    if (m_triangles.vertCount < 0 || !m_triangles.verts)
        m_triangles.vertCount = 0;
    if (m_triangles.indexCount < 0 || !m_triangles.indices)
        m_triangles.indexCount = 0;
    m_mv = modelView;
    if (m_textureID != textureId || m_blendType.src != blendType.src || m_blendType.dst != blendType.dst
        || m_glProgramState != glProgramState) {
        m_textureID = textureId;
        m_blendType = blendType;
        m_glProgramState = glProgramState;
        generateMaterialID();
    }
}

void TrianglesCommand::generateMaterialID()
{
    m_materialID = detail::texturedMaterialID(m_glProgramState, m_textureID, m_blendType);
}

void TrianglesCommand::useMaterial() const
{
    detail::useTexturedMaterial(m_glProgramState, m_textureID, m_blendType, m_mv);
}

} // namespace mica
