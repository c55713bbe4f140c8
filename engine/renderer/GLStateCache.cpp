#include "renderer/GLStateCache.h"

#include "core/base/Log.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"

namespace mica::GL {

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFF;
// Attribute arrays above this location are left to whoever enables them.
constexpr int kMaxManagedAttribs = 16;

struct StateCache {
    uint32_t currentProgram{kUnknown};
    uint32_t blendSource{kUnknown};
    uint32_t blendDestination{kUnknown};
    uint32_t activeTexture{kUnknown};
    uint32_t boundTextures[kMaxTextureUnits]{kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown,
                                              kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown,
                                              kUnknown, kUnknown, kUnknown, kUnknown};
    uint32_t attributeFlags{0};
    uint32_t boundVAO{0};
    uint32_t arrayBuffer{kUnknown};
    // The element binding of the default vertex-array object; another object keeps its own.
    uint32_t defaultElementBuffer{kUnknown};
};

StateCache s_state;

void setBlending(GLenum sfactor, GLenum dfactor)
{
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        glCheck(glDisable(GL_BLEND));
    } else {
        glCheck(glEnable(GL_BLEND));
        glCheck(glBlendFunc(sfactor, dfactor));
    }
}

} // namespace

void invalidateStateCache()
{
    Director::getInstance()->resetMatrixStack();
    // The active unit is forgotten too: after a context loss or direct GL use it is as unknown
    // as the bindings, and a stale record would bind the next texture on the wrong unit.
    s_state = StateCache{};
}

void deleteProgram(unsigned int program)
{
    if (program == s_state.currentProgram)
        s_state.currentProgram = kUnknown;
    glCheck(glDeleteProgram(program));
}

void useProgram(unsigned int program)
{
    if (program == s_state.currentProgram)
        return;
    s_state.currentProgram = program;
    glCheck(glUseProgram(program));
}

void setProjectionMatrixDirty() {}

void enableVertexAttribs(uint32_t flags)
{
    bindVAO(0);
    const uint32_t changed = flags ^ s_state.attributeFlags;
    for (int i = 0; changed != 0 && i < kMaxManagedAttribs; ++i) {
        const uint32_t bit = 1u << i;
        if (!(changed & bit))
            continue;
        if (flags & bit)
            glCheck(glEnableVertexAttribArray(static_cast<GLuint>(i)));
        else
            glCheck(glDisableVertexAttribArray(static_cast<GLuint>(i)));
    }
    s_state.attributeFlags = flags;
}

uint32_t enabledVertexAttribs() { return s_state.attributeFlags; }

void bindTexture2D(unsigned int textureId) { bindTexture2DN(0, textureId); }

void bindTexture2DN(unsigned int textureUnit, unsigned int textureId)
{
    if (textureUnit >= kMaxTextureUnits) {
        log("GL: texture unit %u is out of range (0 to %u), texture %u not bound", textureUnit,
            kMaxTextureUnits - 1, textureId);
        return;
    }
    if (s_state.boundTextures[textureUnit] == textureId)
        return;
    s_state.boundTextures[textureUnit] = textureId;
    const uint32_t unit = GL_TEXTURE0 + textureUnit;
    if (s_state.activeTexture != unit) {
        s_state.activeTexture = unit;
        glCheck(glActiveTexture(unit));
    }
    glCheck(glBindTexture(GL_TEXTURE_2D, textureId));
}

void deleteTexture(unsigned int textureId)
{
    for (auto& bound : s_state.boundTextures) {
        if (bound == textureId)
            bound = kUnknown;
    }
    glCheck(glDeleteTextures(1, &textureId));
}

void bindVAO(unsigned int vaoId)
{
    if (!Configuration::getInstance()->supportsShareableVAO())
        return;
    if (s_state.boundVAO == vaoId)
        return;
    s_state.boundVAO = vaoId;
    glCheck(glBindVertexArrayOES(vaoId));
}

void bindArrayBuffer(unsigned int buffer)
{
    if (s_state.arrayBuffer == buffer)
        return;
    s_state.arrayBuffer = buffer;
    glCheck(glBindBuffer(GL_ARRAY_BUFFER, buffer));
}

void bindElementArrayBuffer(unsigned int buffer) { bindVAOElementArrayBuffer(0, buffer); }

void bindVAOElementArrayBuffer(unsigned int vaoId, unsigned int buffer)
{
    bindVAO(vaoId);
    if (s_state.boundVAO != 0) {
        // Not recorded: each object keeps its own, set once when it is built.
        glCheck(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer));
        return;
    }
    if (s_state.defaultElementBuffer == buffer)
        return;
    s_state.defaultElementBuffer = buffer;
    glCheck(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer));
}

void deleteBuffer(unsigned int buffer)
{
    // GL unbinds a deleted buffer only from the bound vertex-array object; the default object may
    // still hold it, and a new buffer may get its name: the next bind must reach GL either way.
    if (s_state.arrayBuffer == buffer)
        s_state.arrayBuffer = kUnknown;
    if (s_state.defaultElementBuffer == buffer)
        s_state.defaultElementBuffer = kUnknown;
    glCheck(glDeleteBuffers(1, &buffer));
}

void clear(unsigned int mask)
{
    GLboolean depthWrites = GL_TRUE;
    if (mask & GL_DEPTH_BUFFER_BIT)
        glCheck(glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites));
    if (!depthWrites)
        glCheck(glDepthMask(GL_TRUE));
    glCheck(glClear(mask));
    if (!depthWrites)
        glCheck(glDepthMask(GL_FALSE));
}

void blendFunc(unsigned int sfactor, unsigned int dfactor)
{
    if (sfactor == s_state.blendSource && dfactor == s_state.blendDestination)
        return;
    s_state.blendSource = sfactor;
    s_state.blendDestination = dfactor;
    setBlending(sfactor, dfactor);
}

} // namespace mica::GL
