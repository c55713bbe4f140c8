/*
 * Supplies the items a menu can hold: a base with a callback and the selected and enabled flags,
 * and variants that show a label, up to three images or one of several sub-items. Menu drives them
 * through selected, unselected and activate; the overrides change the look and call the base,
 * whose activate runs the callback and then tells the script engine. Label and image items keep
 * plain pointers to their child nodes, so their removal overrides clear these. Font items copy a
 * shared default font name and size when they are initialised.
 */
#include "scene/MenuItem.h"

#include <limits>
#include <new>

#include "actions/ScaleTo.h"
#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/base/StringFormat.h"
#include "core/frame/ScriptSupport.h"
#include "scene/Sprite.h"
#include "text/Label.h"
#include "text/LabelProtocol.h"

namespace mica {

namespace {

} // namespace

// ---------------------------------------------------------------------------------------------
// MenuItem

MenuItem::~MenuItem() = default;

std::string MenuItem::getDescription() const { return StringUtils::format("<MenuItem | tag = %d>", m_tag); }

void MenuItem::onExit() { Node::onExit(); }

// The flags are assigned directly, so no setEnabled override runs on an item that is still half
// built. The centred anchor is what Menu's align methods count on, as they position items by their
// middle.
bool MenuItem::initWithCallback(const MenuCallback& callback)
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
    m_callback = callback;
    m_selected = false;
    m_enabled = true;
    return true;
}

void MenuItem::activate()
{
    if (!m_enabled)
        return;
    // The item's members are read again after the callback, so the caller must keep the item alive
    // throughout. Menu::onTouchEnded does this with a retain, since a callback may remove the item
    // from its menu.
    if (m_callback)
        m_callback(this);
    if (m_scriptType != kScriptTypeNone) {
        ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
        if (engine) {
            NodeScriptArgs args(this, nullptr);
            ScriptEvent event(kMenuClickedEvent, &args);
            engine->sendEvent(&event);
        }
    }
}

void MenuItem::selected() { m_selected = true; }
void MenuItem::unselected() { m_selected = false; }
void MenuItem::setEnabled(bool enabled) { m_enabled = enabled; }

// The item's box in its parent's coordinates, without scale or rotation. At position (100, 50)
// with size 40 x 20 and the centred anchor it starts at (80, 40).
Rect MenuItem::rect() const
{
    return Rect(m_position.x - m_contentSize.width * m_anchorPoint.x,
                m_position.y - m_contentSize.height * m_anchorPoint.y, m_contentSize.width, m_contentSize.height);
}

// ---------------------------------------------------------------------------------------------
// MenuItemLabel

namespace {

constexpr float kZoomFactor = 1.2f;
constexpr float kZoomDuration = 0.1f;

} // namespace

MenuItemLabel* MenuItemLabel::create(Node* label) { return create(label, MenuCallback()); }

MenuItemLabel* MenuItemLabel::create(Node* label, const MenuCallback& callback)
{
    return autoreleaseIfInit(new (std::nothrow) MenuItemLabel(),
                [&](MenuItemLabel* item) { return item->initWithLabel(label, callback); });
}

MenuItemLabel::~MenuItemLabel() = default;

