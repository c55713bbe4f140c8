#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "core/base/Vector.h"
#include "core/base/WeakRef.h"
#include "core/frame/Timer.h"
#include "core/math/AffineTransform.h"
#include "core/math/Geometry.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

namespace mica {

class Action;
class ActionManager;
class Component;
class ComponentContainer;
class EventDispatcher;
class GLProgram;
class GLProgramState;
class PhysicsBody;
class ProtectedNode;
class Renderer;
class Scene;
class Scheduler;
class Touch;

/**
 * @brief Base of every object in the scene graph.
 *
 * A node owns (retains) its children, in their sibling order; it does not own its parent. It is
 * running between `onEnter` and `onExit`, which the Director's running scene drives. A node holds
 * the Director's Scheduler, ActionManager and EventDispatcher, retained, and reports to them as
 * it pauses, resumes, reorders and dies. Main thread only.
 */
class Node : public Ref {
public:
    /// Tag of a node that has none.
    static constexpr int INVALID_TAG = -1;
    /// Visit flags, passed from a node to its children and its draw.
    static constexpr uint32_t FLAGS_TRANSFORM_DIRTY = 1;
    static constexpr uint32_t FLAGS_CONTENT_SIZE_DIRTY = 2;
    static constexpr uint32_t FLAGS_DIRTY_MASK = FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY;

    static Node* create();

    ~Node() override;

    virtual std::string getDescription() const;

    // Ordering
    virtual void setLocalZOrder(int localZOrder);
    virtual void setZOrder(int localZOrder) { setLocalZOrder(localZOrder); }
    /// Stores the local Z order without re-sorting or notifying anyone.
    virtual void _setLocalZOrder(int z) { m_localZOrder = z; }
    virtual int getLocalZOrder() const { return m_localZOrder; }
    virtual int getZOrder() const { return getLocalZOrder(); }
    virtual void setGlobalZOrder(float globalZOrder);
    virtual float getGlobalZOrder() const { return m_globalZOrder; }
    int getOrderOfArrival() const { return m_orderOfArrival; }
    void setOrderOfArrival(int orderOfArrival) { m_orderOfArrival = orderOfArrival; }

    // Placement. Setters do nothing when the value is unchanged; a change marks the transform
    // dirty and the matrices are rebuilt at the next query or visit.
    virtual void setScaleX(float scaleX);
    virtual float getScaleX() const { return m_scaleX; }
    virtual void setScaleY(float scaleY);
    virtual float getScaleY() const { return m_scaleY; }
    virtual void setScaleZ(float scaleZ);
    virtual float getScaleZ() const { return m_scaleZ; }
    virtual void setScale(float scale);
    /// The X scale.
    virtual float getScale() const { return m_scaleX; }
    virtual void setScale(float scaleX, float scaleY);
    virtual void setPosition(const Vec2& position);
    /// Places the node at a fraction of its parent's content size, derived at the next visit.
    virtual void setNormalizedPosition(const Vec2& position);
    virtual const Vec2& getPosition() const { return m_position; }
    virtual const Vec2& getNormalizedPosition() const { return m_normalizedPosition; }
    /// Inline, so that an override (Sprite's) moves the node without a call; the rare update of
    /// physics bodies stays out of line.
    virtual void setPosition(float x, float y)
    {
        if (m_position.x == x && m_position.y == y)
            return;
        m_position.x = x;
        m_position.y = y;
        markPositionDirty();
        m_usingNormalizedPosition = false;
        // Nothing beneath with a body: no physics to update, skip the walk to the scene.
        if (m_physicsWalkCount != 0)
            updatePhysicsAfterMove();
    }
    virtual void getPosition(float* x, float* y) const;
    virtual void setPositionX(float x);
    virtual float getPositionX() const { return m_position.x; }
    virtual void setPositionY(float y);
    virtual float getPositionY() const { return m_position.y; }
    virtual void setPosition3D(const Vec3& position);
    virtual Vec3 getPosition3D() const { return Vec3(m_position.x, m_position.y, m_positionZ); }
    /// Also sets the global Z order to the same value.
    virtual void setPositionZ(float positionZ);
    virtual void setVertexZ(float vertexZ) { setPositionZ(vertexZ); }
    virtual float getPositionZ() const { return m_positionZ; }
    virtual float getVertexZ() const { return getPositionZ(); }
    virtual void setSkewX(float skewX);
    virtual float getSkewX() const { return m_skewX; }
    virtual void setSkewY(float skewY);
    virtual float getSkewY() const { return m_skewY; }
    /// Ignored while a physics body is attached, unless it is (0.5, 0.5).
    virtual void setAnchorPoint(const Vec2& anchorPoint);
    virtual const Vec2& getAnchorPoint() const { return m_anchorPoint; }
    virtual const Vec2& getAnchorPointInPoints() const { return m_anchorPointInPoints; }
    virtual void setContentSize(const Size& contentSize);
    virtual const Size& getContentSize() const { return m_contentSize; }
    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return m_visible; }
    /// Degrees, clockwise; sets both rotation skews.
    virtual void setRotation(float rotation);
    /// The X rotation skew.
    virtual float getRotation() const { return m_rotationZ_X; }
    /// (rotation about X, rotation about Y, rotation in the plane), degrees.
    virtual void setRotation3D(const Vec3& rotation);
    virtual Vec3 getRotation3D() const { return Vec3(m_rotationX, m_rotationY, m_rotationZ_X); }
    virtual void setRotationSkewX(float rotationX);
    virtual void setRotationX(float rotationX) { setRotationSkewX(rotationX); }
    virtual float getRotationSkewX() const { return m_rotationZ_X; }
    virtual float getRotationX() const { return getRotationSkewX(); }
    virtual void setRotationSkewY(float rotationY);
    virtual void setRotationY(float rotationY) { setRotationSkewY(rotationY); }
    virtual float getRotationSkewY() const { return m_rotationZ_Y; }
    virtual float getRotationY() const { return getRotationSkewY(); }
    /// When set, the position places the node's origin rather than its anchor.
    virtual void ignoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const { return m_ignoreAnchorPointForPosition; }

