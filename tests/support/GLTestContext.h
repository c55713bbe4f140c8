#pragma once

#include "platform/linux/HeadlessGLContext.h"

namespace mica::test {

constexpr int kGLTestSurfaceSize = 256;

/// The process's one headless GL context for tests labelled gl (a 256x256 pbuffer), created on
/// first use and made current. Tests draw into a corner of it or into their own framebuffers.
/// Fails the calling test when no context can be made.
HeadlessGLContext& glTestContext();

} // namespace mica::test
