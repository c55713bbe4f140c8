#pragma once

#include <functional>
#include <string>

#include "core/base/Vector.h"
#include "core/math/Geometry.h"
#include "scene/Node.h"

namespace mica {

class SpriteFrame;

/// Called with the item when it is activated.
using MenuCallback = std::function<void(Ref*)>;

/**
 * @brief A node a menu can select and activate: it keeps the selected and enabled flags and the
 * activation callback, and tells a script when it is activated.
 */
class MenuItem : public Node {
public:
    ~MenuItem() override;
    std::string getDescription() const override;
    void onExit() override;

    bool initWithCallback(const MenuCallback& callback);
    void setCallback(const MenuCallback& callback) { m_callback = callback; }

    /// Calls the callback and sends the menu script event; nothing while disabled.
    virtual void activate();
    virtual void selected();
    virtual void unselected();
    virtual bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    virtual bool isSelected() const { return m_selected; }

    /// The item's box in its parent's space.
    Rect rect() const;

protected:
    MenuItem() = default;

    bool m_selected{false};
    bool m_enabled{false};
    MenuCallback m_callback;
};

/// An item that shows a label node and zooms it while selected.
class MenuItemLabel : public MenuItem {
public:
    /// Tag of the zoom action (the bit pattern 0xC0C05002).
    static constexpr int kZoomActionTag = static_cast<int>(0xC0C05002u);

    static MenuItemLabel* create(Node* label);
    static MenuItemLabel* create(Node* label, const MenuCallback& callback);

    ~MenuItemLabel() override;

    bool initWithLabel(Node* label, const MenuCallback& callback);
    /// The label becomes a child anchored at its bottom left; the item takes its size.
    void setLabel(Node* label);
    Node* getLabel() const { return m_label; }
    const Color3B& getDisabledColor() const { return m_disabledColor; }
    void setDisabledColor(const Color3B& color) { m_disabledColor = color; }
    /// Sets the label's text; nothing when the label shows no text.
    void setString(const std::string& label);

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    /// A label taken out of the item is no longer its label.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

protected:
    MenuItemLabel() = default;

    Color3B m_colorBackup{Color3B::WHITE};
    float m_originalScale{1.0f};
    Color3B m_disabledColor{126, 126, 126};
    Node* m_label{nullptr};
};

/// A label item whose label is a system-font text.
class MenuItemFont : public MenuItemLabel {
public:
    /// Class-wide defaults read by every later item (initially 32 and "Marker Felt").
    static void setFontSize(int size);
    static int getFontSize();
    static void setFontName(const std::string& name);
    static const std::string& getFontName();

    static MenuItemFont* create(const std::string& value = "");
    static MenuItemFont* create(const std::string& value, const MenuCallback& callback);

    ~MenuItemFont() override;

    bool initWithString(const std::string& value, const MenuCallback& callback);
    /// The item's own size and name, applied to its label.
    void setFontSizeObj(int size);
    int getFontSizeObj() const { return m_fontSize; }
    void setFontNameObj(const std::string& name);
    const std::string& getFontNameObj() const { return m_fontName; }

protected:
    MenuItemFont() = default;

    int m_fontSize{0};
    std::string m_fontName;
};

/// The label item that scripts know as a character-map item; it adds nothing to MenuItemLabel.
class MenuItemAtlasFont : public MenuItemLabel {
protected:
    MenuItemAtlasFont() = default;
};

/// An item that shows one of a normal, a selected and a disabled image node.
class MenuItemSprite : public MenuItem {
public:
    static constexpr int kNormalTag = 1;
    static constexpr int kSelectedTag = 2;
    static constexpr int kDisabledTag = 3;

    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled = nullptr);
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled, const MenuCallback& callback);
    static MenuItemSprite* create(Node* normal, Node* selected, const MenuCallback& callback);

    ~MenuItemSprite() override;

    bool initWithNormalSprite(Node* normal, Node* selected, Node* disabled, const MenuCallback& callback);

    Node* getNormalImage() const { return m_normalImage; }
    Node* getSelectedImage() const { return m_selectedImage; }
    Node* getDisabledImage() const { return m_disabledImage; }
    void setNormalImage(Node* image);
    void setSelectedImage(Node* image);
    void setDisabledImage(Node* image);

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    virtual void updateImagesVisibility();
    /// An image taken out of the item is no longer one of its images.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

protected:
    MenuItemSprite() = default;
    void replaceImage(Node*& slot, Node* image, int tag);

    Node* m_normalImage{nullptr};
    Node* m_selectedImage{nullptr};
    Node* m_disabledImage{nullptr};
};

/// A sprite item whose images come from files or sprite frames.
class MenuItemImage : public MenuItemSprite {
public:
    static MenuItemImage* create();
    static MenuItemImage* create(const std::string& normal, const std::string& selected);
    static MenuItemImage* create(const std::string& normal, const std::string& selected, const std::string& disabled);
    static MenuItemImage* create(const std::string& normal, const std::string& selected,
                                 const MenuCallback& callback);
    static MenuItemImage* create(const std::string& normal, const std::string& selected, const std::string& disabled,
                                 const MenuCallback& callback);

    bool init() override;
    bool initWithNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             const MenuCallback& callback);

    void setNormalSpriteFrame(SpriteFrame* frame);
    void setSelectedSpriteFrame(SpriteFrame* frame);
    void setDisabledSpriteFrame(SpriteFrame* frame);

protected:
    MenuItemImage() = default;
};

/// An item that cycles through its sub-items, showing the selected one.
class MenuItemToggle : public MenuItem {
public:
    /// Tag of the shown sub-item.
    static constexpr int kCurrentItemTag = static_cast<int>(0xC0C05001u);

    static MenuItemToggle* create();
    static MenuItemToggle* create(MenuItem* item);

    ~MenuItemToggle() override;

    bool initWithItem(MenuItem* item);
    void addSubItem(MenuItem* item);
    void setSubItems(const Vector<MenuItem*>& items) { m_subItems = items; }
    const Vector<MenuItem*>& getSubItems() const { return m_subItems; }

    unsigned int getSelectedIndex() const { return m_selectedIndex; }
    /// Shows sub-item `index`; an index outside the list is refused with a log line.
    void setSelectedIndex(unsigned int index);
    /// The shown sub-item, or null while the index is outside the list.
    MenuItem* getSelectedItem() const;

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    MenuItemToggle() = default;

    unsigned int m_selectedIndex{0};
    Vector<MenuItem*> m_subItems;
};

} // namespace mica
