#pragma once

#include <functional>
#include <string>

#include "widgets/Layout.h"

namespace mica::ui {

extern const Vec2 SCROLLDIR_UP;
extern const Vec2 SCROLLDIR_DOWN;
extern const Vec2 SCROLLDIR_LEFT;
extern const Vec2 SCROLLDIR_RIGHT;

/**
 * @brief A clipping container that shows a window onto a larger inner container and lets the
 * player drag it, with optional bouncing past the edges, inertial gliding after a flick, and
 * animated (scrollTo) or immediate (jumpTo) moves.
 *
 * Children added to the view go to the inner container. Auto-scrolls and bounces advance in
 * `update`, scheduled while the view is in the scene. Main thread only.
 */
class ScrollView : public Layout {
public:
    enum class Direction { NONE = 0, VERTICAL = 1, HORIZONTAL = 2, BOTH = 3 };
    enum class EventType {
        SCROLL_TO_TOP = 0,
        SCROLL_TO_BOTTOM = 1,
        SCROLL_TO_LEFT = 2,
        SCROLL_TO_RIGHT = 3,
        SCROLLING = 4,
        BOUNCE_TOP = 5,
        BOUNCE_BOTTOM = 6,
        BOUNCE_LEFT = 7,
        BOUNCE_RIGHT = 8
    };
    using ccScrollViewCallback = std::function<void(Ref*, EventType)>;

    static ScrollView* create();
    /// The object factory's creator.
    static Ref* createInstance();
    ~ScrollView() override;

    bool init() override;
    std::string getDescription() const override;

    virtual void setDirection(Direction direction) { m_direction = direction; }
    Direction getDirection() const { return m_direction; }
    Layout* getInnerContainer() const { return m_innerContainer; }
    /// Never smaller than the view; keeps the content pinned by its top-left corner.
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;
    virtual void addEventListener(const ccScrollViewCallback& callback) { m_eventCallback = callback; }
    void setBounceEnabled(bool enabled) { m_bounceEnabled = enabled; }
    bool isBounceEnabled() const { return m_bounceEnabled; }
    void setInertiaScrollEnabled(bool enabled) { m_inertiaScrollEnabled = enabled; }
    bool isInertiaScrollEnabled() const { return m_inertiaScrollEnabled; }

    // Animated moves over `time` seconds; a time of 0 or less is the matching jump.
    void scrollToBottom(float time, bool attenuated);
    void scrollToTop(float time, bool attenuated);
    void scrollToLeft(float time, bool attenuated);
    void scrollToRight(float time, bool attenuated);
    void scrollToTopLeft(float time, bool attenuated);
    void scrollToTopRight(float time, bool attenuated);
    void scrollToBottomLeft(float time, bool attenuated);
    void scrollToBottomRight(float time, bool attenuated);
    void scrollToPercentVertical(float percent, float time, bool attenuated);
    void scrollToPercentHorizontal(float percent, float time, bool attenuated);
    void scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated);
    // Immediate moves; positive coordinates are not clamped.
    void jumpToBottom();
    void jumpToTop();
    void jumpToLeft();
    void jumpToRight();
    void jumpToTopLeft();
    void jumpToTopRight();
    void jumpToBottomLeft();
    void jumpToBottomRight();
    void jumpToPercentVertical(float percent);
    void jumpToPercentHorizontal(float percent);
    void jumpToPercentBothDirection(const Vec2& percent);

    // Children go to the inner container.
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    Node* getChildByTag(int tag) const override;
    Node* getChildByName(const std::string& name) const override;
    Vector<Node*>& getChildren() override;
    const Vector<Node*>& getChildren() const override;
    ssize_t getChildrenCount() const override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void setLayoutType(Type type) override;
    Type getLayoutType() const override;
    void doLayout() override;
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;

    void onEnter() override;
    void update(float dt) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

    /// One scroll step, clamped by the limits; false when a limit stopped part of it.
    virtual bool scrollChildren(float dx, float dy);

