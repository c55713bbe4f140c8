#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/frame/GLView.h"
#include "platform/linux/HeadlessGLContext.h"
#include "platform/linux/OffscreenFramebuffer.h"

namespace mica {

class HostView;

/**
 * @brief The Linux view: a headless GLES 2 context and a framebuffer object of the frame size
 * that every frame draws into (RGBA8 colour, depth 24 + stencil 8 once `convertAttrs` has seen
 * the application's 8/8/8/8/24/8 request).
 *
 * The context is borrowed from the host (`createWithGLContext`, which must outlive the view); a
 * view a script makes (`create`, `createWithRect`, `createWithFullScreen`) draws with the host's
 * context of the Director's view, so that it can become the Director's, and makes its own only
 * when there is none. `end` tears the view down;
 * for the Director's view, the Director's purge calls it and it gives up the Director's reference
 * (a script's call ends the Director instead). Ending any other view leaves the game's frames and
 * context as they were.
 */
class GLViewImpl : public GLView {
public:
    /// The frame size of `createWithFullScreen` and `create`.
    static constexpr float kScreenWidth = 960.0f;
    static constexpr float kScreenHeight = 640.0f;

    static GLViewImpl* create(const std::string& viewName);
    static GLViewImpl* createWithFullScreen(const std::string& viewName);
    static GLViewImpl* createWithRect(const std::string& viewName, Rect rect, float frameZoomFactor = 1.0f);
    /// A view over the host's current context, `width` x `height` pixels, drawn for the host's
    /// platform view (not owned; it must outlive the view) when one is given.
    static GLViewImpl* createWithGLContext(HeadlessGLContext* context, int width, int height,
                                           HostView* hostView = nullptr);

    /// Picks the framebuffer formats from the requested context attributes.
    static void convertAttrs();
    static GLenum _pixelFormat;
    static GLenum _depthFormat;

    bool initWithRect(const std::string& viewName, Rect rect, float frameZoomFactor);
    bool initWithFullScreen(const std::string& viewName);
    bool initWithGLContext(HeadlessGLContext* context, int width, int height, HostView* hostView = nullptr);

    void end() override;
    bool isOpenGLReady() override { return m_context != nullptr; }
    void swapBuffers() override;
    void setIMEKeyboardState(bool open) override;
    bool setContentScaleFactor(float contentScaleFactor) override;
    /// The host view's content scale factor; views without one keep their own.
    float getContentScaleFactor() const override;
    bool isRetinaDisplay() const override { return getContentScaleFactor() == 2.0f; }
    void* getEAGLView() const override { return m_context; }

    /// Makes the context current and binds the view's framebuffer: what the frame driver does
    /// before each frame.
    bool makeCurrent();
    GLuint getFramebuffer() const { return m_framebuffer.id(); }
    /// The whole frame as RGBA8, rows top to bottom.
    std::vector<uint8_t> readPixels();
    /// Rows `top` to `top + count` of the frame (rows top first) into `out`, width * count * 4
    /// bytes; false when the context is gone, the frame is not `width` wide or the rows are
    /// outside it.
    bool readRows(int top, int count, int width, uint8_t* out);

protected:
    GLViewImpl() = default;
    ~GLViewImpl() override;

private:
    bool initSurface(int width, int height);
    /// The context the host lent the Director's view, when it has one.
    static HeadlessGLContext* hostContextOfDirectorsView();
    /// Makes the Director's view, when it is another, current again.
    void makeDirectorsViewCurrent();

    std::unique_ptr<HeadlessGLContext> m_ownedContext;
    HeadlessGLContext* m_context{nullptr};
    HostView* m_hostView{nullptr};
    bool m_endedForDirector{false};
    OffscreenFramebuffer m_framebuffer;
    float m_contentScaleFactor{1.0f};
};

} // namespace mica
