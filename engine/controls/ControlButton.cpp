/*
 * Implements a button whose title text, title colour, title node and background are looked up by
 * control state, with the NORMAL entry as fallback. Setters fill the per-state tables and ask for
 * a layout when they change the current state; node setters also add the node as a hidden child.
 * needsLayout then picks the current state's entries, sizes the background and the button, and
 * shows the chosen pair. Touch handlers change the state through setHighlighted and report through
 * sendActionsForControlEvents. The tables and the two current-node fields hold separate
 * references, so a displayed node is retained by both.
 */
#include "controls/ControlButton.h"

#include <new>

#include "actions/ScaleTo.h"
#include "controls/ControlUtils.h"
#include "text/Label.h"
#include "text/LabelProtocol.h"
#include "widgets/Scale9Sprite.h"

namespace mica::extension {

using ui::Scale9Sprite;

namespace {

int key(Control::State state) { return static_cast<int>(state); }

// Retaining before releasing matters when both are the same object: a count of 1 goes to 2 and
// back to 1, whereas the other order would destroy it. A null value just empties the field.
template <typename T>
void replaceRetained(T*& field, T* value)
{
    if (value != nullptr)
        value->retain();
    if (field != nullptr)
        field->release();
    field = value;
}

} // namespace

ControlButton* ControlButton::create()
{
    return autoreleaseIfInit(new (std::nothrow) ControlButton(), [](ControlButton* b) { return b->init(); });
}

ControlButton* ControlButton::create(Node* label, Scale9Sprite* backgroundSprite)
{
    return autoreleaseIfInit(new (std::nothrow) ControlButton(), [&](ControlButton* b) {
        return b->initWithLabelAndBackgroundSprite(label, backgroundSprite);
    });
}

ControlButton* ControlButton::create(const std::string& title, const std::string& fontName, float fontSize)
{
    return autoreleaseIfInit(new (std::nothrow) ControlButton(), [&](ControlButton* b) {
        return b->initWithTitleAndFontNameAndFontSize(title, fontName, fontSize);
    });
}

ControlButton* ControlButton::create(Scale9Sprite* backgroundSprite)
{
    return autoreleaseIfInit(new (std::nothrow) ControlButton(),
                             [&](ControlButton* b) { return b->initWithBackgroundSprite(backgroundSprite); });
}

ControlButton::~ControlButton()
{
    // The current node is usually in a table too; the field and the table entry each give back
    // their own reference.
    replaceRetained<Node>(m_titleLabel, nullptr);
    replaceRetained<Scale9Sprite>(m_backgroundSprite, nullptr);
    // Entries need no null check, as the setters that fill these tables turn null away.
    for (auto& entry : m_titleLabelDispatchTable)
        entry.second->release();
    for (auto& entry : m_backgroundSpriteDispatchTable)
        entry.second->release();
}

bool ControlButton::init()
{
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont("", "Helvetica", 12), Scale9Sprite::create());
}

bool ControlButton::initWithLabelAndBackgroundSprite(Node* node, Scale9Sprite* backgroundSprite)
{
    // The node must be both a Node, to be a child, and a LabelProtocol, to take text. Checking
    // before Control::init makes a bad argument fail before anything is set up.
    auto* label = dynamic_cast<LabelProtocol*>(node);
    if (label == nullptr || backgroundSprite == nullptr)
        return false;
    if (!Control::init())
        return false;
    // From here needsLayout does its work. The layouts run by the next few calls find empty tables
    // and cope with null title and background.
    m_parentInited = true;
    m_isPushed = false;

    setAdjustBackgroundImage(true);
    // A zero size means no preferred size, so a new button fits its background to its title.
    setPreferredSize(Size::ZERO);
    m_zoomOnTouchDown = true;
    m_scaleRatio = 1.1f;

    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));

    setTitleLabel(node);
    setBackgroundSprite(backgroundSprite);

    // The tables are still empty, so these two calls pass nothing on to the title or background,
    // and the label's own colour can be read below as the NORMAL title colour.
    setColor(Color3B::WHITE);
    setOpacity(255);
    setOpacityModifyRGB(true);

    setTitleForState(label->getString(), State::NORMAL);
    setTitleColorForState(node->getColor(), State::NORMAL);
    // Until this entry exists, a layout finds no title node and resets the current field to null;
    // the table, not setTitleLabel, decides what is finally shown.
    setTitleLabelForState(node, State::NORMAL);
    setBackgroundSpriteForState(backgroundSprite, State::NORMAL);

    setLabelAnchorPoint(Vec2(0.5f, 0.5f));
    needsLayout();
    return true;
}

