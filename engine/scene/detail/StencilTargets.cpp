#include "scene/detail/StencilTargets.h"

#include <unordered_map>

#include "renderer/GLFunctions.h"

namespace mica::detail {

namespace {

// By framebuffer name: a game may keep thousands of targets, and each one made or freed
// registers here.
std::unordered_map<GLuint, StencilSource*>& sources()
{
    static auto* map = new std::unordered_map<GLuint, StencilSource*>();
    return *map;
}

GLint boundStencilBits()
{
    GLint bits = 0;
    glCheck(glGetIntegerv(GL_STENCIL_BITS, &bits));
    return bits;
}

} // namespace

void registerStencilSource(GLuint framebuffer, StencilSource* source)
{
    if (framebuffer != 0 && source)
        sources()[framebuffer] = source;
    else
        unregisterStencilSource(framebuffer);
}

void unregisterStencilSource(GLuint framebuffer) { sources().erase(framebuffer); }

bool ensureStencilBuffer()
{
    if (boundStencilBits() > 0)
        return true;
    GLint bound = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
    const auto found = sources().find(static_cast<GLuint>(bound));
    return found != sources().end() && found->second->attachStencil() && boundStencilBits() > 0;
}

} // namespace mica::detail