bool MenuItemLabel::initWithLabel(Node* label, const MenuCallback& callback)
{
    initWithCallback(callback);
    m_originalScale = 1.0f;
    // White is what setEnabled(true) would restore if no colour had been saved; disabling the item
    // overwrites it with the colour of that moment.
    m_colorBackup = Color3B::WHITE;
    m_disabledColor = Color3B(126, 126, 126);
    setLabel(label);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemLabel::setLabel(Node* label)
{
    if (label) {
        // Anchored at its lower left corner, a label at the origin covers exactly the item's
        // content box, which is the area Menu tests touches against.
        label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
        setContentSize(label->getContentSize());
        addChild(label);
    }
    // The removeChild override also sets m_label to null, so the new pointer is stored only
    // afterwards. Passing null takes the label away but leaves the content size as it was.
    if (m_label && m_label != label)
        removeChild(m_label, true);
    m_label = label;
}

void MenuItemLabel::removeChild(Node* child, bool cleanup)
{
    // The member does not own the label, so it is cleared before the node can be freed. setString
    // and the font setters would otherwise use a dead pointer.
    if (child && child == m_label)
        m_label = nullptr;
    MenuItem::removeChild(child, cleanup);
}

void MenuItemLabel::removeAllChildrenWithCleanup(bool cleanup)
{
    m_label = nullptr;
    MenuItem::removeAllChildrenWithCleanup(cleanup);
}

void MenuItemLabel::setString(const std::string& label)
{
    // The cast gives null both without a label and for a node that has no settable text, and the
    // call then does nothing. After a change the content size follows the new text, so the touch
    // area fits it.
    auto* text = dynamic_cast<LabelProtocol*>(m_label);
    if (!text)
        return;
    text->setString(label);
    setContentSize(m_label->getContentSize());
}

void MenuItemLabel::activate()
{
    if (!m_enabled)
        return;
    // Menu calls unselected just before this, so a shrinking zoom is usually running. It is cut
    // short and the scale set at once, so the callback sees the item at its normal size. Other
    // actions running on the item stop too.
    stopAllActions();
    setScale(m_originalScale);
    MenuItem::activate();
}

void MenuItemLabel::selected()
{
    if (!m_enabled)
        return;
    MenuItem::selected();
    // A zoom still running started from the stored scale: keep it, so zooms do not compound.
    if (Action* running = getActionByTag(kZoomActionTag))
        stopAction(running);
    else
        m_originalScale = getScale();
    // The target comes from the stored scale, not the current one. An item of scale 1 selected
    // again while shrinking at 1.1 still grows to 1.2; measured from its current scale it would
    // reach 1.32.
    Action* zoom = ScaleTo::create(kZoomDuration, m_originalScale * kZoomFactor);
    zoom->setTag(kZoomActionTag);
    runAction(zoom);
}

void MenuItemLabel::unselected()
{
    if (!m_enabled)
        return;
    MenuItem::unselected();
    stopActionByTag(kZoomActionTag);
    Action* zoom = ScaleTo::create(kZoomDuration, m_originalScale);
    // The tag lets selected find this zoom while it runs and so know that the current scale is
    // only a passing value.
    zoom->setTag(kZoomActionTag);
    runAction(zoom);
}

void MenuItemLabel::setEnabled(bool enabled)
{
    // The colour is saved only on a real change. A second setEnabled(false) would otherwise save
    // the disabled grey, and enabling could not bring the old colour back. A colour set while the
    // item is disabled is lost when it is enabled.
    if (m_enabled != enabled) {
        if (enabled) {
            setColor(m_colorBackup);
        } else {
            m_colorBackup = getColor();
            setColor(m_disabledColor);
        }
    }
    MenuItem::setEnabled(enabled);
}

// ---------------------------------------------------------------------------------------------
// MenuItemFont

namespace {

// The defaults live in function statics, so they are constructed on first use and can be set from
// another file's static initialiser. Changing them affects items initialised later, not existing
// ones.
int& globalFontSize()
{
    static int size = 32;
    return size;
}

std::string& globalFontName()
{
    static std::string name = "Marker Felt";
    return name;
}

} // namespace

void MenuItemFont::setFontSize(int size) { globalFontSize() = size; }
int MenuItemFont::getFontSize() { return globalFontSize(); }
void MenuItemFont::setFontName(const std::string& name) { globalFontName() = name; }
const std::string& MenuItemFont::getFontName() { return globalFontName(); }

MenuItemFont* MenuItemFont::create(const std::string& value) { return create(value, MenuCallback()); }

MenuItemFont* MenuItemFont::create(const std::string& value, const MenuCallback& callback)
{
    return autoreleaseIfInit(new (std::nothrow) MenuItemFont(),
                [&](MenuItemFont* item) { return item->initWithString(value, callback); });
}

MenuItemFont::~MenuItemFont() = default;

bool MenuItemFont::initWithString(const std::string& value, const MenuCallback& callback)
{
    // The item takes its own copy of the defaults, which setFontSizeObj and setFontNameObj can
    // then change for this item alone.
    m_fontName = globalFontName();
    m_fontSize = globalFontSize();
    Label* label = Label::createWithSystemFont(value, m_fontName, static_cast<float>(m_fontSize), Size::ZERO,
                                               TextHAlignment::LEFT, TextVAlignment::TOP);
    return initWithLabel(label, callback);
}

void MenuItemFont::setFontSizeObj(int size)
{
    m_fontSize = size;
    // The new size is stored even if the label was removed or replaced by another kind of node;
    // only a Label is redrawn and measured again.
    if (auto* label = dynamic_cast<Label*>(m_label)) {
        label->setSystemFontSize(static_cast<float>(size));
        setContentSize(label->getContentSize());
    }
}

void MenuItemFont::setFontNameObj(const std::string& name)
{
    m_fontName = name;
    if (auto* label = dynamic_cast<Label*>(m_label)) {
        label->setSystemFontName(name);
        setContentSize(label->getContentSize());
    }
}

// ---------------------------------------------------------------------------------------------
// MenuItemSprite

MenuItemSprite::~MenuItemSprite() = default;

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled)
{
    return create(normal, selected, disabled, MenuCallback());
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, const MenuCallback& callback)
{
    return create(normal, selected, nullptr, callback);
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled, const MenuCallback& callback)
{
    return autoreleaseIfInit(new (std::nothrow) MenuItemSprite(),
                [&](MenuItemSprite* i) { return i->initWithNormalSprite(normal, selected, disabled, callback); });
}