bool ControlButton::initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                        float fontSize)
{
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont(title, fontName, fontSize),
                                            Scale9Sprite::create());
}

bool ControlButton::initWithBackgroundSprite(Scale9Sprite* sprite)
{
    return initWithLabelAndBackgroundSprite(Label::createWithSystemFont("", "Arial", 30), sprite);
}

// ---- per-state properties ----

std::string ControlButton::getTitleForState(State state) const
{
    auto it = m_titleDispatchTable.find(key(state));
    if (it != m_titleDispatchTable.end())
        return it->second;
    // With only a NORMAL title of "Play", a request for HIGHLIGHTED misses key 2 and returns
    // "Play" from key 1.
    it = m_titleDispatchTable.find(key(State::NORMAL));
    return it != m_titleDispatchTable.end() ? it->second : std::string();
}

void ControlButton::setTitleForState(const std::string& title, State state)
{
    // Erasing first makes an empty title remove the entry, so the state falls back to the NORMAL
    // title. With no NORMAL title either, layout leaves the label's present text alone.
    m_titleDispatchTable.erase(key(state));
    if (!title.empty())
        m_titleDispatchTable[key(state)] = title;
    if (getState() == state)
        needsLayout();
}

Color3B ControlButton::getTitleColorForState(State state) const
{
    auto it = m_titleColorDispatchTable.find(key(state));
    if (it != m_titleColorDispatchTable.end())
        return it->second;
    it = m_titleColorDispatchTable.find(key(State::NORMAL));
    return it != m_titleColorDispatchTable.end() ? it->second : Color3B::WHITE;
}

void ControlButton::setTitleColorForState(const Color3B& color, State state)
{
    m_titleColorDispatchTable[key(state)] = color;
    if (getState() == state)
        needsLayout();
}

Node* ControlButton::getTitleLabelForState(State state) const
{
    auto it = m_titleLabelDispatchTable.find(key(state));
    if (it != m_titleLabelDispatchTable.end() && it->second != nullptr)
        return it->second;
    it = m_titleLabelDispatchTable.find(key(State::NORMAL));
    return it != m_titleLabelDispatchTable.end() ? it->second : nullptr;
}

void ControlButton::setTitleLabelForState(Node* titleLabel, State state)
{
    if (titleLabel == nullptr)
        return;
    // Retained before the old entry goes, because the caller may pass the very node already
    // stored, which removeChild and release could otherwise destroy.
    titleLabel->retain();
    auto it = m_titleLabelDispatchTable.find(key(state));
    if (it != m_titleLabelDispatchTable.end()) {
        removeChild(it->second, true);
        it->second->release();
        m_titleLabelDispatchTable.erase(it);
    }
    m_titleLabelDispatchTable[key(state)] = titleLabel;
    // Every state's node stays a child of the button; being hidden until needsLayout picks it
    // keeps the states from being drawn over one another.
    titleLabel->setVisible(false);
    titleLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
    // A part of the button: drawn for the button's cameras, whenever it is set.
    titleLabel->setCameraMask(getCameraMask(), true);
    addChild(titleLabel, 1);
    if (getState() == state)
        needsLayout();
}

void ControlButton::setTitleTTFForState(const std::string& fontName, State state)
{
    // The new label starts at size 12 whatever the old one had, so set the size after the font.
    // Its text is the state's title, or the NORMAL one if it has none.
    setTitleLabelForState(Label::createWithSystemFont(getTitleForState(state), fontName, 12), state);
}

std::string ControlButton::getTitleTTFForState(State state) const
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label != nullptr ? label->getSystemFontName() : std::string();
}

