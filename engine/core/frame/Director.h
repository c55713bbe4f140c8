#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/Clock.h"
#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/base/Version.h"
#include "core/math/Geometry.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"

namespace mica {

class ActionManager;
class Console;
class EventCustom;
class EventDispatcher;
class GLView;
class LabelAtlas;
class Node;
class Renderer;
class Scene;
class Scheduler;
class TextureCache;

/// The Director's matrix stacks.
enum class MATRIX_STACK_TYPE { MATRIX_STACK_MODELVIEW = 0, MATRIX_STACK_PROJECTION = 1, MATRIX_STACK_TEXTURE = 2 };

/**
 * @brief The process-wide owner of the running scene and the scene stack, the GL view, the
 * per-frame services (Scheduler, ActionManager stepped first, event dispatcher, renderer) and the
 * matrix stacks; it draws one frame per call of its main loop.
 *
 * Created by the first `getInstance` (as a `DisplayLinkDirector`); `end` asks for its purge at
 * the next main-loop pass, which releases it, and a later `getInstance` builds a new one. Main
 * thread only.
 */
class Director : public Ref {
public:
    static const char* EVENT_PROJECTION_CHANGED;
    static const char* EVENT_AFTER_DRAW;
    static const char* EVENT_AFTER_VISIT;
    static const char* EVENT_AFTER_UPDATE;
    static const char* EVENT_GAME_EXIT;

    enum class Projection { _2D = 0, _3D = 1, CUSTOM = 2, DEFAULT = _3D };

    // Inline: every node's visit asks for it.
    static Director* getInstance() { return s_sharedDirector ? s_sharedDirector : createInstance(); }

    ~Director() override;
    virtual bool init();

    virtual void setAnimationInterval(double interval) = 0;
    virtual void stopAnimation() = 0;
    virtual void startAnimation() = 0;
    /// One frame: the purge when it was asked for, else (unless stopped) `drawScene`, then the
    /// current autorelease pool is cleared.
    virtual void mainLoop() = 0;

    double getAnimationInterval() const { return m_animationInterval; }

    Scheduler* getScheduler() const { return m_scheduler; }
    void setScheduler(Scheduler* scheduler);
    ActionManager* getActionManager() const { return m_actionManager; }
    void setActionManager(ActionManager* actionManager);
    EventDispatcher* getEventDispatcher() const { return m_eventDispatcher; }
    void setEventDispatcher(EventDispatcher* dispatcher);
    Renderer* getRenderer() const { return m_renderer; }
    /// Textures by file; created with the Director, its loader thread stopped at the purge.
    TextureCache* getTextureCache() const { return m_textureCache; }
    /// The remote debug console; created stopped, scripts start it.
    Console* getConsole() const { return m_console; }

    GLView* getOpenGLView() const { return m_openGLView; }
    /// Probes the GL driver, takes the view's design size as the window size, sets the GL
    /// defaults and enables the event dispatcher. A null view is refused with a log line.
    void setOpenGLView(GLView* openGLView);
    /// Called by the GL view when its design resolution changed.
    void onDesignResolutionChanged(const Size& designResolutionSize);

    void setGLDefaultValues();
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    /// The GL view's viewport becomes the whole window, in points.
    void setViewport();
    /// Rebuilds the projection and model-view tops for 2D or 3D (custom leaves them alone) and
    /// raises "director_projection_changed".
    void setProjection(Projection projection);
    /// Only the matrix part of `setProjection`: the stack tops, no viewport, no event, the
    /// projection type unchanged. For code that prepares matrices while nodes are visited.
    void loadProjectionMatrices(Projection projection);
    Projection getProjection() const { return m_projection; }
    /// Distance of the 3D camera from the window plane.
    float getZEye() const;

    void setContentScaleFactor(float scaleFactor);
    float getContentScaleFactor() const { return m_contentScaleFactor; }
    /// The live Director's content scale factor, else the one a new Director starts with (1);
    /// never makes a Director, so destructors and what runs after the purge may ask.
    static float currentContentScaleFactor()
    {
        return s_sharedDirector ? s_sharedDirector->m_contentScaleFactor : 1.0f;
    }

    Node* getNotificationNode() const { return m_notificationNode; }
    void setNotificationNode(Node* node);

    bool isDisplayStats() const { return m_displayStats; }
    void setDisplayStats(bool displayStats) { m_displayStats = displayStats; }
    float getSecondsPerFrame() const { return m_secondsPerFrame; }
    /// Smoothed frames per second, measured while the statistics are shown.
    float getFrameRate() const { return m_frameRate; }
    unsigned int getTotalFrames() const { return m_totalFrames; }
    float getDeltaTime() const { return m_deltaTime; }

