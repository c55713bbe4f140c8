#pragma once

#include <string>
#include <vector>

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/math/Geometry.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"

namespace mica {

class ActionManager;
class EventDispatcher;
class Scene;
class Scheduler;

/// The Director's matrix stacks.
enum class MATRIX_STACK_TYPE { MATRIX_STACK_MODELVIEW = 0, MATRIX_STACK_PROJECTION = 1, MATRIX_STACK_TEXTURE = 2 };

/**
 * @brief The process-wide owner of the running scene and of the per-frame services: the
 * Scheduler, the ActionManager (stepped first every frame) and the event dispatcher.
 *
 * Created by the first `getInstance`; `end` asks for its purge, which releases it, and a later
 * `getInstance` builds a new one. Main thread only.
 */
class Director : public Ref {
public:
    static const char* EVENT_PROJECTION_CHANGED;
    static const char* EVENT_AFTER_DRAW;
    static const char* EVENT_AFTER_VISIT;
    static const char* EVENT_AFTER_UPDATE;
    static const char* EVENT_GAME_EXIT;

    static Director* getInstance();

    ~Director() override;
    virtual bool init();

    Scheduler* getScheduler() const { return m_scheduler; }
    void setScheduler(Scheduler* scheduler);
    ActionManager* getActionManager() const { return m_actionManager; }
    void setActionManager(ActionManager* actionManager);
    EventDispatcher* getEventDispatcher() const { return m_eventDispatcher; }
    void setEventDispatcher(EventDispatcher* dispatcher);

    Scene* getRunningScene() const { return m_runningScene; }
    /// Pushes the scene on the stack (retained); it runs from the next scene switch on.
    void pushScene(Scene* scene);
    /// Drops the top scene; with an empty stack the Director ends.
    void popScene();
    /// Makes the pending scene the running one: the old one exits, the new one enters.
    void setNextScene();

    /// Raises "director_before_end" at once and asks for the purge.
    void end();
    bool isPurgeRequested() const { return m_purgeDirectorInNextLoop; }
    /// Stops everything, exits the running scene and releases the Director; the singleton
    /// pointer is cleared, so the next `getInstance` starts afresh.
    void purgeDirector();

    /// Window size in points (the GL view's design resolution once a view is set).
    const Size& getWinSize() const { return m_winSizeInPoints; }

    void pushMatrix(MATRIX_STACK_TYPE type);
    void popMatrix(MATRIX_STACK_TYPE type);
    void loadIdentityMatrix(MATRIX_STACK_TYPE type);
    void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    void multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    const Mat4& getMatrix(MATRIX_STACK_TYPE type) const;
    void resetMatrixStack();

    /// View coordinates (origin top left, design units) to world coordinates (y up).
    Vec2 convertToGL(const Vec2& point);
    /// World coordinates to view coordinates.
    Vec2 convertToUI(const Vec2& point);

protected:
    Director();

    void initMatrixStack();
    std::vector<Mat4>* stackFor(MATRIX_STACK_TYPE type);

    bool m_purgeDirectorInNextLoop{false};
    std::vector<Mat4> m_modelViewMatrixStack;
    std::vector<Mat4> m_projectionMatrixStack;
    std::vector<Mat4> m_textureMatrixStack;
    Scheduler* m_scheduler{nullptr};
    ActionManager* m_actionManager{nullptr};
    EventDispatcher* m_eventDispatcher{nullptr};
    Scene* m_runningScene{nullptr};
    Scene* m_nextScene{nullptr};
    bool m_sendCleanupToScene{false};
    Vector<Scene*> m_scenesStack;
    Size m_winSizeInPoints;
};

/// Projection top × model-view top of the Director's stacks; nothing for a null pointer.
void GLToClipTransform(Mat4* transformOut);

} // namespace mica
