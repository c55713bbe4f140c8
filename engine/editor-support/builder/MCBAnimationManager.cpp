/*
 * Plays the timelines of a loaded document on its nodes. While loading, nodes are registered with
 * their sequences, base values and objects, in records keyed by node address and guarded by a weak
 * reference. Running a sequence stops the old actions, puts each node that has sequences at its
 * first frame or base value, and starts one chain of actions per animated property. The root node
 * carries the callback and sound channels and a timed step that ends the sequence and starts a
 * chained one. The root must therefore be set and alive before anything can play.
 */
#include "editor-support/builder/MCBAnimationManager.h"

#include <new>
#include <unordered_set>
#include <vector>

#include "actions/ActionEase.h"
#include "actions/ActionInstant.h"
#include "actions/DelayTime.h"
#include "actions/FadeTo.h"
#include "actions/MoveBy.h"
#include "actions/ScaleTo.h"
#include "actions/Sequence.h"
#include "actions/SkewTo.h"
#include "actions/TintTo.h"
#include "core/base/Log.h"
#include "editor-support/builder/MCBEaseInstant.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/MCBRelativePositioning.h"
#include "editor-support/builder/MCBRotateTo.h"
#include "editor-support/builder/MCBSelectorResolver.h"
#include "editor-support/builder/MCBSetSpriteFrame.h"
#include "editor-support/builder/MCBSoundEffect.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"

using mica::ActionInterval;
using mica::Node;
using mica::Ref;
using mica::Value;

