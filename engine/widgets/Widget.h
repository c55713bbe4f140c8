#pragma once

#include <functional>
#include <string>

#include "core/base/Map.h"
#include "core/base/Vector.h"
#include "core/base/WeakRef.h"
#include "core/event/EventKeyboard.h"
#include "scene/ProtectedNode.h"
#include "widgets/LayoutParameter.h"

namespace mica {

class Camera;
class Event;
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class Touch;

namespace ui {

/**
 * @brief Base of every widget: a protected node whose renderers are its protected children, with
 * press states, its own touch listener, sizes and positions absolute or relative to the parent,
 * flipping through the sign of the scale, layout parameters, keyboard focus and cloning.
 *
 * A plain widget draws nothing. Callbacks run with the widget retained, so a callback may remove
 * it from the tree. Main thread only; the focused widget and the navigation controller are
 * process-wide.
 */
class Widget : public ProtectedNode, public LayoutParameterProtocol {
public:
    enum class FocusDirection { LEFT = 0, RIGHT = 1, UP = 2, DOWN = 3 };
    enum class PositionType { ABSOLUTE = 0, PERCENT = 1 };
    enum class SizeType { ABSOLUTE = 0, PERCENT = 1 };
    enum class TouchEventType { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELED = 3 };
    enum class TextureResType { LOCAL = 0, PLIST = 1 };
    enum class BrightStyle { NONE = -1, NORMAL = 0, HIGHLIGHT = 1 };

    using ccWidgetTouchCallback = std::function<void(Ref*, TouchEventType)>;
    using ccWidgetClickCallback = std::function<void(Ref*)>;
    using ccWidgetEventCallback = std::function<void(Ref*, int)>;

    class FocusNavigationController;

    /// A new autoreleased widget; null when allocation or `init` fails.
    static Widget* create();

    /// Removes the touch listener; the focused widget takes the navigation controller with it.
    ~Widget() override;

    std::string getDescription() const override;

    // Press states
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    /// True shows the normal look (always re-applied), false the disabled one.
    void setBright(bool bright);
    bool isBright() const { return m_bright; }
    void setBrightStyle(BrightStyle style);
    bool isHighlighted() const { return m_highlight; }
    void setHighlighted(bool highlight);

    // Touch
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return m_touchEnabled; }
    /// Forwarded to the touch listener; nothing (false) without one.
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const;
    void setPropagateTouchEvents(bool isPropagate) { m_propagateTouchEvents = isPropagate; }
    bool isPropagateTouchEvents() const { return m_propagateTouchEvents; }
    void addTouchEventListener(const ccWidgetTouchCallback& callback) { m_touchEventCallback = callback; }
    void addClickEventListener(const ccWidgetClickCallback& callback) { m_clickEventCallback = callback; }
    /// The callback that widget kinds fire with their own event numbers; the base never fires it.
    virtual void addMCSEventListener(const ccWidgetEventCallback& callback) { m_mcsEventCallback = callback; }
    /// Whether the world point lies on the content rectangle, edges included.
    virtual bool hitTest(const Vec2& pt);
    /// Whether every clipping container above the widget contains the world point.
    bool isClippingParentContainsPoint(const Vec2& pt);
    /**
     * @brief Whether a touch at the view point (y down) lands on the widget as a camera that draws
     * it shows it, the camera drawn last first, inside every clipping container above it through
     * the same camera. `location` receives the world point that stands for the touch as the
     * camera that hit shows it (or as the camera drawn last shows it, when none hit).
     */
    bool hitTestAtViewPoint(const Vec2& viewPoint, Vec2* location = nullptr, Camera** camera = nullptr);
    /// The touch's location as the camera the widget's last touch began through shows it; for a
    /// widget that took no touch, as the camera drawn last among those that draw it shows it.
    Vec2 touchLocation(const Touch* touch) const;
    /// The same for a point in view coordinates (y down).
    Vec2 touchLocation(const Vec2& viewPoint) const;
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    /// Forwards a touch phase of a descendant up the widget parents; scrolling containers act on it.
    virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    /// Whether the widget's listener has the touch and will hear its end.
    bool holdsTouch(const Touch* touch) const;
    const Vec2& getTouchBeganPosition() const { return m_touchBeganPosition; }
    const Vec2& getTouchMovePosition() const { return m_touchMovePosition; }
    const Vec2& getTouchEndPosition() const { return m_touchEndPosition; }

    // Flipping through the sign of the node scale; the widget reports and accepts positive scales.
    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() const { return m_flippedX; }
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() const { return m_flippedY; }
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    float getScale() const override;
    void setScale(float scaleX, float scaleY) override;

