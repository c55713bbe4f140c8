/*
 * Animates one widget from key frames that are kept in one list per kind. Either loader fills the
 * lists and then looks up the widget by action tag. refreshActionProperty turns each list into a
 * sequence of steps and joins them in one spawn, which playAction wraps and runs on the widget. A
 * separate path, updateActionToTimeLine, poses the widget at a given time without running
 * anything. Playing needs a bound widget and a spawn, so the unit time is set, or the spawn
 * refreshed, after loading and after later frame changes.
 */
#include "editor-support/studio/uiaction/ActionNode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "actions/Sequence.h"
#include "actions/Spawn.h"
#include "core/base/Utils.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "widgets/Helper.h"
#include "widgets/Widget.h"

namespace studio {

using namespace mica;

namespace {

// Tracks are kept in the order move, scale, rotation, fade, tint; the kinds number tint before fade.
int listIndexOf(int frameType)
{
    // Kind 3, tint, therefore goes to list 4, and kind 4, fade, to list 3. The -1 for an unknown
    // kind makes addFrame and deleteFrame ignore the frame.
    switch (frameType) {
    case kKeyframeMove: return 0;
    case kKeyframeScale: return 1;
    case kKeyframeRotate: return 2;
    case kKeyframeFade: return 3;
    case kKeyframeTint: return 4;
    default: return -1;
    }
}

// Frame numbers come from files: a span between the int range's edges does not fit an int.
float frameSpan(const ActionFrame* from, const ActionFrame* to)
{
    // Widening one operand is enough to make the subtraction 64-bit: from -2000000000 to
    // 2000000000 gives 4000000000. The result is negative when the frames are out of order.
    return static_cast<float>(static_cast<int64_t>(to->getFrameIndex()) - from->getFrameIndex());
}

// The frame's first reference is handed to the autorelease pool, so a caller that wants to keep
// the frame must add it to a list before the pool drains.
template <typename F>
F* newFrame(int index, int easing, const std::vector<float>& parameters)
{
    auto* frame = new F();
    frame->setFrameIndex(index);
    frame->setEasingType(easing);
    frame->setEasingParameter(parameters);
    frame->autorelease();
    return frame;
}

} // namespace

ActionNode::ActionNode() = default;

// Gives back the references that the two setters took.
ActionNode::~ActionNode()
{
    setPlayedAction(nullptr);
    setSpawn(nullptr);
}

// Retains the new spawn before releasing the old one, so that setting the spawn already held
// cannot destroy it in between.
void ActionNode::setSpawn(Spawn* spawn)
{
    if (spawn)
        spawn->retain();
    if (m_actionSpawn)
        m_actionSpawn->release();
    m_actionSpawn = spawn;
}

// Swaps the held reference in the same order as setSpawn. It does not stop the earlier action;
// that is the task of stopAction.
void ActionNode::setPlayedAction(Action* action)
{
    if (action)
        action->retain();
    if (m_action)
        m_action->release();
    m_action = action;
}

// Appends without sorting, so frames must be added in rising index order: the builders and the
// index getters below rely on list order.
void ActionNode::addFrame(ActionFrame* frame)
{
    if (frame == nullptr)
        return;
    const int list = listIndexOf(frame->getFrameType());
    if (list >= 0)
        m_frameArray[list].pushBack(frame);
}

// The list is chosen by the frame's present type, so a frame whose type was changed after it was
// added is looked for in the wrong list.
void ActionNode::deleteFrame(ActionFrame* frame)
{
    if (frame == nullptr)
        return;
    const int list = listIndexOf(frame->getFrameType());
    if (list >= 0)
        m_frameArray[list].eraseObject(frame);
}

const Vector<ActionFrame*>& ActionNode::getFrames(int list) const
{
    // The shared empty list lets an index out of range return a reference that stays valid.
    static const Vector<ActionFrame*> none;
    return list >= 0 && list < kFrameListCount ? m_frameArray[list] : none;
}

void ActionNode::clearAllFrame()
{
    for (auto& frames : m_frameArray)
        frames.clear();
}

// One record can yield up to five frames, one for each kind, which share index, easing and
// parameters. The presence of the first key of a group, such as "positionx" or "colorr", decides
// whether its frame is made; the other keys of the group are then read without a check.
void ActionNode::initWithDictionary(const rapidjson::Value& dic, Ref* root)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    setActionTag(helper->getIntValue_json(dic, "ActionTag"));
    const int frameCount = helper->getArrayCount_json(dic, "actionframelist");
    for (int i = 0; i < frameCount; ++i) {
        const rapidjson::Value& record = helper->getDictionaryFromArray_json(dic, "actionframelist", i);
        const int index = helper->getIntValue_json(record, "frameid");
        const int easing = helper->getIntValue_json(record, "tweenType");
        std::vector<float> parameters;
        const int parameterCount = helper->getArrayCount_json(record, "tweenParameter");
        for (int j = 0; j < parameterCount; ++j)
            parameters.push_back(helper->getFloatValueFromArray_json(record, "tweenParameter", j));

        if (helper->checkObjectExist_json(record, "positionx")) {
            auto* frame = newFrame<ActionMoveFrame>(index, easing, parameters);
            frame->setPosition(
                Vec2(helper->getFloatValue_json(record, "positionx"), helper->getFloatValue_json(record, "positiony")));
            addFrame(frame);
        }
        if (helper->checkObjectExist_json(record, "scalex")) {
            auto* frame = newFrame<ActionScaleFrame>(index, easing, parameters);
            frame->setScaleX(helper->getFloatValue_json(record, "scalex"));
            frame->setScaleY(helper->getFloatValue_json(record, "scaley"));
            addFrame(frame);
        }
        if (helper->checkObjectExist_json(record, "rotation")) {
            auto* frame = newFrame<ActionRotationFrame>(index, easing, parameters);
            frame->setRotation(helper->getFloatValue_json(record, "rotation"));
            addFrame(frame);
        }
        if (helper->checkObjectExist_json(record, "opacity")) {
            auto* frame = newFrame<ActionFadeFrame>(index, easing, parameters);
            frame->setOpacity(helper->getIntValue_json(record, "opacity"));
            addFrame(frame);
        }
        if (helper->checkObjectExist_json(record, "colorr")) {
            auto* frame = newFrame<ActionTintFrame>(index, easing, parameters);
            // The casts keep the low eight bits, so a channel value of 256 becomes 0.
            frame->setColor(Color3B(static_cast<uint8_t>(helper->getIntValue_json(record, "colorr")),
                                    static_cast<uint8_t>(helper->getIntValue_json(record, "colorg")),
                                    static_cast<uint8_t>(helper->getIntValue_json(record, "colorb"))));
            addFrame(frame);
        }
    }
    // This comes last because the search uses the action tag set at the top.
    initActionNodeFromRoot(root);
}