    static ObjectFactory::TInfo __Type;

protected:
    ScrollView();

    void initRenderer() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    virtual void endRecordSlidAction();
    virtual void handlePressLogic(Touch* touch);
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);
    Vec2 followStep(const Vec2& from, const Vec2& step) override;
    /// The finger lifts by one of its roads: the release runs once, for the finger followed.
    void liftFinger(Touch* touch);

    void startAutoScrollChildrenWithDestination(const Vec2& destination, float time, bool attenuated);
    void startAutoScrollChildrenWithOriginalSpeed(const Vec2& direction, float speed, bool attenuated,
                                                  float acceleration);
    void autoScrollChildren(float dt);
    bool checkCustomScrollDestination(float* dx, float* dy);
    void stopAutoScrollChildren();
    void jumpToDestination(const Vec2& destination);
    /// Starts a bounce-back when an edge lies inside the view.
    bool checkNeedBounce();
    void checkBounceBoundary();
    void startBounceChildren(float speed);
    void stopBounceChildren();
    void bounceChildren(float dt);
    bool bounceScrollChildren(float dx, float dy);
    /// Where an edge moved by d would reach limit (from below with `rising`, else from above),
    /// sets step to end on the limit, reports event and gives true.
    [[nodiscard]] bool stopAtLimit(float edge, float d, float limit, bool rising, EventType event, float& step);
    void moveChildren(float dx, float dy);
    void dispatchScrollEvent(EventType event);
    /// After children have left the inner container, by whatever call.
    virtual void onInnerChildrenLeft() {}
    /// Before one child leaves the inner container, by whatever call, while it is still there:
    /// what this answers comes back with onInnerChildLeft.
    virtual ssize_t onInnerChildLeaving(Node* /*child*/) { return -1; }
    /// After one child left the inner container; it may be gone already, so it is only compared.
    virtual void onInnerChildLeft(Node* /*child*/, ssize_t /*note*/) {}
    /// Starts the move, or jumps there at once when `time` is not positive.
    void scrollToDestination(const Vec2& destination, float time, bool attenuated);
    /// setInnerContainerSize's work, events and all.
    void fitInnerContainer(const Size& size);
    /// The container's position, or where a bounce under way is taking it.
    Vec2 heldPosition() const;
    /// The position brought to where the container is still just out of sight at the farthest.
    Vec2 reachableDestination(double x, double y) const;

    Layout* m_innerContainer{nullptr};
    Direction m_direction{Direction::VERTICAL};
    Vec2 m_autoScrollDir;
    float m_topBoundary{0};
    float m_bottomBoundary{0};
    float m_leftBoundary{0};
    float m_rightBoundary{0};
    float m_bounceTopBoundary{0};
    float m_bounceBottomBoundary{0};
    float m_bounceLeftBoundary{0};
    float m_bounceRightBoundary{0};
    bool m_autoScroll{false};
    float m_autoScrollAddUpTime{0};
    float m_autoScrollOriginalSpeed{0};
    float m_autoScrollAcceleration{-1000};
    bool m_isAutoScrollSpeedAttenuated{false};
    bool m_needCheckAutoScrollDestination{false};
    Vec2 m_autoScrollDestination;
    bool m_bePressed{false};
    float m_slidTime{0};
    float m_childFocusCancelOffset{5.0f};
    bool m_leftBounceNeeded{false};
    bool m_topBounceNeeded{false};
    bool m_rightBounceNeeded{false};
    bool m_bottomBounceNeeded{false};
    bool m_bounceEnabled{false};
    bool m_bouncing{false};
    Vec2 m_bounceDir;
    float m_bounceOriginalSpeed{0};
    bool m_inertiaScrollEnabled{true};
    ccScrollViewCallback m_eventCallback;
    bool m_sizingInner{false};
    bool m_quietEvents{false};
    // This press: whether the view took part of the drag (a child may keep it, as a slider
    // does), and whether that moved the content.
    bool m_followedDrag{false};
    bool m_movedByDrag{false};
};

} // namespace mica::ui
