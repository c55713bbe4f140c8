#pragma once

#include <cstddef>
#include <memory>

#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/TransparentRenderQueue.h"

namespace mica {
class Renderer;
}

namespace mica::detail {

/**
 * @brief One part of a clip (its stencil shape or its content) queued in a render group of its
 * own. The queues sort by global order, so a command of another order than the clip's own steps
 * would draw before or after them, outside the clip; in the part's group it draws between them,
 * in its order among the part's other commands. The part's transparent commands are drawn at its
 * end too, rather than with the frame's after every clip has closed.
 *
 * The clip queues its own steps and its parts at order 0, in a group of its own that alone takes
 * the clip's global order; a clip at order 0 may queue them in the queue around, whose commands
 * of order 0 keep the order they came in.
 */
class ClipPart {
public:
    /// Queues the part's group in the current queue and makes its queue current.
    void begin(Renderer* renderer);
    /// Makes the queue around current again, after queuing there the drawing of the part's
    /// transparent commands when it has any.
    void end(Renderer* renderer);

private:
    // Made at the first visit: a node that never clips holds no render queue for it.
    std::unique_ptr<GroupCommand> m_group;
    CustomCommand m_drawTransparent;
    TransparentRenderQueue m_transparent;
    std::size_t m_transparentFrom{0};
};

} // namespace mica::detail