// Reads the same data as initWithDictionary, but from a list of children that is walked in file
// order. A null loader or node leaves everything as it was, including the bound widget.
void ActionNode::initWithBinary(StudioLoader* loader, stExpStudioNode* node, Ref* root)
{
    if (loader == nullptr || node == nullptr)
        return;
    // The list is only remembered here and read after the loop. If a key occurs twice, the last
    // one counts.
    stExpStudioNode* frameList = nullptr;
    stExpStudioNode* children = node->GetChildArray(loader);
    for (int i = 0; children != nullptr && i < node->GetChildNum(); ++i) {
        const char* key = children[i].GetName(loader);
        if (std::strcmp(key, "ActionTag") == 0)
            setActionTag(std::atoi(children[i].GetValue(loader)));
        else if (std::strcmp(key, "actionframelist") == 0)
            frameList = &children[i];
    }

    stExpStudioNode* records = frameList ? frameList->GetChildArray(loader) : nullptr;
    for (int i = 0; records != nullptr && i < frameList->GetChildNum(); ++i) {
        stExpStudioNode* keys = records[i].GetChildArray(loader);
        // These locals start afresh for every record, so a value missing from one record is not
        // filled from the record before it.
        int index = 0;
        int easing = 0;
        std::vector<float> parameters;
        float x = 0;
        float scaleX = 0;
        uint8_t blue = 255;
        uint8_t green = 255;
        for (int j = 0; keys != nullptr && j < records[i].GetChildNum(); ++j) {
            stExpStudioNode& child = keys[j];
            const char* key = child.GetName(loader);
            const char* value = child.GetValue(loader);
            if (std::strcmp(key, "frameid") == 0) {
                index = std::atoi(value);
            } else if (std::strcmp(key, "tweenType") == 0) {
                easing = std::atoi(value);
            } else if (std::strcmp(key, "tweenParameter") == 0) {
                // A repeated parameter list replaces the earlier one instead of extending it.
                parameters.clear();
                stExpStudioNode* values = child.GetChildArray(loader);
                for (int k = 0; values != nullptr && k < child.GetChildNum(); ++k)
                    parameters.push_back(static_cast<float>(utils::atof(values[k].GetValue(loader))));
            } else if (std::strcmp(key, "positionx") == 0) {
                x = static_cast<float>(utils::atof(value));
            } else if (std::strcmp(key, "positiony") == 0) {
                // The frame is built as soon as its closing key is met, with what has been read so
                // far. "frameid", "tweenType", "tweenParameter" and "positionx" must therefore
                // come before "positiony"; otherwise the frame gets index 0, easing 0, no
                // parameters or x 0.
                auto* frame = newFrame<ActionMoveFrame>(index, easing, parameters);
                frame->setPosition(Vec2(x, static_cast<float>(utils::atof(value))));
                addFrame(frame);
            } else if (std::strcmp(key, "scalex") == 0) {
                scaleX = static_cast<float>(utils::atof(value));
            } else if (std::strcmp(key, "scaley") == 0) {
                // "scaley" closes the pair in the same way, so "scalex" has to precede it.
                auto* frame = newFrame<ActionScaleFrame>(index, easing, parameters);
                frame->setScaleX(scaleX);
                frame->setScaleY(static_cast<float>(utils::atof(value)));
                addFrame(frame);
            } else if (std::strcmp(key, "rotation") == 0) {
                auto* frame = newFrame<ActionRotationFrame>(index, easing, parameters);
                frame->setRotation(static_cast<float>(utils::atof(value)));
                addFrame(frame);
            } else if (std::strcmp(key, "opacity") == 0) {
                auto* frame = newFrame<ActionFadeFrame>(index, easing, parameters);
                frame->setOpacity(std::atoi(value));
                addFrame(frame);
            } else if (std::strcmp(key, "colorb") == 0) {
                blue = static_cast<uint8_t>(std::atoi(value));
            } else if (std::strcmp(key, "colorg") == 0) {
                green = static_cast<uint8_t>(std::atoi(value));
            } else if (std::strcmp(key, "colorr") == 0) {
                // Red closes the colour: blue and green count only if they came before it, and a
                // channel not read by then is 255.
                auto* frame = newFrame<ActionTintFrame>(index, easing, parameters);
                frame->setColor(Color3B(static_cast<uint8_t>(std::atoi(value)), green, blue));
                addFrame(frame);
            }
        }
    }
    initActionNodeFromRoot(root);
}

