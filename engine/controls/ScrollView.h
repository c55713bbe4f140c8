#pragma once

#include <string>

#include "actions/ActionTween.h"
#include "core/base/Vector.h"
#include "core/math/Geometry.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLStateCache.h"
#include "renderer/GroupCommand.h"
#include "scene/Layer.h"
#include "scene/detail/ClipPart.h"

namespace mica::extension {

class ScrollView;

/// Told when a scroll view's content moves or zooms. Not owned by the view.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView* /*view*/) {}
    virtual void scrollViewDidZoom(ScrollView* /*view*/) {}
};

/**
 * @brief A layer showing a window of a larger container node: one finger scrolls it, two zoom it;
 * it may overshoot and spring back, glides after a flick, and clips drawing to its rectangle with
 * the GL scissor test.
 *
 * The container is the view's only direct child; children added to the view land in the
 * container. The touch listener does not swallow touches.
 */
class ScrollView : public Layer, public ActionTweenDelegate {
public:
    enum class Direction { NONE = -1, HORIZONTAL = 0, VERTICAL = 1, BOTH = 2 };

    /// Null when the view cannot initialise. Without a container the view makes a layer.
    static ScrollView* create(Size viewSize, Node* container = nullptr);
    /// A 200 x 200 view.
    static ScrollView* create();

    ~ScrollView() override;

    bool init() override;
    virtual bool initWithViewSize(Size size, Node* container = nullptr);

    /// Scrolls the container to the offset (its position). Without bounce it stays inside the limits.
    void setContentOffset(Vec2 offset, bool animated = false);
    Vec2 getContentOffset() { return m_container != nullptr ? m_container->getPosition() : Vec2::ZERO; }
    /// Moves over `dt` seconds, telling the delegate every frame until the move ends or a drag starts.
    void setContentOffsetInDuration(Vec2 offset, float dt);

    /// Scales the container about the view's centre (or the pinch's midpoint), within the limits.
    void setZoomScale(float s);
    void setZoomScale(float s, bool animated);
    float getZoomScale();
    void setZoomScaleInDuration(float s, float dt);
    void setMinScale(float minScale) { m_minScale = minScale; }
    void setMaxScale(float maxScale) { m_maxScale = maxScale; }

    Vec2 minContainerOffset();
    Vec2 maxContainerOffset();
    /// The bounce limits: the offsets widened by a fifth of the view on each side.
    void updateInset();

    bool isNodeVisible(Node* node);
    /// Pauses the container and its children (the sender is not used).
    void pause(Ref* sender);
    void resume(Ref* sender);
    using Layer::pause;
    using Layer::resume;

    void setTouchEnabled(bool enabled) override;
    void onExit() override;
    bool isTouchEnabled() const override { return m_touchListener != nullptr; }
    bool isDragging() const { return m_dragging; }
    bool isTouchMoved() const { return m_touchMoved; }
    bool isBounceable() const { return m_bounceable; }
    void setBounceable(bool bounceable) { m_bounceable = bounceable; }

    Size getViewSize() const { return m_viewSize; }
    /// Also the view node's own content size (the container keeps its own).
    void setViewSize(Size size);

    Node* getContainer() { return m_container; }
    /// A null node is ignored. Every child of the view is removed with cleanup first.
    void setContainer(Node* container);

    Direction getDirection() const { return m_direction; }
    virtual void setDirection(Direction direction) { m_direction = direction; }

    ScrollViewDelegate* getDelegate() { return m_delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { m_delegate = delegate; }

    bool hasVisibleParents() const;
    /// The view rectangle in world coordinates, with the scales of the view and its ancestors.
    Rect getViewRect();

    bool isClippingToBounds() const { return m_clippingToBounds; }
    void setClippingToBounds(bool clipping) { m_clippingToBounds = clipping; }

    // The container's content size (setting it also updates the insets).
    void setContentSize(const Size& size) override;
    const Size& getContentSize() const override;

    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    using Layer::addChild;

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    /// Every key zooms (the only tween the view runs is "zoomScale").
    void updateTweenAction(float value, const std::string& key) override;

    static constexpr float kAnimationDuration = 0.15f;
    static constexpr float kDecelerationRate = 0.95f;
    static constexpr float kInsetRatio = 0.2f;
    static constexpr float kMoveInch = 7.0f / 160.0f;
    static constexpr float kBounceBackFactor = 0.35f;

    /// An empty scroll view without container: unusable until init or initWithViewSize.
    ScrollView() = default;

protected:

    /// Clamps the container into the limits on the scrolling axes.
    void relocateContainer(bool animated);
    void deaccelerateScrolling(float dt);
    void performedAnimatedScroll(float dt);
    void stoppedAnimatedScroll(Node* node);
    /// What the nearest view inside this one that drags the same finger left of its last step
    /// (world); false when none does.
    bool innerRest(const Touch* touch, Vec2* rest) const;
    /// One step of a one-finger drag: the content moves by `move` on the view's axes, and what the
    /// finger's `step` leaves is kept for a view this one is in.
    void dragBy(Touch* touch, Vec2 move, Vec2 step);
    void resumeDrag();
    void onBeforeDraw();
    void onAfterDraw();
    int trackedIndex(Touch* touch) const;

    ScrollViewDelegate* m_delegate{nullptr};
    Direction m_direction{Direction::BOTH};
    bool m_dragging{false};
    Node* m_container{nullptr}; // retained
    bool m_touchMoved{false};
    Vec2 m_maxInset;
    Vec2 m_minInset;
    bool m_bounceable{true};
    bool m_clippingToBounds{true};
    Vec2 m_scrollDistance;
    Vec2 m_touchPoint;
    // Where the dragging finger was on the screen at the last step.
    Vec2 m_dragFrom;
    float m_touchLength{0};
    Vector<Touch*> m_touches;
    Size m_viewSize;
    float m_minScale{1};
    float m_maxScale{1};
    // What the clip found in force, for the end of the draw to put back.
    GL::Box m_parentScissorBox;
    bool m_scissorRestored{false};
    // What the last visit drew the container with, for the render-time box.
    Mat4 m_scissorModelView;
    // The clip's own group takes its global order; its steps and content keep their order in it.
    GroupCommand m_groupCommand;
    mica::detail::ClipPart m_contentPart;
    CustomCommand m_beforeDrawCommand;
    CustomCommand m_afterDrawCommand;
};

} // namespace mica::extension
