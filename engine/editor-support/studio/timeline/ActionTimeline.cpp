#include "editor-support/studio/timeline/ActionTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "scene/Node.h"

namespace studio::timeline {

namespace {

/// Keeps an action timeline and its target alive while its callbacks run: one may remove the
/// tree the action runs on.
class Held {
public:
    explicit Held(ActionTimeline* action) : m_action(action), m_node(action->getTarget())
    {
        m_action->retain();
        if (m_node != nullptr)
            m_node->retain();
    }
    ~Held()
    {
        if (m_node != nullptr)
            m_node->release();
        m_action->release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    ActionTimeline* m_action;
    mica::Node* m_node;
};

} // namespace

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
    const Held held(this);
    const float advance = delta * m_timeSpeed;
    if (!std::isnan(advance)) {
        m_time += static_cast<double>(advance);
        m_frameClock += static_cast<double>(advance) / static_cast<double>(m_frameInternal);
        // Within a hair of a whole frame the head is on it: the host's frame time is a float step
        // short of 1/60 s, and the shortfall must not hold a frame back for a step.
        constexpr double kSnap = 1e-4;
        const double whole = std::round(m_frameClock);
        if (whole != m_frameClock && std::fabs(m_frameClock - whole) < kSnap) {
            m_frameClock = whole;
            if (std::fabs(whole) < static_cast<double>(std::numeric_limits<int>::max()))
                m_time = frameTime(static_cast<int>(whole));
        }
    }
    // Played backwards, the play head stops at the start frame: no frame of the play lies before it.
    if (advance < 0 && m_frameClock <= m_startFrame) {
        m_frameClock = m_startFrame;
        m_time = frameTime(m_startFrame);
    }
    // A huge speed takes the clock past any int frame: the frame is held at the int range's edges.
    // The whole frames reached, counted down also below frame 0: truncated, a negative range would
    // show its first frame for no step and a frame past its end before ending.
    constexpr int kFirst = std::numeric_limits<int>::min();
    constexpr int kLast = std::numeric_limits<int>::max();
    const int shownBefore = m_currentFrame;
    const double reached = std::floor(m_frameClock);
    m_currentFrame = reached >= kLast ? kLast : (reached > kFirst ? static_cast<int>(reached) : kFirst);
    // The step that reaches past the end frame plays up to the end frame and no further: the
    // frames behind it belong to other sections of the timeline, their keys and poses too. A head
    // already past it (started beyond it, or a range given backwards) does not turn back.
    const bool pastEnd = m_frameClock >= static_cast<double>(m_endFrame) + 1.0;
    if (pastEnd)
        m_currentFrame = std::min(m_currentFrame, std::max(m_endFrame, shownBefore));
    unsigned int jump = m_jumpCount;
    if (m_jumpUnshown) {
        // The timelines have not seen the last jump: they jump too, and fire no key on the way.
        gotoFrame(m_currentFrame);
        jump = m_jumpCount;
    } else {
        stepToFrame(m_currentFrame);
    }
    // A handler that jumped or paused has put the play head where it wants it.
    if (m_jumpCount != jump || !m_playing)
        return;