bool MenuItemSprite::initWithNormalSprite(Node* normal, Node* selected, Node* disabled, const MenuCallback& callback)
{
    initWithCallback(callback);
    // The normal image goes in first because the other two setters compare with it. A node given
    // as both normal and selected is ignored the second time, and the item then keeps its normal
    // look while selected.
    setNormalImage(normal);
    setSelectedImage(selected);
    setDisabledImage(disabled);
    if (m_normalImage)
        setContentSize(m_normalImage->getContentSize());
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

// Puts a new image in one of the three slots. The slot is a reference to the member, which the
// removeChild override clears while the old image leaves, so the new pointer has to be written
// last. A null image just empties the slot.
void MenuItemSprite::replaceImage(Node*& slot, Node* image, int tag)
{
    if (image) {
        addChild(image, 0, tag);
        image->setAnchorPoint(Vec2(0, 0));
    }
    if (slot)
        removeChild(slot, true);
    slot = image;
}

void MenuItemSprite::removeChild(Node* child, bool cleanup)
{
    if (child) {
        // All three slots are checked, so an image removed from outside leaves no dangling pointer
        // for the visibility code.
        for (Node** slot : {&m_normalImage, &m_selectedImage, &m_disabledImage})
            if (*slot == child)
                *slot = nullptr;
    }
    MenuItem::removeChild(child, cleanup);
}

void MenuItemSprite::removeAllChildrenWithCleanup(bool cleanup)
{
    m_normalImage = m_selectedImage = m_disabledImage = nullptr;
    MenuItem::removeAllChildrenWithCleanup(cleanup);
}

void MenuItemSprite::setNormalImage(Node* image)
{
    if (image == m_normalImage)
        return;
    replaceImage(m_normalImage, image, kNormalTag);
    if (m_normalImage)
        setContentSize(m_normalImage->getContentSize());
    updateImagesVisibility();
}

void MenuItemSprite::setSelectedImage(Node* image)
{
    // Re-setting the current image would add it twice and then remove it.
    if (image == m_normalImage || image == m_selectedImage)
        return;
    replaceImage(m_selectedImage, image, kSelectedTag);
    updateImagesVisibility();
}

void MenuItemSprite::setDisabledImage(Node* image)
{
    if (image == m_normalImage || image == m_disabledImage)
        return;
    replaceImage(m_disabledImage, image, kDisabledTag);
    updateImagesVisibility();
}

void MenuItemSprite::selected()
{
    MenuItem::selected();
    if (!m_normalImage)
        return;
    if (m_disabledImage)
        m_disabledImage->setVisible(false);
    // Without a selected image the normal one stays visible, so the item does not vanish under the
    // finger.
    if (m_selectedImage) {
        m_normalImage->setVisible(false);
        m_selectedImage->setVisible(true);
    } else {
        m_normalImage->setVisible(true);
    }
}

void MenuItemSprite::unselected()
{
    MenuItem::unselected();
    if (m_normalImage) {
        m_normalImage->setVisible(true);
        if (m_selectedImage)
            m_selectedImage->setVisible(false);
        if (m_disabledImage)
            m_disabledImage->setVisible(false);
    }
}

void MenuItemSprite::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    MenuItem::setEnabled(enabled);
    updateImagesVisibility();
}

// Sets the look of an item that is not being touched: the disabled image if the item is disabled
// and has one, otherwise the normal image. The setters end here too, so replacing an image in
// mid-touch hides the selected one until the next call of selected.
void MenuItemSprite::updateImagesVisibility()
{
    const bool showDisabled = !m_enabled && m_disabledImage;
    if (m_normalImage)
        m_normalImage->setVisible(!showDisabled);
    if (m_selectedImage)
        m_selectedImage->setVisible(false);
    if (m_disabledImage)
        m_disabledImage->setVisible(showDisabled);
}

// ---------------------------------------------------------------------------------------------
// MenuItemImage

MenuItemImage* MenuItemImage::create()
{
    return autoreleaseIfInit(new (std::nothrow) MenuItemImage(), [](MenuItemImage* i) { return i->init(); });
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected)
{
    return create(normal, selected, "", MenuCallback());
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const std::string& disabled)
{
    return create(normal, selected, disabled, MenuCallback());
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const MenuCallback& callback)
{
    return create(normal, selected, "", callback);
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const std::string& disabled, const MenuCallback& callback)
{
    return autoreleaseIfInit(new (std::nothrow) MenuItemImage(), [&](MenuItemImage* i) {
        return i->initWithNormalImage(normal, selected, disabled, callback);
    });
}

bool MenuItemImage::init() { return initWithNormalImage("", "", "", MenuCallback()); }