    // Size and position
    using ProtectedNode::setPosition;
    void setPosition(const Vec2& pos) override;
    void setPositionPercent(const Vec2& percent);
    const Vec2& getPositionPercent() const { return m_positionPercent; }
    void setPositionType(PositionType type) { m_positionType = type; }
    PositionType getPositionType() const { return m_positionType; }
    /// While running, also re-reads the size percent against the parent; a percent-sized widget
    /// keeps its percent on an axis where the parent has no extent.
    void setContentSize(const Size& contentSize) override;
    virtual void setSize(const Size& size) { setContentSize(size); }
    virtual void setSizePercent(const Vec2& percent);
    const Vec2& getSizePercent() const
    {
        syncRendererSize();
        return m_sizePercent;
    }
    void setSizeType(SizeType type) { m_sizeType = type; }
    SizeType getSizeType() const { return m_sizeType; }
    const Size& getCustomSize() const
    {
        syncRendererSize();
        return m_customSize;
    }
    virtual const Size& getLayoutSize() { return getContentSize(); }
    /// Re-applies the size and position types against the node parent's content size (0 × 0
    /// without a parent).
    void updateSizeAndPosition();
    void updateSizeAndPosition(const Size& parentSize);
    /// True lets the content size follow the renderer's natural size.
    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return m_ignoreSize; }
    void setUnifySizeEnabled(bool enable)
    {
        syncRendererSize();
        m_unifySize = enable;
    }
    bool isUnifySizeEnabled() const { return m_unifySize; }
    virtual Node* getVirtualRenderer() { return this; }
    virtual Size getVirtualRendererSize() const { return getContentSize(); }
    /// The anchor point in world coordinates.
    Vec2 getWorldPosition() const;
    float getLeftBoundary() const;
    float getBottomBoundary() const;
    float getRightBoundary() const;
    float getTopBoundary() const;

    // Tree
    Widget* getWidgetParent();
    /// The nearest ancestor of `node` that is a widget, or null.
    Widget* getAncensterWidget(Node* node);
    void updateChildrenDisplayedRGBA();

    // Layout parameters, one per type; the last one set is current.
    void setLayoutParameter(LayoutParameter* parameter);
    LayoutParameter* getLayoutParameter() const override;

    // Editor data
    void setActionTag(int tag) { m_actionTag = tag; }
    int getActionTag() const { return m_actionTag; }
    void setCallbackName(const std::string& name) { m_callbackName = name; }
    const std::string& getCallbackName() const { return m_callbackName; }
    void setCallbackType(const std::string& type) { m_callbackType = type; }
    const std::string& getCallbackType() const { return m_callbackType; }

    /// A new autoreleased widget of the same kind with this one's properties and widget children.
    Widget* clone();

    // Focus
    bool isFocused() const { return m_focused; }
    /// True makes this the process-wide focused widget; false clears only the flag.
    void setFocused(bool focus);
    bool isFocusEnabled() const { return m_focusEnabled; }
    void setFocusEnabled(bool enable) { m_focusEnabled = enable; }
    /// The widget that the direction leads to from `current`; the base defers to its container.
    virtual Widget* findNextFocusedWidget(FocusDirection direction, Widget* current);
    void requestFocus();
    /// The process-wide focused widget, whichever widget is asked.
    Widget* getCurrentFocusedWidget() const;
    static void enableDpadNavigation(bool enable);
    void dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus);

    /// Called with (losing, gaining) on a focus change; `init` binds it to `onFocusChange`.
    std::function<void(Widget*, Widget*)> focusChangeCallback;
    /// Lets the user choose the widget that a direction leads to; null falls back to the search.
    std::function<Widget*(FocusDirection)> nextFocusCallback;

    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using ProtectedNode::visit;
    bool init() override;

    /// The focus controller of the D-pad keys; exists while navigation is on.
    class FocusNavigationController {
    public:
        FocusNavigationController() = default;
        ~FocusNavigationController();
        FocusNavigationController(const FocusNavigationController&) = delete;
        FocusNavigationController& operator=(const FocusNavigationController&) = delete;

        void enableFocusNavigation(bool flag);
        void setFirstFocusedWidget(Widget* widget) { m_firstFocusedWidget = widget; }
        Widget* getFirstFocusedWidget() const { return m_firstFocusedWidget; }
        void onKeypadKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);

    private:
        void addKeyboardEventListener();
        void removeKeyboardEventListener();

        EventListenerKeyboard* m_keyboardListener{nullptr};
        Widget* m_firstFocusedWidget{nullptr};
        bool m_enableFocusNavigation{false};
        int m_keyboardEventPriority{1};
    };

