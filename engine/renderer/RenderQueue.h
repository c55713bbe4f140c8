#pragma once

#include <cstddef>
#include <vector>

#include "renderer/RenderCommand.h"

namespace mica {

/**
 * @brief One render queue: the commands of one group, split by the sign of their global order.
 * Holds borrowed pointers.
 */
class RenderQueue {
public:
    /// Below 0 to the negative list, above 0 to the positive list, anything else (0, NaN) to the
    /// zero list.
    void push_back(RenderCommand* command)
    {
        // Zero, the scene graph's own order, is the usual case: tested first.
        const float z = command->getGlobalOrder();
        if (z == 0)
            m_commandsZero.push_back(command);
        else if (z < 0)
            m_commandsNegative.push_back(command);
        else if (z > 0)
            m_commandsPositive.push_back(command);
        else
            m_commandsZero.push_back(command);
    }
    /// Number of commands in all three lists.
    std::size_t size() const;
    /// Sorts the negative and positive lists ascending by global order; the zero list keeps the
    /// order of arrival, which is the scene graph's visiting order.
    void sort();
    /// The command at `index` of negative, zero and positive lists in turn; null past the end.
    RenderCommand* operator[](std::size_t index) const;
    void clear();

    /// The queue mark (`detail::g_queueMark`) its commands were queued under, as its group last
    /// claimed it.
    uint32_t getMark() const { return m_mark; }
    void setMark(uint32_t mark) { m_mark = mark; }

    /// The negative (0), zero (1) and positive (2) lists: walking them in turn gives the same
    /// order as `operator[]`.
    const std::vector<RenderCommand*>& part(int which) const
    {
        return which == 0 ? m_commandsNegative : which == 1 ? m_commandsZero : m_commandsPositive;
    }
    /// The same list, for the renderer to reorder what may be drawn in another order.
    std::vector<RenderCommand*>& part(int which)
    {
        return which == 0 ? m_commandsNegative : which == 1 ? m_commandsZero : m_commandsPositive;
    }

private:
    std::vector<RenderCommand*> m_commandsNegative;
    std::vector<RenderCommand*> m_commandsZero;
    std::vector<RenderCommand*> m_commandsPositive;
    uint32_t m_mark{0};
};

} // namespace mica