bool MenuItemImage::initWithNormalImage(const std::string& normal, const std::string& selected,
                                        const std::string& disabled, const MenuCallback& callback)
{
    // An empty name leaves its slot empty, and so does a null result from Sprite::create. Neither
    // makes the initialisation fail, as initWithNormalSprite returns true whatever images it gets.
    auto load = [](const std::string& name) -> Node* { return name.empty() ? nullptr : Sprite::create(name); };
    return initWithNormalSprite(load(normal), load(selected), load(disabled), callback);
}

// Each call wraps the frame in a new sprite, so the old image is replaced even when the frame is
// the same one.
void MenuItemImage::setNormalSpriteFrame(SpriteFrame* frame) { setNormalImage(Sprite::createWithSpriteFrame(frame)); }
void MenuItemImage::setSelectedSpriteFrame(SpriteFrame* frame)
{
    setSelectedImage(Sprite::createWithSpriteFrame(frame));
}
void MenuItemImage::setDisabledSpriteFrame(SpriteFrame* frame)
{
    setDisabledImage(Sprite::createWithSpriteFrame(frame));
}

// ---------------------------------------------------------------------------------------------
// MenuItemToggle

MenuItemToggle::~MenuItemToggle()
{
    // Only one sub-item is a child at a time, and the others were taken out without cleanup. They
    // are cleaned up here because the toggle's own child handling no longer reaches them.
    for (MenuItem* item : m_subItems)
        item->cleanup();
}

MenuItemToggle* MenuItemToggle::create() { return create(nullptr); }

MenuItemToggle* MenuItemToggle::create(MenuItem* item)
{
    return autoreleaseIfInit(new (std::nothrow) MenuItemToggle(), [&](MenuItemToggle* t) { return t->initWithItem(item); });
}

bool MenuItemToggle::initWithItem(MenuItem* item)
{
    initWithCallback(MenuCallback());
    if (item)
        m_subItems.pushBack(item);
    // The largest value means that nothing is chosen yet. Starting from 0 would make the next call
    // return early as unchanged, and the first sub-item would not be shown. Without sub-items the
    // value stays.
    m_selectedIndex = std::numeric_limits<unsigned int>::max();
    setSelectedIndex(0);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

// Adding does not show anything. A toggle created empty shows its first sub-item after
// setSelectedIndex(0) or the first activation.
void MenuItemToggle::addSubItem(MenuItem* item)
{
    if (item)
        m_subItems.pushBack(item);
}

void MenuItemToggle::setSelectedIndex(unsigned int index)
{
    if (index == m_selectedIndex || m_subItems.empty())
        return;
    if (index >= static_cast<unsigned int>(m_subItems.size())) {
        log("MenuItemToggle: no sub-item at index %u", index);
        return;
    }
    m_selectedIndex = index;
    // The old sub-item leaves without cleanup, so its actions survive until it is shown again;
    // m_subItems keeps it alive meanwhile.
    if (Node* current = getChildByTag(kCurrentItemTag))
        removeChild(current, false);
    MenuItem* item = m_subItems.at(index);
    addChild(item, 0, kCurrentItemTag);
    const Size size = item->getContentSize();
    setContentSize(size);
    // The toggle takes on the sub-item's size and puts it in the middle: a sub-item of 80 x 40
    // goes to (40, 20), which fills the box when its anchor is centred.
    item->setPosition(size.width / 2, size.height / 2);
}

MenuItem* MenuItemToggle::getSelectedItem() const
{
    // One range check handles both the empty list and the starting value that means no choice.
    if (m_selectedIndex >= static_cast<unsigned int>(m_subItems.size()))
        return nullptr;
    return m_subItems.at(m_selectedIndex);
}

void MenuItemToggle::activate()
{
    if (!m_enabled)
        return;
    // The index moves before the callback runs, so the callback reads the new choice. With three
    // sub-items 2 wraps to 0, and the starting maximum plus one overflows to 0 as well. The
    // sub-item's own callback is not called.
    if (!m_subItems.empty())
        setSelectedIndex((m_selectedIndex + 1) % static_cast<unsigned int>(m_subItems.size()));
    MenuItem::activate();
}

void MenuItemToggle::selected()
{
    MenuItem::selected();
    if (MenuItem* item = getSelectedItem())
        item->selected();
}

void MenuItemToggle::unselected()
{
    MenuItem::unselected();
    if (MenuItem* item = getSelectedItem())
        item->unselected();
}

void MenuItemToggle::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    MenuItem::setEnabled(enabled);
    // Hidden sub-items are told too, so the next one shown matches the toggle. One added later
    // keeps its own flag until the toggle's next change.
    for (MenuItem* item : m_subItems)
        item->setEnabled(enabled);
}

} // namespace mica
