#include "renderer/TrianglesCommand.h"

#include <xxhash.h>

#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"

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
    if (!m_glProgramState || m_glProgramState->getUniformCount() > 0) {
        m_materialID = 0;
        return;
    }
    GLProgram* program = m_glProgramState->getGLProgram();
    const uint32_t key[4] = {program ? program->getProgram() : 0u, m_textureID, m_blendType.src, m_blendType.dst};
    m_materialID = XXH32(key, sizeof(key), 0);
}

void TrianglesCommand::useMaterial() const
{
    GL::bindTexture2D(m_textureID);
    GL::blendFunc(m_blendType.src, m_blendType.dst);
    if (m_glProgramState)
        m_glProgramState->apply(m_mv);
}

} // namespace mica