void ControlButton::setTitleTTFSizeForState(float size, State state)
{
    // The lookup falls back too: for a state without its own title node this resizes the NORMAL
    // label, which other states may share.
    if (auto* label = dynamic_cast<Label*>(getTitleLabelForState(state)))
        label->setSystemFontSize(size);
}

float ControlButton::getTitleTTFSizeForState(State state) const
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label != nullptr ? label->getSystemFontSize() : 0.0f;
}

void ControlButton::setTitleBMFontForState(const std::string& fntFile, State state)
{
    Label* label = Label::createWithBMFont(fntFile, getTitleForState(state), TextHAlignment::LEFT, 0, Vec2::ZERO);
    // A title node is never null: a font that cannot be loaded keeps the state's present title.
    if (label != nullptr)
        setTitleLabelForState(label, state);
}

std::string ControlButton::getTitleBMFontForState(State state) const
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label != nullptr ? label->getBMFontFilePath() : std::string();
}

Scale9Sprite* ControlButton::getBackgroundSpriteForState(State state) const
{
    auto it = m_backgroundSpriteDispatchTable.find(key(state));
    if (it != m_backgroundSpriteDispatchTable.end() && it->second != nullptr)
        return it->second;
    it = m_backgroundSpriteDispatchTable.find(key(State::NORMAL));
    return it != m_backgroundSpriteDispatchTable.end() ? it->second : nullptr;
}

void ControlButton::setBackgroundSpriteForState(Scale9Sprite* sprite, State state)
{
    if (sprite == nullptr)
        return;
    // Same order as for titles: the new reference is taken first in case the sprite is already
    // this state's entry.
    sprite->retain();
    auto it = m_backgroundSpriteDispatchTable.find(key(state));
    if (it != m_backgroundSpriteDispatchTable.end()) {
        removeChild(it->second, true);
        it->second->release();
        m_backgroundSpriteDispatchTable.erase(it);
    }
    m_backgroundSpriteDispatchTable[key(state)] = sprite;
    sprite->setVisible(false);
    sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    sprite->setCameraMask(getCameraMask(), true);
    addChild(sprite);
    // setPreferredSize reaches only the sprites in the table at that moment, so one added later
    // has to be given the size here.
    if (!m_preferredSize.equals(Size::ZERO)) {
        // A size it already had would not lay it out anew.
        sprite->setPreferredSize(Size(m_preferredSize.width + 1, m_preferredSize.height + 1));
        sprite->setPreferredSize(m_preferredSize);
    }
    if (getState() == state)
        needsLayout();
}

void ControlButton::setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state)
{
    if (spriteFrame == nullptr)
        return;
    setBackgroundSpriteForState(Scale9Sprite::createWithSpriteFrame(spriteFrame), state);
}

// ---- other operations ----

void ControlButton::setAdjustBackgroundImage(bool adjust)
{
    m_doesAdjustBackgroundImage = adjust;
    needsLayout();
}

void ControlButton::setPreferredSize(const Size& size)
{
    // Both dimensions must be zero to return to fitting the title; Size(120, 0) still counts as a
    // preferred size, and layout can fill in the missing height.
    if (size.width == 0 && size.height == 0) {
        m_doesAdjustBackgroundImage = true;
    } else {
        m_doesAdjustBackgroundImage = false;
        // The sprites get the size before needsLayout below, which reads it back from the current
        // sprite and not from m_preferredSize.
        for (auto& entry : m_backgroundSpriteDispatchTable)
            entry.second->setPreferredSize(size);
    }
    m_preferredSize = size;
    needsLayout();
}

void ControlButton::setMargins(int marginH, int marginV)
{
    // Margins count only while the background is fitted to the title, and they apply on both
    // sides: a title 80 wide with marginH 10 gives a background 100 wide.
    m_marginV = marginV;
    m_marginH = marginH;
    needsLayout();
}

void ControlButton::setLabelAnchorPoint(const Vec2& point)
{
    m_labelAnchorPoint = point;
    if (m_titleLabel != nullptr)
        m_titleLabel->setAnchorPoint(point);
}

// Changes only which node counts as current; the state tables and the child list stay as they are.
void ControlButton::setTitleLabel(Node* label) { replaceRetained(m_titleLabel, label); }

