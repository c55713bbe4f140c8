#pragma once

#include "core/GLView.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/HeadlessGLContext.h"

namespace mica::bench {

/// The game's view set-up: a 960x640 RGBA8 framebuffer with packed depth 24 + stencil 8 over a
/// headless context. `ok` is false when no GLES 2 context can be had.
struct BenchView {
    BenchView()
    {
        GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
        GLView::setGLContextAttrs(attrs);
        HeadlessGLContext::Attributes contextAttrs;
        contextAttrs.width = 1;
        contextAttrs.height = 1;
        ok = context.create(contextAttrs);
        view = ok ? GLViewImpl::createWithGLContext(&context, 960, 640) : nullptr;
        ok = view != nullptr;
    }

    HeadlessGLContext context;
    GLViewImpl* view{nullptr};
    bool ok{false};
};

} // namespace mica::bench
