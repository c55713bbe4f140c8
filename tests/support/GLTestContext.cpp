#include "support/GLTestContext.h"

#include <gtest/gtest.h>

namespace mica::test {

HeadlessGLContext& glTestContext()
{
    // Never destroyed or recreated: the tests draw into one surface for the process's life.
    static HeadlessGLContext& context = *new HeadlessGLContext;
    if (!context.isValid()) {
        HeadlessGLContext::Attributes attributes;
        attributes.width = kGLTestSurfaceSize;
        attributes.height = kGLTestSurfaceSize;
        EXPECT_TRUE(context.create(attributes)) << "no headless GLES 2 context";
    } else {
        context.makeCurrent();
    }
    return context;
}

} // namespace mica::test
