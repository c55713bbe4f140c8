#include "editor-support/studio/timeline/ActionTimeline.h"

#include <cmath>
#include <limits>
#include <new>

#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "scene/Node.h"

namespace studio::timeline {

void foreachNodeDescendant(mica::Node* parent, const std::function<void(mica::Node*)>& callback)
{
    callback(parent);
    // A copy retains the children: the callback may reshape the tree.
    const mica::Vector<mica::Node*> children = parent->getChildren();
    for (mica::Node* child : children)
        foreachNodeDescendant(child, callback);
}

ActionTimeline* ActionTimeline::create()
{
    return mica::autoreleaseIfInit(new (std::nothrow) ActionTimeline(), [](ActionTimeline* a) { return a->init(); });
}

ActionTimeline::~ActionTimeline()
{
    for (Timeline* timeline : m_timelineList)
        timeline->setActionTimeline(nullptr);
}

ActionTimeline* ActionTimeline::clone() const
{
    ActionTimeline* copy = ActionTimeline::create();
    if (copy == nullptr)
        return nullptr;
    copy->setDuration(m_duration);
    copy->setTimeSpeed(m_timeSpeed);
    for (const auto& entry : m_timelineMap) {
        for (Timeline* timeline : entry.second) {
            if (Timeline* timelineCopy = timeline->clone())
                copy->addTimeline(timelineCopy);
        }
    }
    return copy;
}

void ActionTimeline::startWithTarget(mica::Node* target)
{
    mica::Action::startWithTarget(target);
    if (target == nullptr)
        return;
    setTag(target->getTag());
    foreachNodeDescendant(target, [this](mica::Node* node) {
        auto* data = dynamic_cast<ActionTimelineData*>(node->getUserObject());
        if (data == nullptr)
            return;
        auto it = m_timelineMap.find(data->getActionTag());
        if (it == m_timelineMap.end())
            return;
        const mica::Vector<Timeline*> timelines = it->second;
        for (Timeline* timeline : timelines)
            timeline->setNode(node);
    });
}

void ActionTimeline::step(float delta)
{
    if (!m_playing || m_timelineMap.empty() || m_duration == 0)
        return;
    const float advance = delta * m_timeSpeed;
    if (!std::isnan(advance))
        m_time += static_cast<double>(advance);
    // Played backwards, the play head stops at the start frame: no frame of the play lies before it.
    const double startTime = frameTime(m_startFrame);
    const bool heldAtStart = advance < 0 && m_time <= startTime;
    if (heldAtStart)
        m_time = startTime;
    // A huge speed takes the time past any int frame: the frame is held at the int range's edges.
    constexpr int kFirst = std::numeric_limits<int>::min();
    constexpr int kLast = std::numeric_limits<int>::max();
    const double frame = m_time / static_cast<double>(m_frameInternal);
    m_currentFrame = frame >= kLast ? kLast : (frame > kFirst ? static_cast<int>(frame) : kFirst);
    // A frame's own time may divide to just below it: the play head is on the last frame whose
    // time it has reached.
    if (m_currentFrame < kLast && frameTime(m_currentFrame + 1) <= m_time)
        ++m_currentFrame;
    if (heldAtStart)
        m_currentFrame = m_startFrame; // the time's quotient may round just below it
    stepToFrame(m_currentFrame);

    if (m_time > frameTime(m_endFrame)) {
        if (m_lastFrameListener) {
            const LastFrameCallFunc callback = m_lastFrameListener;
            callback();
        }
        m_playing = m_loop;
        if (m_playing)
            gotoFrameAndPlay(m_startFrame, m_endFrame, true);
        else
            m_time = frameTime(m_endFrame);
    }
}

void ActionTimeline::gotoFrameAndPlay(int startIndex) { gotoFrameAndPlay(startIndex, true); }

void ActionTimeline::gotoFrameAndPlay(int startIndex, bool loop) { gotoFrameAndPlay(startIndex, m_duration, loop); }

void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, bool loop)
{
    gotoFrameAndPlay(startIndex, endIndex, startIndex, loop);
}

void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, int currentFrameIndex, bool loop)
{
    m_startFrame = startIndex;
    m_endFrame = endIndex;
    m_currentFrame = currentFrameIndex;
    m_loop = loop;
    m_time = frameTime(m_currentFrame);
    resume();
    gotoFrame(m_currentFrame);
}

void ActionTimeline::gotoFrameAndPause(int startIndex)
{
    m_startFrame = m_currentFrame = startIndex;
    m_time = frameTime(m_currentFrame);
    pause();
    gotoFrame(m_currentFrame);
}

void ActionTimeline::setCurrentFrame(int frameIndex)
{
    if (frameIndex < m_startFrame || frameIndex > m_endFrame)
        return;
    m_currentFrame = frameIndex;
    m_time = frameTime(m_currentFrame);
    // Playing on a node, the frame shows at once, as the next step would show it.
    // Held: an event callback may stop the action.
    if (m_playing && m_target != nullptr && !m_timelineMap.empty() && m_duration != 0) {
        retain();
        stepToFrame(m_currentFrame);
        release();
    }
}

void ActionTimeline::addTimeline(Timeline* timeline)
{
    if (timeline == nullptr)
        return;
    mica::Vector<Timeline*>& entry = m_timelineMap[timeline->getActionTag()];
    if (entry.contains(timeline))
        return;
    m_timelineList.pushBack(timeline);
    entry.pushBack(timeline);
    timeline->setActionTimeline(this);
}

void ActionTimeline::removeTimeline(Timeline* timeline)
{
    if (timeline == nullptr)
        return;
    auto it = m_timelineMap.find(timeline->getActionTag());
    if (it == m_timelineMap.end() || !it->second.contains(timeline))
        return;
    // Either list may hold the last reference: the timeline goes once both have let it go.
    timeline->retain();
    timeline->setActionTimeline(nullptr);
    it->second.eraseObject(timeline);
    m_timelineList.eraseObject(timeline);
    timeline->release();
}

void ActionTimeline::gotoFrame(int frameIndex)
{
    if (m_target == nullptr)
        return;
    // By position, each timeline held for its call: an event callback may remove timelines.
    for (long i = 0; i < m_timelineList.size(); ++i) {
        Timeline* timeline = m_timelineList.at(i);
        timeline->retain();
        timeline->gotoFrame(frameIndex);
        timeline->release();
    }
}

void ActionTimeline::stepToFrame(int frameIndex)
{
    for (long i = 0; i < m_timelineList.size(); ++i) {
        Timeline* timeline = m_timelineList.at(i);
        timeline->retain();
        timeline->stepToFrame(frameIndex);
        timeline->release();
    }
}

void ActionTimeline::emitFrameEvent(Frame* frame)
{
    if (m_frameEventListener) {
        // A copy: the callback may replace or clear itself.
        const FrameEventCallFunc callback = m_frameEventListener;
        callback(frame);
    }
}

} // namespace studio::timeline
