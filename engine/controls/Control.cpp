/*
 * Files target/action pairs under single event bits and fires them when a subclass sends a mask of
 * events. Adding and removing split a mask into its bits, and sending walks the same bits, so all
 * three meet in the lists that dispatchListforControlEvent hands out. Touches arrive through a
 * listener made in init, whose callbacks end in the virtual onTouch methods that subclasses
 * override. The flag setters finish with the needsLayout hook, which lets a subclass redraw
 * itself.
 */
#include "controls/Control.h"

#include <new>
#include <unordered_map>

#include "controls/Invocation.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerTouch.h"
#include "core/frame/ScriptSupport.h"

namespace mica::extension {

struct Control::DispatchTable {
    std::unordered_map<int, Vector<Invocation*>> lists;
};

Control::Control() : m_dispatchTable(std::make_unique<DispatchTable>()) {}

Control* Control::create()
{
    return autoreleaseIfInit(new (std::nothrow) Control(), [](Control* c) { return c->init(); });
}

Control::~Control()
{
    // The listener's callbacks hold a bare pointer to this control, so it has to leave the
    // dispatcher before the control is gone. The release pairs with the retain in init.
    if (m_touchListener != nullptr) {
        if (m_eventDispatcher != nullptr)
            m_eventDispatcher->removeEventListener(m_touchListener);
        m_touchListener->release();
        m_touchListener = nullptr;
    }
}

bool Control::init()
{
    if (!Layer::init())
        return false;
    m_state = State::NORMAL;
    // These setters are virtual and call needsLayout, so a subclass's overrides run here before
    // its own init has finished; ControlButton ignores such early layouts through m_parentInited.
    setEnabled(true);
    setSelected(false);
    setHighlighted(false);

    // A repeated init keeps the first listener instead of registering a second one.
    if (m_touchListener == nullptr) {
        m_touchListener = EventListenerTouchOneByOne::create();
        m_touchListener->retain();
        m_touchListener->setSwallowTouches(true);
        m_touchListener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        m_touchListener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        m_touchListener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        m_touchListener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        if (m_eventDispatcher != nullptr)
            m_eventDispatcher->addEventListenerWithSceneGraphPriority(m_touchListener, this);
    }
    return true;
}

void Control::setEnabled(bool enabled)
{
    m_enabled = enabled;
    m_state = enabled ? State::NORMAL : State::DISABLED;
    needsLayout();
}

void Control::setSelected(bool selected)
{
    m_selected = selected;
    needsLayout();
}

void Control::setHighlighted(bool highlighted)
{
    // Only the flag changes here; a subclass that shows a highlighted state sets m_state itself,
    // before this call, because the hook below may read it.
    m_highlighted = highlighted;
    needsLayout();
}

void Control::sendActionsForControlEvents(EventType events)
{
    // A handler may drop the last outside reference to the control; this one keeps it alive until
    // the script event has been sent.
    retain();
    // A mask of 33 (TOUCH_DOWN with TOUCH_UP_INSIDE) runs the list of bit 1 and then that of bit
    // 32, while the script engine gets 33 once.
    const int mask = static_cast<int>(events);
    for (int i = 0; i < kEventBits; ++i) {
        const int bit = 1 << i;
        if ((mask & bit) == 0)
            continue;
        // A handler may add or remove registrations: walk a copy that keeps every invocation alive.
        const Vector<Invocation*> snapshot = dispatchListforControlEvent(static_cast<EventType>(bit));
        for (Invocation* invocation : snapshot)
            invocation->invoke(this);
    }
    // One script event for the whole value: the script engine calls the handler of each set bit
    // once (an event per bit would call every handler once per set bit).
    if (m_scriptType == kScriptTypeLua && (mask & ((1 << kEventBits) - 1)) != 0) {
        ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
        if (engine != nullptr) {
            int passed = mask;
            NodeScriptArgs data(this, &passed);
            ScriptEvent event(kControlEvent, &data);
            engine->sendEvent(&event);
        }
    }
    // This may destroy the control, so no member may be used after it.
    release();
}

void Control::addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events)
{
    const int mask = static_cast<int>(events);
    for (int i = 0; i < kEventBits; ++i) {
        const int bit = 1 << i;
        if ((mask & bit) == 0)
            continue;
        const auto event = static_cast<EventType>(bit);
        // Nothing looks for an equal entry, so a pair added twice for a bit is called twice. The
        // invocation gets the single bit, not the mask the caller passed.
        dispatchListforControlEvent(event).pushBack(Invocation::create(target, action, event));
    }
}

void Control::removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType events)
{
    const int mask = static_cast<int>(events);
    for (int i = 0; i < kEventBits; ++i) {
        const int bit = 1 << i;
        if ((mask & bit) != 0)
            removeTargetWithActionForControlEvent(target, action, static_cast<EventType>(bit));
    }
}

void Control::removeTargetWithActionForControlEvent(Ref* target, Handler action, EventType event)
{
    Vector<Invocation*>& list = dispatchListforControlEvent(event);
    if (target == nullptr && action == nullptr) {
        list.clear();
        return;
    }
    // Matches are gathered first because erasing from the list while walking it would upset the
    // iteration.
    Vector<Invocation*> matched;
    for (Invocation* invocation : list) {
        const bool targetMatches = target == nullptr || invocation->getTarget() == target;
        const bool actionMatches = action == nullptr || invocation->getAction() == action;
        if (targetMatches && actionMatches)
            matched.pushBack(invocation);
    }
    for (Invocation* invocation : matched)
        list.eraseObject(invocation);
}

Vector<Invocation*>& Control::dispatchListforControlEvent(EventType event)
{
    // References to unordered_map values survive the insertion of other keys, so a caller may hold
    // one list while another bit's list is created.
    return m_dispatchTable->lists[static_cast<int>(event)];
}

Vec2 Control::touchWorldLocation(Touch* touch) const
{
    return touch_cameras::locationFollowing(m_touchCamera.get(), touch->getLocationInView(), this);
}

Vec2 Control::getTouchLocation(Touch* touch) { return convertToNodeSpace(touchWorldLocation(touch)); }

bool Control::isTouchInside(Touch* touch)
{
    return touchHits(touch, [this](const Camera*, const Vec2& location) {
        // The bounding box is in the parent's space, hence the parent's conversion; touchHits has
        // already turned away a control without a parent.
        return getBoundingBox().containsPoint(m_parent->convertToNodeSpace(location));
    });
}

bool Control::hasVisibleParents() const
{
    // A control without a parent counts as having visible parents.
    for (const Node* p = m_parent; p != nullptr; p = p->getParent()) {
        if (!p->isVisible())
            return false;
    }
    return true;
}

void Control::setOpacityModifyRGB(bool value)
{
    m_opacityModifyRGB = value;
    for (Node* child : children())
        child->setOpacityModifyRGB(value);
}

bool Control::onTouchBegan(Touch*, Event*) { return false; }
void Control::onTouchMoved(Touch*, Event*) {}
void Control::onTouchEnded(Touch*, Event*) {}
void Control::onTouchCancelled(Touch*, Event*) {}

} // namespace mica::extension
