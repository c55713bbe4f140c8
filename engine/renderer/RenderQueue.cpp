/*
 * Orders and indexes three lists of commands as if they were one sequence: negative, zero, then
 * positive.
 */
#include "renderer/RenderQueue.h"

#include <algorithm>

#include "renderer/RenderCommand.h"

namespace mica {

namespace {

bool compareRenderCommand(RenderCommand* a, RenderCommand* b)
{
    // NaN orders go to the zero list, so this comparison never meets one and stays a valid
    // ordering for std::sort.
    return a->getGlobalOrder() < b->getGlobalOrder();
}

} // namespace

std::size_t RenderQueue::size() const
{
    return m_commandsNegative.size() + m_commandsZero.size() + m_commandsPositive.size();
}

void RenderQueue::sort()
{
    std::sort(m_commandsNegative.begin(), m_commandsNegative.end(), compareRenderCommand);
    std::sort(m_commandsPositive.begin(), m_commandsPositive.end(), compareRenderCommand);
}

RenderCommand* RenderQueue::operator[](std::size_t index) const
{
    if (index < m_commandsNegative.size())
        return m_commandsNegative[index];
    // Makes the index relative to the next list: with 2 negative and 3 zero commands, index 4
    // becomes 2, the last zero command.
    index -= m_commandsNegative.size();
    if (index < m_commandsZero.size())
        return m_commandsZero[index];
    index -= m_commandsZero.size();
    if (index < m_commandsPositive.size())
        return m_commandsPositive[index];
    return nullptr;
}

void RenderQueue::clear()
{
    m_commandsNegative.clear();
    m_commandsZero.clear();
    m_commandsPositive.clear();
}

} // namespace mica
