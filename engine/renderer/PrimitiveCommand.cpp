/*
 * Applies one primitive's texture, blend and program state, draws it and reports its count to the
 * renderer. Values stored by init are used later by execute; the primitive is a plain pointer and
 * must live until then.
 */
#include "renderer/PrimitiveCommand.h"

#include "core/frame/Director.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/VertexBuffer.h"

namespace mica {

PrimitiveCommand::PrimitiveCommand() { m_type = Kind::PRIMITIVE; }

void PrimitiveCommand::init(float globalOrder, unsigned int textureId, GLProgramState* glProgramState,
                            BlendFunc blendType, Primitive* primitive, const Mat4& modelView)
{
    m_globalOrder = globalOrder;
    m_primitive = primitive;
    m_mv = modelView;
    // The held program state is replaced only when part of the material changed.
    if (m_textureID != textureId || m_blendType != blendType || m_glProgramState.get() != glProgramState) {
        m_textureID = textureId;
        m_blendType = blendType;
        m_glProgramState.reset(glProgramState);
    }
}

void PrimitiveCommand::execute() const
{
    GL::bindTexture2D(m_textureID);
    const BlendFunc blend = Texture2D::drawnBlend(m_textureID, m_blendType);
    GL::blendFunc(blend.src, blend.dst);
    if (m_glProgramState)
        m_glProgramState->apply(m_mv);
    // Without a primitive the material is still applied, but nothing is drawn or counted.
    if (!m_primitive)
        return;
    m_primitive->draw();
    Director::getInstance()->getRenderer()->countDrawCall(m_primitive->getCount());
}

} // namespace mica
