#include "renderer/TransparentRenderQueue.h"

#include <algorithm>
#include <cmath>

#include "renderer/RenderCommand.h"

namespace mica {

namespace {

// A NaN order (a script can compute one) would break the strict weak ordering the sort relies on
// and let it run past the list; it sorts as 0.
float sortKey(const RenderCommand* command)
{
    const float z = command->getGlobalOrder();
    return std::isnan(z) ? 0.0f : z;
}

bool compareTransparentRenderCommand(RenderCommand* a, RenderCommand* b)
{
    return sortKey(a) > sortKey(b);
}

} // namespace

void TransparentRenderQueue::sort()
{
    std::sort(m_commands.begin(), m_commands.end(), compareTransparentRenderCommand);
}

} // namespace mica
