#include "scene/detail/StencilTargets.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "renderer/GLFunctions.h"

namespace mica::detail {

namespace {

// Few render textures live at once: a list beats a map.
std::vector<std::pair<GLuint, StencilSource*>>& sources()
{
    static std::vector<std::pair<GLuint, StencilSource*>> list;
    return list;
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
    unregisterStencilSource(framebuffer);
    if (framebuffer != 0 && source)
        sources().emplace_back(framebuffer, source);
}

void unregisterStencilSource(GLuint framebuffer)
{
    auto& list = sources();
    list.erase(std::remove_if(list.begin(), list.end(), [framebuffer](const auto& entry) { return entry.first == framebuffer; }),
               list.end());
}

bool ensureStencilBuffer()
{
    if (boundStencilBits() > 0)
        return true;
    GLint bound = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
    for (const auto& [framebuffer, source] : sources()) {
        if (framebuffer == static_cast<GLuint>(bound))
            return source->attachStencil() && boundStencilBits() > 0;
    }
    return false;
}

} // namespace mica::detail
