#pragma once

#include <string>

#include "core/base/Vector.h"
#include "core/base/WeakRef.h"
#include "core/math/Geometry.h"
#include "editor-support/studio/armature/DecorativeDisplay.h"

namespace studio {

class Bone;
class Skin;

/**
 * @brief A bone's list of displays and the one shown: switches the current display and keeps
 * its node's colour, opacity and visibility in step with the bone. The bone is a weak link.
 */
class DisplayManager : public mica::Ref {
public:
    static DisplayManager* create(Bone* bone);
    DisplayManager() = default;
    ~DisplayManager() override;
    DisplayManager(const DisplayManager&) = delete;
    DisplayManager& operator=(const DisplayManager&) = delete;

    virtual bool init(Bone* bone);
    virtual void initDisplayList(BoneData* boneData);

    /// Fills the entry at `index`, or appends one when `index` is outside the list.
    void addDisplay(DisplayData* displayData, int index);
    void addDisplay(mica::Node* display, int index);
    void removeDisplay(int index);
    void changeDisplayWithIndex(int index, bool force);
    void changeDisplayWithName(const std::string& name, bool force);

    virtual void setCurrentDecorativeDisplay(DecorativeDisplay* display);
    virtual DecorativeDisplay* getCurrentDecorativeDisplay() const { return m_currentDecorativeDisplay; }
    /// The entry, or null outside the list.
    virtual DecorativeDisplay* getDecorativeDisplayByIndex(int index) const;
    const mica::Vector<DecorativeDisplay*>& getDecorativeDisplayList() const { return m_decorativeDisplayList; }

    mica::Node* getDisplayRenderNode() const { return m_displayRenderNode; }
    /// The display node when it is a skin, else null (found once, when the display changes).
    Skin* getDisplayRenderSkin() const { return m_displayRenderSkin; }
    int getDisplayRenderNodeType() const { return m_displayRenderNodeType; }
    int getCurrentDisplayIndex() const { return m_currentDisplayIndex; }

    /// Applied only when there is a display node.
    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return m_visible; }

    mica::Size getContentSize() const;
    mica::Rect getBoundingBox() const;
    mica::Vec2 getAnchorPoint() const;
    mica::Vec2 getAnchorPointInPoints() const;

    /// Whether the point (world space) lies on the current sprite display.
    virtual bool containPoint(const mica::Vec2& point) const;
    virtual bool containPoint(float x, float y) const;

    /// Called by the bone as it goes (a script may still hold the manager).
    void detachBone();
    /**
     * Takes the current display up as shown while the bone is in an armature, and lets it go
     * otherwise: a shown node is drawn by the bone's armature (its drawing parent, but for a
     * nested armature, drawn through its parent bone), placed by the bone and has its bodies in
     * the world the armature is drawn in. A node let go keeps nothing of that. Called when the
     * bone's armature changes.
     *
     * A node shown by several bones is drawn and placed by the one that took it up last; when
     * that one lets go, the one before takes it back.
     */
    void updateShownNode();
    /**
     * A game put `node` into a tree while bones showed it: it is drawn and placed there, and
     * every bone showing it lets it go, keeping it as its current display. A bone takes it up
     * again (out of that tree) only when told to show it anew (a forced change to it); letting it
     * go, it leaves it where the game put it.
     */
    static void releaseToTree(mica::Node* node);
    /// Whether another bone took the current display up after this one, or the game put it into
    /// a tree: that bone or that tree draws it.
    bool isNodeShownElsewhere() const { return m_yielded || m_releasedToTree; }
    /// The current display while the bone's armature draws it through this manager, else null.
    mica::Node* getDrawnNode() const { return m_yielded ? nullptr : m_shownNode; }

    virtual void setForceChangeDisplay(bool force) { m_forceChangeDisplay = force; }
    virtual bool isForceChangeDisplay() const { return m_forceChangeDisplay; }

protected:
    bool showsItself(mica::Node* display) const;
    void takeUp(mica::Node* node);
    void letGo();
    void applyShown();

    mica::Vector<DecorativeDisplay*> m_decorativeDisplayList;
    mica::Node* m_displayRenderNode{nullptr};
    Skin* m_displayRenderSkin{nullptr};
    int m_displayRenderNodeType{CS_DISPLAY_MAX};
    DecorativeDisplay* m_currentDecorativeDisplay{nullptr};
    int m_currentDisplayIndex{-1};
    bool m_forceChangeDisplay{false};
    bool m_visible{true};
    // Weak: a script may make a manager for a bone that does not own it, or keep it longer.
    mica::WeakRef<Bone> m_bone;
    // The display node while taken up as shown (the render node, held through it).
    mica::Node* m_shownNode{nullptr};
    // Another bone took the shown node up later and draws it.
    bool m_yielded{false};
    // The game put the current display into a tree: the bone has no claim on it.
    bool m_releasedToTree{false};
    // The last display the game put into a tree: a key frame naming it leaves it there.
    mica::WeakRef<mica::Node> m_nodeLeftInTree;
};

} // namespace studio
