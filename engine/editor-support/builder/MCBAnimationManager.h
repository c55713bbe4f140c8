#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "actions/CallFunc.h"
#include "core/base/Map.h"
#include "core/base/Ref.h"
#include "core/base/Value.h"
#include "core/base/Vector.h"
#include "core/math/Geometry.h"
#include "editor-support/builder/MCBKeyframe.h"
#include "editor-support/builder/MCBSequence.h"
#include "editor-support/builder/MCBSequenceProperty.h"
#include "editor-support/builder/detail/WeakNode.h"
#include "scene/Node.h"

namespace mica {
class ActionInterval;
class Sequence;
} // namespace mica

namespace builder {

/**
 * @brief The timelines of one scene-builder document and the player that runs them on the
 * document's nodes.
 *
 * For every animated node it keeps which properties each timeline animates and the value each
 * property has outside the timelines (its base value), and it plays a timeline by turning
 * consecutive keyframes into actions that run on the nodes themselves; a timeline's callback and
 * sound channels run on the root node. The document's root holds the manager as its user object.
 *
 * Nodes and the root are not retained: they are watched, and a node that is gone (a script may
 * remove it while a timeline runs) is skipped. The owner is not retained either. Main thread
 * only.
 */
/**
 * @brief The outlet or callback nodes of a document root, in order.
 *
 * Nodes are retained, except the root itself: the root holds the manager as its user object, so a
 * reference from here would keep both alive forever. The root is watched instead and listed while
 * it lives.
 */
class DocumentNodes {
public:
    DocumentNodes() = default;
    ~DocumentNodes() { clear(); }
    DocumentNodes(const DocumentNodes&) = delete;
    DocumentNodes& operator=(const DocumentNodes&) = delete;

    void add(mica::Node* node, mica::Node* root);
    /// The nodes that live, in order.
    mica::Vector<mica::Node*> nodes() const;
    void clear();

private:
    struct Entry {
        mica::Node* retained{nullptr};
        detail::WeakNode root;
    };
    std::vector<Entry> m_entries;
};

class MCBAnimationManager : public mica::Ref {
public:
    using PropertyMap = mica::Map<std::string, MCBSequenceProperty*>;
    using NodeSequences = std::unordered_map<int, PropertyMap>;

    MCBAnimationManager();
    /// Stops the root's actions (among them a pending completion) and releases what it holds.
    ~MCBAnimationManager() override;

    /// Always true.
    virtual bool init();

    /// The document was saved as script-controlled: callback keyframes name call actions that
    /// scripts register with `setCallFunc`.
    bool jsControlled{false};
    /// Target of owner callbacks; not retained.
    mica::Ref* owner{nullptr};

    mica::Vector<MCBSequence*>& getSequences() { return m_sequences; }
    void setSequences(const mica::Vector<MCBSequence*>& sequences);

    /// -1 for none.
    int getAutoPlaySequenceId() const { return m_autoPlaySequenceId; }
    void setAutoPlaySequenceId(int id) { m_autoPlaySequenceId = id; }

    /// The root while it lives, else null.
    mica::Node* getRootNode() const { return m_rootNode.get(); }
    void setRootNode(mica::Node* node) { m_rootNode = detail::WeakNode(node); }

    const mica::Size& getRootContainerSize() const { return m_rootContainerSize; }
    void setRootContainerSize(const mica::Size& size) { m_rootContainerSize = size; }
    /// The node's content size, or the root container size for null: pass a node's parent to get
    /// the container of its relative position.
    const mica::Size& getContainerSize(mica::Node* node) const;

    void setDocumentControllerName(const std::string& name) { m_documentControllerName = name; }
    std::string getDocumentControllerName() const { return m_documentControllerName; }

    /// Retained, but for the root node itself (see `DocumentNodes`).
    void addDocumentCallbackNode(mica::Node* node);
    void addDocumentCallbackName(std::string name);
    /// The control-event mask of the callback.
    void addDocumentCallbackControlEvents(int controlEvents);
    mica::ValueVector& getDocumentCallbackNames() { return m_documentCallbackNames; }
    mica::Vector<mica::Node*> getDocumentCallbackNodes() const { return m_documentCallbackNodes.nodes(); }
    mica::ValueVector& getDocumentCallbackControlEvents() { return m_documentCallbackControlEvents; }

    /// Retained, but for the root node itself (see `DocumentNodes`).
    void addDocumentOutletNode(mica::Node* node);
    void addDocumentOutletName(std::string name);
    mica::ValueVector& getDocumentOutletNames() { return m_documentOutletNames; }
    mica::Vector<mica::Node*> getDocumentOutletNodes() const { return m_documentOutletNodes.nodes(); }

    /// Keys of the callback keyframes of a script-controlled document: target type, ":", name.
    mica::ValueVector& getKeyframeCallbacks() { return m_keyframeCallbacks; }

