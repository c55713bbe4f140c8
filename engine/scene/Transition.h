#pragma once

#include <functional>
#include <memory>

#include "core/base/Types.h"
#include "scene/Scene.h"

namespace mica {

class Action;
class ActionInterval;
class CallFunc;
class GridBase;
class NodeGrid;
class RenderTexture;

/**
 * @brief A temporary scene that stands in for the next scene: it holds the outgoing scene (the one
 * running when it was created) and the incoming scene, animates both for its duration, then makes
 * the Director replace it by the incoming scene.
 *
 * Neither scene is a child: the transition drives their life cycle and draws them itself, and
 * retains both until it is destroyed. While it runs the event dispatcher is disabled; its exit
 * enables it again. Variants only set the scenes up and choose the actions. Main thread only.
 */
class TransitionScene : public Scene {
public:
    /// 0: left over (vertical flips: up over); 1: right over (vertical flips: down over).
    enum class Orientation { LEFT_OVER = 0, RIGHT_OVER = 1, UP_OVER = 0, DOWN_OVER = 1 };

    static TransitionScene* create(float t, Scene* scene);
    ~TransitionScene() override;

    /// Takes the running scene (or a new empty one) as the outgoing scene; always true.
    bool initWithDuration(float t, Scene* scene);

    /// Resets both scenes (the incoming one visible) and hands over at the next scheduler update.
    void finish();
    /// The incoming scene becomes visible, the outgoing one invisible.
    void hideOutShowIn();

