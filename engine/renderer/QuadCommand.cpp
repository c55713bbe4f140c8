#include "renderer/QuadCommand.h"

#include "renderer/detail/CommandMaterial.h"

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
    m_materialID = detail::texturedMaterialID(m_glProgramState, m_textureID, m_blendType);
}

void QuadCommand::useMaterial() const
{
    detail::useTexturedMaterial(m_glProgramState, m_textureID, m_blendType, m_mv);
}

} // namespace mica
