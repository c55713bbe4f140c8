#include "scene/detail/ClipPart.h"

#include "renderer/Renderer.h"

namespace mica::detail {

void ClipPart::begin(Renderer* renderer)
{
    if (!m_group)
        m_group = std::make_unique<GroupCommand>();
    m_group->init(0);
    renderer->addCommand(m_group.get());
    renderer->pushGroup(m_group->getRenderQueueID());
    // What an earlier visit left undrawn (its render dropped the queues) points at nothing now.
    m_transparent.clear();
    m_transparentFrom = renderer->getTransparentQueueSize();
}

void ClipPart::end(Renderer* renderer)
{
    renderer->popGroup();
    if (renderer->getTransparentQueueSize() <= m_transparentFrom)
        return;
    renderer->takeTransparentTail(m_transparentFrom, m_transparent);
    m_drawTransparent.init(0);
    m_drawTransparent.func = [this, renderer] { renderer->drawTransparent(m_transparent); };
    renderer->addCommand(&m_drawTransparent);
}

} // namespace mica::detail