    Scene* getInScene() const { return m_inScene; }
    Scene* getOutScene() const { return m_outScene; }
    float getDuration() const { return m_duration; }
    /// Whether this transition took over others' time and has none left: it hands over now.
    bool hasRunOutOfTime() const { return m_outScenePicture && timeLeft() <= 0.0f; }
    bool isInSceneOnTop() const { return m_isInSceneOnTop; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;

protected:
    TransitionScene() = default;
    /// The time left until this transition ends, as it was asked or as it took over.
    float timeLeft() const;

    virtual void sceneOrder();
    void setNewScene(float dt);
    /**
     * @brief Over a transition that itself covers another one (a game asking for a scene change on
     * every frame), takes over from the covered transition's picture: that picture stands in for
     * the covered ones, which are left and let go, and this transition ends no later than the one
     * it covers would have.
     */
    void takeOverCovered();
    /// A scene that shows `scene` as it is drawn now, or null when no picture can be made. It is
    /// drawn into a spare window-sized target when this transition keeps one.
    Scene* pictureOf(Scene* scene);
    /**
     * @brief Frees what this transition drew through (the pictures of its scenes, a picture it took
     * over from, its spare targets): it is left for good. The window-sized targets go to `heir`'s
     * spares, for its own pictures to be drawn into; without an heir they are released.
     */
    virtual void letGoOfPictures(TransitionScene* heir);
    /// Hands `target` (one reference) to `heir`'s spares: kept while there is room, else (or
    /// without an heir) released.
    static void handOver(RenderTexture* target, TransitionScene* heir);
    /// A spare target of the window's size, retained and ready to be drawn into as a picture
    /// (its sprite opaque, still, premultiplied); null when none is kept.
    RenderTexture* takeSpare();
    /// A window-sized target to draw a picture into, autoreleased: a spare when one is kept, else a
    /// new one; null when none can be made.
    RenderTexture* pictureTarget();
    /// The grid this transition drew through, handed over (retained) to a transition taking it
    /// over, whose grid draws into its picture again; null when it has none. Its own drawing goes
    /// on without it.
    virtual GridBase* takeGrid();
    /// Puts a grid handed over by `takeGrid` on `proxy`, inactive, for its next grid action.
    void handGridTo(NodeGrid* proxy);
    /// A call action that runs `func` only while this transition exists: the scenes may go on
    /// running actions after the transition was replaced and destroyed.
    CallFunc* callWhileAlive(std::function<void()> func);
    CallFunc* finishAction();
    /// Runs `action` on the in or out scene; the transition stops it there when it leaves.
    void runOnScene(Scene* scene, Action* action);
    /// `runOnScene` as a function, for the helpers that set up a variant's actions.
    std::function<void(Scene*, Action*)> sceneRunner();
    /// Stops acting on `scene`, its in or out scene that a transition over this one brings in:
    /// what it runs there stops, the scene is put back whole, and its swap, end and exit leave
    /// that scene alone.
    void letGo(Scene* scene);

    /**
     * @brief Visits `node` (`scene` itself, or a grid proxy whose target it is) as the player saw
     * `scene`: once through each of the scene's own cameras, its default camera last, with the
     * picture each camera shows laid where the transition has put the scene.
     *
     * Each camera's pass is drawn before the next is queued, as a scene's own render does. Outside
     * the screen's pass (a transition captured by another one's grid or snapshot) the scene is
     * drawn through its cameras into a picture of its own first, which a grid proxy takes as its
     * target meanwhile.
     */
    void visitScene(Renderer* renderer, Node* node, Scene* scene, const Mat4& transform, uint32_t flags);
    /// Draws `scene` into `texture` through the scene's own cameras, cleared to `clear` first.
    void snapshotScene(RenderTexture* texture, Scene* scene, const Color4F& clear);
    /// A window-sized target for `scene`'s picture when the transition itself is captured (made
    /// once, kept while the transition lives); null when none can be made.
    RenderTexture* sceneInPicture(Scene* scene);

    Scene* m_inScene{nullptr};
    Scene* m_outScene{nullptr};
    // The in and out scenes' pictures, for a transition captured by another one.
    RenderTexture* m_pictures[2]{nullptr, nullptr};
    // Window-sized targets of the transitions this one took over (a picture and a cross-fade's two
    // snapshots), drawn into again by its own pictures and the next take-over's: asked on every
    // frame, neither the pictures nor the buffers made and freed for them pile up.
    static constexpr int kSpareTargets = 3;
    RenderTexture* m_spareTargets[kSpareTargets]{};
    // Likewise the grid of a transition this one took over, for the window picture it drew into.
    GridBase* m_spareGrid{nullptr};
    float m_duration{0.0f};
    // The duration asked for; a transition that took over another one's time runs shorter.
    float m_askedDuration{0.0f};
    // The scheduler's time at the last enter.
    double m_enteredAt{0.0};
    // The out scene is the picture of transitions this one took over.
    bool m_outScenePicture{false};
    // A transition over this one took its picture and lets it go: what that one brings in (its
    // let-go scenes) is left to it.
    bool m_takenOver{false};
    bool m_isInSceneOnTop{false};
    bool m_isSendCleanupToScene{false};
    // The in scene was entered here but another scene took over: it was left with this transition.
    bool m_inSceneLeft{false};
    // A transition over this one went back to the out scene: it stays entered and is not cleaned up.
    bool m_outSceneKept{false};
    // The out scene ran under this transition since its last enter: it is left and cleaned up here.
    bool m_outSceneHeld{false};
    // This transition left its out scene (covered by a pushed scene): it enters it again on return.
    bool m_outSceneLeftHere{false};
    // A transition over this one brings that scene in: this one leaves it alone.
    bool m_inSceneLetGo{false};
    bool m_outSceneLetGo{false};
    // `finish` ran since the last enter: the scenes are as the hand-over leaves them.
    bool m_finished{false};
    // `cleanup` ran since the last enter.
    bool m_cleanedUp{false};
    // What `runOnScene` started since the last enter.
    Vector<Action*> m_sceneActions;
    std::shared_ptr<bool> m_alive{std::make_shared<bool>(true)};
};

/// The easing a transition wraps its actions in.
class TransitionEaseScene {
public:
    virtual ~TransitionEaseScene() = default;
    virtual ActionInterval* easeActionWithAction(ActionInterval* action) = 0;
};

/// A transition with an orientation: the base of the flips.
class TransitionSceneOriented : public TransitionScene {
public:
    static TransitionSceneOriented* create(float t, Scene* scene, Orientation orientation);
    bool initWithDuration(float t, Scene* scene, Orientation orientation);

protected:
    TransitionSceneOriented() = default;

