#pragma once

#include <rapidjson/document.h>

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/base/WeakRef.h"
#include "editor-support/studio/uiaction/ActionFrame.h"

namespace mica {
class Action;
class Node;
class Spawn;
} // namespace mica

namespace studio {

class StudioLoader;
struct stExpStudioNode;

/**
 * @brief The key frames of one widget of an older UI action, in five tracks (move, scale,
 * rotation, fade, tint), played as engine actions or applied at any time.
 *
 * The widget is found by its action tag under the layout's root. It belongs to the layout, so
 * the node only points at it weakly: once the widget is gone the node plays and shows nothing.
 */
class ActionNode : public mica::Ref {
public:
    static constexpr int kFrameListCount = 5;

    ActionNode();
    ~ActionNode() override;

    /// Seconds per editor frame; rebuilds the tracks.
    void setUnitTime(float time);
    float getUnitTime() const { return m_unitTime; }
    void setActionTag(int tag) { m_actionTag = tag; }
    int getActionTag() const { return m_actionTag; }

    /// Appends a frame to the track of its kind (null and unknown kinds are ignored).
    void addFrame(ActionFrame* frame);
    void deleteFrame(ActionFrame* frame);
    void clearAllFrame();
    /// The track at `list` (0 move, 1 scale, 2 rotation, 3 fade, 4 tint); empty outside.
    const mica::Vector<ActionFrame*>& getFrames(int list) const;

    /// The smallest first index over the non-empty tracks (at most 99999); 0 without frames.
    int getFirstFrameIndex() const;
    /// The largest last index over the non-empty tracks; 0 without frames.
    int getLastFrameIndex() const;

    /// Puts the widget in the state its tracks give at `time` seconds; true when a track found it.
    virtual bool updateActionToTimeLine(float time);
    virtual void playAction();
    virtual void stopAction();
    virtual void initWithDictionary(const rapidjson::Value& dic, mica::Ref* root);
    virtual void initWithBinary(StudioLoader* loader, stExpStudioNode* node, mica::Ref* root);
    /// True without a played action, once it is done, or once the widget is gone.
    virtual bool isActionDoneOnce();
    /// The widget as a node, or null (none found, or gone).
    virtual mica::Node* getActionNode();
    /// Rebuilds the spawn of the tracks; null without a widget or without a track of two frames.
    virtual mica::Spawn* refreshActionProperty();
    virtual void runAction();
    virtual void initActionNodeFromRoot(mica::Ref* root);
    virtual void easingToFrame(float duration, float delayTime, ActionFrame* srcFrame, ActionFrame* destFrame);

private:
    void setSpawn(mica::Spawn* spawn);
    void setPlayedAction(mica::Action* action);

    float m_unitTime{0.1f};
    int m_actionTag{0};
    mica::Spawn* m_actionSpawn{nullptr};
    mica::Action* m_action{nullptr};
    mica::WeakRef<mica::Node> m_object;
    mica::Vector<ActionFrame*> m_frameArray[kFrameListCount];
};

} // namespace studio