    /// What a drawn frame cost: its wall-clock time in `drawScene` (the real time, also when the
    /// game's clock is simulated), the renderer's draw calls and vertices, and the heap allocation
    /// calls made during it (0 unless the program counts them, see AllocationCounter).
    struct FrameStatistics {
        double seconds{0};
        int64_t drawCalls{0};
        int64_t vertices{0};
        int64_t allocations{0};
    };
    /// The last drawn frame; zeros before the first.
    const FrameStatistics& getLastFrameStatistics() const { return m_lastFrameStatistics; }
    /// The sums over the frames drawn since the Director was made or the sums were reset, and how
    /// many frames that is.
    const FrameStatistics& getFrameStatisticsTotal() const { return m_frameStatisticsTotal; }
    unsigned int getFrameStatisticsCount() const { return m_frameStatisticsCount; }
    void resetFrameStatistics();
    /// The last frame's figures one by one, for scripts.
    float getLastFrameTime() const { return static_cast<float>(m_lastFrameStatistics.seconds); }
    unsigned int getLastFrameDrawCalls() const { return static_cast<unsigned int>(m_lastFrameStatistics.drawCalls); }
    unsigned int getLastFrameVertices() const { return static_cast<unsigned int>(m_lastFrameStatistics.vertices); }
    unsigned int getLastFrameAllocations() const
    {
        return static_cast<unsigned int>(m_lastFrameStatistics.allocations);
    }

    void setNextDeltaTimeZero(bool nextDeltaTimeZero) { m_nextDeltaTimeZero = nextDeltaTimeZero; }
    bool isNextDeltaTimeZero() const { return m_nextDeltaTimeZero; }

    /// Window size in points (the GL view's design resolution once a view is set).
    const Size& getWinSize() const { return m_winSizeInPoints; }
    Size getWinSizeInPixels() const;
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;

    Scene* getRunningScene() const { return m_runningScene; }
    /// The scene that runs from the next frame on, or null.
    Scene* getNextScene() const { return m_nextScene; }
    /// `pushScene`, then starts the animation.
    void runWithScene(Scene* scene);
    /// Pushes the scene on the stack (retained); it runs from the next frame on.
    void pushScene(Scene* scene);
    /// Replaces the top of the stack; the outgoing scene is cleaned up at the switch.
    void replaceScene(Scene* scene);
    /// Drops the top scene; the one below runs next, and with none left the Director ends.
    void popScene();
    void popToRootScene();
    /// Pops until the stack holds `level` scenes; 0 ends the Director.
    void popToSceneStackLevel(int level);
    bool isSendCleanupToScene() const { return m_sendCleanupToScene; }
    ssize_t getSceneStackSize() const { return m_scenesStack.size(); }

    /// Raises "director_before_end" at once and asks for the purge at the next main-loop pass.
    void end();
    bool isPurgeRequested() const { return m_purgeDirectorInNextLoop; }
    /// Whether `drawScene` is under way (a script's update or draw handler runs inside it).
    bool isInFrame() const { return m_inFrame; }
    /// Whether `purgeDirector` is under way (the scenes' exit handlers run inside it).
    bool isPurging() const { return m_purging; }
    /// The Director when one exists; never makes one.
    static Director* getInstanceIfAlive() { return s_sharedDirector; }
    /// What the main loop does after `end`: stops everything, exits the running scene, destroys
    /// the caches and singletons, ends the GL view and releases the Director; the next
    /// `getInstance` starts afresh. Asked for inside a frame (`mainLoop` from a script's update or
    /// draw handler), it waits for the next pass, after the frame.
    void purgeDirector();
    /// Makes the pending scene the running one (each frame does it before drawing): the old one
    /// exits, the new one enters.
    void setNextScene();
    /// Timers and actions stop; scenes are still drawn, four frames a second.
    void pause();
    /// Back to the interval before `pause`; the next frame's time is skipped.
    void resume();
    bool isPaused() const { return m_paused; }
    /// Frees the cached data that nothing else holds (memory warnings).
    void purgeCachedData();

    /// One frame's work: time, update, draw, swap (see `mainLoop`). Asked for inside a frame it
    /// does nothing, with a log line: frames never nest.
    void drawScene();

    void pushMatrix(MATRIX_STACK_TYPE type);
    void popMatrix(MATRIX_STACK_TYPE type);
    void loadIdentityMatrix(MATRIX_STACK_TYPE type);
    void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    void multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    const Mat4& getMatrix(MATRIX_STACK_TYPE type) const;
    void resetMatrixStack();