namespace builder {

namespace {

// Booleans and strings do not count as numbers, so a string "1" is refused where a number is
// expected. The readers below test with this before they convert.
bool isNumber(const Value& value)
{
    switch (value.getType()) {
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
        return true;
    default:
        return false;
    }
}

/// x and y from a list that starts with two numbers.
bool readPair(const Value& value, float& x, float& y)
{
    if (value.getType() != Value::Type::VECTOR)
        return false;
    const mica::ValueVector& list = value.asValueVector();
    // Further entries are allowed, because a base value for position or scale carries its type as
    // a third one. On failure x and y keep the values they had.
    if (list.size() < 2 || !isNumber(list[0]) || !isNumber(list[1]))
        return false;
    x = list[0].asFloat();
    y = list[1].asFloat();
    return true;
}

// Needs a map with numeric "r", "g" and "b" entries. The colour is assigned only after all three
// have been checked, so a failure leaves the caller's colour untouched.
bool readColor(const Value& value, mica::Color3B& color)
{
    if (value.getType() != Value::Type::MAP)
        return false;
    const mica::ValueMap& map = value.asValueMap();
    const auto r = map.find("r");
    const auto g = map.find("g");
    const auto b = map.find("b");
    if (r == map.end() || g == map.end() || b == map.end() || !isNumber(r->second) || !isNumber(g->second) ||
        !isNumber(b->second))
        return false;
    color = mica::Color3B(r->second.asByte(), g->second.asByte(), b->second.asByte());
    return true;
}

/// The position or scale type, the third entry of a base value. A node without a recorded base
/// value takes type 0; a base value of another shape is refused.
bool readKind(const Value& baseValue, int& kind)
{
    if (baseValue.getType() == Value::Type::NONE) {
        kind = 0;
        return true;
    }
    if (baseValue.getType() != Value::Type::VECTOR)
        return false;
    const mica::ValueVector& list = baseValue.asValueVector();
    if (list.size() < 3 || !isNumber(list[2]))
        return false;
    // A base value of [10, 20, 1] gives kind 1. Keyframe values hold just x and y, which is why
    // the kind is taken from the base value for them too.
    kind = list[2].asInt();
    return true;
}

// Returns `nullptr_t` so that a function returning a pointer can log and leave in one statement,
// `return refuse(name)`. Callers without a result ignore it.
std::nullptr_t refuse(const std::string& propertyName)
{
    mica::log("MCBAnimationManager: refused a %s value of another shape", propertyName.c_str());
    return nullptr;
}

} // namespace

MCBAnimationManager::MCBAnimationManager()
{
    init();
}

MCBAnimationManager::~MCBAnimationManager()
{
    // Also removes a pending completion step, which calls back into this manager.
    if (Node* root = m_rootNode.get())
        root->stopAllActions();
    m_rootNode = detail::WeakNode();
}

bool MCBAnimationManager::init()
{
    return true;
}

void MCBAnimationManager::setSequences(const mica::Vector<MCBSequence*>& sequences)
{
    m_sequences = sequences;
    // The running timeline is not retained: forget it once no list holds it.
    if (m_runningSequence && !m_sequences.contains(m_runningSequence))
        m_runningSequence = nullptr;
}

// A null node stands for the parent of a node that has none, such as the document's root; its
// position is then worked out against the stored root container size.
const mica::Size& MCBAnimationManager::getContainerSize(Node* node) const
{
    return node ? node->getContentSize() : m_rootContainerSize;
}

// Null nodes are skipped. The root is held weakly, so this list does not keep it alive, while
// other nodes are retained until `clear()` releases them. The comparison uses the root known at
// the time of the call, so the root has to be set before nodes are added.
void DocumentNodes::add(Node* node, Node* root)
{
    if (node == nullptr)
        return;
    Entry entry;
    if (node == root) {
        entry.root = detail::WeakNode(node);
    } else {
        node->retain();
        entry.retained = node;
    }
    m_entries.push_back(std::move(entry));
}

mica::Vector<Node*> DocumentNodes::nodes() const
{
    mica::Vector<Node*> nodes(static_cast<long>(m_entries.size()));
    for (const Entry& entry : m_entries) {
        // A root that is gone yields null and is left out, so the result can be shorter than the
        // number of nodes added.
        if (Node* node = entry.retained ? entry.retained : entry.root.get())
            nodes.pushBack(node);
    }
    return nodes;
}

void DocumentNodes::clear()
{
    // Emptied first: a node's destructor may reach this list through the manager.
    std::vector<Entry> entries;
    entries.swap(m_entries);
    for (Entry& entry : entries) {
        if (entry.retained)
            entry.retained->release();
    }
}

void MCBAnimationManager::addDocumentCallbackNode(Node* node)
{
    m_documentCallbackNodes.add(node, m_rootNode.get());
}

void MCBAnimationManager::addDocumentCallbackName(std::string name)
{
    m_documentCallbackNames.emplace_back(std::move(name));
}

void MCBAnimationManager::addDocumentCallbackControlEvents(int controlEvents)
{
    m_documentCallbackControlEvents.emplace_back(controlEvents);
}

void MCBAnimationManager::addDocumentOutletNode(Node* node)
{
    m_documentOutletNodes.add(node, m_rootNode.get());
}

void MCBAnimationManager::addDocumentOutletName(std::string name)
{
    m_documentOutletNames.emplace_back(std::move(name));
}

const char* MCBAnimationManager::getRunningSequenceName() const
{
    return m_runningSequence ? m_runningSequence->getName() : nullptr;
}

// Finds or creates the record of a node; null gives null. Nodes are not retained by the map, so an
// address can be reused after a node dies. The weak reference tells the two apart: a dead record
// is erased and a fresh, empty one takes its place, so a new node does not inherit old animations.
MCBAnimationManager::NodeRecord* MCBAnimationManager::recordFor(Node* node)
{
    if (node == nullptr)
        return nullptr;
    auto it = m_nodes.find(node);
    if (it != m_nodes.end() && it->second.node.get() == nullptr) {
        // Left by a node that is gone; a new node now has its address.
        m_nodes.erase(it);
        it = m_nodes.end();
    }
    if (it == m_nodes.end()) {
        it = m_nodes.emplace(node, NodeRecord()).first;
        it->second.node = detail::WeakNode(node);
    }
    return &it->second;
}

// The read-only counterpart of `recordFor`: a record whose node is gone counts as absent, but
// stays in the map because this method is const.
const MCBAnimationManager::NodeRecord* MCBAnimationManager::findRecord(Node* node) const
{
    const auto it = m_nodes.find(node);
    if (it == m_nodes.end() || it->second.node.get() == nullptr)
        return nullptr;
    return &it->second;
}

void MCBAnimationManager::addNode(Node* node, const NodeSequences& sequences)
{
    if (NodeRecord* record = recordFor(node)) {
        record->sequences = sequences;
        // Playback walks only nodes with this flag. A node that has just base values or objects is
        // left as it is when a sequence runs.
        record->hasSequences = true;
    }
}

void MCBAnimationManager::setBaseValue(const Value& value, Node* node, const std::string& propertyName)
{
    if (NodeRecord* record = recordFor(node)) {
        record->baseValues[propertyName] = value;
        record->hasBaseValues = true;
    }
}

void MCBAnimationManager::setObject(Ref* object, Node* node, const std::string& propertyName)
{
    NodeRecord* record = recordFor(node);
    if (record == nullptr)
        return;
    // A null object removes the entry instead of storing null. The flag is set either way, so a
    // later move to another node also carries over an object map that was emptied.
    if (object)
        record->objects.insert(propertyName, object);
    else
        record->objects.erase(propertyName);
    record->hasObjects = true;
}

Ref* MCBAnimationManager::getObject(Node* node, const std::string& propertyName) const
{
    const NodeRecord* record = findRecord(node);
    return record ? record->objects.at(propertyName) : nullptr;
}

// Without a live record or an entry the result is an empty value of type NONE. `readKind` takes
// that as kind 0, whereas the other readers refuse it.
Value MCBAnimationManager::getBaseValue(Node* node, const std::string& propertyName) const
{
    const NodeRecord* record = findRecord(node);
    if (record == nullptr)
        return Value();
    const auto it = record->baseValues.find(propertyName);
    return it == record->baseValues.end() ? Value() : it->second;
}

// Returns the id of the first sequence with this name, or -1 for a null or unknown name. The value
// -1 also means "no next sequence" in the chaining code, so it should not be used as a real id.
int MCBAnimationManager::getSequenceId(const char* sequenceName) const
{
    if (sequenceName == nullptr)
        return -1;
    const std::string name = sequenceName;
    for (MCBSequence* sequence : m_sequences)
        if (name == sequence->getName())
            return sequence->getSequenceId();
    return -1;
}

MCBSequence* MCBAnimationManager::getSequence(int sequenceId) const
{
    for (MCBSequence* sequence : m_sequences)
        if (sequence->getSequenceId() == sequenceId)
            return sequence;
    return nullptr;
}

float MCBAnimationManager::getSequenceDuration(const char* sequenceName) const
{
    const int id = getSequenceId(sequenceName);
    MCBSequence* sequence = id != -1 ? getSequence(id) : nullptr;
    return sequence ? sequence->getDuration() : 0.0f;
}

// Hands the record of one node to another, for instance when one node takes the other's place.
// Only the parts the source had set replace those of the target; the rest of the target's record
// stays. With a null target the source still loses its record.
void MCBAnimationManager::moveAnimationsFromNode(Node* from, Node* to)
{
    auto fromIt = m_nodes.find(from);
    if (fromIt == m_nodes.end() || from == to)
        return;
    if (fromIt->second.node.get() == nullptr) {
        m_nodes.erase(fromIt);
        return;
    }
    // Moved out and erased before `recordFor(to)`, which may itself erase or insert entries in the
    // same map and so must not run while `fromIt` is still needed.
    NodeRecord moved = std::move(fromIt->second);
    m_nodes.erase(fromIt);
    NodeRecord* target = recordFor(to);
    if (target == nullptr)
        return;
    if (moved.hasBaseValues) {
        target->baseValues = std::move(moved.baseValues);
        target->hasBaseValues = true;
    }
    if (moved.hasObjects) {
        target->objects = std::move(moved.objects);
        target->hasObjects = true;
    }
    if (moved.hasSequences) {
        target->sequences = std::move(moved.sequences);
        target->hasSequences = true;
    }
}

// The key has to have the form that `actionForCallbackChannel` builds: target type, colon,
// callback name, for example "1:onDone". A null function removes the entry.
void MCBAnimationManager::setCallFunc(mica::CallFunc* callFunc, const std::string& callbackNamed)
{
    if (callFunc)
        m_keyframeCallFuncs.insert(callbackNamed, callFunc);
    else
        m_keyframeCallFuncs.erase(callbackNamed);
}

// ---------------------------------------------------------------------------------------------
// Playing

void MCBAnimationManager::runAnimationsForSequenceIdTweenDuration(int sequenceId, float tween)
{
    MCBSequence* sequence = getSequence(sequenceId);
    if (sequence == nullptr) {
        mica::log("MCBAnimationManager: no sequence with id %d to run", sequenceId);
        return;
    }
    Node* root = m_rootNode.get();
    if (root == nullptr) {
        mica::log("MCBAnimationManager: the root node is gone, sequence %d not run", sequenceId);
        return;
    }
    // Setting properties and stopping actions may release what scripts hold, this manager
    // included; nodes are walked from a retained snapshot for the same reason.
    retain();
    sequence->retain();
    // Drops the channels and the completion step of the previous run, so an interrupted sequence
    // neither completes nor starts its chained one.
    root->stopAllActions();

    std::vector<Node*> nodes;
    nodes.reserve(m_nodes.size());
    for (const auto& entry : m_nodes) {
        if (!entry.second.hasSequences)
            continue;
        if (Node* node = entry.second.node.get()) {
            node->retain();
            nodes.push_back(node);
        }
    }
    for (Node* node : nodes) {
        node->stopAllActions();
        // Looked up again for each node, since the property changes made on an earlier node can
        // lead to code that removes records.
        const NodeRecord* record = findRecord(node);
        if (record == nullptr)
            continue;
        PropertyMap properties;
        const auto seq = record->sequences.find(sequenceId);
        if (seq != record->sequences.end())
            properties = seq->second;
        // Base values and objects are copied like the sequence's properties, because setting a
        // property may change the record and would then upset the loops that walk it.
        mica::ValueMap baseValues = record->baseValues;
        mica::Map<std::string, Ref*> objects = record->objects;

        // Collects the names this sequence handles, including those with an empty keyframe list,
        // so the two loops further down do not set them a second time.
        std::unordered_set<std::string> animated;
        for (const auto& entry : properties) {
            animated.insert(entry.first);
            setFirstFrame(node, entry.second, tween);
            runAction(node, entry.second, tween);
        }
        // Properties other timelines animate go back to their base values.
        for (const auto& entry : baseValues)
            if (animated.count(entry.first) == 0)
                setAnimatedProperty(entry.first, node, entry.second, nullptr, tween);
        for (const auto& entry : objects)
            if (animated.count(entry.first) == 0)
                setAnimatedProperty(entry.first, node, Value(), entry.second, tween);
    }
    for (Node* node : nodes)
        node->release();

    // The root may have gone with a property change.
    if ((root = m_rootNode.get()) != nullptr) {
        // The completion step waits for the sequence and the tween before it: a duration of 2 with
        // a tween of 0.25 fires after 2.25 seconds. It holds only a weak token of the manager and
        // does nothing if the token has expired.
        root->runAction(mica::Sequence::createWithTwoActions(
            mica::DelayTime::create(sequence->getDuration() + tween),
            mica::CallFunc::create([token = std::weak_ptr<MCBAnimationManager*>(m_selfToken)] {
                if (const auto self = token.lock())
                    (*self)->sequenceCompleted();
            })));
        if (MCBSequenceProperty* channel = sequence->getCallbackChannel())
            if (mica::Sequence* action = actionForCallbackChannel(channel))
                root->runAction(action);
        if (MCBSequenceProperty* channel = sequence->getSoundChannel())
            if (mica::Sequence* action = actionForSoundChannel(channel))
                root->runAction(action);
        m_runningSequence = sequence;
    }
    sequence->release();
    release();
}

void MCBAnimationManager::runAnimationsForSequenceNamedTweenDuration(const char* name, float tween)
{
    runAnimationsForSequenceIdTweenDuration(getSequenceId(name), tween);
}

void MCBAnimationManager::runAnimationsForSequenceNamed(const char* name)
{
    runAnimationsForSequenceNamedTweenDuration(name, 0);
}

// Brings a property to its starting value, at once or over the tween. A property without keyframes
// falls back to the recorded base value and object; if no base value was recorded, the empty value
// is refused and logged for the properties that need one.
void MCBAnimationManager::setFirstFrame(Node* node, MCBSequenceProperty* property, float tween)
{
    const std::string name = property->getName();
    mica::Vector<MCBKeyframe*>& keyframes = property->getKeyframes();
    if (keyframes.empty()) {
        setAnimatedProperty(name, node, getBaseValue(node, name), getObject(node, name), tween);
    } else {
        MCBKeyframe* first = keyframes.at(0);
        setAnimatedProperty(name, node, first->getValue(), first->getObject(), tween);
    }
}

// Turns the keyframes into one chain of actions, one per neighbouring pair. A single keyframe
// needs no action, since `setFirstFrame` has already applied it.
void MCBAnimationManager::runAction(Node* node, MCBSequenceProperty* property, float tween)
{
    mica::Vector<MCBKeyframe*> keyframes = property->getKeyframes();
    if (keyframes.size() < 2)
        return;
    const std::string name = property->getName();
    mica::Vector<mica::FiniteTimeAction*> actions;
    // The chain waits out the tween and the time before the first keyframe. Keyframes at 0.5, 1
    // and 2 with a tween of 0.2 give a delay of 0.7, then actions of 0.5 and 1, ending at 2.2.
    const float delay = keyframes.at(0)->getTime() + tween;
    if (delay > 0)
        actions.pushBack(mica::DelayTime::create(delay));
    for (long i = 0; i + 1 < keyframes.size(); ++i) {
        MCBKeyframe* k0 = keyframes.at(i);
        MCBKeyframe* k1 = keyframes.at(i + 1);
        // The easing of a segment belongs to the keyframe it starts from; the easing of the last
        // keyframe is not used.
        if (ActionInterval* action = getAction(k0, k1, name, node))
            if (ActionInterval* eased = getEaseAction(action, k0->getEasingType(), k0->getEasingOpt()))
                actions.pushBack(eased);
    }
    if (!actions.empty())
        node->runAction(mica::Sequence::create(actions));
}

ActionInterval* MCBAnimationManager::getAction(MCBKeyframe* k0, MCBKeyframe* k1, const std::string& propertyName,
                                               Node* node)
{
    if (k1 == nullptr)
        return nullptr;
    const float duration = k1->getTime() - (k0 ? k0->getTime() : 0.0f);
    const Value& value = k1->getValue();
    const std::string& name = propertyName;

    if (name == "rotationX" || name == "rotationY" || name == "rotation" || name == "opacity") {
        if (!isNumber(value))
            return refuse(name);
        if (name == "rotationX")
            return MCBRotateXTo::create(duration, value.asFloat());
        if (name == "rotationY")
            return MCBRotateYTo::create(duration, value.asFloat());
        if (name == "rotation")
            return MCBRotateTo::create(duration, value.asFloat());
        return mica::FadeTo::create(duration, value.asByte());
    }
    if (name == "color") {
        mica::Color3B color;
        if (!readColor(value, color))
            return refuse(name);
        return mica::TintTo::create(duration, color.r, color.g, color.b);
    }
    if (name == "visible") {
        if (value.getType() != Value::Type::BOOLEAN)
            return refuse(name);
        mica::FiniteTimeAction* change = value.asBool() ? static_cast<mica::FiniteTimeAction*>(mica::Show::create())
                                                        : static_cast<mica::FiniteTimeAction*>(mica::Hide::create());
        // Visibility cannot be blended, so the action waits for the whole segment and switches at
        // its end. The same pattern serves "displayFrame" below.
        return mica::Sequence::createWithTwoActions(mica::DelayTime::create(duration), change);
    }
    if (name == "displayFrame") {
        auto* frame = dynamic_cast<mica::SpriteFrame*>(k1->getObject());
        return mica::Sequence::createWithTwoActions(mica::DelayTime::create(duration), MCBSetSpriteFrame::create(frame));
    }
    if (name == "position" || name == "scale" || name == "skew") {
        float x = 0;
        float y = 0;
        if (!readPair(value, x, y))
            return refuse(name);
        if (name == "skew")
            return mica::SkewTo::create(duration, x, y);
        int kind = 0;
        if (!readKind(getBaseValue(node, name), kind))
            return refuse(name);
        if (name == "position") {
            // The container is the node's current parent, read when the action is built. The
            // target position is fixed from then on, and a later change of the parent's size does
            // not alter a running action.
            const mica::Size& container = getContainerSize(node ? node->getParent() : nullptr);
            const mica::Vec2 position =
                getAbsolutePosition(mica::Vec2(x, y), static_cast<MCBReader::PositionType>(kind), container, name);
            return mica::MoveTo::create(duration, position);
        }
        // Scales of this kind are stored independent of resolution: with a resolution scale of 2,
        // a stored 0.5 becomes a target of 1.
        if (kind == static_cast<int>(MCBReader::ScaleType::MULTIPLY_RESOLUTION)) {
            x *= MCBReader::getResolutionScale();
            y *= MCBReader::getResolutionScale();
        }
        return mica::ScaleTo::create(duration, x, y);
    }
    mica::log("MCBReader: Failed to create animation for property: %s", name.c_str());
    return nullptr;
}

ActionInterval* MCBAnimationManager::getEaseAction(ActionInterval* action, MCBKeyframe::EasingType easingType,
                                                   float easingOpt)
{
    // The sequences built for "visible" and "displayFrame" are returned as they are, since a delay
    // followed by a switch has nothing to ease.
    if (action == nullptr || dynamic_cast<mica::Sequence*>(action) != nullptr)
        return action;
    using Easing = MCBKeyframe::EasingType;
    switch (easingType) {
    case Easing::INSTANT:
        return MCBEaseInstant::create(action);
    case Easing::LINEAR:
        return action;
    case Easing::CUBIC_IN:
        return mica::EaseIn::create(action, easingOpt);
    case Easing::CUBIC_OUT:
        return mica::EaseOut::create(action, easingOpt);
    case Easing::CUBIC_INOUT:
        return mica::EaseInOut::create(action, easingOpt);
    case Easing::ELASTIC_IN:
        return mica::EaseElasticIn::create(action, easingOpt);
    case Easing::ELASTIC_OUT:
        return mica::EaseElasticOut::create(action, easingOpt);
    case Easing::ELASTIC_INOUT:
        return mica::EaseElasticInOut::create(action, easingOpt);
    case Easing::BOUNCE_IN:
        return mica::EaseBounceIn::create(action);
    case Easing::BOUNCE_OUT:
        return mica::EaseBounceOut::create(action);
    case Easing::BOUNCE_INOUT:
        return mica::EaseBounceInOut::create(action);
    case Easing::BACK_IN:
        return mica::EaseBackIn::create(action);
    case Easing::BACK_OUT:
        return mica::EaseBackOut::create(action);
    case Easing::BACK_INOUT:
        return mica::EaseBackInOut::create(action);
    }
    // A number outside the enumeration is logged and the action is kept without easing, so the
    // property still reaches its target.
    mica::log("MCBReader: Unkown easing type %d", static_cast<int>(easingType));
    return action;
}

// Applies a value to a node at once, or over `tween` seconds when that is positive. Both ways
// expect the same value shapes; a value of another shape is logged and the property stays as it
// was.
void MCBAnimationManager::setAnimatedProperty(const std::string& propertyName, Node* node, const Value& value,
                                              Ref* object, float tween)
{
    if (node == nullptr)
        return;
    if (tween > 0) {
        // The tween goes through `getAction` with a temporary keyframe at time `tween` and no
        // predecessor, so the duration equals `tween`. The keyframe is autoreleased and needs no
        // explicit release here.
        auto* keyframe = new (std::nothrow) MCBKeyframe();
        if (keyframe == nullptr)
            return;
        keyframe->autorelease();
        keyframe->setValue(value);
        keyframe->setObject(object);
        keyframe->setTime(tween);
        keyframe->setEasingType(MCBKeyframe::EasingType::LINEAR);
        if (ActionInterval* action = getAction(nullptr, keyframe, propertyName, node))
            node->runAction(action);
        return;
    }

    const std::string& name = propertyName;
    if (name == "position" || name == "scale" || name == "skew") {
        float x = 0;
        float y = 0;
        if (!readPair(value, x, y)) {
            refuse(name);
            return;
        }
        if (name == "skew") {
            node->setSkewX(x);
            node->setSkewY(y);
            return;
        }
        int kind = 0;
        // The kind comes from the recorded base value even when the value being set is a keyframe,
        // as in `getAction`, so direct setting and animating read the numbers the same way.
        if (!readKind(getBaseValue(node, name), kind)) {
            refuse(name);
            return;
        }
        if (name == "position")
            node->setPosition(getAbsolutePosition(mica::Vec2(x, y), static_cast<MCBReader::PositionType>(kind),
                                                  getContainerSize(node->getParent()), name));
        else
            setRelativeScale(node, x, y, static_cast<MCBReader::ScaleType>(kind), name);
        return;
    }
    if (name == "rotation" || name == "rotationX" || name == "rotationY" || name == "opacity") {
        if (!isNumber(value)) {
            refuse(name);
            return;
        }
        if (name == "rotation")
            node->setRotation(value.asFloat());
        else if (name == "rotationX")
            node->setRotationSkewX(value.asFloat());
        else if (name == "rotationY")
            node->setRotationSkewY(value.asFloat());
        else
            node->setOpacity(value.asByte());
        return;
    }
    if (name == "displayFrame") {
        // Only a sprite has a frame; a missing frame keeps the current one.
        auto* sprite = dynamic_cast<mica::Sprite*>(node);
        auto* frame = dynamic_cast<mica::SpriteFrame*>(object);
        if (sprite && frame)
            sprite->setSpriteFrame(frame);
        return;
    }
    if (name == "color") {
        mica::Color3B color;
        if (!readColor(value, color)) {
            refuse(name);
            return;
        }
        node->setColor(color);
        return;
    }
    if (name == "visible") {
        if (value.getType() != Value::Type::BOOLEAN) {
            refuse(name);
            return;
        }
        node->setVisible(value.asBool());
        return;
    }
    mica::log("unsupported property name is %s", name.c_str());
}

// Name and next id are read first, because the running sequence is cleared before the chained one
// starts. Starting it sets the running sequence anew; clearing afterwards would wipe that out. An
// id of -1 ends playback here.
void MCBAnimationManager::sequenceCompleted()
{
    if (m_runningSequence == nullptr)
        return;
    const std::string name = m_runningSequence->getName();
    const int next = m_runningSequence->getChainedSequenceId();
    m_runningSequence = nullptr;
    m_lastCompletedSequenceName = name;
    if (next != -1)
        runAnimationsForSequenceIdTweenDuration(next, 0);
}

// ---------------------------------------------------------------------------------------------
// Channels

mica::Sequence* MCBAnimationManager::actionForCallbackChannel(MCBSequenceProperty* channel)
{
    if (channel == nullptr)
        return nullptr;
    mica::Vector<mica::FiniteTimeAction*> actions;
    float lastTime = 0;
    for (MCBKeyframe* keyframe : mica::Vector<MCBKeyframe*>(channel->getKeyframes())) {
        // Keyframe times count from the start of the sequence, while actions run one after
        // another, so only the difference is waited. Times 0.5, 0.5 and 2 give delays of 0.5, none
        // and 1.5. The delay is added before the keyframe is checked, so skipping a bad one does
        // not shift those after it.
        const float gap = keyframe->getTime() - lastTime;
        lastTime = keyframe->getTime();
        if (gap > 0)
            actions.pushBack(mica::DelayTime::create(gap));

        const Value& value = keyframe->getValue();
        const mica::ValueVector& list = value.asValueVector();
        if (value.getType() != Value::Type::VECTOR || list.size() < 2 ||
            list[0].getType() != Value::Type::STRING || !isNumber(list[1])) {
            refuse("callback keyframe");
            continue;
        }
        const std::string callbackName = list[0].asString();
        const int targetType = list[1].asInt();

        if (jsControlled) {
            const std::string key = std::to_string(targetType) + ":" + callbackName;
            // Each run gets a copy, so the registered function stays in the map for further runs.
            // A keyframe without a registered function adds no call.
            if (mica::CallFunc* callFunc = m_keyframeCallFuncs.at(key))
                if (mica::CallFunc* copy = callFunc->clone())
                    actions.pushBack(copy);
            continue;
        }
        Ref* target = nullptr;
        // Type 1 calls the root node and type 2 the owner. With another type the target stays
        // null, the cast below gives null too, and the keyframe is skipped.
        if (targetType == 1)
            target = m_rootNode.get();
        else if (targetType == 2)
            target = owner;
        auto* resolver = dynamic_cast<MCBSelectorResolver*>(target);
        if (resolver == nullptr || callbackName.empty())
            continue;
        const SEL_CallFuncN selector = resolver->resolveCallFuncSelector(target, callbackName.c_str());
        if (selector == nullptr)
            continue;
        mica::CallFuncN* call = mica::CallFuncN::create([target, selector](Node* node) { (target->*selector)(node); });
        // The call keeps its target alive for as long as it may run.
        call->setTargetCallback(target);
        actions.pushBack(call);
    }
    // Null tells the caller that there is nothing to run, as for a channel without keyframes.
    return actions.empty() ? nullptr : mica::Sequence::create(actions);
}

mica::Sequence* MCBAnimationManager::actionForSoundChannel(MCBSequenceProperty* channel)
{
    if (channel == nullptr)
        return nullptr;
    mica::Vector<mica::FiniteTimeAction*> actions;
    float lastTime = 0;
    for (MCBKeyframe* keyframe : mica::Vector<MCBKeyframe*>(channel->getKeyframes())) {
        const float gap = keyframe->getTime() - lastTime;
        lastTime = keyframe->getTime();
        if (gap > 0)
            actions.pushBack(mica::DelayTime::create(gap));

        const Value& value = keyframe->getValue();
        const mica::ValueVector& list = value.asValueVector();
        // A sound keyframe holds the file name followed by three numbers, which are passed on in
        // the same order. Another shape is logged and skipped, while its delay stays in place.
        if (value.getType() != Value::Type::VECTOR || list.size() < 4 ||
            list[0].getType() != Value::Type::STRING || !isNumber(list[1]) || !isNumber(list[2]) ||
            !isNumber(list[3])) {
            refuse("sound keyframe");
            continue;
        }
        actions.pushBack(MCBSoundEffect::actionWithSoundFile(list[0].asString(), list[1].asFloat(),
                                                             list[2].asFloat(), list[3].asFloat()));
    }
    return actions.empty() ? nullptr : mica::Sequence::create(actions);
}

} // namespace builder
