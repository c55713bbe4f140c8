#pragma once

#include <cstdarg>
#include <string>

#include "core/base/Value.h"
#include "core/base/Vector.h"
#include "scene/Layer.h"

namespace mica {

class MenuItem;

/**
 * @brief A full-window layer whose menu-item children are selected and activated by touches.
 *
 * Its origin is the window's centre, so item positions are offsets from it. One one-by-one
 * listener claims a touch only when it starts on a visible, enabled item.
 */
class Menu : public Layer {
public:
    enum class State { WAITING = 0, TRACKING_TOUCH = 1 };

    static constexpr float kDefaultPadding = 5.0f;

    static Menu* create();
    /// The items given as a null-terminated argument list.
    static Menu* create(MenuItem* item, ...);
    static Menu* createWithItems(MenuItem* first, va_list args);
    static Menu* createWithArray(const Vector<MenuItem*>& items);
    static Menu* createWithItem(MenuItem* item);

    ~Menu() override;
    std::string getDescription() const override;

    bool init() override;
    bool initWithArray(const Vector<MenuItem*>& items);

    using Layer::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void onEnter() override;
    void onExit() override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    void alignItemsVertically();
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontally();
    void alignItemsHorizontallyWithPadding(float padding);
    /// rows[r] is the number of items in row r; counts that do not match the children are
    /// refused with a log line.
    void alignItemsInColumnsWithArray(const ValueVector& rows);
    /// columns[c] is the number of items in column c; checked like the rows.
    void alignItemsInRowsWithArray(const ValueVector& columns);

    virtual bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }

    void setOpacityModifyRGB(bool) override {}
    bool isOpacityModifyRGB() const override { return false; }

    State getState() const { return m_state; }
    MenuItem* getSelectedItem() const { return m_selectedItem; }

protected:
    Menu() = default;
    MenuItem* getItemForTouch(Touch* touch);

    bool m_enabled{false};
    State m_state{State::WAITING};
    MenuItem* m_selectedItem{nullptr};
};

} // namespace mica
