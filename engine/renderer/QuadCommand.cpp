#include "renderer/QuadCommand.h"

#include <xxhash.h>

#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"

namespace mica {

QuadCommand::QuadCommand() { m_type = Kind::QUAD; }

void QuadCommand::init(float globalOrder, unsigned int textureId, GLProgramState* glProgramState,
                       BlendFunc blendType, V3F_C4B_T2F_Quad* quads, long quadCount, const Mat4& modelView)
{
    m_globalOrder = globalOrder;
    m_quads = quads;
    m_quadsCount = quadCount < 0 ? 0 : quadCount;
    m_mv = modelView;
    if (m_textureID != textureId || m_blendType.src != blendType.src || m_blendType.dst != blendType.dst
        || m_glProgramState != glProgramState) {
        m_textureID = textureId;
        m_blendType = blendType;
        m_glProgramState = glProgramState;
        generateMaterialID();
    }
}

void QuadCommand::generateMaterialID()
{
    if (!m_glProgramState || m_glProgramState->getUniformCount() > 0) {
        m_materialID = 0;
        return;
    }
    GLProgram* program = m_glProgramState->getGLProgram();
    const uint32_t key[4] = {program ? program->getProgram() : 0u, m_textureID, m_blendType.src, m_blendType.dst};
    m_materialID = XXH32(key, sizeof(key), 0);
}

void QuadCommand::useMaterial() const
{
    GL::bindTexture2D(m_textureID);
    GL::blendFunc(m_blendType.src, m_blendType.dst);
    if (m_glProgramState)
        m_glProgramState->apply(m_mv);
}

} // namespace mica