    Orientation m_orientation{Orientation::LEFT_OVER};
};

/// The outgoing scene shrinks while spinning, then the incoming one grows back while spinning.
class TransitionRotoZoom : public TransitionScene {
public:
    static TransitionRotoZoom* create(float t, Scene* scene);
    void onEnter() override;

protected:
    TransitionRotoZoom() = default;
};

/// The outgoing scene shrinks and jumps away; the incoming one jumps in and grows.
class TransitionJumpZoom : public TransitionScene {
public:
    static TransitionJumpZoom* create(float t, Scene* scene);
    void onEnter() override;

protected:
    TransitionJumpZoom() = default;
};

/// The incoming scene moves in from the left over the outgoing one.
class TransitionMoveInL : public TransitionScene, public TransitionEaseScene {
public:
    static TransitionMoveInL* create(float t, Scene* scene);
    virtual ActionInterval* action();
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    void onEnter() override;

protected:
    TransitionMoveInL() = default;
    virtual void initScenes();
};

/// From the right.
class TransitionMoveInR : public TransitionMoveInL {
public:
    static TransitionMoveInR* create(float t, Scene* scene);

protected:
    TransitionMoveInR() = default;
    void initScenes() override;
};

/// From the top.
class TransitionMoveInT : public TransitionMoveInL {
public:
    static TransitionMoveInT* create(float t, Scene* scene);

protected:
    TransitionMoveInT() = default;
    void initScenes() override;
};

/// From the bottom.
class TransitionMoveInB : public TransitionMoveInL {
public:
    static TransitionMoveInB* create(float t, Scene* scene);

protected:
    TransitionMoveInB() = default;
    void initScenes() override;
};

/// The incoming scene slides in from the left, pushing the outgoing one out.
class TransitionSlideInL : public TransitionScene, public TransitionEaseScene {
public:
    static TransitionSlideInL* create(float t, Scene* scene);
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    virtual ActionInterval* action();
    void onEnter() override;

protected:
    TransitionSlideInL() = default;
    void sceneOrder() override;
    virtual void initScenes();
};

class TransitionSlideInR : public TransitionSlideInL {
public:
    static TransitionSlideInR* create(float t, Scene* scene);
    ActionInterval* action() override;

protected:
    TransitionSlideInR() = default;
    void sceneOrder() override;
    void initScenes() override;
};

class TransitionSlideInB : public TransitionSlideInL {
public:
    static TransitionSlideInB* create(float t, Scene* scene);
    ActionInterval* action() override;

protected:
    TransitionSlideInB() = default;
    void sceneOrder() override;
    void initScenes() override;
};

class TransitionSlideInT : public TransitionSlideInL {
public:
    static TransitionSlideInT* create(float t, Scene* scene);
    ActionInterval* action() override;

protected:
    TransitionSlideInT() = default;
    void sceneOrder() override;
    void initScenes() override;
};

/// The outgoing scene shrinks while the incoming one grows.
class TransitionShrinkGrow : public TransitionScene, public TransitionEaseScene {
public:
    static TransitionShrinkGrow* create(float t, Scene* scene);
    void onEnter() override;
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    TransitionShrinkGrow() = default;
};

/// The outgoing scene turns away about the vertical axis, then the incoming one turns in.
class TransitionFlipX : public TransitionSceneOriented {
public:
    static TransitionFlipX* create(float t, Scene* scene, Orientation orientation);
    /// Right over.
    static TransitionFlipX* create(float t, Scene* scene);
    void onEnter() override;

protected:
    TransitionFlipX() = default;
};

/// As the horizontal flip, about the horizontal axis.
class TransitionFlipY : public TransitionSceneOriented {
public:
    static TransitionFlipY* create(float t, Scene* scene, Orientation orientation);
    /// Up over.
    static TransitionFlipY* create(float t, Scene* scene);
    void onEnter() override;

protected:
    TransitionFlipY() = default;
};

/// As the horizontal flip, about a slanted axis.
class TransitionFlipAngular : public TransitionSceneOriented {
public:
    static TransitionFlipAngular* create(float t, Scene* scene, Orientation orientation);
    /// Right over.
    static TransitionFlipAngular* create(float t, Scene* scene);
    void onEnter() override;

protected:
    TransitionFlipAngular() = default;
};

/// A horizontal flip that also zooms out and back in.
class TransitionZoomFlipX : public TransitionSceneOriented {
public:
    static TransitionZoomFlipX* create(float t, Scene* scene, Orientation orientation);
    /// Right over.
    static TransitionZoomFlipX* create(float t, Scene* scene);
    void onEnter() override;

protected:
    TransitionZoomFlipX() = default;
};

class TransitionZoomFlipY : public TransitionSceneOriented {
public:
    static TransitionZoomFlipY* create(float t, Scene* scene, Orientation orientation);
    /// Up over.
    static TransitionZoomFlipY* create(float t, Scene* scene);
    void onEnter() override;

protected:
    TransitionZoomFlipY() = default;
};

class TransitionZoomFlipAngular : public TransitionSceneOriented {
public:
    static TransitionZoomFlipAngular* create(float t, Scene* scene, Orientation orientation);
    /// Right over.
    static TransitionZoomFlipAngular* create(float t, Scene* scene);
    void onEnter() override;

protected:
    TransitionZoomFlipAngular() = default;
};

/// The screen fades to a colour over the outgoing scene, then back to reveal the incoming one.
class TransitionFade : public TransitionScene {
public:
    /// The colour layer's tag (z-order 2).
    static constexpr int kSceneFade = static_cast<int>(0xFADEFADEu);

