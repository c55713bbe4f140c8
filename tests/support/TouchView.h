#pragma once

#include "core/frame/GLView.h"

namespace mica::test {

/// A view whose touches come in through the GL view's own entry points, as the host's do; its
/// design size is its frame size.
class TouchView : public GLView {
public:
    static TouchView* create(float width, float height)
    {
        auto* view = new TouchView;
        view->setFrameSize(width, height);
        view->setDesignResolutionSize(width, height, ResolutionPolicy::EXACT_FIT);
        view->autorelease();
        return view;
    }
    void end() override { release(); } // the Director's purge hands its reference over
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

} // namespace mica::test