    std::string getLastCompletedSequenceName() const { return m_lastCompletedSequenceName; }
    /// Null when no timeline is running.
    const char* getRunningSequenceName() const;

    /// The node's animated properties per timeline id, replacing any earlier record.
    void addNode(mica::Node* node, const NodeSequences& sequences);
    void setBaseValue(const mica::Value& value, mica::Node* node, const std::string& propertyName);
    /// Retained; a null object forgets the one recorded under the name.
    void setObject(mica::Ref* object, mica::Node* node, const std::string& propertyName);
    mica::Ref* getObject(mica::Node* node, const std::string& propertyName) const;

    /// The id of the first timeline of that name, or -1.
    int getSequenceId(const char* sequenceName) const;
    /// The first timeline with that id, or null.
    MCBSequence* getSequence(int sequenceId) const;
    /// 0 when no timeline has the name.
    float getSequenceDuration(const char* sequenceName) const;

    /// Hands what was recorded for `from` to `to`, per kind (base values, objects, timelines);
    /// a kind `from` has nothing of leaves `to`'s own.
    void moveAnimationsFromNode(mica::Node* from, mica::Node* to);

    /// Stores the call action under the key, retained; null forgets the key.
    void setCallFunc(mica::CallFunc* callFunc, const std::string& callbackNamed);

    void debug() {}

    /**
     * @brief Plays a timeline: every node jumps (or tweens over `tween` seconds) to its first
     * keyframes, then runs them; properties other timelines animate return to their base
     * values. An id that names no timeline, or a root that is gone, runs nothing and logs.
     */
    void runAnimationsForSequenceIdTweenDuration(int sequenceId, float tween);
    void runAnimationsForSequenceNamedTweenDuration(const char* name, float tween);
    void runAnimationsForSequenceNamed(const char* name);

    /// The callback keyframes as delays and calls, or null when no call remains.
    mica::Sequence* actionForCallbackChannel(MCBSequenceProperty* channel);
    /// The sound keyframes as delays and sound effects, or null when there are none.
    mica::Sequence* actionForSoundChannel(MCBSequenceProperty* channel);

    /// The action from k0's time (0 for null) to k1's value, or null for a property that cannot
    /// be animated or a value whose shape does not fit the property.
    mica::ActionInterval* getAction(MCBKeyframe* k0, MCBKeyframe* k1, const std::string& propertyName,
                                    mica::Node* node);
    /// The action eased as the keyframe asks; a sequence (a switch at the end of a segment) is
    /// never eased.
    mica::ActionInterval* getEaseAction(mica::ActionInterval* action, MCBKeyframe::EasingType easingType,
                                        float easingOpt);
    /// Sets the property at once, or tweens to it when `tween` is above 0.
    void setAnimatedProperty(const std::string& propertyName, mica::Node* node, const mica::Value& value,
                             mica::Ref* object, float tween);

private:
    struct NodeRecord {
        detail::WeakNode node;
        bool hasSequences{false};
        NodeSequences sequences;
        bool hasBaseValues{false};
        mica::ValueMap baseValues;
        bool hasObjects{false};
        mica::Map<std::string, mica::Ref*> objects;
    };

    /// The node's live record, created when missing; a record left by a dead node at the same
    /// address is dropped first.
    NodeRecord* recordFor(mica::Node* node);
    /// The node's live record or null.
    const NodeRecord* findRecord(mica::Node* node) const;
    mica::Value getBaseValue(mica::Node* node, const std::string& propertyName) const;

    void setFirstFrame(mica::Node* node, MCBSequenceProperty* property, float tween);
    void runAction(mica::Node* node, MCBSequenceProperty* property, float tween);
    void sequenceCompleted();

    mica::Vector<MCBSequence*> m_sequences;
    std::unordered_map<mica::Node*, NodeRecord> m_nodes;
    int m_autoPlaySequenceId{0};
    detail::WeakNode m_rootNode;
    mica::Size m_rootContainerSize;
    MCBSequence* m_runningSequence{nullptr};
    mica::ValueVector m_documentOutletNames;
    DocumentNodes m_documentOutletNodes;
    mica::ValueVector m_documentCallbackNames;
    DocumentNodes m_documentCallbackNodes;
    mica::ValueVector m_documentCallbackControlEvents;
    mica::ValueVector m_keyframeCallbacks;
    mica::Map<std::string, mica::CallFunc*> m_keyframeCallFuncs;
    std::string m_documentControllerName;
    std::string m_lastCompletedSequenceName;
    /// Lets a completion step that outlives this manager (its root was replaced) find it gone.
    std::shared_ptr<MCBAnimationManager*> m_selfToken{std::make_shared<MCBAnimationManager*>(this)};
};

} // namespace builder
