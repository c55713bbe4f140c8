/*
 * Recycles render-queue ids: a request pops the id released last or has the renderer create a
 * queue, and a release pushes the id back. The in-use flags and the stack of free ids change
 * together.
 */
#include "renderer/GroupCommandManager.h"

#include <algorithm>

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
    // A second release would stack the id twice and give one queue to two commands.
    if (groupID < 0 || static_cast<std::size_t>(groupID) >= m_inUse.size() || !m_inUse[static_cast<std::size_t>(groupID)])
        return;
    m_inUse[static_cast<std::size_t>(groupID)] = false;
    m_freeIDs.push_back(groupID);
}

std::size_t GroupCommandManager::trimFreeTail()
{
    std::size_t size = m_inUse.size();
    if (size == 0 || m_inUse.back())
        return std::max<std::size_t>(size, 1);
    // Id 0, the default queue, is never handed out.
    while (size > 1 && !m_inUse[size - 1])
        --size;
    m_inUse.resize(size);
    // With five flags and only id 2 in use, size is 3: ids 3 and 4 must leave the stack, or
    // getGroupID would index past the shortened flags.
    m_freeIDs.erase(std::remove_if(m_freeIDs.begin(), m_freeIDs.end(),
                                   [size](int id) { return static_cast<std::size_t>(id) >= size; }),
                    m_freeIDs.end());
    return size;
}

} // namespace mica
