#pragma once

#include <GLES2/gl2.h>

#include <functional>
#include <string>

#include "core/base/ObjectFactory.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "scene/detail/ClipPart.h"
#include "scene/detail/StencilLayer.h"
#include "widgets/LayoutManager.h"
#include "widgets/Widget.h"

namespace mica {

class DrawNode;
class LayerColor;
class LayerGradient;

namespace ui {

class Scale9Sprite;

/**
 * @brief The container widget: a colour, gradient or nine-slice background behind its children,
 * clipping by the stencil buffer or the scissor rectangle, a layout type whose manager places the
 * widget children at the next draw, and the focus search among its children.
 *
 * Stencil clipping nests up to the 8 bits of the stencil buffer; deeper layouts draw clipped by
 * their enclosing layouts only. Both kinds keep exactly the pixels that content of the layout's
 * size covers: the stencil is that rectangle drawn through the content's own transform, the
 * scissor box the pixels whose centres that rectangle covers under the projection and viewport in
 * force when it draws (the box around it when it does not lie upright), taken every frame and
 * inside the box of an enclosing scissor. `getClippingRect` (world points, refreshed on entering
 * the scene and after a size change) serves hit tests. Main thread only.
 */
class Layout : public Widget, public LayoutProtocol {
    // A widget that lets go of its touches tells the views it is in.
    friend class Widget;

public:
    enum class Type { ABSOLUTE = 0, VERTICAL = 1, HORIZONTAL = 2, RELATIVE = 3 };
    enum class ClippingType { STENCIL = 0, SCISSOR = 1 };
    enum class BackGroundColorType { NONE = 0, SOLID = 1, GRADIENT = 2 };

    /// Nested stencil layouts past this depth do not clip to their own shape.
    static constexpr int kMaxStencilLayers = 8;

    static Layout* create();
    /// The object factory's creator.
    static Ref* createInstance();
    ~Layout() override;

    bool init() override;
    std::string getDescription() const override;

    /// Chooses the child that the focus passes to when it enters this layout.
    std::function<int(FocusDirection, Widget*)> passFocusToChildCallback;

