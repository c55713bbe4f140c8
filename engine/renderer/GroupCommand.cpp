/*
 * Ties a group command to a render queue number borrowed from a manager: construction takes one,
 * each `init` trades it for another, and destruction gives it back, the manager staying retained
 * in between.
 */
#include "renderer/GroupCommand.h"

#include "core/frame/Director.h"
#include "renderer/GroupCommandManager.h"
#include "renderer/Renderer.h"

namespace mica {

GroupCommand::GroupCommand() : GroupCommand(Director::getInstance()->getRenderer()->getGroupCommandManager())
{
    // Only commands made this way change manager in `init`; one given its manager explicitly keeps
    // it.
    m_followsDirector = true;
}

GroupCommand::GroupCommand(GroupCommandManager* manager) : m_manager(manager)
{
    m_type = Kind::GROUP;
    if (m_manager) {
        m_manager->retain();
        m_renderQueueID = m_manager->getGroupID();
    }
}

GroupCommand::~GroupCommand()
{
    // The number goes back first, as `release` may destroy the manager.
    if (m_manager) {
        m_manager->releaseGroupID(m_renderQueueID);
        m_manager->release();
    }
}

void GroupCommand::init(float globalOrder)
{
    m_globalOrder = globalOrder;
    // A node may outlive the Director that made it: its queue numbers mean other queues (or
    // none) to the renderer that draws it now.
    GroupCommandManager* current = nullptr;
    if (m_followsDirector) {
        if (Director* director = Director::getInstance(); director && director->getRenderer())
            current = director->getRenderer()->getGroupCommandManager();
    }
    // With no current manager, the old one stays in use.
    if (current && current != m_manager) {
        if (m_manager) {
            m_manager->releaseGroupID(m_renderQueueID);
            m_manager->release();
        }
        m_manager = current;
        m_manager->retain();
        // The old number means nothing to the new manager, where the release below could otherwise
        // free another command's queue.
        m_renderQueueID = -1;
    }
    if (m_manager) {
        m_manager->releaseGroupID(m_renderQueueID);
        m_renderQueueID = m_manager->getGroupID();
    }
}

} // namespace mica
