#include "renderer/Renderer.h"

#include "core/base/Log.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLFunctions.h"
#include "renderer/GroupCommand.h"
#include "renderer/GroupCommandManager.h"

namespace mica {

Renderer::Renderer()
{
    m_groupCommandManager = new GroupCommandManager(this);
    m_commandGroupStack.push_back(0);
    m_renderGroups.emplace_back();
}

Renderer::~Renderer()
{
    m_renderGroups.clear();
    m_groupCommandManager->detachRenderer();
    m_groupCommandManager->release();
}

void Renderer::initGLView() { m_glViewAssigned = true; }

void Renderer::addCommand(RenderCommand* command) { addCommand(command, m_commandGroupStack.back()); }

void Renderer::addCommand(RenderCommand* command, int renderQueue)
{
    if (!command)
        return;
    if (command->isTransparent()) {
        m_transparentRenderGroups.push_back(command);
        return;
    }
    if (renderQueue < 0 || static_cast<std::size_t>(renderQueue) >= m_renderGroups.size()) {
        log("Renderer: no render queue %d, command dropped", renderQueue);
        return;
    }
    m_renderGroups[renderQueue].push_back(command);
}

void Renderer::pushGroup(int renderQueueID) { m_commandGroupStack.push_back(renderQueueID); }

void Renderer::popGroup()
{
    if (m_commandGroupStack.size() > 1)
        m_commandGroupStack.pop_back();
}

int Renderer::createRenderQueue()
{
    m_renderGroups.emplace_back();
    return static_cast<int>(m_renderGroups.size()) - 1;
}

void Renderer::render()
{
    if (m_glViewAssigned) {
        for (auto& queue : m_renderGroups)
            queue.sort();
        visitRenderQueue(m_renderGroups[0]);
        flush();
        if (m_transparentRenderGroups.size() > 0) {
            m_transparentRenderGroups.sort();
            glCheck(glEnable(GL_DEPTH_TEST));
            visitTransparentRenderQueue(m_transparentRenderGroups);
            glCheck(glDisable(GL_DEPTH_TEST));
        }
    }
    clean();
}

void Renderer::clean()
{
    for (auto& queue : m_renderGroups)
        queue.clear();
    m_transparentRenderGroups.clear();
    m_lastMaterialID = 0;
}

void Renderer::flush() { m_lastMaterialID = 0; }

void Renderer::visitRenderQueue(const RenderQueue& queue)
{
    const std::size_t size = queue.size();
    for (std::size_t index = 0; index < size; ++index) {
        RenderCommand* command = queue[index];
        switch (command->getType()) {
        case RenderCommand::Kind::CUSTOM:
            flush();
            static_cast<CustomCommand*>(command)->execute();
            break;
        case RenderCommand::Kind::GROUP: {
            flush();
            const int id = static_cast<GroupCommand*>(command)->getRenderQueueID();
            if (id >= 0 && static_cast<std::size_t>(id) < m_renderGroups.size())
                visitRenderQueue(m_renderGroups[id]);
            break;
        }
        default:
            break;
        }
    }
}

void Renderer::visitTransparentRenderQueue(const TransparentRenderQueue& queue)
{
    const std::size_t size = queue.size();
    for (std::size_t index = 0; index < size; ++index) {
        RenderCommand* command = queue[index];
        switch (command->getType()) {
        case RenderCommand::Kind::CUSTOM:
            static_cast<CustomCommand*>(command)->execute();
            break;
        case RenderCommand::Kind::GROUP: {
            const int id = static_cast<GroupCommand*>(command)->getRenderQueueID();
            if (id >= 0 && static_cast<std::size_t>(id) < m_renderGroups.size())
                visitRenderQueue(m_renderGroups[id]);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace mica
