#pragma once

#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "renderer/RenderCommand.h"
#include "renderer/GLProgramState.h"
#include "renderer/detail/HeldRef.h"

namespace mica {

class GLProgramState;
class Primitive;

/// Draws one `Primitive` with its own texture, blend function and program state (retained). Never
/// batches.
class PrimitiveCommand : public RenderCommand {
public:
    PrimitiveCommand();

    void init(float globalOrder, unsigned int textureId, GLProgramState* glProgramState, BlendFunc blendType,
              Primitive* primitive, const Mat4& modelView);
    void execute() const;

    unsigned int getTextureID() const { return m_textureID; }
    GLProgramState* getGLProgramState() const { return m_glProgramState.get(); }
    BlendFunc getBlendType() const { return m_blendType; }
    Primitive* getPrimitive() const { return m_primitive; }
    const Mat4& getModelView() const { return m_mv; }

private:
    unsigned int m_textureID{0};
    // Held: the node may drop it before the queue is drawn.
    detail::HeldRef<GLProgramState> m_glProgramState;
    BlendFunc m_blendType{BlendFunc::DISABLE};
    Primitive* m_primitive{nullptr};
    Mat4 m_mv;
};

} // namespace mica