    /// An extra transform multiplied in after the node's own.
    void setAdditionalTransform(const AffineTransform& additionalTransform);
    /// A copy of the matrix; null switches the extra transform off.
    void setAdditionalTransform(Mat4* additionalTransform);
    /// The node's matrix for drawing, computed by the last visit.
    const Mat4& getModelViewTransform() const { return m_modelViewTransform; }

    // Transform queries. Rebuilt lazily; an unchanged node reuses its cached matrices.
    virtual const Mat4& getNodeToParentTransform() const;
    virtual AffineTransform getNodeToParentAffineTransform() const;
    /// Kept until a setter marks the transform dirty.
    virtual void setNodeToParentTransform(const Mat4& transform);
    const Mat4& nodeToParentTransform() const { return getNodeToParentTransform(); }
    virtual const Mat4& getParentToNodeTransform() const;
    virtual AffineTransform getParentToNodeAffineTransform() const;
    const Mat4& parentToNodeTransform() const { return getParentToNodeTransform(); }
    /// Root × … × parent × node; cameras and the Director's matrices are not involved.
    virtual Mat4 getNodeToWorldTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransform() const;
    Mat4 nodeToWorldTransform() const { return getNodeToWorldTransform(); }
    virtual Mat4 getWorldToNodeTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransform() const;
    Mat4 worldToNodeTransform() const { return getWorldToNodeTransform(); }
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    /// Relative to the anchor point instead of the origin.
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
    Vec2 convertTouchToNodeSpace(Touch* touch) const;
    Vec2 convertTouchToNodeSpaceAR(Touch* touch) const;
    /// The content rectangle's bounds in the parent's space.
    virtual Rect getBoundingBox() const;
    virtual Rect boundingBox() const { return getBoundingBox(); }

    // Cameras. A node draws in a camera's pass when its mask shares a bit with the camera's flag.
    /// With `applyChildren`, every descendant gets the same mask.
    virtual void setCameraMask(unsigned short mask, bool applyChildren = true);
    unsigned short getCameraMask() const { return m_cameraMask; }
    bool isVisitableByVisitingCamera() const;

