#include "renderer/GroupCommandManager.h"

#include "renderer/Renderer.h"

namespace mica {

GroupCommandManager::GroupCommandManager(Renderer* renderer) : m_renderer(renderer) {}

int GroupCommandManager::getGroupID()
{
    if (!m_freeIDs.empty()) {
        const int groupID = m_freeIDs.back();
        m_freeIDs.pop_back();
        m_inUse[static_cast<std::size_t>(groupID)] = true;
        return groupID;
    }
    if (!m_renderer)
        return -1;
    const int groupID = m_renderer->createRenderQueue();
    if (static_cast<std::size_t>(groupID) >= m_inUse.size())
        m_inUse.resize(static_cast<std::size_t>(groupID) + 1, false);
    m_inUse[static_cast<std::size_t>(groupID)] = true;
    return groupID;
}

void GroupCommandManager::releaseGroupID(int groupID)
{
    if (groupID < 0 || static_cast<std::size_t>(groupID) >= m_inUse.size() || !m_inUse[static_cast<std::size_t>(groupID)])
        return;
    m_inUse[static_cast<std::size_t>(groupID)] = false;
    m_freeIDs.push_back(groupID);
}

} // namespace mica
