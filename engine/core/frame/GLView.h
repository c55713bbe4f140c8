#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/Ref.h"
#include "core/event/EventTouch.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"

namespace mica {

class Touch;

/// How the design resolution is mapped onto the drawable surface.
enum class ResolutionPolicy : int32_t {
    EXACT_FIT = 0,    ///< both axes scaled independently: the picture is stretched
    NO_BORDER = 1,    ///< one scale, the larger: the surface is filled and the picture cropped
    SHOW_ALL = 2,     ///< one scale, the smaller: all of the picture, with borders
    FIXED_HEIGHT = 3, ///< the design height fills the surface; the design width follows
    FIXED_WIDTH = 4,  ///< the design width fills the surface; the design height follows
    UNKNOWN = 5,      ///< no policy set yet
};

/// Bits of the GL context the application asks for.
struct GLContextAttrs {
    int redBits;
    int greenBits;
    int blueBits;
    int alphaBits;
    int depthBits;
    int stencilBits;
};

/**
 * @brief The portable view: the drawable surface's size in pixels (the frame size), the size the
 * game is designed for (the design resolution) and the policy between them, turned into the
 * viewport, scissor and visible area; and the road from platform touches to touch events.
 *
 * Touch slots are process-wide: at most 15 touches are down at once, each carrying its slot index
 * as its id from its began to its ended or cancelled. Main thread only.
 */
class GLView : public Ref {
public:
    ~GLView() override;

    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    virtual void swapBuffers() = 0;
    virtual void setIMEKeyboardState(bool open) = 0;
    virtual bool windowShouldClose() { return false; }
    virtual void pollInputEvents();
    virtual void pollEvents() {}

    static void setGLContextAttrs(GLContextAttrs& attrs);
    static GLContextAttrs getGLContextAttrs();
    static GLContextAttrs _glContextAttrs;

    virtual const Size& getFrameSize() const { return m_screenSize; }
    /// Sets both the frame size and the design size; the mapping waits for the next
    /// `setDesignResolutionSize`.
    virtual void setFrameSize(float width, float height);
    virtual void setFrameZoomFactor(float) {}
    virtual float getFrameZoomFactor() const { return 1.0f; }
    virtual int getRetinaFactor() const { return 1; }
    virtual bool setContentScaleFactor(float) { return false; }
    virtual float getContentScaleFactor() const { return 1.0f; }
    virtual bool isRetinaDisplay() const { return false; }
    virtual void* getEAGLView() const { return nullptr; }

    virtual Size getVisibleSize() const;
    virtual Vec2 getVisibleOrigin() const;
    virtual Rect getVisibleRect() const;

    /// A zero width or height is ignored.
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy);
    virtual const Size& getDesignResolutionSize() const { return m_designResolutionSize; }
    ResolutionPolicy getResolutionPolicy() const { return m_resolutionPolicy; }

    /// GL viewport and scissor box of a rectangle in design points.
    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled();
    /// The GL scissor box in design points.
    virtual Rect getScissorRect() const;

    virtual void setViewName(const std::string& viewname) { m_viewName = viewname; }
    const std::string& getViewName() const { return m_viewName; }

    /// Platform touches: `ids` identify fingers (any integer, only equality matters), `xs` and
    /// `ys` are surface pixels with y downwards.
    virtual void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]);

    /// The touches that are down, in slot order.
    std::vector<Touch*> getAllTouches() const;

    const Rect& getViewPortRect() const { return m_viewPortRect; }
    float getScaleX() const { return m_scaleX; }
    float getScaleY() const { return m_scaleY; }

protected:
    GLView() = default;

    void updateDesignResolutionSize();
    void handleTouchesOfEndOrCancel(EventTouch::EventCode eventCode, int num, intptr_t ids[], float xs[],
                                    float ys[]);

    Size m_screenSize;
    Size m_designResolutionSize;
    Rect m_viewPortRect;
    std::string m_viewName;
    float m_scaleX{1.0f};
    float m_scaleY{1.0f};
    ResolutionPolicy m_resolutionPolicy{ResolutionPolicy::UNKNOWN};
};

} // namespace mica
