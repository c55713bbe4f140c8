#pragma once

#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "renderer/RenderCommand.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/TextureAtlas.h"
#include "renderer/detail/HeldRef.h"

namespace mica {

/// Draws every quad of a texture atlas with a program and blend function of its own. Never
/// batches with other commands; the program and the atlas are retained.
class BatchCommand : public RenderCommand {
public:
    BatchCommand();

    /// Takes the texture name from the atlas's texture.
    void init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
              const Mat4& modelViewTransform);
    /// As above, with the program and the uniform values of a program state (retained too).
    void init(float globalOrder, GLProgramState* state, BlendFunc blendType, TextureAtlas* textureAtlas,
              const Mat4& modelViewTransform);
    void execute();

    unsigned int getTextureID() const { return m_textureID; }
    GLProgram* getShader() const { return m_shader.get(); }
    BlendFunc getBlendType() const { return m_blendType; }
    TextureAtlas* getTextureAtlas() const { return m_textureAtlas.get(); }
    const Mat4& getModelView() const { return m_mv; }

private:
    unsigned int m_textureID{0};
    // Held: the node may drop them before the queue is drawn.
    detail::HeldRef<GLProgram> m_shader;
    detail::HeldRef<GLProgramState> m_state;
    BlendFunc m_blendType{BlendFunc::DISABLE};
    detail::HeldRef<TextureAtlas> m_textureAtlas;
    Mat4 m_mv;
};

} // namespace mica
