#include "editor-support/studio/timeline/Timeline.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "editor-support/studio/timeline/ActionTimeline.h"
#include "scene/Node.h"

namespace studio::timeline {

namespace {

// Frame numbers are unsigned in files and int in calls: their differences are taken wide and held
// to int. A key past the int range stays where it is, beyond every frame, not below 0.
int span(unsigned int to, unsigned int from)
{
    const int64_t wide = static_cast<int64_t>(to) - static_cast<int64_t>(from);
    return static_cast<int>(
        std::clamp<int64_t>(wide, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

Timeline* Timeline::create() { return mica::autoreleaseIfInit(new (std::nothrow) Timeline(), true); }

Timeline::~Timeline()
{
    for (Frame* frame : m_frames)
        frame->setTimeline(nullptr);
}

void Timeline::setActionTimeline(ActionTimeline* action) { m_actionTimeline.reset(action); }

ActionTimeline* Timeline::getActionTimeline() const { return m_actionTimeline.get(); }

void Timeline::gotoFrame(int frameIndex)
{
    if (m_frames.empty())
        return;
    // Held: an event callback may let the timeline go.
    retain();
    const unsigned int move = ++m_moveCount;
    binarySearchKeyFrame(frameIndex);
    // A callback that moved the timeline again has shown its own frame.
    if (m_moveCount == move) {
        m_playHead = frameIndex;
        m_hasPlayHead = true;
        // A key frame the play head landed on or after: entered, so met by the pass that starts here.
        const bool inside = m_currentKeyFrame != nullptr && static_cast<int64_t>(frameIndex) >= m_currentKeyFrame->getFrameIndex();
        m_landedKeyFrame = inside ? m_currentKeyFrame : nullptr;
        apply(frameIndex);
    }
    release();
}

void Timeline::stepToFrame(int frameIndex)
{
    if (m_frames.empty())
        return;
    retain();
    const unsigned int move = ++m_moveCount;
    m_passEnded = false;
    if (m_hasPlayHead && frameIndex < m_playHead) {
        stepBack(frameIndex);
    } else {
        // Played forward, a later turn back is another pass.
        if (!m_hasPlayHead || frameIndex > m_playHead)
            m_landedKeyFrame = nullptr;
        updateCurrentKeyFrame(frameIndex);
    }
    if (m_moveCount == move) {
        m_playHead = frameIndex;
        m_hasPlayHead = true;
        // Out of the span the jump landed in, its key is one to meet again.
        if (m_currentKeyFrame != m_landedKeyFrame)
            m_landedKeyFrame = nullptr;
        apply(frameIndex);
    }
    release();
}

void Timeline::addFrame(Frame* frame)
{
    if (frame == nullptr)
        return;
    m_frames.pushBack(frame);
    frame->setTimeline(this);
}

void Timeline::insertFrame(Frame* frame, int index)
{
    if (frame == nullptr || index < 0 || index > m_frames.size())
        return;
    m_frames.insert(index, frame);
    frame->setTimeline(this);
}

void Timeline::removeFrame(Frame* frame)
{
    if (frame == nullptr)
        return;
    frame->setTimeline(nullptr);
    m_frames.eraseObject(frame);
    // The list's reference may have been the last one: the play head must not keep pointing at it.
    if (frame == m_currentKeyFrame && !m_frames.contains(frame))
        m_currentKeyFrame = nullptr;
    if (frame == m_landedKeyFrame && !m_frames.contains(frame))
        m_landedKeyFrame = nullptr;
}

void Timeline::setNode(mica::Node* node)
{
    m_node.reset(node);
    for (Frame* frame : m_frames)
        frame->setNode(node);
}

mica::Node* Timeline::getNode() const { return m_node.get(); }

Timeline* Timeline::clone()
{
    Timeline* timeline = Timeline::create();
    if (timeline == nullptr)
        return nullptr;
    timeline->setActionTag(m_actionTag);
    for (Frame* frame : m_frames) {
        if (Frame* copy = frame->clone())
            timeline->addFrame(copy);
    }
    return timeline;
}

void Timeline::apply(int frameIndex)
{
    if (m_currentKeyFrame == nullptr)
        return;
    const float percent = m_betweenDuration == 0
        ? 0.0f
        : static_cast<float>(static_cast<int64_t>(frameIndex) - m_currentKeyFrameIndex) / static_cast<float>(m_betweenDuration);
    m_currentKeyFrame->apply(percent);
}

void Timeline::enter(Frame* frame, Frame* next, int frameIndex)
{
    m_currentKeyFrame = frame;
    // An event callback may take the frames out of the list.
    frame->retain();
    next->retain();
    frame->onEnter(next, frameIndex);
    next->release();
    frame->release();
}

void Timeline::binarySearchKeyFrame(int frameIndex)
{
    Frame* from = nullptr;
    Frame* to = nullptr;
    const bool newPass = m_passEnded;
    m_passEnded = false;
    const bool mustEnter = locateKeyFrame(frameIndex, from, to);
    // A new pass that starts on the frame of the key shown meets that key again, when it is of
    // the section played; one that starts inside its span has not reached it. A key before the
    // section is entered only for its values: its event is not this section's (the event frame
    // checks that).
    if (mustEnter || (newPass && static_cast<int64_t>(frameIndex) == from->getFrameIndex() && inPlayedSection(from)))
        enter(from, to, frameIndex);
}

bool Timeline::inPlayedSection(const Frame* frame) const
{
    const ActionTimeline* action = getActionTimeline();
    return action == nullptr || action->isInSection(frame->getFrameIndex());
}

bool Timeline::locateKeyFrame(int frameIndex, Frame*& from, Frame*& to)
{
    const long n = m_frames.size();
    if (n == 0)
        return false;
    // Taken wide against the unsigned key indexes: a frame below 0 lies before every key, not past them.
    const int64_t f = frameIndex;
    Frame* first = m_frames.front();
    Frame* last = m_frames.back();
    bool enterAgain = false;

    if (f < first->getFrameIndex()) {
        from = to = first;
        // Forward play resumes at the first key frame: the frames after it are still ahead.
        m_fromIndex = 0;
        m_toIndex = 0;
        enterAgain = static_cast<unsigned int>(m_currentKeyFrameIndex) >= first->getFrameIndex();
        m_currentKeyFrameIndex = 0;
        m_betweenDuration = static_cast<int>(first->getFrameIndex());
    } else if (f >= last->getFrameIndex()) {
        from = to = last;
        m_fromIndex = static_cast<int>(n - 1);
        m_toIndex = 0;
        m_currentKeyFrameIndex = static_cast<int>(last->getFrameIndex());
        m_betweenDuration = 0;
    } else {
        auto index = [this](long i) { return m_frames.at(i)->getFrameIndex(); };
        long target = -1;
        long low = 0;
        long high = n - 1;
        while (low <= high) {
            const long mid = (low + high) / 2;
            if (mid + 1 < n && index(mid) <= f && f < index(mid + 1)) {
                target = mid;
                break;
            }
            if (index(mid) > f)
                high = mid - 1;
            else
                low = mid + 1;
        }
        if (target < 0) {
            // Frames out of order: the last interval that starts at or before f, else the first.
            target = 0;
            for (long i = n - 2; i >= 0; --i) {
                if (index(i) <= f) {
                    target = i;
                    break;
                }
            }
        }
        from = m_frames.at(target);
        to = m_frames.at(target + 1);
        m_fromIndex = static_cast<int>(target);
        m_toIndex = static_cast<int>(target + 1);
        enterAgain = target == 0 && static_cast<unsigned int>(m_currentKeyFrameIndex) < from->getFrameIndex();
        m_currentKeyFrameIndex = static_cast<int>(from->getFrameIndex());
        m_betweenDuration = span(to->getFrameIndex(), from->getFrameIndex());
    }

    return enterAgain || from != m_currentKeyFrame;
}

void Timeline::stepBack(int frameIndex)
{
    // Both ends past the current key frame and inside its interval: nothing passed, nothing to enter.
    if (m_currentKeyFrame != nullptr && m_currentKeyFrameIndex < frameIndex
        && m_playHead < static_cast<int64_t>(m_currentKeyFrameIndex) + m_betweenDuration)
        return;
    const unsigned int move = m_moveCount;
    const int64_t low = frameIndex;
    const int64_t high = m_playHead;
    // The keys passed lie at or below the current key frame's position (just above it only when
    // the list changed since): the walk starts there and goes down, last first, until the keys
    // lie below the new play head.
    long i = std::clamp<long>(m_fromIndex, 0, std::max<long>(m_frames.size() - 1, 0));
    while (i + 1 < m_frames.size() && static_cast<int64_t>(m_frames.at(i + 1)->getFrameIndex()) < high)
        ++i;
    for (; i >= 0; --i) {
        if (i >= m_frames.size()) {
            i = m_frames.size(); // a callback shortened the list
            continue;
        }
        Frame* frame = m_frames.at(i);
        const int64_t at = frame->getFrameIndex();
        if (at < low)
            break;
        // The key a jump landed in has fired for this pass already.
        if (!frame->isEnterWhenPassed() || at >= high || frame == m_landedKeyFrame)
            continue;
        Frame* next = i + 1 < m_frames.size() ? m_frames.at(i + 1) : frame;
        frame->retain();
        next->retain();
        frame->onEnter(next, static_cast<int>(at));
        next->release();
        frame->release();
        if (m_moveCount != move)
            return;
    }
    if (m_frames.empty()) {
        m_currentKeyFrame = nullptr;
        return;
    }
    Frame* from = nullptr;
    Frame* to = nullptr;
    const bool mustEnter = locateKeyFrame(frameIndex, from, to);
    // An event frame the play head did not pass (it lies below the new play head) stays silent.
    if (from->isEnterWhenPassed())
        m_currentKeyFrame = from;
    else if (mustEnter)
        enter(from, to, frameIndex);
}

void Timeline::updateCurrentKeyFrame(int frameIndex)
{
    if (m_currentKeyFrameIndex <= frameIndex && frameIndex < static_cast<int64_t>(m_currentKeyFrameIndex) + m_betweenDuration)
        return;
    long n = m_frames.size();
    if (n == 0)
        return;
    // Wide, as in a jump: a frame below 0 lies before every key.
    int64_t f = frameIndex;
    Frame* first = m_frames.front();
    Frame* last = m_frames.back();

    if (f < first->getFrameIndex()) {
        m_currentKeyFrameIndex = 0;
        m_betweenDuration = static_cast<int>(first->getFrameIndex());
        m_fromIndex = 0;
        m_toIndex = 0;
        enter(first, first, frameIndex);
        return;
    }
    if (f >= last->getFrameIndex()) {
        if (static_cast<unsigned int>(m_currentKeyFrameIndex) >= last->getFrameIndex())
            return;
        f = last->getFrameIndex();
    }
    // Behind the current key frame (a step back without a play head, or frames moved since): the
    // key frame there is found as a jump finds it.
    if (f < m_currentKeyFrameIndex) {
        binarySearchKeyFrame(static_cast<int>(f));
        return;
    }

    // Bounded to one lap: in order, every position is visited within it, so the stop test meets
    // the interval holding f; frames out of order may never meet it.
    const unsigned int move = m_moveCount;
    Frame* from = nullptr;
    Frame* next = nullptr;
    for (long visited = 0;;) {
        if (m_toIndex < 0 || m_toIndex >= n)
            m_toIndex = 0;
        m_fromIndex = m_toIndex;
        from = m_frames.at(m_fromIndex);
        m_currentKeyFrameIndex = static_cast<int>(from->getFrameIndex());
        m_toIndex = m_fromIndex + 1 < n ? m_fromIndex + 1 : 0;
        next = m_frames.at(m_toIndex);
        const int64_t at = from->getFrameIndex();
        if (f == at || (at < f && f < next->getFrameIndex()))
            break;
        if (++visited >= n)
            break;
        if (from->isEnterWhenPassed()) {
            // The event callback may change the list: keep the frames alive and re-read its size.
            from->retain();
            next->retain();
            from->onEnter(next, static_cast<int>(at));
            next->release();
            // Looked for where it was first: a search from the list's start would make a step cost
            // what lies behind the play head.
            bool stillListed = m_fromIndex < m_frames.size() && m_frames.at(m_fromIndex) == from;
            if (!stillListed) {
                // The callback moved the keys: the walk goes on from where this one is now.
                const long now = m_frames.getIndex(from);
                stillListed = now >= 0;
                if (stillListed) {
                    m_fromIndex = static_cast<int>(now);
                    m_toIndex = now + 1 < m_frames.size() ? m_fromIndex + 1 : 0;
                }
            }
            from->release();
            // A callback that moved the timeline again has settled it where it wanted it.
            if (m_moveCount != move)
                return;
            n = m_frames.size();
            if (n == 0 || !stillListed) {
                m_currentKeyFrame = nullptr;
                return;
            }
        }
    }

    if (m_fromIndex == n - 1)
        next = from;
    m_betweenDuration = span(next->getFrameIndex(), from->getFrameIndex());
    enter(from, next, frameIndex);
}

} // namespace studio::timeline
