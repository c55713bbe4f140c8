#pragma once

#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "renderer/RenderCommand.h"

namespace mica {

class GLProgram;
class TextureAtlas;

/// Draws every quad of a texture atlas with a program and blend function of its own. Never
/// batches with other commands; the atlas is borrowed and must outlive the frame.
class BatchCommand : public RenderCommand {
public:
    BatchCommand();

    /// Takes the texture name from the atlas's texture.
    void init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
              const Mat4& modelViewTransform);
    void execute();

    unsigned int getTextureID() const { return m_textureID; }
    GLProgram* getShader() const { return m_shader; }
    BlendFunc getBlendType() const { return m_blendType; }
    TextureAtlas* getTextureAtlas() const { return m_textureAtlas; }
    const Mat4& getModelView() const { return m_mv; }

private:
    unsigned int m_textureID{0};
    GLProgram* m_shader{nullptr};
    BlendFunc m_blendType{BlendFunc::DISABLE};
    TextureAtlas* m_textureAtlas{nullptr};
    Mat4 m_mv;
};

} // namespace mica
