#pragma once

#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "support/RunningSceneFixture.h"
#include "support/SizedView.h"
#include "widgets/Widget.h"

namespace mica::test {

/// A running scene in a 480 × 320 view, with touches given in world coordinates (y up).
class WidgetFixture : public RunningSceneFixture {
protected:
    static constexpr float kViewWidth = 480;
    static constexpr float kViewHeight = 320;

    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        auto* view = new SizedView(kViewWidth, kViewHeight);
        director->setOpenGLView(view);
        view->release();
        // The scene was made before the view: give it the window's size.
        scene->setContentSize(Size(kViewWidth, kViewHeight));
    }

    void touch(EventTouch::EventCode code, float worldX, float worldY, int id = 1)
    {
        m_touch.setTouchInfo(id, worldX, kViewHeight - worldY);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&m_touch});
        dispatcher->dispatchEvent(&event);
    }
    void began(float x, float y) { touch(EventTouch::EventCode::BEGAN, x, y); }
    void moved(float x, float y) { touch(EventTouch::EventCode::MOVED, x, y); }
    void ended(float x, float y) { touch(EventTouch::EventCode::ENDED, x, y); }
    void cancelled(float x, float y) { touch(EventTouch::EventCode::CANCELLED, x, y); }

    /// A touch-enabled widget of the given size whose lower-left corner is at (x, y) in its parent.
    template <typename W = ui::Widget>
    static W* placed(float x, float y, float width, float height)
    {
        W* w = W::create();
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size(width, height));
        w->setAnchorPoint(Vec2::ZERO);
        w->setPosition(Vec2(x, y));
        w->setTouchEnabled(true);
        return w;
    }

private:
    Touch m_touch;
};

/// A WidgetFixture for containers that may clip with a stencil: the process-wide configuration
/// the first stencil shape would make exists before the test counts what it leaks, and the
/// shapes go while the program caches they were made from are still there.
class StencilWidgetFixture : public WidgetFixture {
protected:
    void SetUp() override
    {
        Configuration::getInstance();
        WidgetFixture::SetUp();
    }
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        WidgetFixture::TearDown();
    }
};

} // namespace mica::test