void ControlButton::setBackgroundSprite(Scale9Sprite* sprite) { replaceRetained(m_backgroundSprite, sprite); }

void ControlButton::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    needsLayout();
}

void ControlButton::setSelected(bool selected)
{
    Control::setSelected(selected);
    needsLayout();
}

void ControlButton::setHighlighted(bool highlighted)
{
    // Set before the base call, since that call already runs needsLayout, which chooses title and
    // background by m_state.
    m_state = highlighted ? State::HIGHLIGHTED : State::NORMAL;
    Control::setHighlighted(highlighted);
    // Ends a zoom still running, so that a quick press and release do not leave two actions
    // pulling the scale in different directions.
    stopActionByTag(kZoomActionTag);
    needsLayout();
    if (m_zoomOnTouchDown) {
        // With the ratio of 1.1 from init, a press grows the button to 1.1 and letting go returns
        // it to 1.0; a disabled or selected button heads for 1.0 in either case.
        const float scale = (isHighlighted() && isEnabled() && !isSelected()) ? m_scaleRatio : 1.0f;
        Action* zoom = ScaleTo::create(0.05f, scale);
        zoom->setTag(kZoomActionTag);
        runAction(zoom);
    }
}

void ControlButton::needsLayout()
{
    if (!m_parentInited)
        return;
    // The outgoing nodes are hidden while the fields still point at them; after the lookups below
    // they could no longer be reached from here and would stay on screen.
    if (m_titleLabel != nullptr)
        m_titleLabel->setVisible(false);
    if (m_backgroundSprite != nullptr)
        m_backgroundSprite->setVisible(false);

    setLabelAnchorPoint(m_labelAnchorPoint);

    m_currentTitle = getTitleForState(m_state);
    m_currentTitleColor = getTitleColorForState(m_state);
    setTitleLabel(getTitleLabelForState(m_state));

    // A provisional centre from the old size. Title and background must share one point when their
    // boxes are joined below, or the union would come out too large.
    const Vec2 centre(getContentSize().width / 2, getContentSize().height / 2);
    auto* label = dynamic_cast<LabelProtocol*>(m_titleLabel);
    if (label != nullptr && !m_currentTitle.empty())
        label->setString(m_currentTitle);
    if (m_titleLabel != nullptr) {
        m_titleLabel->setColor(m_currentTitleColor);
        m_titleLabel->setPosition(centre);
    }

    setBackgroundSprite(getBackgroundSpriteForState(m_state));
    if (m_backgroundSprite != nullptr)
        m_backgroundSprite->setPosition(centre);

    // Measured only after the new text is set, so that the background fits this title and not the
    // previous one.
    const Size titleSize = m_titleLabel != nullptr ? m_titleLabel->getBoundingBox().size : Size::ZERO;
    if (m_backgroundSprite != nullptr) {
        if (m_doesAdjustBackgroundImage) {
            m_backgroundSprite->setContentSize(Size(titleSize.width + static_cast<float>(m_marginH) * 2,
                                                    titleSize.height + static_cast<float>(m_marginV) * 2));
        } else {
            // Dimensions of zero or less come from the title: a preferred 120 by 0 with a title of
            // 80 by 20 gives 120 by 20.
            Size preferred = m_backgroundSprite->getPreferredSize();
            if (preferred.width <= 0)
                preferred.width = titleSize.width;
            if (preferred.height <= 0)
                preferred.height = titleSize.height;
            m_backgroundSprite->setContentSize(preferred);
        }
    }

    const Rect titleRect = m_titleLabel != nullptr ? m_titleLabel->getBoundingBox() : Rect::ZERO;
    const Rect backgroundRect = m_backgroundSprite != nullptr ? m_backgroundSprite->getBoundingBox() : Rect::ZERO;
    // The button covers both parts: a title of 80 by 20 centred on a background of 60 by 40 makes
    // it 80 by 40.
    setContentSize(ControlUtils::RectUnion(titleRect, backgroundRect).size);

    // The content size has just changed, so both parts move to the new centre before they are
    // shown.
    const Vec2 newCentre(getContentSize().width / 2, getContentSize().height / 2);
    if (m_titleLabel != nullptr) {
        m_titleLabel->setPosition(newCentre);
        m_titleLabel->setVisible(true);
    }
    if (m_backgroundSprite != nullptr) {
        m_backgroundSprite->setPosition(newCentre);
        m_backgroundSprite->setVisible(true);
    }
}

