#pragma once

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/base/WeakRef.h"
#include "editor-support/studio/timeline/Frame.h"

namespace mica {
class Node;
}

namespace studio::timeline {

class ActionTimeline;

/**
 * @brief The key frames of one property of one node, and the play head over them.
 *
 * `stepToFrame` moves the play head from where it was and enters every event frame it passes:
 * forward the frames after the old play head up to and including the new one, in list order;
 * backward those from the new play head up to but not including the old one, last first.
 * `gotoFrame` jumps by binary search and enters only the key frame it lands in; a step back from
 * inside that key frame's span does not enter it a second time. Frames are
 * expected in non-decreasing index order; frames out of order never make either walk run past one
 * lap of the list. A callback that moves the timeline again ends the move that called it. The
 * node is not owned and reads as none once destroyed.
 */
class Timeline : public mica::Ref {
public:
    static Timeline* create();
    Timeline() = default;
    ~Timeline() override;

    virtual void gotoFrame(int frameIndex);
    virtual void stepToFrame(int frameIndex);

    virtual const mica::Vector<Frame*>& getFrames() const { return m_frames; }
    virtual void addFrame(Frame* frame);
    /// Inserts before list position `index`; an index outside 0..count is ignored.
    virtual void insertFrame(Frame* frame, int index);
    virtual void removeFrame(Frame* frame);

    virtual void setActionTag(int tag) { m_actionTag = tag; }
    virtual int getActionTag() const { return m_actionTag; }
    virtual void setNode(mica::Node* node);
    /// The node, or null when none was set or it has been destroyed since.
    virtual mica::Node* getNode() const;
    virtual void setActionTimeline(ActionTimeline* action);
    /// The owning action timeline, or null when none was set or it has been destroyed since.
    virtual ActionTimeline* getActionTimeline() const;

    /// A new autoreleased timeline with the same tag and clones of the frames, bound to nothing.
    virtual Timeline* clone();

protected:
    virtual void apply(int frameIndex);
    virtual void binarySearchKeyFrame(int frameIndex);
    virtual void updateCurrentKeyFrame(int frameIndex);

    /// Makes `frame` current and enters it towards `next`.
    void enter(Frame* frame, Frame* next, int frameIndex);
    /// Finds the key frame at `frameIndex` by binary search and sets the interval; returns it and
    /// its next in `from` and `to`, and whether it must be entered.
    bool locateKeyFrame(int frameIndex, Frame*& from, Frame*& to);
    /// A step back from the play head to `frameIndex`: fires the event frames passed on the way
    /// down and lands as a jump does, without entering an event frame it did not pass.
    void stepBack(int frameIndex);

    mica::Vector<Frame*> m_frames;
    Frame* m_currentKeyFrame{nullptr};
    int m_currentKeyFrameIndex{0};
    int m_fromIndex{0};
    int m_toIndex{0};
    int m_betweenDuration{0};
    int m_actionTag{0};
    /// The frame of the last move, once there was one: the direction of the next step.
    int m_playHead{0};
    bool m_hasPlayHead{false};
    /// The key frame the last jump landed in, while the play head stays in its span; compared only.
    const Frame* m_landedKeyFrame{nullptr};
    /// Counts the moves; a walk that sees it change after a callback stops.
    unsigned int m_moveCount{0};
    mica::WeakRef<ActionTimeline> m_actionTimeline;
    mica::WeakRef<mica::Node> m_node;

private:
    friend class ActionTimeline;
    /// A play ended or was started anew: the next jump starts a new pass, which meets the key
    /// frame it lands on again, also the current one, when that lies in the section played. A step
    /// goes on with the old pass.
    void endPass() { m_passEnded = true; }
    /// The next jump goes on with the pass that ended: it enters only a key frame not current.
    void keepPass() { m_passEnded = false; }
    /// Whether `frame` lies in the section its action plays (any frame, for a timeline alone).
    bool inPlayedSection(const Frame* frame) const;
    bool m_passEnded{false};
};

} // namespace studio::timeline
