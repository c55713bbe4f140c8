#pragma once

#include <cstddef>
#include <vector>

#include "core/base/Ref.h"

namespace mica {

class Renderer;

/**
 * @brief Hands out render-queue ids to group commands and takes them back. Queues are never
 * removed, so the number of queues is the largest number of group commands alive at one time.
 *
 * Owned by its renderer; group commands retain it, so a command that outlives the renderer can
 * still give its id back. Such a manager hands out no new ids.
 */
class GroupCommandManager : public Ref {
public:
    explicit GroupCommandManager(Renderer* renderer);

    /// The id released last that is free again, or a new render queue's id when none is free; -1
    /// without a renderer. Constant time: the free ids are kept in a stack.
    int getGroupID();
    /// Ignores ids it never handed out and ids already free.
    void releaseGroupID(int groupID);

    /**
     * @brief Forgets the free ids above the highest id in use and returns the number of queues
     * the ids left need (the highest id in use plus one; at least 1, the default queue). The
     * renderer drops the queues past that. Constant time while the highest id is in use.
     */
    std::size_t trimFreeTail();

    /// Called by the renderer's destructor.
    void detachRenderer() { m_renderer = nullptr; }

private:
    Renderer* m_renderer{nullptr};
    std::vector<bool> m_inUse; // by id: handed out and not given back
    std::vector<int> m_freeIDs;
};

} // namespace mica
