#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Types.h"
#include "core/image/Image.h"
#include "core/math/Geometry.h"
#include "core/math/Mat4.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLHandle.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Node.h"
#include "scene/detail/StencilTargets.h"

namespace mica {

class GroupCommandManager;
class Grabber;
class Sprite;

/**
 * @brief An off-screen render target: a framebuffer whose colour attachment is a texture, with an
 * optional depth (or depth-and-stencil) renderbuffer. What is visited between `begin` and `end`
 * draws into the texture; the node shows the texture through a sprite it owns (a child, flipped
 * vertically), and can read it back (`newImage`) or save it as PNG or JPEG (`saveToFile`).
 *
 * What is visited between `begin` and `end` is queued in a render queue of the pass's own, with
 * commands that switch the framebuffer, viewport and matrices, and `end` draws that queue at once:
 * nothing of a pass waits for the frame, so the nodes drawn may change or go right after `end`.
 * Every `begin` must be matched by an `end` in the same frame. A save waits for the frame's render;
 * a pass of the same node before that takes the picture for it first. Creation fails
 * (null) when the texture cannot be made or the driver does not accept the framebuffer (a pixel
 * format or depth format it cannot render to), or, with a log line, when a side is larger than
 * the GL's maximum texture size ("gl.max_texture_size") or the pixels are more than the setting
 * "rendertexture.max_pixels" (default 16,777,216). A target made without a stencil buffer gets
 * one when a stencil clipping node first draws into it, so that it clips as on screen; one made
 * with a depth-only format has its depth buffer replaced by a packed depth-and-stencil buffer of
 * the same size when a pass first switches the depth test on (or begins with it on), before any
 * depth is drawn, so that a later clip keeps the depth. A pass starts with the
 * target's own clip state (no scissor box or stencil layer of the target around it) and puts the
 * outer one back at its end; blending in it keeps the coverage in the alpha, so that the texture
 * shown as a premultiplied picture looks as its content does on screen (see `Kind`). Create and
 * destroy it with the GL context current; main thread only.
 */
class RenderTexture : public Node, private detail::StencilSource {
public:
    /// What the picture is, which decides the alpha a pass's blends leave.
    enum class Kind {
        /// A game's own layer: erasers clear it, masks cover only inside what is drawn.
        Canvas,
        /// A picture of what the screen shows (a transition's snapshot): what darkens what is
        /// there leaves it covered, as on screen.
        Capture,
    };

    static constexpr const char* kMaxPixelsSetting = "rendertexture.max_pixels";
    static constexpr int kDefaultMaxPixels = 16777216;
    static int maxPixels();
    /// Saves one render texture queues for one render: each reads the texture back and encodes it.
    static constexpr const char* kMaxSavesSetting = "rendertexture.max_saves_per_frame";
    static constexpr int kDefaultMaxSaves = 64;
    static int maxSaves();

    /// Called after a save with this node and the full path written; the path is empty when the
    /// file could not be written.
    using SaveFileCallback = std::function<void(RenderTexture*, const std::string&)>;

    /// RGBA8888, no depth buffer. Sizes in points.
    static RenderTexture* create(int width, int height);
    static RenderTexture* create(int width, int height, Texture2D::PixelFormat format);
    /// `depthStencilFormat`: a GL renderbuffer format, 0 for none; GL_DEPTH24_STENCIL8_OES also
    /// gives a stencil buffer.
    static RenderTexture* create(int width, int height, Texture2D::PixelFormat format, GLuint depthStencilFormat);
    /// Without a size until `initWithWidthAndHeight` (scripts make one with "new").
    RenderTexture() = default;
    ~RenderTexture() override;

    bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format);
    bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format, GLuint depthStencilFormat);

    virtual void begin();
    /// Colour only.
    virtual void beginWithClear(float r, float g, float b, float a);
    /// Colour and depth.
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue);
    /// Colour, depth and stencil.
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    virtual void end();
    /// `beginWithClear` of the colour, then `end`.
    void clear(float r, float g, float b, float a);
    virtual void clearDepth(float depthValue);
    /// At once, not through the renderer: clears the stencil of the framebuffer bound now.
    virtual void clearStencil(int stencilValue);
    /// Clears what `flags` (GL clear bits) names when the renderer reaches the begin.
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                GLbitfield flags);

    /**
     * @brief Saves the texture when the renderer reaches this point of the frame, under the
     * writable path: PNG with alpha as asked when the lower-cased name contains ".png" (straight
     * colours, the target's premultiplied ones divided back out), else JPEG without alpha
     * (whatever the name). Each call writes its own file and calls its own
     * `callback` with the file's outcome. Asked while the frame renders (from another save's
     * callback, a screen capture's or a draw handler), the picture is taken at once and the file
     * written, and called back, from the next update. False, with a log line, when nothing can be
     * saved (no name) or when more saves than "rendertexture.max_saves_per_frame" (default 64)
     * wait for one render, or for the next update.
     */
    bool saveToFile(const std::string& fileName, bool isRGBA = true, const SaveFileCallback& callback = nullptr);
    /// Writes, and calls back, the saves asked while a frame drew that wait still. The next update
    /// does it; a paused Director's frames and the Director's end, which run no update, call it.
    static void writeSavesAskedWhileDrawing();
    /// As above; the format is decided by the name, as `Image::saveToFile` does.
    bool saveToFile(const std::string& fileName, Image::Format format, bool isRGBA = true,
                    const SaveFileCallback& callback = nullptr);
    /**
     * @brief Reads the texture back as RGBA8888, whatever its format. With `flipImage` the rows
     * come top first (as images are), else in GL's order, bottom first. The image is marked
     * premultiplied, as what a pass draws is (the texture is marked so too).
     * @return a new image the caller releases; null without a texture.
     */
    Image* newImage(bool flipImage = true);

    /// Canvas by default.
    void setKind(Kind kind) { m_kind = kind; }
    Kind getKind() const { return m_kind; }

    /// The pass drawing now (the innermost), or null.
    static RenderTexture* currentPass();

    /// Keeps the projection in force at `begin` instead of mapping the window onto the texture.
    void setKeepMatrix(bool keepMatrix) { m_keepMatrix = keepMatrix; }
    /// Draws a part (`rtBegin` within `fullRect`, viewport `fullViewport` in pixels) of a larger
    /// picture into the texture.
    void setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport);

    Sprite* getSprite() const { return m_sprite; }
    void setSprite(Sprite* sprite);
    GLbitfield getClearFlags() const { return m_clearFlags; }
    void setClearFlags(GLbitfield clearFlags) { m_clearFlags = clearFlags; }
    const Color4F& getClearColor() const { return m_clearColor; }
    void setClearColor(const Color4F& clearColor) { m_clearColor = clearColor; }
    float getClearDepth() const { return m_clearDepth; }
    void setClearDepth(float clearDepth) { m_clearDepth = clearDepth; }
    int getClearStencil() const { return m_clearStencil; }
    void setClearStencil(int clearStencil) { m_clearStencil = clearStencil; }
    /// An auto-drawing render texture clears itself and re-renders its children (not its sprite)
    /// into its texture every frame.
    bool isAutoDraw() const { return m_autoDraw; }
    void setAutoDraw(bool autoDraw) { m_autoDraw = autoDraw; }

    /// The target texture (owned through the sprite).
    Texture2D* getTexture() const { return m_texture; }
    GLuint getFramebuffer() const { return m_FBO.id(); }
    GLuint getDepthRenderbuffer() const { return m_depthRenderBuffer.id(); }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Render-time steps.
    void onBegin();
    void onEnd();
    void onClear();
    void onClearDepth();
    /// Writes the file and calls the callback of the last `saveToFile`.
    void onSaveToFile(const std::string& fullPath, bool isRGBA);

protected:

