#pragma once

#include <functional>
#include <string>

#include "widgets/Layout.h"

namespace mica::ui {

/**
 * @brief A horizontally paged container: pages the size of the view side by side, dragged left
 * or right and settled on the next, previous or same page in 0.2 s, reporting TURNING.
 *
 * Settling advances in `update`, scheduled while the view is in the scene. Main thread only.
 */
class PageView : public Layout {
public:
    enum class EventType { TURNING = 0 };
    using ccPageViewCallback = std::function<void(Ref*, EventType)>;

    static PageView* create();
    /// The object factory's creator.
    static Ref* createInstance();
    ~PageView() override;

    bool init() override;
    std::string getDescription() const override;

    void addWidgetToPage(Widget* widget, ssize_t pageIndex, bool forceCreate);
    void addPage(Layout* page);
    void insertPage(Layout* page, int index);
    void removePage(Layout* page);
    void removePageAtIndex(ssize_t index);
    void removeAllPages();
    /// Starts settling on the page; nothing out of range.
    void scrollToPage(ssize_t index);
    ssize_t getCurPageIndex() const { return m_curPageIdx; }
    Vector<Layout*>& getPages() { return m_pages; }
    /// Null out of range.
    Layout* getPage(ssize_t index) const;
    void setCustomScrollThreshold(float threshold);
    float getCustomScrollThreshold() const { return m_customScrollThreshold; }
    void setUsingCustomScrollThreshold(bool flag) { m_usingCustomScrollThreshold = flag; }
    bool isUsingCustomScrollThreshold() const { return m_usingCustomScrollThreshold; }
    void addEventListener(const ccPageViewCallback& callback) { m_eventCallback = callback; }

    /// A page removed by any call (its own `removeFromParent` too) leaves the pages.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void setLayoutType(Type /*type*/) override {}
    Type getLayoutType() const override { return Type::ABSOLUTE; }
    void doLayout() override;
    void onEnter() override;
    void update(float dt) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

    /// Moves every page by `offset`, stopping at the first and last page; false when stopped.
    virtual bool scrollPages(float offset);

    static ObjectFactory::TInfo __Type;

protected:
    enum class AutoScrollDirection { LEFT = 0, RIGHT = 1 };
    enum class TouchDirection { LEFT = 0, RIGHT = 1 };

    PageView();

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);
    Vec2 followStep(const Vec2& from, const Vec2& step) override;
    /// The finger lifts by one of its roads: the release runs once, for the finger followed.
    void liftFinger(Touch* touch);
    void autoScroll(float dt);
    void movePages(float offset);
    void pageTurningEvent();
    /// After a removal: the edges become the first and last pages left.
    void dropRemovedEdges();
    /// Makes `page` a child of this view when it can be one; false when another node holds it.
    bool takeAsChild(Layout* page);

    bool m_isAutoScrolling{false};
    float m_autoScrollDistance{0};
    float m_autoScrollSpeed{0};
    AutoScrollDirection m_autoScrollDirection{AutoScrollDirection::LEFT};
    ssize_t m_curPageIdx{0};
    Vector<Layout*> m_pages;
    TouchDirection m_touchMoveDirection{TouchDirection::LEFT};
    // Pages of m_pages, which holds them; reset whenever a page leaves it.
    Widget* m_leftBoundaryChild{nullptr};
    Widget* m_rightBoundaryChild{nullptr};
    float m_leftBoundary{0};
    float m_rightBoundary{0};
    float m_customScrollThreshold{0};
    bool m_usingCustomScrollThreshold{false};
    float m_childFocusCancelOffset{5.0f};
    ccPageViewCallback m_eventCallback;
    // Whether this press's drag has moved the pages: its release is then no click of the view.
    bool m_movedByDrag{false};
};

} // namespace mica::ui
