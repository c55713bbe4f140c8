#pragma once

#include <cstdint>

namespace mica {

/**
 * @brief Unit of work that a node queues into the Renderer while it is visited.
 *
 * Commands belong to the node that queues them (usually a member re-initialised every frame); the
 * renderer only borrows them, so a command must stay alive and unchanged from `addCommand` until
 * the end of that frame's `Renderer::render`. A node's visit marks it queued (`Ref::markQueued`):
 * its last release before that render then waits for the render. Whatever queues outside a visit
 * marks its owner itself. Storage a command points into (quads, vertices) that its marked owner
 * replaces before the render goes through `detail::freeAfterRender`, and every command retains
 * its program state.
 */
class RenderCommand {
public:
    enum class Kind : int32_t {
        UNKNOWN = 0,
        QUAD = 1,
        CUSTOM = 2,
        BATCH = 3,
        GROUP = 4,
        MESH = 5,
        PRIMITIVE = 6,
        TRIANGLES = 7,
    };

    RenderCommand() = default;
    RenderCommand(const RenderCommand&) = default;
    RenderCommand& operator=(const RenderCommand&) = default;
    virtual ~RenderCommand() = default;

    Kind getType() const { return m_type; }
    /// Sort key: negative orders draw before the scene graph's own order (0), positive after.
    float getGlobalOrder() const { return m_globalOrder; }
    /// A transparent command goes to the renderer's transparent queue, whatever group it is in.
    bool isTransparent() const { return m_isTransparent; }
    void setTransparent(bool transparent) { m_isTransparent = transparent; }

protected:
    Kind m_type{Kind::UNKNOWN};
    float m_globalOrder{0.0f};
    bool m_isTransparent{false};
};

} // namespace mica
