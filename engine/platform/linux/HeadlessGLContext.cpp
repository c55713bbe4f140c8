/*
 * Keeps one EGL display for the process and builds pbuffer-backed GLES 2 contexts on it.
 * g_displayMutex guards the display handle and g_contexts, the count that create raises and
 * destroy lowers; endSharedDisplay refuses to terminate while that count is above zero. An object
 * whose m_display is set holds one of those counts, which is how failed creation, moves and
 * destruction stay in step with it. Pixels come from whichever framebuffer is bound in the current
 * context and are then flipped to image order.
 */
#include "platform/linux/HeadlessGLContext.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "core/base/Log.h"

namespace mica {

// Takes the handles and leaves EGL's "none" values behind, so the source's destructor returns
// early. g_contexts stays as it was, since the context just changes owner.
HeadlessGLContext::HeadlessGLContext(HeadlessGLContext&& other) noexcept
    : m_display(std::exchange(other.m_display, EGL_NO_DISPLAY))
    , m_surface(std::exchange(other.m_surface, EGL_NO_SURFACE))
    , m_context(std::exchange(other.m_context, EGL_NO_CONTEXT))
    , m_width(other.m_width)
    , m_height(other.m_height)
{
}

HeadlessGLContext& HeadlessGLContext::operator=(HeadlessGLContext&& other) noexcept
{
    if (this != &other) {
        // Gives up this object's own context and its count before the handles are overwritten. The
        // self check above keeps a self-move from destroying the context it holds.
        destroy();
        m_display = std::exchange(other.m_display, EGL_NO_DISPLAY);
        m_surface = std::exchange(other.m_surface, EGL_NO_SURFACE);
        m_context = std::exchange(other.m_context, EGL_NO_CONTEXT);
        m_width = other.m_width;
        m_height = other.m_height;
    }
    return *this;
}

HeadlessGLContext::~HeadlessGLContext() { destroy(); }

namespace {

std::mutex g_displayMutex;
EGLDisplay g_display = EGL_NO_DISPLAY;
// Contexts made on g_display that still exist: the display is not ended under them.
int g_contexts = 0;

// Visits the libraries already in the process: RTLD_NOLOAD finds the existing one without loading
// anything new, and RTLD_NODELETE pins it. Returning 0 lets dl_iterate_phdr go on to the next
// library.
int keepDriverLoaded(dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

/// The shared display, initialised when it is not; g_displayMutex held.
EGLDisplay initialisedDisplay()
{
    if (g_display != EGL_NO_DISPLAY)
        return g_display;
    EGLDisplay d = EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay)
        d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY)
        d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) {
        log("HeadlessGLContext: cannot initialise an EGL display (error 0x%x)", eglGetError());
        return EGL_NO_DISPLAY;
    }
    // Terminating would unload Mesa's driver, leaving what it allocated at initialisation
    // unreachable (a leak under LeakSanitizer) and costing the load again on the next start.
    dl_iterate_phdr(keepDriverLoaded, nullptr);
    // Stored after eglInitialize has succeeded, so a failed attempt leaves g_display unset and the
    // next call tries again.
    g_display = d;
    return g_display;
}

} // namespace

EGLDisplay HeadlessGLContext::sharedDisplay()
{
    const std::lock_guard<std::mutex> lock(g_displayMutex);
    return initialisedDisplay();
}

bool HeadlessGLContext::endSharedDisplay()
{
    const std::lock_guard<std::mutex> lock(g_displayMutex);
    if (g_contexts > 0)
        return false;
    if (g_display != EGL_NO_DISPLAY) {
        if (eglGetCurrentDisplay() == g_display)
            eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // The driver's threads (llvmpipe's rasterisers) end with the display's screen.
        eglTerminate(g_display);
        g_display = EGL_NO_DISPLAY;
    }
    // Reached even when there was no display to end; the result is then still true.
    eglReleaseThread();
    return true;
}

