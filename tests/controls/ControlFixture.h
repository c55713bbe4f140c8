/*
 * Base fixture for control tests: it sets up a view of known size, feeds touches through the real
 * event dispatcher and records the events that controls send. Touches are given in world
 * coordinates, turned into window coordinates and dispatched under the window's projection, after
 * which the drawing matrices are restored. Drawing uses a separate square frame set by useFrame,
 * so tests can touch and draw in any order. Helpers supply flat-coloured sprite frames, so tests
 * need no image files for them.
 */
#pragma once

#include <string>
#include <vector>

#include "controls/Control.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "support/SizedView.h"

namespace mica::test {

/**
 * A running scene in a 480 x 320 view that takes touches in world coordinates (y up), drawing
 * into the lower-left `frameSize` square of the GL test surface, one unit per pixel.
 */
class ControlFixture : public SpriteGLFixture {
protected:
    static constexpr float kViewHeight = 320;

    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        auto* view = new SizedView(480, kViewHeight);
        director->setOpenGLView(view);
        // The director keeps the view from here on, so the reference from new is given up.
        view->release();
        scene->setContentSize(Size(480, kViewHeight));
        // A flat projection converts touches exactly.
        director->setProjection(Director::Projection::_2D);
        // Comes after the projection change, so that the drawing frame's matrix is the one left in
        // place.
        useFrame(kFrame);
    }
    void TearDown() override
    {
        // The frame cache is a shared instance; without this, frames would stay in it for later
        // tests that use the same names.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        SpriteGLFixture::TearDown();
    }

    /// Draws into the lower-left size x size square from now on.
    void useFrame(int size)
    {
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, static_cast<float>(size), 0, static_cast<float>(size), -1024, 1024,
                                          &projection);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        // Through the state record: clips read the viewport there.
        GL::viewport({0, 0, size, size});
    }

    void touch(EventTouch::EventCode code, float x, float y)
    {
        // Window coordinates count y downwards, so world y = 200 becomes 320 - 200 = 120. The same
        // touch object and id serve all phases, so a move or release continues the touch that
        // began.
        m_touch.setTouchInfo(1, x, kViewHeight - y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&m_touch});
        // Touches are converted through the window's projection, not the drawing frame's.
        const Mat4 projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        const Mat4 modelView = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        director->loadProjectionMatrices(director->getProjection());
        dispatcher->dispatchEvent(&event);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, modelView);
    }
    void began(float x, float y) { touch(EventTouch::EventCode::BEGAN, x, y); }
    void moved(float x, float y) { touch(EventTouch::EventCode::MOVED, x, y); }
    void ended(float x, float y) { touch(EventTouch::EventCode::ENDED, x, y); }
    void cancelled(float x, float y) { touch(EventTouch::EventCode::CANCELLED, x, y); }

    /// Adds flat-coloured frames of one small sheet to the sprite-frame cache.
    struct FlatFrame {
        const char* name;
        int width, height;
        Color4B colour;
    };
    // Lays the frames side by side from the left in a sheet as wide as their sum and as high as
    // the tallest. Widths of 100, 100 and 20 give a sheet 220 wide with frames starting at 0, 100
    // and 200.
    void addFlatFrames(const std::vector<FlatFrame>& frames)
    {
        int sheetWidth = 0;
        int sheetHeight = 0;
        for (const FlatFrame& f : frames) {
            sheetWidth += f.width;
            sheetHeight = std::max(sheetHeight, f.height);
        }
        Texture2D* texture = makeTexture(sheetWidth, sheetHeight, [&](int x, int) {
            for (const FlatFrame& f : frames) {
                // Walks the frames while taking their widths off x: with those widths, x = 205
                // becomes 105, then 5, which falls in the third frame.
                if (x < f.width)
                    return f.colour;
                x -= f.width;
            }
            return Color4B(0, 0, 0, 0);
        });
        int x = 0;
        for (const FlatFrame& f : frames) {
            SpriteFrameCache::getInstance()->addSpriteFrame(
                SpriteFrame::createWithTexture(texture, Rect(static_cast<float>(x), 0, static_cast<float>(f.width),
                                                             static_cast<float>(f.height))),
                f.name);
            x += f.width;
        }
    }

    /// Records the events a control sends, by name.
    class EventLog : public Ref {
    public:
        void record(Ref*, extension::Control::EventType event)
        {
            // The position in this table is the event's bit number, so the order must follow the
            // event bits and a new bit needs a name here.
            static const char* const names[] = {"TOUCH_DOWN",      "DRAG_INSIDE",      "DRAG_OUTSIDE",
                                                "DRAG_ENTER",      "DRAG_EXIT",        "TOUCH_UP_INSIDE",
                                                "TOUCH_UP_OUTSIDE", "TOUCH_CANCEL",    "VALUE_CHANGED"};
            for (int i = 0; i < extension::Control::kEventBits; ++i) {
                // An exact match with one bit: a value combining several bits would record
                // nothing.
                if (static_cast<int>(event) == 1 << i)
                    events.emplace_back(names[i]);
            }
        }
        void listenTo(extension::Control* control)
        {
            // 0x1FF selects all nine event bits named above.
            control->addTargetWithActionForControlEvents(this, extension::controlSelector(&EventLog::record),
                                                         static_cast<extension::Control::EventType>(0x1FF));
        }
        std::vector<std::string> take()
        {
            // Swapping with an empty list clears the log, so each call returns just the events
            // since the previous one.
            std::vector<std::string> out;
            out.swap(events);
            return out;
        }
        std::vector<std::string> events;
    };

private:
    Touch m_touch;
};

} // namespace mica::test