private:
    // A command and what it needs at render time, for each begin, end, clear and save of a frame:
    // a command queued twice would run its last function twice. Reused once the renderer has
    // emptied its queues.
    struct FrameCommand {
        CustomCommand command;
        Mat4 projection;
        Mat4 modelView;
        Color4F color;
        float depth{0.0f};
        int stencil{0};
        GLbitfield flags{0};
        std::string path;
        bool isRGBA{true};
        SaveFileCallback callback;
        // The picture a save took before a later pass drew over it; null: read when saved.
        Image* picture{nullptr};

        FrameCommand() = default;
        FrameCommand(const FrameCommand&) = delete;
        FrameCommand& operator=(const FrameCommand&) = delete;
        ~FrameCommand() { setPicture(nullptr); }
        void setPicture(Image* image)
        {
            if (picture)
                picture->release();
            picture = image;
        }
    };
    // A begin not yet ended: the queue it draws into and where the frame stood at its begin.
    struct Pass {
        GroupCommandManager* manager; // retained
        int queue;
        std::size_t transparentFrom;
        std::size_t firstCommand;
        std::size_t queuedSaves;
        uint64_t render; // the renderer's render count when the pass began
        uint32_t marks;  // what the pass's visits are queued for (`detail::openPassMarks`)
        Renderer::VisibilityPass outerVisibility; // how the visits around the pass cull
    };

    /// False, with a log line, without a texture (after a failed re-initialisation).
    bool canDraw() const;
    /// Multiplies the projection top by the map of the window onto the texture.
    void mapWindowOntoTexture();
    /// Where drivers keep stale contents across framebuffer switches, clears through a copy.
    void clearThroughTextureCopy();
    void deleteGLObjects();
    /// Adds a stencil buffer to the framebuffer (bound by the caller), for a clipping node.
    bool attachStencil() override;
    /// Swaps a depth-only buffer for a packed depth-and-stencil one of the same size.
    bool replaceDepthByDepthStencil(GLsizei width, GLsizei height, GLuint oldRBO);
    /// The depth test switched on: the pass on top, when its depth-only framebuffer is the bound
    /// one, swaps it for the packed buffer before any depth is drawn.
    static void onDepthTest();
    /// Clears buffers attached in the middle of a pass: every stencil bit set, the depth last cleared to.
    void clearNewBuffers(GLbitfield mask);
    /// Once the renderer has emptied its queues, the commands of this node are free again.
    void freeDrawnCommands(const Renderer* renderer);
    /// The next free command of this frame, initialised with the node's global Z order.
    FrameCommand& frameCommand(Renderer* renderer);
    /// Queues a clear with the clear values as they are now.
    void queueClear(Renderer* renderer);
    void beginWith(const Mat4& projection, const Mat4& modelView);
    void clearWith(const Color4F& color, float depth, int stencil, GLbitfield flags);
    void clearDepthWith(float depth);
    void writeFile(const std::string& fullPath, bool isRGBA, const SaveFileCallback& callback, Image* picture);
    /// A save asked while the render walks the frame's queue: the picture is read now and written,
    /// with the callback, from the next update.
    bool saveAfterTheRender(const std::string& fileName, bool isRGBA, const SaveFileCallback& callback);
    struct SaveAfterTheRender {
        RenderTexture* target; // retained
        Image* picture;        // owned, or null when it could not be read
        std::string path;
        bool isRGBA;
        SaveFileCallback callback;
    };
    static std::vector<SaveAfterTheRender>& savesAfterTheRender();
    /// Reads the picture now for the saves queued this frame that have not run yet.
    void capturePendingSaves();
    /// Releases the textures this node holds on its own (before a sprite took the target).
    void dropTexture();
    Node* spriteNode() const;

    bool m_keepMatrix{false};
    // begin calls not yet ended, innermost last
    std::vector<Pass> m_passes;
    Rect m_rtTextureRect;
    Rect m_fullRect;
    Rect m_fullviewPort;
    GLFramebuffer m_FBO;
    GLRenderbuffer m_depthRenderBuffer;
    GLuint m_depthStencilFormat{0};
    // A depth-only buffer not swapped for a packed one yet.
    bool m_depthOnly{false};
    // The depth the buffer was last cleared to (GL's default clear depth before any clear): a
    // packed buffer swapped in starts there.
    float m_depthBufferCleared{1.0f};
    void (*m_oldDepthTestHook)(){nullptr};
    // The pass this one runs inside, while it runs.
    RenderTexture* m_outerPass{nullptr};
    // The grid capture running when the pass began: those begun inside the pass end with it.
    Grabber* m_captureAtBegin{nullptr};
    // A capture begun before the pass that ends inside it hands the pass what it found.
    friend class Grabber;
    // Added on demand when the target was made without a stencil buffer.
    GLRenderbuffer m_stencilRenderBuffer;
    bool m_stencilRefused{false};
    GLint m_oldFBO{0};
    GL::Box m_oldViewport;
    // The clip state and blending mode of the target drawn into before the pass.
    bool m_oldScissorTest{false};
    GL::Box m_oldScissorBox;
    GL::StencilState m_oldStencil;
    unsigned int m_oldOuterLayers{0};
    GL::TargetAlpha m_oldTargetAlpha{GL::TargetAlpha::Screen};
    Kind m_kind{Kind::Canvas};
    Texture2D* m_texture{nullptr};
    Texture2D* m_textureCopy{nullptr};
    Texture2D::PixelFormat m_pixelFormat{Texture2D::PixelFormat::RGBA8888};

    GLbitfield m_clearFlags{0};
    Color4F m_clearColor{0, 0, 0, 0};
    float m_clearDepth{0.0f};
    int m_clearStencil{0};
    bool m_autoDraw{false};

    Sprite* m_sprite{nullptr};

    std::vector<std::unique_ptr<FrameCommand>> m_frameCommands;
    std::size_t m_usedCommands{0};
    std::size_t m_queuedSaves{0};
    // Slots of the saves queued this frame whose picture is still to be read.
    std::vector<std::size_t> m_waitingSaves;
    // Saves asked while a render walked the frame's queue, waiting for the next update.
    std::size_t m_savesAfterRender{0};
    uint64_t m_commandsRender{UINT64_MAX};
    SaveFileCallback m_saveFileCallback;

    Mat4 m_oldTransMatrix;
    Mat4 m_oldProjMatrix;
    Mat4 m_transformMatrix;
    Mat4 m_projectionMatrix;
};

} // namespace mica
