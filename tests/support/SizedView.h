#pragma once

#include "core/frame/GLView.h"

namespace mica::test {

/// A view without a surface of its own, only for the window size; drawing, if any, goes to the
/// test context.
class SizedView : public GLView {
public:
    SizedView(float width, float height) { setFrameSize(width, height); }
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
    void pollEvents() override {}
};

} // namespace mica::test