bool HeadlessGLContext::create(const Attributes& a)
{
    destroy();
    {
        // The display is fetched and counted under one lock, so endSharedDisplay cannot end it in
        // between. The block closes before the failure paths below, because destroy takes the same
        // non-recursive mutex.
        const std::lock_guard<std::mutex> lock(g_displayMutex);
        m_display = initialisedDisplay();
        if (m_display == EGL_NO_DISPLAY)
            return false;
        ++g_contexts;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        log("HeadlessGLContext: EGL has no OpenGL ES API");
        destroy();
        return false;
    }
    // EGL treats the colour, depth and stencil sizes as minimums, so the chosen config may have
    // more bits than asked for.
    const EGLint configAttribs[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
        EGL_RED_SIZE, a.redBits, EGL_GREEN_SIZE, a.greenBits, EGL_BLUE_SIZE, a.blueBits,
        EGL_ALPHA_SIZE, a.alphaBits, EGL_DEPTH_SIZE, a.depthBits, EGL_STENCIL_SIZE, a.stencilBits,
        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig can succeed with no match, hence the test on count.
    if (!eglChooseConfig(m_display, configAttribs, &config, 1, &count) || count < 1) {
        log("HeadlessGLContext: no EGL config with RGBA%d%d%d%d depth %d stencil %d",
            a.redBits, a.greenBits, a.blueBits, a.alphaBits, a.depthBits, a.stencilBits);
        destroy();
        return false;
    }
    const EGLint surfaceAttribs[] = {EGL_WIDTH, a.width, EGL_HEIGHT, a.height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, config, surfaceAttribs);
    if (m_surface == EGL_NO_SURFACE) {
        log("HeadlessGLContext: cannot create a %dx%d pbuffer (error 0x%x)", a.width, a.height, eglGetError());
        destroy();
        return false;
    }
    // Without this attribute EGL makes a version 1 context.
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttribs);
    if (m_context == EGL_NO_CONTEXT) {
        log("HeadlessGLContext: cannot create a GLES 2 context (error 0x%x)", eglGetError());
        destroy();
        return false;
    }
    m_width = a.width;
    m_height = a.height;
    return makeCurrent();
}

bool HeadlessGLContext::makeCurrent()
{
    if (!isValid())
        return false;
    if (!eglMakeCurrent(m_display, m_surface, m_surface, m_context)) {
        log("HeadlessGLContext: eglMakeCurrent failed (error 0x%x)", eglGetError());
        return false;
    }
    return true;
}

void HeadlessGLContext::swapBuffers()
{
    if (isValid())
        eglSwapBuffers(m_display, m_surface);
}

void HeadlessGLContext::destroy()
{
    if (m_display == EGL_NO_DISPLAY)
        return;
    // Another context (a test's, the window's) may be current: only this one is let go.
    if (m_context != EGL_NO_CONTEXT && eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT)
        eglDestroyContext(m_display, m_context);
    if (m_surface != EGL_NO_SURFACE)
        eglDestroySurface(m_display, m_surface);
    {
        // The count drops after the context and surface are destroyed, so another thread cannot
        // terminate the display during that work.
        const std::lock_guard<std::mutex> lock(g_displayMutex);
        --g_contexts;
    }
    m_display = EGL_NO_DISPLAY;
    m_surface = EGL_NO_SURFACE;
    m_context = EGL_NO_CONTEXT;
}

std::vector<uint8_t> HeadlessGLContext::readPixels(int x, int y, int width, int height) const
{
    // The cast comes first so that the product is computed in size_t, not int.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    readPixels(x, y, width, height, pixels.data());
    return pixels;
}

void HeadlessGLContext::readPixels(int x, int y, int width, int height, uint8_t* out) const
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    // GL rows run bottom to top; callers want image order.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // Swaps rows from the outside in. With 5 rows, 0 trades with 4 and 1 with 3, and the middle
    // row 2 stays in place.
    for (int row = 0; row < height / 2; ++row)
        std::swap_ranges(out + row * stride, out + (row + 1) * stride, out + (height - 1 - row) * stride);
}

} // namespace mica
