#pragma once

#include "renderer/RenderCommand.h"

namespace mica {

class GroupCommandManager;

/**
 * @brief A command that stands for a whole render queue: the renderer walks that queue where it
 * meets the command. Queue it, `Renderer::pushGroup(getRenderQueueID())`, queue the group's
 * content, then `Renderer::popGroup()`.
 *
 * Holds its queue id from construction to destruction; the queue outlives it and serves the next
 * group command that asks.
 */
class GroupCommand : public RenderCommand {
public:
    /// Takes an id from the Director's renderer.
    GroupCommand();
    /// Takes an id from the given manager (a renderer's own).
    explicit GroupCommand(GroupCommandManager* manager);
    GroupCommand(const GroupCommand&) = delete;
    GroupCommand& operator=(const GroupCommand&) = delete;
    ~GroupCommand() override;

    /// Sets the global order and takes an id again (the same one or another free one).
    void init(float globalOrder);
    int getRenderQueueID() const { return m_renderQueueID; }

private:
    GroupCommandManager* m_manager{nullptr};
    int m_renderQueueID{-1};
    bool m_followsDirector{false}; // made for the Director's renderer, whichever that is at init
};

} // namespace mica
