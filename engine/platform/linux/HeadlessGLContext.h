#pragma once

#include <EGL/egl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mica {

/**
 * @brief An OpenGL ES 2.0 context over EGL with no display: Mesa's surfaceless platform and a
 * pbuffer surface of RGBA 8/8/8/8, depth 24, stencil 8. Move-only; the context and surface are
 * released by the destructor. Every context shares one EGL display, initialised on first use and
 * kept until endSharedDisplay ends it; a context created after that initialises it again.
 */
class HeadlessGLContext {
public:
    struct Attributes {
        int width = 64;
        int height = 64;
        int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8;
        int depthBits = 24, stencilBits = 8;
    };

    HeadlessGLContext() = default;
    HeadlessGLContext(const HeadlessGLContext&) = delete;
    HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;
    HeadlessGLContext(HeadlessGLContext&& other) noexcept;
    HeadlessGLContext& operator=(HeadlessGLContext&& other) noexcept;
    ~HeadlessGLContext();

    /// Creates the display, surface and context and makes them current. False (and one log line)
    /// when EGL or GLES 2 is not available.
    [[nodiscard]] bool create(const Attributes& attributes);
    bool isValid() const { return m_context != EGL_NO_CONTEXT; }
    bool makeCurrent();
    void swapBuffers();
    void destroy();

    int width() const { return m_width; }
    int height() const { return m_height; }
    EGLDisplay display() const { return m_display; }

    /// The process's one surfaceless EGL display, initialised on first use (again after
    /// endSharedDisplay); EGL_NO_DISPLAY (one log line) when EGL cannot give one.
    static EGLDisplay sharedDisplay();
    /// Terminates the shared display and releases the calling thread's EGL state, which joins the
    /// threads the GL driver started for it. Does nothing, returning false, while a context made
    /// on it still exists.
    static bool endSharedDisplay();

    /// Reads the current framebuffer's pixels as RGBA8, rows top to bottom.
    std::vector<uint8_t> readPixels(int x, int y, int width, int height) const;
    /// The same into `out` (width * height * 4 bytes).
    void readPixels(int x, int y, int width, int height, uint8_t* out) const;

private:
    EGLDisplay m_display{EGL_NO_DISPLAY};
    EGLSurface m_surface{EGL_NO_SURFACE};
    EGLContext m_context{EGL_NO_CONTEXT};
    int m_width{0};
    int m_height{0};
};

} // namespace mica