// If root is not a widget, or no widget carries the tag, the earlier binding stays.
void ActionNode::initActionNodeFromRoot(Ref* root)
{
    auto* widget = dynamic_cast<ui::Widget*>(root);
    if (widget == nullptr)
        return;
    if (ui::Widget* found = ui::Helper::seekActionWidgetByActionTag(widget, m_actionTag))
        m_object.reset(found);
}

// Step durations are computed when the spawn is built, so a new unit time takes effect only
// through a rebuild. An action that is already playing keeps its old durations.
void ActionNode::setUnitTime(float time)
{
    m_unitTime = time;
    refreshActionProperty();
}

Node* ActionNode::getActionNode() { return m_object.get(); }

// Makes one step for each pair of neighbouring frames; a list with fewer than two frames adds no
// track. With frames at 0, 10 and 30 and a unit time of 0.5, the steps last 5 and 10. The first
// frame only marks where the first span begins, and its own value is in no step. Without a bound
// widget it returns null and leaves the earlier spawn in place.
Spawn* ActionNode::refreshActionProperty()
{
    if (getActionNode() == nullptr)
        return nullptr;
    Vector<FiniteTimeAction*> tracks;
    for (const auto& frames : m_frameArray) {
        if (frames.size() < 2)
            continue;
        Vector<FiniteTimeAction*> steps;
        for (long i = 1; i < frames.size(); ++i) {
            ActionFrame* previous = frames.at(i - 1);
            ActionFrame* frame = frames.at(i);
            const float duration = frameSpan(previous, frame) * m_unitTime;
            // The cast of a null action is null too, so a frame that cannot build an action is
            // left out of the sequence.
            if (auto* step = dynamic_cast<FiniteTimeAction*>(frame->getAction(duration)))
                steps.pushBack(step);
        }
        if (Sequence* sequence = Sequence::create(steps))
            tracks.pushBack(sequence);
    }
    setSpawn(Spawn::create(tracks));
    return m_actionSpawn;
}

