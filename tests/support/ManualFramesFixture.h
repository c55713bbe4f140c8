#pragma once

#include <functional>
#include <utility>

#include "actions/gl/GridTestFixture.h"
#include "core/base/Clock.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "renderer/CustomCommand.h"
#include "renderer/Renderer.h"
#include "scene/Node.h"

namespace mica::test {

/// A running scene on the headless context whose frames pass at the times a test gives
/// (Clock::advanceSeconds, then director->mainLoop()). startFrames draws the first one, of no
/// time, in a window of the given size.
class ManualFramesFixture : public GridTestFixture {
protected:
    void startFrames(float width, float height)
    {
        useWindow(width, height);
        Clock::setManual(true);
        director->setNextDeltaTimeZero(true);
        director->mainLoop();
    }
    void TearDown() override
    {
        Clock::setManual(false);
        GridTestFixture::TearDown();
    }
};

/// A node whose draw runs `handler` when its pass's commands are drawn, as a script's draw
/// handler (a GL node) does.
class HandlerNode : public Node {
public:
    static HandlerNode* create(std::function<void()> handler)
    {
        auto* node = new HandlerNode();
        node->init();
        node->m_handler = std::move(handler);
        node->autorelease();
        return node;
    }
    void draw(Renderer* renderer, const Mat4&, uint32_t) override
    {
        m_command.init(m_globalZOrder);
        m_command.func = [this] { m_handler(); };
        renderer->addCommand(&m_command);
    }

private:
    std::function<void()> m_handler;
    CustomCommand m_command;
};

} // namespace mica::test
