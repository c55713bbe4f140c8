#include "renderer/GroupCommandManager.h"

#include "renderer/Renderer.h"

namespace mica {

GroupCommandManager::GroupCommandManager(Renderer* renderer) : m_renderer(renderer)
{
    m_groupMapping.max_load_factor(1.0f);
}

int GroupCommandManager::getGroupID()
{
    for (auto& entry : m_groupMapping) {
        if (!entry.second) {
            entry.second = true;
            return entry.first;
        }
    }
    if (!m_renderer)
        return -1;
    const int groupID = m_renderer->createRenderQueue();
    m_groupMapping[groupID] = true;
    return groupID;
}

void GroupCommandManager::releaseGroupID(int groupID)
{
    auto it = m_groupMapping.find(groupID);
    if (it != m_groupMapping.end())
        it->second = false;
}

} // namespace mica