// Does nothing until a widget is bound and a spawn has been built. Each call wraps the spawn in a
// new sequence and replaces the held action, so stopAction and isActionDoneOnce afterwards concern
// the latest play alone.
void ActionNode::playAction()
{
    if (getActionNode() == nullptr || m_actionSpawn == nullptr)
        return;
    setPlayedAction(Sequence::create(m_actionSpawn, nullptr));
    runAction();
}

void ActionNode::runAction()
{
    Node* node = getActionNode();
    if (node != nullptr && m_action != nullptr)
        node->runAction(m_action);
}

// The action stays held after the stop, so isActionDoneOnce goes on asking it.
void ActionNode::stopAction()
{
    Node* node = getActionNode();
    if (node != nullptr && m_action != nullptr)
        node->stopAction(m_action);
}

// Looks only at the first frame of each list, which is its earliest only if the frames were added
// in order. Lists that start at 5 and 3 give 3. With no frames at all the result is 0.
int ActionNode::getFirstFrameIndex() const
{
    int first = 99999;
    bool any = false;
    for (const auto& frames : m_frameArray) {
        if (frames.empty())
            continue;
        any = true;
        first = std::min(first, frames.at(0)->getFrameIndex());
    }
    return any ? first : 0;
}

// The counterpart of getFirstFrameIndex, reading the last frame of each list under the same
// assumption of order. A result of 0 can mean no frames or a last frame at 0.
int ActionNode::getLastFrameIndex() const
{
    int last = -1;
    bool any = false;
    for (const auto& frames : m_frameArray) {
        if (frames.empty())
            continue;
        any = true;
        last = std::max(last, frames.back()->getFrameIndex());
    }
    return any ? last : 0;
}

// Poses the widget at a time, list by list, using the first frame at or after that time. A time
// before the first frame applies that frame whole. A list whose last frame lies before the time
// applies nothing, so its property keeps the value it has.
bool ActionNode::updateActionToTimeLine(float time)
{
    bool result = false;
    for (const auto& frames : m_frameArray) {
        for (long i = 0; i < frames.size(); ++i) {
            ActionFrame* frame = frames.at(i);
            const float frameTime = static_cast<float>(frame->getFrameIndex()) * m_unitTime;
            // The comparison is exact, so it hits when the caller forms the time by the same
            // product of index and unit time. A near miss goes through the interpolation below
            // instead.
            if (frameTime == time) {
                easingToFrame(1.0f, 1.0f, nullptr, frame);
                result = true;
                break;
            }
            if (frameTime > time) {
                if (i == 0) {
                    easingToFrame(1.0f, 1.0f, nullptr, frame);
                    result = false;
                } else {
                    ActionFrame* source = frames.at(i - 1);
                    const float sourceTime = static_cast<float>(source->getFrameIndex()) * m_unitTime;
                    const float duration = frameSpan(source, frame) * m_unitTime;
                    // The source frame is applied whole first, because the next step starts from
                    // the widget's present state. A rotation, for example, turns by a difference
                    // and would end at the wrong angle from any other start.
                    easingToFrame(duration, 1.0f, nullptr, source);
                    // Frames out of order can give no span: the destination then applies whole.
                    const float fraction = duration > 0 ? (time - sourceTime) / duration : 1.0f;
                    // With a unit time of 0.5, frames at 2 and 6 and a time of 1.5, the source
                    // time is 1, the duration 2 and the fraction 0.25, so the widget is posed a
                    // quarter of the way, before easing.
                    easingToFrame(duration, fraction, source, frame);
                    result = true;
                }
                break;
            }
        }
    }
    return result;
}

// Applies an action by hand instead of running it on the node, so nothing continues after the
// call. The delayTime argument is the progress through the action, where 1 means its end, and not
// a time in seconds. A null source makes a rotation frame use its absolute form.
void ActionNode::easingToFrame(float duration, float delayTime, ActionFrame* srcFrame, ActionFrame* destFrame)
{
    if (destFrame == nullptr)
        return;
    Action* action = destFrame->getAction(duration, srcFrame);
    Node* node = getActionNode();
    if (action == nullptr || node == nullptr)
        return;
    // The action must be bound to its target before update can change anything on it.
    action->startWithTarget(node);
    action->update(delayTime);
}

// Counts as done when nothing has been played or no widget is bound, so a caller that waits for
// the end is not held up by this node.
bool ActionNode::isActionDoneOnce()
{
    if (m_action == nullptr || getActionNode() == nullptr)
        return true;
    return m_action->isDone();
}

} // namespace studio