    // Children
    /// Adds a child that has no parent yet; a child with a parent, the node itself or one of its
    /// ancestors is refused with a log line.
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    virtual Node* getChildByTag(int tag) const;
    virtual Node* getChildByName(const std::string& name) const;
    /**
     * Calls `callback` for each descendant matching `name`, a "/"-separated path of regular
     * expressions, each matched against a whole child name. A leading "//" searches the whole
     * subtree; a trailing "/.." searches the parents of matches. The callback returns true to stop.
     * A bad expression matches nothing.
     */
    virtual void enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const;
    virtual Vector<Node*>& getChildren() { return children(); }
    virtual const Vector<Node*>& getChildren() const { return children(); }
    virtual ssize_t getChildrenCount() const;
    /**
     * @brief The children a walk over the scene graph visits, each once: what `getChildren` lists
     * when those hang below this node, else the nodes this node is the parent of (a bone lists its
     * child bones, which hang under the armature, while nodes added to the bone hang under it).
     */
    const Vector<Node*>& getSceneChildren() const;
    /// This node as a node with protected children, or null: cheaper than a cast on walks over a scene.
    virtual ProtectedNode* asProtectedNode() { return nullptr; }
    /**
     * @brief For a node that another node draws as if it were its child without listing it (a
     * game's node shown by an armature's bone): that node. Its world questions and its physics
     * body's place go on through it. Weak: null once that node is gone; unused while the node
     * has a parent.
     */
    void setDrawingParent(Node* node) { m_drawingParent.reset(node); }
    Node* getDrawingParent() const { return m_drawingParent.get(); }
    /**
     * @brief Called on a node's drawing parent when a game puts that node into a tree: the tree
     * places and draws it from then on, and the drawing node lets it go.
     */
    virtual void releaseDrawnNode(Node* /*node*/) {}
    /// Whether the node's tree is drawn in another tree's space: its root has a drawing parent
    /// or is drawn by another tree's node (the children of a nested armature).
    bool isDrawnOutsideItsTree() const;
    /// The scene the node is drawn in, through parents and the nodes drawing roots; null when
    /// the walk ends on another node.
    Scene* getDrawingScene() const;
    /// A node this one draws without listing it as a child (a bone's display): the physics walks
    /// take its bodies into and out of a world with this node's. A class that overrides it calls
    /// `keepInPhysicsWalks` when built.
    virtual Node* getDrawnRoot() const { return nullptr; }
    virtual void setParent(Node* parent);
    virtual Node* getParent() { return m_parent; }
    virtual const Node* getParent() const { return m_parent; }
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void reorderChild(Node* child, int localZOrder);
    /// Sorts the children by local Z order, then arrival, when a change asked for it.
    virtual void sortAllChildren();

    // Identification
    virtual int getTag() const { return m_tag; }
    virtual void setTag(int tag) { m_tag = tag; }
    virtual const std::string& getName() const { return m_name; }
    virtual void setName(const std::string& name);
    virtual void* getUserData() { return m_userData; }
    virtual const void* getUserData() const { return m_userData; }
    virtual void setUserData(void* userData) { m_userData = userData; }
    virtual Ref* getUserObject() { return m_userObject; }
    virtual const Ref* getUserObject() const { return m_userObject; }
    /// Retains the new object before releasing the old one.
    virtual void setUserObject(Ref* userObject);

    // Drawing program
    /// Nothing when `state` is the current one; else the current state is released and `state`
    /// retained.
    virtual void setGLProgramState(GLProgramState* state);
    /// Nothing when the current state already uses `program`; else the node takes the program's
    /// shared state (retained).
    virtual void setGLProgram(GLProgram* program);
    GLProgramState* getGLProgramState() const { return m_glProgramState; }
    /// The program of the node's state, or null without a state.
    GLProgram* getGLProgram() const;

    // Lifecycle
    virtual bool isRunning() const { return m_running; }
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    /// Stops the node's actions and timers for good, then its children's.
    virtual void cleanup();
    void setOnEnterCallback(const std::function<void()>& callback) { m_onEnterCallback = callback; }
    void setOnExitCallback(const std::function<void()>& callback) { m_onExitCallback = callback; }
    void setonEnterTransitionDidFinishCallback(const std::function<void()>& callback)
    {
        m_onEnterTransitionDidFinishCallback = callback;
    }
    void setonExitTransitionDidStartCallback(const std::function<void()>& callback)
    {
        m_onExitTransitionDidStartCallback = callback;
    }

