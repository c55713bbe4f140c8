// Headless smoke host: opens the EGL context, clears a frame and prints what the driver is.
#include <GLES2/gl2.h>

#include <cstdio>

#include "core/base/Log.h"
#include "platform/linux/HeadlessGLContext.h"

int main()
{
    mica::HeadlessGLContext context;
    if (!context.create({}))
        return 1;
    mica::log("GL renderer: %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    mica::log("GL version: %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    auto pixel = context.readPixels(0, 0, 1, 1);
    mica::log("frame pixel (0,0): %d %d %d %d", pixel[0], pixel[1], pixel[2], pixel[3]);
    return 0;
}
