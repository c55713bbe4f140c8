#pragma once

#include <cstddef>
#include <vector>

namespace mica {

class RenderCommand;

/**
 * @brief One render queue: the commands of one group, split by the sign of their global order.
 * Holds borrowed pointers.
 */
class RenderQueue {
public:
    /// Below 0 to the negative list, above 0 to the positive list, anything else (0, NaN) to the
    /// zero list.
    void push_back(RenderCommand* command);
    /// Number of commands in all three lists.
    std::size_t size() const;
    /// Sorts the negative and positive lists ascending by global order; the zero list keeps the
    /// order of arrival, which is the scene graph's visiting order.
    void sort();
    /// The command at `index` of negative, zero and positive lists in turn; null past the end.
    RenderCommand* operator[](std::size_t index) const;
    void clear();

private:
    std::vector<RenderCommand*> m_commandsNegative;
    std::vector<RenderCommand*> m_commandsZero;
    std::vector<RenderCommand*> m_commandsPositive;
};

} // namespace mica