    /// A node's visit: the model-view stack acts as if `modelView` had been pushed on it. The
    /// push is made only when something changes the stack (reading the top returns `modelView`
    /// itself), so a draw that leaves the stack alone costs nothing. Ends with
    /// `endNodeModelView`; pairs nest.
    void beginNodeModelView(const Mat4* modelView)
    {
        if (m_pendingModelView)
            settlePendingModelView();
        m_pendingModelView = modelView;
    }
    void endNodeModelView()
    {
        if (m_pendingModelView)
            m_pendingModelView = nullptr;
        else
            popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    }

    /// View coordinates (origin top left, design units) to world coordinates (y up).
    Vec2 convertToGL(const Vec2& point);
    /// World coordinates to view coordinates.
    Vec2 convertToUI(const Vec2& point);

    /// Reads the frame rate, statistics, projection and texture defaults from the Configuration.
    void setDefaultValues();

private:
    static Director* createInstance();
    static Director* s_sharedDirector;

protected:
    Director();

    /// `scene`'s incoming scene when `scene` is a transition asked once the running transition has
    /// run out of the time it took over (the same scene or another); else null.
    Scene* handOverAskedAgain(Scene* scene) const;
    /// Takes a transition that another one took over off the stack wherever it lies: the stack
    /// keeps what a pop returns to, not the transitions a picture stands in for. False when it
    /// was not on the stack.
    bool removeTakenOver(Scene* transition);
    friend class TransitionScene;

    void calculateDeltaTime();
    /// (Re)makes the three statistics labels from the compiled-in glyph image, keeping their texts.
    void createStatsLabel();
    void releaseStatsLabels();
    void showStats();
    void calculateMPF();
    void initMatrixStack();
    void initTextureCache();
    void destroyTextureCache();
    std::vector<Mat4>* stackFor(MATRIX_STACK_TYPE type);
    /// Pushes the matrix a node's visit left pending (see `beginNodeModelView`).
    void settlePendingModelView();
    Size viewSize() const;

    bool m_purgeDirectorInNextLoop{false};
    bool m_inFrame{false};
    bool m_purging{false};
    /// The running scene while the purge exits it: a purge entered again from inside that exit
    /// (an error that ends the game there) does not exit it twice.
    Scene* m_exitingScene{nullptr};
    std::vector<Mat4> m_modelViewMatrixStack;
    // The model-view matrix of the node being visited, not yet pushed on the stack.
    const Mat4* m_pendingModelView{nullptr};
    std::vector<Mat4> m_projectionMatrixStack;
    std::vector<Mat4> m_textureMatrixStack;
    Scheduler* m_scheduler{nullptr};
    ActionManager* m_actionManager{nullptr};
    EventDispatcher* m_eventDispatcher{nullptr};
    EventCustom* m_eventProjectionChanged{nullptr};
    EventCustom* m_eventAfterDraw{nullptr};
    EventCustom* m_eventAfterVisit{nullptr};
    EventCustom* m_eventAfterUpdate{nullptr};
    EventCustom* m_eventGameExit{nullptr};
    float m_deltaTime{0.0f};
    GLView* m_openGLView{nullptr};
    double m_animationInterval{1.0 / 60};
    double m_oldAnimationInterval{1.0 / 60};
    bool m_displayStats{false};
    float m_accumDt{0.0f};
    float m_frameRate{0.0f};
    LabelAtlas* m_FPSLabel{nullptr};
    LabelAtlas* m_drawnBatchesLabel{nullptr};
    LabelAtlas* m_drawnVerticesLabel{nullptr};
    float m_statsDeltaTime{0.016f};
    int64_t m_shownDrawCalls{0};
    int64_t m_shownVertices{0};
    bool m_paused{false};
    unsigned int m_totalFrames{0};
    FrameStatistics m_lastFrameStatistics;
    FrameStatistics m_frameStatisticsTotal;
    unsigned int m_frameStatisticsCount{0};
    float m_secondsPerFrame{0.0f};
    Scene* m_runningScene{nullptr};
    Scene* m_nextScene{nullptr};
    bool m_sendCleanupToScene{false};
    Vector<Scene*> m_scenesStack;
    Clock::time_point m_lastUpdate{};
    bool m_nextDeltaTimeZero{false};
    Projection m_projection{Projection::DEFAULT};
    Size m_winSizeInPoints;
    float m_contentScaleFactor{1.0f};
    Node* m_notificationNode{nullptr};
    Renderer* m_renderer{nullptr};
    Console* m_console{nullptr};
    TextureCache* m_textureCache{nullptr};
};

/// Projection top × model-view top of the Director's stacks; nothing for a null pointer.
void GLToClipTransform(Mat4* transformOut);

} // namespace mica