    // Children: widgets get the layout parameter that the layout type needs.
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // Background
    void setBackGroundImage(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void setBackGroundImageCapInsets(const Rect& capInsets);
    const Rect& getBackGroundImageCapInsets() const { return m_backGroundImageCapInsets; }
    void setBackGroundColorType(BackGroundColorType type);
    BackGroundColorType getBackGroundColorType() const { return m_colorType; }
    void setBackGroundImageScale9Enabled(bool enabled);
    bool isBackGroundImageScale9Enabled() const { return m_backGroundScale9Enabled; }
    void setBackGroundColor(const Color3B& color);
    const Color3B& getBackGroundColor() const { return m_color; }
    void setBackGroundColor(const Color3B& startColor, const Color3B& endColor);
    const Color3B& getBackGroundStartColor() const { return m_startColor; }
    const Color3B& getBackGroundEndColor() const { return m_endColor; }
    void setBackGroundColorOpacity(uint8_t opacity);
    uint8_t getBackGroundColorOpacity() const { return m_colorOpacity; }
    void setBackGroundColorVector(const Vec2& vector);
    const Vec2& getBackGroundColorVector() const { return m_alongVector; }
    void setBackGroundImageColor(const Color3B& color);
    const Color3B& getBackGroundImageColor() const { return m_backGroundImageColor; }
    void setBackGroundImageOpacity(uint8_t opacity);
    uint8_t getBackGroundImageOpacity() const { return m_backGroundImageOpacity; }
    void removeBackGroundImage();
    const Size& getBackGroundImageTextureSize() const { return m_backGroundImageTextureSize; }
    /// The background renderers, null while absent.
    Scale9Sprite* getBackGroundImageRenderer() const { return m_backGroundImage; }
    LayerColor* getBackGroundColorRenderer() const { return m_colorRender; }
    LayerGradient* getBackGroundGradientRenderer() const { return m_gradientRender; }

    // Clipping
    virtual void setClippingEnabled(bool enabled);
    virtual bool isClippingEnabled() const { return m_clippingEnabled; }
    void setClippingType(ClippingType type);
    ClippingType getClippingType() const { return m_clippingType; }
    /// The scissor rectangle in world points, cut to the nearest clipping layout above.
    const Rect& getClippingRect();
    /// The stencil shape while stencil clipping is on.
    DrawNode* getClippingStencil() const { return m_clippingStencil; }

    // Layout
    virtual void setLayoutType(Type type);
    virtual Type getLayoutType() const { return m_layoutType; }
    void requestDoLayout() { m_doLayoutDirty = true; }
    void forceDoLayout();
    void doLayout() override;
    LayoutManager* createLayoutManager() override;
    Size getLayoutContentSize() const override { return getContentSize(); }
    const Vector<Node*>& getLayoutElements() const override { return getChildren(); }

    // Focus
    void setLoopFocus(bool loop) { m_loopFocus = loop; }
    bool isLoopFocus() const { return m_loopFocus; }
    void setPassFocusToChild(bool pass) { m_passFocusToChild = pass; }
    bool isPassFocusToChild() const { return m_passFocusToChild; }
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;
    /// The summed size of the widget children, the stacking axis counted once per child.
    Size getLayoutAccumulatedSize() const;

    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Widget::visit;

    static ObjectFactory::TInfo __Type;

protected:
    Layout();

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    bool isLayoutContainer() const override { return true; }
    bool isClippingContainer() const override { return m_clippingEnabled; }

    void setStencilClippingSize(const Size& size);
    /// The stencil's rectangle, in node space, for this visit: where the layout lies on the screen
    /// without rotation its edges fall on the pixel edges the scissor box would have.
    void drawStencilShape(const Rect& shape);
    void stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void onBeforeVisitStencil();
    void onAfterDrawStencil();
    void onAfterVisitStencil();
    void onBeforeVisitScissor();
    void onAfterVisitScissor();
    void drawFullScreenQuadClearStencil();
    void supplyTheAdaptiveLayoutParameter(Widget* child);
    // A view the player drags (scroll, list and page views) follows one finger at a time, one to
    // one, by whatever roads its touch arrives: the view's own listener and every child that
    // passes it up. Of views nested on the finger, the innermost moves first and hands on to the
    // view it is in what it cannot take.

    /// Whether `touch` is the finger this view follows.
    bool followsFinger(const Touch* touch) const;
    /// A touch began on the view (`sender` null) or on a child that passed it up: true when this
    /// view now follows it, from a press (again) at its location. Another finger is taken only
    /// once the one followed can no longer end here.
    bool beginFinger(Touch* touch, Widget* sender);
    /// The finger moved: the view follows it from where it last did, once whatever the roads;
    /// with `apply` false (a child's touch still under its threshold) the step is passed over.
    void followFinger(Touch* touch, bool apply);
    /// The finger lifts: true when it was the one followed, whose release then runs before
    /// `dropFinger`.
    bool fingerLifts(Touch* touch);
    void dropFinger();
    /// Whether the finger followed can still end here: the view or a child still holds it.
    bool fingerHeld() const;
    /// Whether a child that passed the finger up still holds it: the view then moves only by what
    /// the child passes up, not by its own listener's share of the touch.
    bool heldByChild() const;
    /// The children that carried the finger here can no longer: the view's own listener takes
    /// `touch`, the finger's live touch, over. False when it cannot.
    bool adoptFinger(Touch* touch);
    /// The finger's touch while the host still has it down, else null.
    Touch* hostFinger() const;
    /// `child` (or a widget it holds) let go of its touches: it left the tree or turned touch off.
    void childLetGo(const Widget* child);
    /// Whether `touch` reaches the view only through its own listener's claim of it.
    bool followsAdopted(const Touch* touch) const { return m_finger.adopted && followsFinger(touch); }
    /// An adopted finger's phase, passed on to the views this one is in as a child's would be.
    void passAdoptedUp(TouchEventType event, Touch* touch);
    /// Moves the content by what it can of a world step from `from`; answers the rest.
    virtual Vec2 followStep(const Vec2& /*from*/, const Vec2& step) { return step; }
    /// From the press to now, what the view was offered of the drag (world), for a glide.
    Vec2 fingerOffered() const { return m_finger.offered; }
    const Vec2& fingerBegan() const { return m_finger.began; }
    /// A view inside this one on the finger's roads that follows it too: it moves first.
    Layout* innerFollower(const Touch* touch);
    /// The nearest view this one is in that follows the same finger.
    Layout* outerFollower(const Touch* touch);
    /// What a view inside could not take of a step of the finger.
    void takeRest(Touch* touch, const Vec2& from, const Vec2& rest);

    void addBackGroundImage();
    void addWidgetChild(Node* child);

    // Focus search
    float calculateNearestDistance(Widget* baseWidget) const;
    float calculateFarthestDistance(Widget* baseWidget) const;
    int findNearestChildWidgetIndex(FocusDirection direction, Widget* baseWidget) const;
    int findFarthestChildWidgetIndex(FocusDirection direction, Widget* baseWidget) const;
    int findFirstFocusEnabledWidgetIndex() const;
    void findProperSearchingFunctor(FocusDirection direction, Widget* baseWidget);
    Widget* findFirstNonLayoutWidget();
    Widget* getChildWidgetByIndex(ssize_t index) const;
    bool checkFocusEnabledChild() const;
    Widget* passFocusToChild(FocusDirection direction, Widget* current);
    Widget* getPreviousFocusedWidget(FocusDirection direction, Widget* current);
    Widget* getNextFocusedWidget(FocusDirection direction, Widget* current);
    Widget* focusOnWidget(Widget* current, Widget* next, FocusDirection direction, bool forward);
    bool isLastWidgetInContainer(Widget* widget, FocusDirection direction) const;
    bool isWidgetAncestorSupportLoopFocus(Widget* widget, FocusDirection direction) const;
    /// Past the end without loop focus: stay, or hand the search up.
    Widget* leaveAtTheEnd(FocusDirection direction, Widget* current);

    bool m_backGroundScale9Enabled{false};
    Scale9Sprite* m_backGroundImage{nullptr};
    std::string m_backGroundImageFileName;
    Rect m_backGroundImageCapInsets;
    BackGroundColorType m_colorType{BackGroundColorType::NONE};
    TextureResType m_bgImageTexType{TextureResType::LOCAL};
    Size m_backGroundImageTextureSize;
    Color3B m_backGroundImageColor{Color3B::WHITE};
    uint8_t m_backGroundImageOpacity{255};
    LayerColor* m_colorRender{nullptr};
    LayerGradient* m_gradientRender{nullptr};
    Color3B m_color{Color3B::WHITE};
    Color3B m_startColor{Color3B::WHITE};
    Color3B m_endColor{Color3B::WHITE};
    Vec2 m_alongVector{0.0f, -1.0f};
    uint8_t m_colorOpacity{255};
    bool m_clippingEnabled{false};
    Type m_layoutType{Type::ABSOLUTE};
    ClippingType m_clippingType{ClippingType::STENCIL};
    DrawNode* m_clippingStencil{nullptr};
    // What the stencil draw node holds now.
    Rect m_stencilShape;
    Rect m_clippingRect;
    Layout* m_clippingParent{nullptr};
    bool m_clippingRectDirty{true};

    mica::detail::StencilLayer m_stencilLayer;
    GLint m_maskLayerLe{0};
    // The scissor state of whatever encloses this layout, put back after it draws.
    bool m_parentScissorEnabled{false};
    GL::Box m_parentScissorBox;
    // What the last scissor visit drew the content with, for its render-time box.
    Mat4 m_scissorModelView;
    Size m_scissorSize;

    // The clip's own group takes its global order; its steps and parts keep their order in it.
    GroupCommand m_groupCommand;
    mica::detail::ClipPart m_contentPart;
    CustomCommand m_beforeVisitCmdStencil;
    CustomCommand m_afterDrawStencilCmd;
    CustomCommand m_afterVisitCmdStencil;
    CustomCommand m_beforeVisitCmdScissor;
    CustomCommand m_afterVisitCmdScissor;

    bool m_doLayoutDirty{true};
    bool m_isInterceptTouch{false};
    struct Finger {
        int id{-1};
        // Only compared: a new touch with the same id is another finger.
        const Touch* touch{nullptr};
        // The same touch, for a claim of it, while it lives.
        WeakRef<Touch> live;
        bool own{false};
        // Whether the view's listener took the finger over from children that let go of it.
        bool adopted{false};
        // The children whose touch of this finger reached the view.
        Vector<Widget*> senders;
        Vec2 began;
        Vec2 last;
        Vec2 offered;
        // Whether the view took only what views inside it could not.
        bool fed{false};
    };
    Finger m_finger;
    bool m_loopFocus{false};
    bool m_passFocusToChild{true};
    bool m_isFocusPassing{false};

    static int s_layer;
    // Stencil layouts open during the current visit, to stop at the buffer's depth.
    static int s_stencilVisitDepth;
};

} // namespace ui
} // namespace mica