// ---- colour and opacity ----

void ControlButton::setOpacity(uint8_t opacity)
{
    Node::setOpacity(opacity);
    // Nodes of all states get the value, not just the visible pair, so a later change of state
    // does not bring up a node with an old opacity.
    for (auto& entry : m_backgroundSpriteDispatchTable)
        entry.second->setOpacity(opacity);
    for (auto& entry : m_titleLabelDispatchTable)
        entry.second->setOpacity(opacity);
}

void ControlButton::updateDisplayedOpacity(uint8_t parentOpacity)
{
    Node::updateDisplayedOpacity(parentOpacity);
    for (auto& entry : m_backgroundSpriteDispatchTable)
        entry.second->updateDisplayedOpacity(parentOpacity);
    for (auto& entry : m_titleLabelDispatchTable)
        entry.second->updateDisplayedOpacity(parentOpacity);
}

void ControlButton::setColor(const Color3B& color)
{
    Node::setColor(color);
    for (auto& entry : m_backgroundSpriteDispatchTable)
        entry.second->setColor(color);
    // For titles this lasts until the next layout, which puts the colour from the state's title
    // colour entry on the current label; backgrounds keep the colour given here.
    for (auto& entry : m_titleLabelDispatchTable)
        entry.second->setColor(color);
}

void ControlButton::updateDisplayedColor(const Color3B& parentColor)
{
    Node::updateDisplayedColor(parentColor);
    for (auto& entry : m_backgroundSpriteDispatchTable)
        entry.second->updateDisplayedColor(parentColor);
    for (auto& entry : m_titleLabelDispatchTable)
        entry.second->updateDisplayedColor(parentColor);
}

// ---- touches ----

bool ControlButton::onTouchBegan(Touch* touch, Event*)
{
    // isTouchInside comes first and, on a hit, also records the camera that later locations of
    // this touch follow.
    if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents())
        return false;
    m_isPushed = true;
    setHighlighted(true);
    // The highlight is already in place when handlers run. They may let go of the button, so
    // nothing after this call reads a member.
    sendActionsForControlEvents(EventType::TOUCH_DOWN);
    return true;
}

void ControlButton::onTouchMoved(Touch* touch, Event*)
{
    // A button disabled or selected in the middle of a touch loses its highlight and sends no more
    // drag events.
    if (!isEnabled() || !m_isPushed || isSelected()) {
        if (isHighlighted())
            setHighlighted(false);
        return;
    }
    // The highlight flag remembers whether the previous position was inside. Dragging out, further
    // out and back in after a press sends DRAG_EXIT, DRAG_OUTSIDE and DRAG_ENTER, and a further
    // move inside sends DRAG_INSIDE.
    const bool inside = isTouchInside(touch);
    if (inside && !isHighlighted()) {
        setHighlighted(true);
        sendActionsForControlEvents(EventType::DRAG_ENTER);
    } else if (inside && isHighlighted()) {
        sendActionsForControlEvents(EventType::DRAG_INSIDE);
    } else if (!inside && isHighlighted()) {
        setHighlighted(false);
        sendActionsForControlEvents(EventType::DRAG_EXIT);
    } else {
        sendActionsForControlEvents(EventType::DRAG_OUTSIDE);
    }
}

void ControlButton::onTouchEnded(Touch* touch, Event*)
{
    // Push and highlight are cleared before the event goes out, so handlers find the button
    // already released.
    m_isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(isTouchInside(touch) ? EventType::TOUCH_UP_INSIDE : EventType::TOUCH_UP_OUTSIDE);
}

void ControlButton::onTouchCancelled(Touch*, Event*)
{
    m_isPushed = false;
    setHighlighted(false);
    // A cancelled touch is reported without a hit test, so handlers cannot tell from the event
    // whether it was inside.
    sendActionsForControlEvents(EventType::TOUCH_CANCEL);
}

} // namespace mica::extension