    // The end comes on the step that reaches a frame past the end frame: the end frame shows
    // as long as any other.
    if (pastEnd) {
        // What plays next is a new pass, whether the loop, the last-frame callback or a later
        // call starts it: the key on its first frame fires, as on the first lap, also when the
        // end frame lies in that key's span.
        for (Timeline* timeline : m_timelineList)
            timeline->endPass();
        if (m_lastFrameListener) {
            const LastFrameCallFunc callback = m_lastFrameListener;
            callback();
        }
        // The callback put the play head elsewhere (played on from another frame, paused on one):
        // neither the restart nor the stop may undo it.
        if (m_jumpCount != jump)
            return;
        if (m_playing)
            m_playing = m_loop;
        if (m_playing) {
            gotoFrameAndPlay(m_startFrame, m_endFrame, true);
        } else {
            // Ended, or paused by the callback: the head waits on the frame it ended on, the end
            // frame unless it lay past it already.
            placeAt(m_currentFrame);
        }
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
    const int shownBefore = m_currentFrame;
    m_startFrame = startIndex;
    m_endFrame = endIndex;
    m_currentFrame = currentFrameIndex;
    m_loop = loop;
    m_sectionSet = true;
    // A play started is a new pass, also over the section it restarts while that plays (an attack
    // mashed): the key of the section its first frame lies on is met again. A play resumed from
    // the frame a pause holds (a hit-stop) goes on with the pass the pause kept: the key there has
    // fired.
    if (m_playing || currentFrameIndex != shownBefore || m_jumpUnshown) {
        for (Timeline* timeline : m_timelineList)
            timeline->endPass();
    }
    placeAt(m_currentFrame);
    resume();
    gotoFrame(m_currentFrame);
}

void ActionTimeline::gotoFrameAndPause(int startIndex)
{
    holdIfShown(startIndex);
    m_startFrame = m_currentFrame = startIndex;
    m_sectionSet = true;
    placeAt(m_currentFrame);
    pause();
    gotoFrame(m_currentFrame);
}

void ActionTimeline::setCurrentFrame(int frameIndex)
{
    if (frameIndex < m_startFrame || frameIndex > m_endFrame)
        return;
    holdIfShown(frameIndex);
    m_currentFrame = frameIndex;
    placeAt(m_currentFrame);
    // A jump, not play: no key between the two frames fires. Playing on a node the frame shows
    // at once; otherwise the next step shows it, as a jump.
    if (m_playing && m_target != nullptr && !m_timelineMap.empty() && m_duration != 0) {
        gotoFrame(m_currentFrame);
    } else {
        ++m_jumpCount;
        m_pendingEvents.clear();
        m_jumpUnshown = true;
    }
}

bool ActionTimeline::isInSection(int64_t frameIndex) const
{
    // A range given backwards holds its start frame alone: the play head stays there.
    return !m_sectionSet || (frameIndex >= m_startFrame && frameIndex <= std::max(m_startFrame, m_endFrame));
}

void ActionTimeline::holdIfShown(int frame)
{
    // Paused or sought onto the frame a play ended on, the head stays in that play's pass: the key
    // there has fired for it.
    if (frame != m_currentFrame || m_jumpUnshown)
        return;
    for (Timeline* timeline : m_timelineList)
        timeline->keepPass();
}

void ActionTimeline::placeAt(int frame)
{
    m_time = frameTime(frame);
    m_frameClock = frame;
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
    const unsigned int jump = ++m_jumpCount;
    // Keys an earlier jump landed on are left behind.
    m_pendingEvents.clear();
    m_jumpUnshown = m_target == nullptr;
    if (m_target == nullptr)
        return;
    const Held held(this);
    // By position, each timeline held for its call: an event callback may remove timelines. A jump
    // made by the callback has already moved every timeline; one left for the next step (made while
    // paused) has moved none, and this frame still shows whole until then.
    for (long i = 0; i < m_timelineList.size() && (m_jumpCount == jump || m_jumpUnshown); ++i) {
        Timeline* timeline = m_timelineList.at(i);
        timeline->retain();
        timeline->gotoFrame(frameIndex);
        timeline->release();
    }
}

void ActionTimeline::stepToFrame(int frameIndex)
{
    const unsigned int jump = m_jumpCount;
    const Held held(this);
    for (long i = 0; i < m_timelineList.size() && (m_jumpCount == jump || m_jumpUnshown); ++i) {
        Timeline* timeline = m_timelineList.at(i);
        timeline->retain();
        timeline->stepToFrame(frameIndex);
        timeline->release();
    }
}

void ActionTimeline::emitFrameEvent(Frame* frame)
{
    if (!m_frameEventListener || frame == nullptr)
        return;
    if (m_inFrameEvent) {
        // A key that a handler's jump lands on runs once that handler has returned: handlers that
        // send the play head to each other's keys would otherwise call each other without end.
        m_pendingEvents.pushBack(frame);
        return;
    }
    const Held held(this);
    m_inFrameEvent = true;
    struct Reset {
        ActionTimeline& action;
        ~Reset()
        {
            action.m_inFrameEvent = false;
            action.m_pendingEvents.clear();
        }
    } reset{*this};
    {
        // A copy: the callback may replace or clear itself.
        const FrameEventCallFunc callback = m_frameEventListener;
        callback(frame);
    }
    if (m_pendingEvents.empty())
        return;
    // Each key runs its handler at most once in one call, however the handlers jump.
    mica::Vector<Frame*> called;
    called.pushBack(frame);
    while (!m_pendingEvents.empty()) {
        Frame* landed = m_pendingEvents.front();
        landed->retain();
        m_pendingEvents.erase(0);
        // Still a key of this action on a live node, not yet called here.
        const Timeline* timeline = landed->getTimeline();
        if (!called.contains(landed) && landed->getNode() != nullptr && timeline != nullptr
            && timeline->getActionTimeline() == this && m_frameEventListener) {
            called.pushBack(landed);
            const FrameEventCallFunc callback = m_frameEventListener;
            callback(landed);
        }
        landed->release();
    }
}

} // namespace studio::timeline