    // Visiting and drawing
    /**
     * Computes the model-view matrix when this node's or an ancestor's transform changed, then
     * visits the children with local Z below 0, draws the node (when the visiting camera sees
     * it) and visits the other children. Nothing happens below an invisible node. Children must
     * not be added or removed while their list is visited.
     */
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    /// Visits with the Director's renderer and model-view matrix.
    virtual void visit();
    /// Queues the node's render commands; a plain node draws nothing.
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    virtual void draw();
    /// Brings the model-view matrix up to date; returns the flags for the children. Every visit
    /// comes here first: what the node queues from now on keeps it alive until it is drawn.
    uint32_t processParentFlags(const Mat4& parentTransform, uint32_t parentFlags);

    /**
     * @brief For a pass drawn on its own (a render texture's), after it is drawn: the nodes its
     * visits found queued for a later queue (the frame's, an enclosing pass's) are visited again
     * as that queue had them, so that what waits there draws as it was queued. Their matrices and
     * commands are rebuilt; the commands of that second visit are dropped. Main thread only.
     */
    static void revisitNodesKeptForPass(uint32_t pass);

protected:
    /// markQueued at the start of a visit: inside a pass, a node whose commands still wait for a
    /// later queue is kept, with its matrices, for revisitNodesKeptForPass.
    void markVisited()
    {
        if (markQueuedKeeping())
            keepForPass();
    }
    void keepForPass();

    /**
     * For a root drawn by a node of another tree, in that node's space (a nested armature is
     * drawn by the outermost one): that node. World questions about its children go through it.
     */
    virtual const Node* getOuterDrawingNode() const { return nullptr; }
    /**
     * For a node that draws nodes outside its tree and places them as it draws: places them now,
     * before a world question about one of them (or a node under one) is answered.
     */
    virtual void placeDrawnNodes() {}
    /// The drawing parent of this node's root, when another tree's node draws that root.
    Node* drawingParentOfRoot() const;
    /// The node whose world this root's children are drawn in, when it is not the root itself.
    const Node* outerDrawingNodeOfRoot() const;
    /// The next node of a world walk whose transform applies, from p: a root drawn by another
    /// tree's node gives way to that node (at most a bounded number of times per walk).
    static const Node* nextInWorldWalk(const Node* p, int& hops);
    /// The next node of a world walk above p: its parent, else its drawing parent, through
    /// `nextInWorldWalk`. Drawing parents count as hops too.
    static const Node* worldParentOf(const Node* p, int& hops);

    /**
     * `processParentFlags` for a node without children whose class keeps Node's
     * `getNodeToParentTransform` (the caller makes sure of both). A moved node under a parent
     * whose matrix only translates, the every-frame case of a 2D game, gets its new translation
     * here inline: the same sums as the full path. Any other case goes the full path.
     */
    uint32_t processLeafParentFlags(const Mat4& parentTransform, uint32_t parentFlags)
    {
        markVisited();
        // A still node under a still parent in the tree's visit: nothing to compute, in one run
        // of tests that every still frame takes.
        const bool underParent = m_parent != nullptr && &parentTransform == &m_parent->m_modelViewTransform;
        if (underParent && !(parentFlags & FLAGS_DIRTY_MASK) && !m_transformUpdated && !m_contentSizeDirty
            && !m_usingNormalizedPosition && m_modelViewFromParent
            && m_parent->m_modelViewStamp <= m_modelViewStamp)
            return parentFlags;
        if (m_usingNormalizedPosition || m_contentSizeDirty || !m_transformIs2D || !m_modelViewIs2D
            || (m_transformDirty && !m_translationOnlyDirty) || m_parent == nullptr || !m_modelViewFromParent
            || &parentTransform != &m_parent->m_modelViewTransform || !m_parent->m_modelViewIsTranslation)
            return processParentFlags(parentTransform, parentFlags);
        const uint32_t flags = m_transformUpdated || m_parent->m_modelViewStamp > m_modelViewStamp
                                   ? parentFlags | FLAGS_TRANSFORM_DIRTY
                                   : parentFlags;
        if (flags & FLAGS_TRANSFORM_DIRTY) {
            float* n = m_transform.m;
            if (m_transformDirty) {
                float x = m_position.x;
                float y = m_position.y;
                if (m_ignoreAnchorPointForPosition) {
                    x += m_anchorPointInPoints.x;
                    y += m_anchorPointInPoints.y;
                }
                n[12] = x + m_anchorShift.x;
                n[13] = y + m_anchorShift.y;
                m_translationOnlyDirty = false;
                m_transformDirty = false;
            }
            const float* p = parentTransform.m;
            float* r = m_modelViewTransform.m;
            r[0] = n[0];
            r[1] = n[1];
            r[4] = n[4];
            r[5] = n[5];
            r[10] = p[10] * n[10];
            r[12] = n[12] + p[12];
            r[13] = n[13] + p[13];
            m_modelViewIsTranslation = false;
            stampModelView();
            m_transformUpdated = false;
        }
        return flags;
    }

public:
    /// parentTransform × the node-to-parent matrix.
    Mat4 transform(const Mat4& parentTransform);
    virtual void updateTransform();