    static TransitionFade* create(float duration, Scene* scene, const Color3B& color);
    /// Black.
    static TransitionFade* create(float duration, Scene* scene);
    bool initWithDuration(float t, Scene* scene, const Color3B& color);
    bool initWithDuration(float t, Scene* scene);

    void onEnter() override;
    void onExit() override;

protected:
    TransitionFade() = default;

    Color4B m_color;
};

/**
 * @brief Snapshots both scenes into render textures at entry and fades the outgoing picture away
 * over the incoming one. When a snapshot cannot be made it hands over at once.
 */
class TransitionCrossFade : public TransitionScene {
public:
    static TransitionCrossFade* create(float t, Scene* scene);

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void onEnter() override;
    void onExit() override;

protected:
    TransitionCrossFade() = default;
    /// Its two snapshots go to `heir` as well.
    void letGoOfPictures(TransitionScene* heir) override;
};

/// The base of the transitions that distort the outgoing scene through a grid.
class TransitionGridScene : public TransitionScene {
public:
    ~TransitionGridScene() override;

    /// Points the proxy at the outgoing scene and enters it.
    void onEnter() override;
    /// Lets go of the proxy's grid too: a grid action of the next enter makes it again.
    void onExit() override;
    /// The incoming scene and the proxy, in the order of the in-scene-on-top flag.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;

protected:
    TransitionGridScene();
    /// The grid size of the tiled transitions: 12 tiles high, as wide as the window's aspect gives.
    static Size tiledGridSize();
    GridBase* takeGrid() override;

    NodeGrid* m_gridProxy{nullptr};
};

/// The tiles of the outgoing scene turn off in random order.
class TransitionTurnOffTiles : public TransitionGridScene, public TransitionEaseScene {
public:
    static TransitionTurnOffTiles* create(float t, Scene* scene);

    void onEnter() override;
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    TransitionTurnOffTiles() = default;
    void sceneOrder() override;
};

/// The outgoing scene splits into three columns that leave; the incoming one closes in the same way.
class TransitionSplitCols : public TransitionGridScene, public TransitionEaseScene {
public:
    static TransitionSplitCols* create(float t, Scene* scene);

    virtual ActionInterval* action();
    void onEnter() override;
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    /// Moves the grid proxy onto the incoming scene.
    void switchTargetToInscene();

protected:
    TransitionSplitCols() = default;
};

/// As the columns, with three rows.
class TransitionSplitRows : public TransitionSplitCols {
public:
    static TransitionSplitRows* create(float t, Scene* scene);
    ActionInterval* action() override;

protected:
    TransitionSplitRows() = default;
};

/// The tiles of the outgoing scene fade out from the bottom left towards the top right.
class TransitionFadeTR : public TransitionGridScene, public TransitionEaseScene {
public:
    static TransitionFadeTR* create(float t, Scene* scene);

    virtual ActionInterval* actionWithSize(const Size& size);
    void onEnter() override;
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    TransitionFadeTR() = default;
    void sceneOrder() override;
};

/// From the top right towards the bottom left.
class TransitionFadeBL : public TransitionFadeTR {
public:
    static TransitionFadeBL* create(float t, Scene* scene);
    ActionInterval* actionWithSize(const Size& size) override;

protected:
    TransitionFadeBL() = default;
};

/// Row by row, from the bottom up.
class TransitionFadeUp : public TransitionFadeTR {
public:
    static TransitionFadeUp* create(float t, Scene* scene);
    ActionInterval* actionWithSize(const Size& size) override;

protected:
    TransitionFadeUp() = default;
};

/// Row by row, from the top down.
class TransitionFadeDown : public TransitionFadeTR {
public:
    static TransitionFadeDown* create(float t, Scene* scene);
    ActionInterval* actionWithSize(const Size& size) override;

protected:
    TransitionFadeDown() = default;
};

} // namespace mica
