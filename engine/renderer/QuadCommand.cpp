/*
 * Keeps a quad command's material fields and the id hashed from them in step, and applies that
 * material when the quads are drawn.
 */
#include "renderer/QuadCommand.h"

#include "renderer/detail/CommandMaterial.h"

namespace mica {

QuadCommand::QuadCommand() { m_type = Kind::QUAD; }

void QuadCommand::changeMaterial(unsigned int textureId, GLProgramState* glProgramState, BlendFunc blendType)
{
    m_textureID = textureId;
    m_blendType = blendType;
    m_glProgramState.reset(glProgramState);
    // Comes last, since the hash reads the three fields set above.
    generateMaterialID();
}

void QuadCommand::generateMaterialID()
{
    m_materialID = detail::texturedMaterialID(m_glProgramState.get(), m_textureID, m_blendType);
}

void QuadCommand::useMaterial() const
{
    detail::useTexturedMaterial(m_glProgramState.get(), m_textureID, m_blendType, m_mv);
}

} // namespace mica
