#pragma once

#include <cstdint>

#include <xxhash.h>

#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

namespace mica::detail {

/// Batching key of a textured command: program, texture and blend hashed together; 0 (never
/// batched) without a program state or when the state carries its own uniforms.
inline uint32_t texturedMaterialID(GLProgramState* glProgramState, unsigned int textureId, const BlendFunc& blendType)
{
    if (!glProgramState || glProgramState->getUniformCount() > 0)
        return 0;
    GLProgram* program = glProgramState->getGLProgram();
    const uint32_t key[4] = {program ? program->getProgram() : 0u, textureId, blendType.src, blendType.dst};
    return XXH32(key, sizeof(key), 0);
}

/// Puts a textured command's texture, blend and program state in use.
inline void useTexturedMaterial(GLProgramState* glProgramState, unsigned int textureId, const BlendFunc& blendType,
                                const Mat4& modelView)
{
    GL::bindTexture2D(textureId);
    const BlendFunc blend = Texture2D::drawnBlend(textureId, blendType);
    GL::blendFunc(blend.src, blend.dst);
    if (glProgramState)
        glProgramState->apply(modelView);
}

} // namespace mica::detail
