/*
 * Applies properties read from an MCB file to controls and buttons. Each handler compares the
 * property name with those it knows, sets the value on the node, and passes other names to its
 * base class, so a property travels from ControlButtonLoader through ControlLoader to NodeLoader.
 * Button properties that exist per state carry a suffix such as "title|1", which stateOf decodes.
 * Control callbacks are routed through a ControlRelay that is attached to the node as a component,
 * so that it can hold the target weakly.
 */
#include "editor-support/builder/ControlLoaders.h"

#include <cstring>
#include <new>
#include <string>

#include "controls/ControlButton.h"
#include "scene/Component.h"

namespace builder {

using mica::extension::Control;
using mica::extension::ControlButton;

namespace {

bool is(const char* name, const char* expected)
{
    return std::strcmp(name, expected) == 0;
}

/// Stands between a control and a callback target that the control does not retain.
class ControlRelay : public mica::Component {
public:
    static ControlRelay* create(mica::Ref* target, Control::Handler handler)
    {
        auto* relay = new (std::nothrow) ControlRelay();
        if (!relay)
            return nullptr;
        // Held through a weak reference, so that the relay does not keep the target alive.
        relay->m_target.reset(target);
        relay->m_handler = handler;
        // The caller receives no ownership; the relay has to be added to a node to outlive the
        // current pool.
        relay->autorelease();
        return relay;
    }

    void fire(mica::Ref* sender, Control::EventType event)
    {
        // The target is looked up anew for each event, and an event whose target no longer
        // resolves is dropped.
        if (mica::Ref* target = m_target.get())
            (target->*m_handler)(sender, event);
    }

private:
    mica::WeakRef<mica::Ref> m_target;
    Control::Handler m_handler{nullptr};
};

/// The control state that the digit after the bar of a property name selects, or none.
bool stateOf(const char* propertyName, const char* prefix, Control::State* state)
{
    // The exact length test comes first, so the two characters after the prefix are known to
    // exist. It also separates names that share a beginning: with prefix "title", "title|1" has
    // the required 7 characters, while "titleTTF|1" has 10 and is rejected. *state is written just
    // when the result is true.
    const size_t length = std::strlen(prefix);
    if (std::strlen(propertyName) != length + 2 || std::strncmp(propertyName, prefix, length) != 0 ||
        propertyName[length] != '|')
        return false;
    switch (propertyName[length + 1]) {
    case '1':
        *state = Control::State::NORMAL;
        return true;
    case '2':
        *state = Control::State::HIGHLIGHTED;
        return true;
    case '3':
        *state = Control::State::DISABLED;
        return true;
    default:
        return false;
    }
}

} // namespace

void ControlLoader::onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName, bool check,
                                          MCBReader* reader)
{
    // The casts here are unchecked: node must be a Control, as a loader of this family creates it.
    if (is(propertyName, "enabled"))
        static_cast<Control*>(node)->setEnabled(check);
    else if (is(propertyName, "selected"))
        static_cast<Control*>(node)->setSelected(check);
    else
        NodeLoader::onHandlePropTypeCheck(node, parent, propertyName, check, reader);
}

void ControlLoader::onHandlePropTypeBlockControl(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                 BlockControlData* blockControlData, MCBReader* reader)
{
    if (!is(propertyName, "mcControl")) {
        NodeLoader::onHandlePropTypeBlockControl(node, parent, propertyName, blockControlData, reader);
        return;
    }
    // Without a target or a handler the relay would have nothing to call, so the property is
    // dropped silently.
    if (!blockControlData || !blockControlData->target || !blockControlData->selControlHandler)
        return;
    // Kept across calls so that relays get different names, "mica.builder.control.1", then 2 and
    // so on, even when several sit on one node.
    static unsigned int s_relayCount = 0;
    ControlRelay* relay = ControlRelay::create(blockControlData->target, blockControlData->selControlHandler);
    if (!relay)
        return;
    relay->setName("mica.builder.control." + std::to_string(++s_relayCount));
    // Attaching comes before registering because the control does not retain its targets: the
    // node's component list is what keeps the relay alive. If attaching fails, registering would
    // leave the control with a pointer to a relay that nobody holds.
    if (!node->addComponent(relay))
        return;
    // The cast from a ControlRelay member to a handler of the base type holds because the object
    // registered with it is that same relay.
    static_cast<Control*>(node)->addTargetWithActionForControlEvents(
        relay, static_cast<Control::Handler>(&ControlRelay::fire),
        static_cast<Control::EventType>(blockControlData->controlEvents));
}

