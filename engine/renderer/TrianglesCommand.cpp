/*
 * Reduces a borrowed set of triangles, with its texture, blend factors and program state, to one
 * draw command carrying a 32-bit material id. init has to run first: it stores the inputs that the
 * id is hashed from, and useMaterial later binds those same inputs. An id of 0 keeps the command
 * out of shared runs.
 */
#include "renderer/TrianglesCommand.h"

#include "renderer/detail/CommandMaterial.h"

namespace mica {

TrianglesCommand::TrianglesCommand() { m_type = Kind::TRIANGLES; }

void TrianglesCommand::init(float globalOrder, unsigned int textureId, GLProgramState* glProgramState,
                            BlendFunc blendType, const Triangles& triangles, const Mat4& modelView)
{
    m_globalOrder = globalOrder;
    m_triangles = triangles;
    // Only the command's own copy changes: a null array with a count of 4 is stored with a count
    // of 0.
    if (m_triangles.vertCount < 0 || !m_triangles.verts)
        m_triangles.vertCount = 0;
    if (m_triangles.indexCount < 0 || !m_triangles.indices)
        m_triangles.indexCount = 0;
    m_mv = modelView;
    // The old state is still held here, so an equal pointer is the same object, not a new one at a
    // reused address.
    if (m_textureID != textureId || m_blendType.src != blendType.src || m_blendType.dst != blendType.dst
        || m_glProgramState.get() != glProgramState) {
        m_textureID = textureId;
        m_blendType = blendType;
        m_glProgramState.reset(glProgramState);
        generateMaterialID();
    } else if (m_glProgramState && m_glProgramState->getUniformCount() > 0) {
        // The values may have changed since the last frame.
        generateMaterialID();
    }
}

void TrianglesCommand::generateMaterialID()
{
    // Uniform values join the key: commands with equal values may share a draw (one state's
    // values serve the run), commands whose values differ never do.
    uint32_t uniformsKey = 0;
    if (!m_glProgramState || m_glProgramState->getUniformCount() == 0) {
        m_materialID = detail::texturedMaterialID(m_glProgramState.get(), m_textureID, m_blendType);
    } else if (m_glProgramState->getUniformsKey(&uniformsKey)) {
        GLProgram* program = m_glProgramState->getGLProgram();
        // Hashes the GL program name, not the state's address, so two states with equal program
        // and values get one id.
        const uint32_t key[5] = {program ? program->getProgram() : 0u, m_textureID, m_blendType.src, m_blendType.dst,
                                 uniformsKey};
        m_materialID = XXH32(key, sizeof(key), 0);
    } else {
        m_materialID = 0;
    }
}

void TrianglesCommand::useMaterial() const
{
    detail::useTexturedMaterial(m_glProgramState.get(), m_textureID, m_blendType, m_mv);
}

} // namespace mica