protected:
    /// The widget can no longer hear its touches: the views it is in that followed a finger
    /// through it take the finger over.
    void letGoOfTouches();
    Widget();

    virtual void onSizeChanged();
    /// Where widget kinds create their renderers as protected children.
    virtual void initRenderer() {}
    /// Holds a renderer for the widget's whole life: a script may take it out of the protected
    /// children (or detach its children), yet the widget's pointer to it must stay valid.
    void keepRenderer(Node* renderer)
    {
        if (renderer != nullptr)
            m_keptRenderers.pushBack(renderer);
    }
    /// Lets go of a kept renderer the widget has replaced or removed itself.
    void dropRenderer(Node* renderer)
    {
        if (renderer != nullptr)
            m_keptRenderers.eraseObject(renderer);
    }
    virtual void onPressStateChangedToNormal() {}
    virtual void onPressStateChangedToPressed() {}
    virtual void onPressStateChangedToDisabled() {}
    void pushDownEvent();
    void moveEvent();
    virtual void releaseUpEvent();
    virtual void cancelUpEvent();
    /// Re-fits the renderers to a changed size, just before drawing.
    virtual void adaptRenderers() {}
    void updateContentSizeWithTextureSize(const Size& size);
    /**
     * The renderer's size changed: the content size follows it when it is next read or drawn, so
     * that a run of setters (a font name, then a size) measures the renderer once, at the last.
     * A widget that marks it derives from `LazilySizedWidget`, whose readers of the size and
     * transform sync first; other widgets do not pay for the check.
     */
    void markRendererSizeDirty()
    {
        m_rendererSizeDirty = true;
        // Widget children size and place themselves by this size: they are brought up to date at
        // once, as a size set directly would.
        if (hasWidgetChild())
            syncRendererSize();
    }
    void syncRendererSize() const
    {
        if (m_rendererSizeDirty)
            const_cast<Widget*>(this)->applyRendererSize();
    }
    /// What a marked renderer size runs: the content size takes the renderer's.
    virtual void fitContentToRenderer() { updateContentSizeWithTextureSize(getVirtualRendererSize()); }
    void onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus);

    virtual Widget* createCloneInstance();
    virtual void copyProperties(Widget* model);
    virtual void copySpecialProperties(Widget* /*model*/) {}
    virtual void copyClonedWidgetChildren(Widget* model);

    /// What the container class answers: whether this widget is a layout container, and whether
    /// it clips what it draws (the touch test of its descendants follows it).
    /// A container that acts on a descendant's touch follows the camera that touch began through.
    void followHitCamera(const Widget* sender);
    virtual bool isLayoutContainer() const { return false; }
    virtual bool isClippingContainer() const { return false; }

    bool m_unifySize{false};
    bool m_enabled{true};
    bool m_bright{true};
    bool m_touchEnabled{false};
    bool m_highlight{false};
    bool m_ignoreSize{false};
    bool m_rendererSizeDirty{false};
    bool m_propagateTouchEvents{true};
    BrightStyle m_brightStyle{BrightStyle::NONE};
    SizeType m_sizeType{SizeType::ABSOLUTE};
    PositionType m_positionType{PositionType::ABSOLUTE};
    int m_actionTag{0};
    Size m_customSize;
    Vec2 m_sizePercent;
    Vec2 m_positionPercent;
    bool m_hitted{false};
    // The camera the last touch began through; null when the widget lies in no scene.
    WeakRef<Camera> m_hitCamera;
    EventListenerTouchOneByOne* m_touchListener{nullptr};
    Vec2 m_touchBeganPosition;
    Vec2 m_touchMovePosition;
    Vec2 m_touchEndPosition;
    bool m_flippedX{false};
    bool m_flippedY{false};
    Map<int, LayoutParameter*> m_layoutParameterDictionary;
    LayoutParameter::Type m_layoutParameterType{LayoutParameter::Type::NONE};
    bool m_focused{false};
    bool m_focusEnabled{true};
    ccWidgetTouchCallback m_touchEventCallback;
    ccWidgetClickCallback m_clickEventCallback;
    ccWidgetEventCallback m_mcsEventCallback;
    std::string m_callbackType;
    std::string m_callbackName;

    static Widget* s_focusedWidget;
    static FocusNavigationController* s_focusNavigationController;

private:
    Vector<Node*> m_keptRenderers;

    /// The nearest clipping container above `from`, or null.
    static Widget* clippingParentOf(Widget* from);

    void applyRendererSize();
    bool hasWidgetChild() const;

    /// The content size of the widget parent, else of the node parent, else zero.
    Size parentContentSize() const;
    /// The position percent of `pos` in a parent of `parentSize`.
    void updatePositionPercent(const Vec2& pos, const Size& parentSize);
};

/// A widget whose size follows a renderer measured when first read (see
/// `markRendererSizeDirty`): the readers of its size and transform sync first.
class LazilySizedWidget : public Widget {
public:
    const Size& getContentSize() const override;
    const Vec2& getAnchorPointInPoints() const override;
    const Mat4& getNodeToParentTransform() const override;
    Rect getBoundingBox() const override;
};

} // namespace ui
} // namespace mica