    /// The root of the node's tree when that root is a scene; null for a node without parent.
    virtual Scene* getScene() const;

    // Services
    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual EventDispatcher* getEventDispatcher() const { return m_eventDispatcher; }
    virtual void setActionManager(ActionManager* actionManager);
    virtual ActionManager* getActionManager() { return m_actionManager; }
    virtual const ActionManager* getActionManager() const { return m_actionManager; }
    virtual void setScheduler(Scheduler* scheduler);
    virtual Scheduler* getScheduler() { return m_scheduler; }
    virtual const Scheduler* getScheduler() const { return m_scheduler; }
    /// Resumes the node's timers, actions and listeners.
    virtual void resume();
    /// Pauses the node's timers, actions and listeners.
    virtual void pause();

    /// Runs the action on this node; it waits, paused, while the node is not running.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    Action* getActionByTag(int tag);
    ssize_t getNumberOfRunningActions() const;

    void unscheduleAllCallbacks();
    /// Calls `update(dt)` every frame, paused while the node is not running.
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    /// The per-frame update also calls the script handler, which the node then owns.
    void scheduleUpdateWithPriorityLua(int handler, int priority);
    /// Stops the per-frame update and releases its script handler.
    void unscheduleUpdate();
    void schedule(SEL_SCHEDULE selector);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    void unschedule(SEL_SCHEDULE selector);
    bool isScheduled(const std::string& key) const;
    /// Per-frame work: the script update handler, then the components.
    virtual void update(float delta);
    int getUpdateScriptHandler() const { return m_updateScriptHandler; }

    // Components
    /// False when a component of the same name is already attached.
    virtual bool addComponent(Component* component);
    Component* getComponent(const std::string& name) const;
    virtual bool removeComponent(const std::string& name);
    virtual bool removeComponent(Component* component);
    virtual void removeAllComponents();

    // Colour and opacity. The displayed values are the real ones tinted by the ancestors that
    // cascade theirs.
    virtual uint8_t getOpacity() const { return m_realOpacity; }
    virtual uint8_t getDisplayedOpacity() const { return m_displayedOpacity; }
    virtual void setOpacity(uint8_t opacity);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual bool isCascadeOpacityEnabled() const { return m_cascadeOpacityEnabled; }
    virtual void setCascadeOpacityEnabled(bool cascadeOpacityEnabled);
    virtual const Color3B& getColor() const { return m_realColor; }
    virtual const Color3B& getDisplayedColor() const { return m_displayedColor; }
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual bool isCascadeColorEnabled() const { return m_cascadeColorEnabled; }
    virtual void setCascadeColorEnabled(bool cascadeColorEnabled);
    virtual void setOpacityModifyRGB(bool /*value*/) {}
    virtual bool isOpacityModifyRGB() const { return false; }
    /// Takes the parent's displayed opacity when the parent cascades it, else 255.
    virtual void updateCascadeOpacity();
    virtual void disableCascadeOpacity();
    virtual void updateCascadeColor();
    virtual void disableCascadeColor();
    /// Copies the displayed colour and opacity into what the node draws; nothing in a plain node.
    virtual void updateColor() {}

