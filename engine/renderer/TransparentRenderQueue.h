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

private:
    std::vector<RenderCommand*> m_commands;
};

} // namespace mica
