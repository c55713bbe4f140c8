/*
 * Carries the state of one atlas draw from the time it is set up until it is executed. Both init
 * overloads fill the same fields, and execute() applies program, texture and blend function in
 * turn before the atlas issues the quads.
 */
#include "renderer/BatchCommand.h"

#include <cassert>

#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

namespace mica {

BatchCommand::BatchCommand() { m_type = Kind::BATCH; }

void BatchCommand::init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
                        const Mat4& modelViewTransform)
{
    assert(shader && "BatchCommand: a program is needed");
    assert(textureAtlas && "BatchCommand: an atlas is needed");
    m_globalOrder = globalOrder;
    m_textureAtlas.reset(textureAtlas);
    Texture2D* texture = textureAtlas ? textureAtlas->getTexture() : nullptr;
    m_textureID = texture ? texture->getName() : 0;
    m_shader.reset(shader);
    // Clears the state of an earlier init, so a reused command does not draw with its uniforms.
    m_state.reset(nullptr);
    m_blendType = blendType;
    m_mv = modelViewTransform;
}

void BatchCommand::init(float globalOrder, GLProgramState* state, BlendFunc blendType, TextureAtlas* textureAtlas,
                        const Mat4& modelViewTransform)
{
    assert(state && "BatchCommand: a program state is needed");
    init(globalOrder, state ? state->getGLProgram() : nullptr, blendType, textureAtlas, modelViewTransform);
    // Has to follow the inner init, which resets m_state.
    m_state.reset(state);
}

void BatchCommand::execute()
{
    if (!m_shader || !m_textureAtlas)
        return;
    // The state applies only while its program is still the one init took; otherwise the held
    // program runs with just the built-in uniforms.
    if (m_state && m_state->getGLProgram() == m_shader.get()) {
        m_state->applyGLProgram(m_mv);
        m_state->applyUniforms();
    } else {
        m_shader->use();
        m_shader->setUniformsForBuiltins(m_mv);
    }
    GL::bindTexture2D(m_textureID);
    const BlendFunc blend = Texture2D::drawnBlend(m_textureID, m_blendType);
    GL::blendFunc(blend.src, blend.dst);
    // A source factor that drawnBlend changed selects the alpha-weighing draw.
    if (blend.src != m_blendType.src)
        m_textureAtlas->drawQuadsWeighedByAlpha();
    else
        m_textureAtlas->drawQuads();
}

} // namespace mica