    // Physics. The node retains its body and keeps it in step with its own placement.
    void setPhysicsBody(PhysicsBody* body);
    PhysicsBody* getPhysicsBody() const { return m_physicsBody; }
    /// Removes this node's body and its descendants' from their worlds.
    void removeFromPhysicsWorld();
    virtual void updatePhysicsBodyPosition(Scene* scene);
    virtual void updatePhysicsBodyRotation(Scene* scene);
    virtual void updatePhysicsBodyScale(Scene* scene);

    virtual bool init();

protected:
    Node();

    /// The children, in order, without the holes that removals leave.
    Vector<Node*>& children()
    {
        if (m_childHoles != 0)
            closeChildHoles();
        return m_children;
    }
    const Vector<Node*>& children() const
    {
        if (m_childHoles != 0)
            closeChildHoles();
        return m_children;
    }
    /// Whether there may be children: cheaper than children() on a leaf, which has no slots.
    bool hasChildSlots() const { return !m_children.empty(); }

    void addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag);
    void detachChild(Node* child, ssize_t index, bool doCleanup);
    bool isRefusedChild(const Node* child) const;
    void closeChildHoles() const;
    /// The first slot of the children list a search need look at (the list may hold holes).
    ssize_t firstChildSlot() const;
    void numberChildren() const;
    void enterChildren();
    void markTransformDirty()
    {
        m_transformDirty = true;
        m_translationOnlyDirty = false;
        m_inverseDirty = true;
        m_transformUpdated = true;
    }
    /// Like `markTransformDirty` after a change of x and y alone: when the cached matrix is of the
    /// plain form, the next rebuild rewrites only its translation.
    void markPositionDirty()
    {
        if (!m_transformDirty)
            m_translationOnlyDirty = m_plainTransform;
        m_transformDirty = true;
        m_inverseDirty = true;
        m_transformUpdated = true;
    }
    /// The rest of a move for a node with a body or children: their physics bodies follow.
    void updatePhysicsAfterMove();
    /// For a node that may draw nodes outside its tree (`getDrawnRoot`): the physics walks go
    /// through it as through a node with a body.
    void keepInPhysicsWalks() { addPhysicsWalkCount(1); }
    /// Adds `delta` to the count of this node and of every node above it.
    void addPhysicsWalkCount(int delta);
    void updatePhysicsBodyForScale();
    /// Visits the children from `index` while their local Z is below 0; returns the first index left.
    ssize_t visitChildrenBelowZero(Renderer* renderer, uint32_t flags, ssize_t index = 0);
    void visitChildrenFrom(Renderer* renderer, uint32_t flags, ssize_t index);

    float m_rotationX{0};
    float m_rotationY{0};
    float m_rotationZ_X{0};
    float m_rotationZ_Y{0};
    float m_scaleX{1};
    float m_scaleY{1};
    float m_scaleZ{1};
    Vec2 m_position;
    float m_positionZ{0};
    Vec2 m_normalizedPosition;
    bool m_usingNormalizedPosition{false};
    bool m_normalizedPositionDirty{false};
    float m_skewX{0};
    float m_skewY{0};
    Vec2 m_anchorPointInPoints;
    Vec2 m_anchorPoint;
    Size m_contentSize;
    bool m_contentSizeDirty{true};
    Mat4 m_modelViewTransform;
    // When m_modelViewTransform was last written, on a clock that counts every such write. A
    // parent's stamp later than its child's means the parent moved since the child took its
    // matrix, even in a pass that did not visit the child (another camera's): the child's
    // next visit computes its matrix again, whatever flags that pass brings.
    uint64_t m_modelViewStamp{0};
    static uint64_t s_modelViewClock;
    // The visibility context (Renderer::getVisibilityContext) a culling answer of this node was
    // computed in, for the current model-view: 0, never a context, after each write of it, so
    // one comparison tells whether the answer holds.
    uint32_t m_insideBoundsContext{0};
    void stampModelView()
    {
        m_modelViewStamp = ++s_modelViewClock;
        m_insideBoundsContext = 0;
    }
    // Caches filled by the const queries.
    mutable Mat4 m_transform;
    mutable bool m_transformDirty{true};
    // Set with m_transformDirty when only the position changed since a plain rebuild.
    mutable bool m_translationOnlyDirty{false};
    // The cache was built without 3D rotation, skew or additional transform: the position then
    // enters it only as x and y plus m_anchorShift, so it can be moved without a rebuild.
    mutable bool m_plainTransform{false};
    // The cache and the model-view matrix touch neither z nor w (see processParentFlags, the
    // only writer of m_modelViewTransform).
    mutable bool m_transformIs2D{false};
    bool m_modelViewIs2D{false};
    // Kept for nodes with children only: the model-view matrix is flat and only translates, so
    // the children's products reduce to sums.
    bool m_modelViewIsTranslation{false};
    mutable Vec2 m_anchorShift;
    mutable Mat4 m_inverse;
    mutable bool m_inverseDirty{true};
    Mat4 m_additionalTransform;
    bool m_useAdditionalTransform{false};
    bool m_transformUpdated{true};
    // The model-view matrix was computed under the parent's own (the visit of the tree), not
    // under a transform given from outside (a script drawing the node into a render texture).
    bool m_modelViewFromParent{false};
    // Visited again after a pass with the matrices put back: processParentFlags keeps them.
    bool m_revisiting{false};
    // The pass (`detail::openPassMarks`) that last kept this node for revisitNodesKeptForPass.
    uint32_t m_keptForPass{0};
    int m_localZOrder{0};
    float m_globalZOrder{0};

