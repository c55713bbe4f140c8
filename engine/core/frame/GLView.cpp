/*
 * Derives one scale per axis and a centred viewport rectangle from the surface size, the design
 * size and the policy, then uses them to convert between design points and surface pixels. Setting
 * the design resolution recomputes this mapping and reports the resulting size to the Director;
 * viewport, scissor, visible-area and touch code only read it, so it has to be set before their
 * results mean anything. Platform touches take a slot when they begin, are found again by platform
 * id while they move, and give the slot up when they end or are cancelled, each batch going out as
 * one event.
 */
#include "core/frame/GLView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "core/event/EventDispatcher.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "core/math/SafeFloat.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"

namespace mica {

// In field order: 5 red, 6 green and 5 blue bits, no alpha, 16 depth bits and no stencil.
GLContextAttrs GLView::_glContextAttrs = {5, 6, 5, 0, 16, 0};

namespace {

constexpr int kMaxTouches = EventTouch::MAX_TOUCHES;

// Shared by every view: a finger is a finger whichever view reports it.
Touch* g_touches[kMaxTouches] = {};
// Bit i is set while slot i is taken. It changes together with the slot's pointer and its id
// entry, so the three must be kept in step.
uint32_t g_indexBitsUsed = 0;
std::map<intptr_t, int> g_touchIdReorderMap;

// Claims the lowest free slot: with slots 0 and 2 taken (bits 101) it returns 1 and leaves 111.
// Returns -1 when every slot is taken.
int getUnusedIndex()
{
    for (int i = 0; i < kMaxTouches; ++i) {
        if (!(g_indexBitsUsed & (1u << i))) {
            g_indexBitsUsed |= 1u << i;
            return i;
        }
    }
    return -1;
}

void removeUsedIndexBit(int index)
{
    if (index >= 0 && index < kMaxTouches)
        g_indexBitsUsed &= ~(1u << index);
}

// The event is a local of the calling handler, so the pointer is good only during this call.
// Without a dispatcher the event is dropped.
void dispatchTouchEvent(EventTouch& event)
{
    if (auto* dispatcher = Director::getInstance()->getEventDispatcher())
        dispatcher->dispatchEvent(&event);
}

} // namespace

GLView::~GLView() = default;

void GLView::pollInputEvents() { pollEvents(); }

void GLView::setGLContextAttrs(GLContextAttrs& attrs) { _glContextAttrs = attrs; }

GLContextAttrs GLView::getGLContextAttrs() { return _glContextAttrs; }

void GLView::setFrameSize(float width, float height)
{
    m_designResolutionSize = m_screenSize = Size(width, height);
}

void GLView::updateDesignResolutionSize()
{
    // Written as a negated test so that NaN fails it too. The previous scales and viewport then
    // stay, and the divisions below never see a zero.
    if (!(m_screenSize.width > 0 && m_screenSize.height > 0 && m_designResolutionSize.width > 0 &&
          m_designResolutionSize.height > 0))
        return;

    // Worked case for the policies: a 1920 x 1080 surface and a 960 x 640 design give scales 2 and
    // 1.6875. NO_BORDER takes 2 for both, SHOW_ALL takes 1.6875 for both.
    m_scaleX = m_screenSize.width / m_designResolutionSize.width;
    m_scaleY = m_screenSize.height / m_designResolutionSize.height;

    switch (m_resolutionPolicy) {
    case ResolutionPolicy::NO_BORDER:
        m_scaleX = m_scaleY = std::max(m_scaleX, m_scaleY);
        break;
    case ResolutionPolicy::SHOW_ALL:
        m_scaleX = m_scaleY = std::min(m_scaleX, m_scaleY);
        break;
    case ResolutionPolicy::FIXED_HEIGHT:
        m_scaleX = m_scaleY;
        // Rounded up so the scaled design still covers the surface: 1920 / 1.6875 is about 1137.8
        // and becomes 1138.
        m_designResolutionSize.width = std::ceil(m_screenSize.width / m_scaleX);
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        m_scaleY = m_scaleX;
        m_designResolutionSize.height = std::ceil(m_screenSize.height / m_scaleY);
        break;
    default:
        break;
    }

    const float viewPortW = m_designResolutionSize.width * m_scaleX;
    const float viewPortH = m_designResolutionSize.height * m_scaleY;
    // Centres the scaled design. In the case above SHOW_ALL is 1620 wide and starts at x = 150;
    // NO_BORDER is 1280 high and starts at y = -100, so the origin may be negative.
    m_viewPortRect.setRect((m_screenSize.width - viewPortW) / 2, (m_screenSize.height - viewPortH) / 2,
                           viewPortW, viewPortH);

    // Comes last, when scales and viewport are final, and passes the size the fixed policies may
    // have changed.
    Director::getInstance()->onDesignResolutionChanged(m_designResolutionSize);
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    if (width == 0.0f || height == 0.0f)
        return;
    m_designResolutionSize.setSize(width, height);
    m_resolutionPolicy = resolutionPolicy;
    updateDesignResolutionSize();
}

Size GLView::getVisibleSize() const
{
    // Only this policy crops the design: at scale 2 a 1920 x 1080 surface shows 960 x 540 of a 960
    // x 640 design.
    if (m_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Size(m_screenSize.width / m_scaleX, m_screenSize.height / m_scaleY);
    return m_designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const
{
    // Half of what is cropped on each axis: (640 - 540) / 2 = 50 points at the bottom in the same
    // case, 0 at the left.
    if (m_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Vec2((m_designResolutionSize.width - m_screenSize.width / m_scaleX) / 2,
                    (m_designResolutionSize.height - m_screenSize.height / m_scaleY) / 2);
    return Vec2::ZERO;
}

Rect GLView::getVisibleRect() const { return Rect(getVisibleOrigin(), getVisibleSize()); }

namespace {

/// A rectangle in points as GL's pixels: saturated (a script's NaN or infinite clip reaches here),
/// sizes at least 0.
struct PixelRect {
    GLint x;
    GLint y;
    GLsizei width;
    GLsizei height;
};

PixelRect pixelRect(float x, float y, float w, float h, float scaleX, float scaleY, const Vec2& origin)
{
    // Multiplied as double, so two large floats cannot overflow before the result is saturated.
    // The viewport origin shifts the position only, never the size.
    return {saturatedInt(static_cast<double>(x) * scaleX + origin.x),
            saturatedInt(static_cast<double>(y) * scaleY + origin.y),
            std::max(0, saturatedInt(static_cast<double>(w) * scaleX)),
            std::max(0, saturatedInt(static_cast<double>(h) * scaleY))};
}

} // namespace

void GLView::setViewPortInPoints(float x, float y, float w, float h)
{
    const PixelRect r = pixelRect(x, y, w, h, m_scaleX, m_scaleY, m_viewPortRect.origin);
    GL::viewport({r.x, r.y, r.width, r.height});
}

void GLView::setScissorInPoints(float x, float y, float w, float h)
{
    const PixelRect r = pixelRect(x, y, w, h, m_scaleX, m_scaleY, m_viewPortRect.origin);
    GL::scissor({r.x, r.y, r.width, r.height});
}

bool GLView::isScissorEnabled() { return GL::scissorTest(); }

// Inverse of setScissorInPoints, read back from whole pixels, so it can differ from the requested
// rectangle by a fraction of a point.
Rect GLView::getScissorRect() const
{
    const GL::Box box = GL::scissorBox();
    const float x = (static_cast<float>(box.x) - m_viewPortRect.origin.x) / m_scaleX;
    const float y = (static_cast<float>(box.y) - m_viewPortRect.origin.y) / m_scaleY;
    const float w = static_cast<float>(box.width) / m_scaleX;
    const float h = static_cast<float>(box.height) / m_scaleY;
    return Rect(x, y, w, h);
}

std::vector<Touch*> GLView::getAllTouches() const
{
    std::vector<Touch*> touches;
    for (int i = 0; i < kMaxTouches; ++i) {
        if (g_indexBitsUsed & (1u << i))
            touches.push_back(g_touches[i]);
    }
    return touches;
}

void GLView::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    touches.reserve(kMaxTouches);
    for (int i = 0; i < num; ++i) {
        const intptr_t id = ids[i];
        // A finger that is already down keeps its slot and its touch; a second began for it is
        // ignored.
        if (g_touchIdReorderMap.count(id))
            continue;
        const int unusedIndex = getUnusedIndex();
        // With no slot left the finger gets no id entry, so its later moves and its end are
        // skipped as unknown.
        if (unusedIndex == -1)
            continue;
        // The reference from new belongs to the slot until the touch ends or is cancelled.
        Touch* touch = g_touches[unusedIndex] = new Touch();
        // Undoes the viewport mapping: with origin x 150 and scale 1.6875, pixel 487.5 becomes
        // point 200.
        touch->setTouchInfo(unusedIndex, (xs[i] - m_viewPortRect.origin.x) / m_scaleX,
                            (ys[i] - m_viewPortRect.origin.y) / m_scaleY);
        g_touchIdReorderMap[id] = unusedIndex;
        touches.push_back(touch);
    }
    if (touches.empty())
        return;
    EventTouch event;
    event.setTouches(touches);
    event.setEventCode(EventTouch::EventCode::BEGAN);
    dispatchTouchEvent(event);
}

void GLView::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    touches.reserve(kMaxTouches);
    for (int i = 0; i < num; ++i) {
        auto it = g_touchIdReorderMap.find(ids[i]);
        if (it == g_touchIdReorderMap.end())
            continue;
        Touch* touch = g_touches[it->second];
        if (!touch)
            return;
        touch->setTouchInfo(it->second, (xs[i] - m_viewPortRect.origin.x) / m_scaleX,
                            (ys[i] - m_viewPortRect.origin.y) / m_scaleY);
        touches.push_back(touch);
    }
    if (touches.empty())
        return;
    EventTouch event;
    event.setTouches(touches);
    event.setEventCode(EventTouch::EventCode::MOVED);
    dispatchTouchEvent(event);
}

void GLView::handleTouchesOfEndOrCancel(EventTouch::EventCode eventCode, int num, intptr_t ids[], float xs[],
                                        float ys[])
{
    std::vector<Touch*> touches;
    touches.reserve(kMaxTouches);
    for (int i = 0; i < num; ++i) {
        auto it = g_touchIdReorderMap.find(ids[i]);
        if (it == g_touchIdReorderMap.end())
            continue;
        const int index = it->second;
        Touch* touch = g_touches[index];
        if (!touch)
            return;
        touch->setTouchInfo(index, (xs[i] - m_viewPortRect.origin.x) / m_scaleX,
                            (ys[i] - m_viewPortRect.origin.y) / m_scaleY);
        touches.push_back(touch);
        // The slot is emptied before the event goes out, so listeners no longer find this touch in
        // getAllTouches, and the slot is free for a new finger.
        g_touches[index] = nullptr;
        removeUsedIndexBit(index);
        g_touchIdReorderMap.erase(it);
    }
    if (touches.empty())
        return;
    EventTouch event;
    event.setTouches(touches);
    event.setEventCode(eventCode);
    dispatchTouchEvent(event);
    // Gives up the reference taken at began, only after the dispatch, because the event carries
    // these same pointers.
    for (Touch* touch : touches)
        touch->release();
}

void GLView::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesOfEndOrCancel(EventTouch::EventCode::ENDED, num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesOfEndOrCancel(EventTouch::EventCode::CANCELLED, num, ids, xs, ys);
}

} // namespace mica
