#pragma once

#include <cstdint>

#include "renderer/CustomCommand.h"
#include "scene/Node.h"

namespace mica {

/**
 * @brief A node drawn by a script: its draw queues a custom command whose execution, inside the
 * renderer, calls the node's draw handler (handler kind 20) with the transform and the flags.
 *
 * No GL state is set up for the handler; what it changes through the "gl" module is put back
 * when it returns, so the draws after it find the engine's state. A node queued for a frame
 * stays alive until the frame's pool drain, so a handler may remove its own node (or another
 * queued one) safely.
 */
class GLNode : public Node {
public:
    static GLNode* create();
    ~GLNode() override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    /// Calls the draw handler, when there is one, with the transform's 16 numbers and the flags.
    void onDraw(const Mat4& transform, uint32_t flags);

private:
    CustomCommand m_command;
    // What the queued command draws with: kept here so that its function holds only the node
    // (small enough for the function's own buffer: a frame allocates nothing for it).
    Mat4 m_drawTransform;
    uint32_t m_drawFlags{0};
};

} // namespace mica
