#pragma once

#include <cstddef>
#include <vector>

namespace mica {

class RenderCommand;

/// The commands drawn after every opaque queue, farthest (highest global order) first.
class TransparentRenderQueue {
public:
    void push_back(RenderCommand* command) { m_commands.push_back(command); }
    std::size_t size() const { return m_commands.size(); }
    /// Descending by global order (not stable).
    void sort();
    RenderCommand* operator[](std::size_t index) const
    {
        return index < m_commands.size() ? m_commands[index] : nullptr;
    }
    void clear() { m_commands.clear(); }
    /// Moves the commands from index `first` on to the end of `into`, in order.
    void moveTail(std::size_t first, TransparentRenderQueue& into)
    {
        if (first >= m_commands.size())
            return;
        into.m_commands.insert(into.m_commands.end(), m_commands.begin() + static_cast<std::ptrdiff_t>(first),
                               m_commands.end());
        m_commands.resize(first);
    }

private:
    std::vector<RenderCommand*> m_commands;
};

} // namespace mica