private:
    // Reached through children(): a removal may leave holes, closed before anyone reads.
    mutable Vector<Node*> m_children;
    mutable uint32_t m_childHoles{0};
    // Every slot before this one is a hole: removals from the front leave holes there, which a
    // search by tag or name starts after, so removing in order of addition stays linear.
    mutable uint32_t m_firstChildSlot{0};
    // Set while visit walks the children: removals then erase, leaving no hole in the walk.
    bool m_visitingChildren{false};
    // Where this node sits in its parent's children: a hint, checked before use.
    uint32_t m_indexInParent{0};

protected:
    Node* m_parent{nullptr};
    int m_tag{INVALID_TAG};
    std::string m_name;
    size_t m_hashOfName{0};
    void* m_userData{nullptr};
    Ref* m_userObject{nullptr};
    GLProgramState* m_glProgramState{nullptr};
    int m_orderOfArrival{0};
    Scheduler* m_scheduler{nullptr};
    ActionManager* m_actionManager{nullptr};
    EventDispatcher* m_eventDispatcher{nullptr};
    bool m_running{false};
    bool m_visible{true};
    bool m_ignoreAnchorPointForPosition{false};
    bool m_reorderChildDirty{false};
    bool m_isTransitionFinished{false};
    bool m_detaching{false};
    int m_updateScriptHandler{0};
    int m_scriptType{0};
    ComponentContainer* m_componentContainer{nullptr};
    PhysicsBody* m_physicsBody{nullptr};
    // The nodes of this subtree (this one and those whose parent chain leads here) with a physics
    // body or nodes drawn outside their tree: at 0 the physics walks have nothing to do below.
    int m_physicsWalkCount{0};
    WeakRef<Node> m_drawingParent;
    float m_physicsScaleStartX{1};
    float m_physicsScaleStartY{1};
    uint8_t m_displayedOpacity{255};
    uint8_t m_realOpacity{255};
    Color3B m_displayedColor{Color3B::WHITE};
    Color3B m_realColor{Color3B::WHITE};
    bool m_cascadeColorEnabled{false};
    bool m_cascadeOpacityEnabled{false};
    unsigned short m_cameraMask{1};
    std::function<void()> m_onEnterCallback;
    std::function<void()> m_onExitCallback;
    std::function<void()> m_onEnterTransitionDidFinishCallback;
    std::function<void()> m_onExitTransitionDidStartCallback;

    static int s_globalOrderOfArrival;
};

/// Sibling order: smaller local Z first, then earlier arrival.
bool nodeComparisonLess(Node* n1, Node* n2);

} // namespace mica