mica::Node* ControlButtonLoader::createNode(mica::Node*, MCBReader*)
{
    // The handlers below cast node to ControlButton without a check, so a loader derived from this
    // one must also create a ControlButton.
    return ControlButton::create();
}

void ControlButtonLoader::onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                bool check, MCBReader* reader)
{
    if (is(propertyName, "zoomOnTouchDown"))
        static_cast<ControlButton*>(node)->setZoomOnTouchDown(check);
    else
        ControlLoader::onHandlePropTypeCheck(node, parent, propertyName, check, reader);
}

void ControlButtonLoader::onHandlePropTypeString(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                 const char* string, MCBReader* reader)
{
    // Left uninitialised on purpose: it is read just in the branch where stateOf has returned true
    // and filled it.
    Control::State state;
    if (stateOf(propertyName, "title", &state))
        static_cast<ControlButton*>(node)->setTitleForState(string, state);
    else
        ControlLoader::onHandlePropTypeString(node, parent, propertyName, string, reader);
}

void ControlButtonLoader::onHandlePropTypeFontTTF(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                  const char* fontTTF, MCBReader* reader)
{
    Control::State state;
    if (stateOf(propertyName, "titleTTF", &state))
        static_cast<ControlButton*>(node)->setTitleTTFForState(fontTTF, state);
    else
        ControlLoader::onHandlePropTypeFontTTF(node, parent, propertyName, fontTTF, reader);
}

void ControlButtonLoader::onHandlePropTypeFloatScale(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                     float floatScale, MCBReader* reader)
{
    Control::State state;
    // The font size arrives as a float scale property and is handed on unchanged. "titleTTFSize|2"
    // sets it for the highlighted state.
    if (stateOf(propertyName, "titleTTFSize", &state))
        static_cast<ControlButton*>(node)->setTitleTTFSizeForState(floatScale, state);
    else
        ControlLoader::onHandlePropTypeFloatScale(node, parent, propertyName, floatScale, reader);
}

void ControlButtonLoader::onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                 mica::Color3B color, MCBReader* reader)
{
    Control::State state;
    if (stateOf(propertyName, "titleColor", &state))
        static_cast<ControlButton*>(node)->setTitleColorForState(color, state);
    else
        ControlLoader::onHandlePropTypeColor3(node, parent, propertyName, color, reader);
}

void ControlButtonLoader::onHandlePropTypeSpriteFrame(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                      mica::SpriteFrame* spriteFrame, MCBReader* reader)
{
    Control::State state;
    if (stateOf(propertyName, "backgroundSpriteFrame", &state)) {
        // A null frame leaves the state's present background alone. The check sits inside the name
        // match, so the property still counts as handled and does not go to the base class.
        if (spriteFrame)
            static_cast<ControlButton*>(node)->setBackgroundSpriteFrameForState(spriteFrame, state);
    } else {
        ControlLoader::onHandlePropTypeSpriteFrame(node, parent, propertyName, spriteFrame, reader);
    }
}

void ControlButtonLoader::onHandlePropTypePoint(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                mica::Vec2 point, MCBReader* reader)
{
    // Applies to the whole button, so the name is compared without a state suffix.
    if (is(propertyName, "labelAnchorPoint"))
        static_cast<ControlButton*>(node)->setLabelAnchorPoint(point);
    else
        ControlLoader::onHandlePropTypePoint(node, parent, propertyName, point, reader);
}

void ControlButtonLoader::onHandlePropTypeSize(mica::Node* node, mica::Node* parent, const char* propertyName,
                                               mica::Size size, MCBReader* reader)
{
    // The spelling with one "r" is the name being matched, although the setter has two. Changing
    // the string would send properties of that name to the base class.
    if (is(propertyName, "preferedSize"))
        static_cast<ControlButton*>(node)->setPreferredSize(size);
    else
        ControlLoader::onHandlePropTypeSize(node, parent, propertyName, size, reader);
}

} // namespace builder
