#pragma once

#include <string>

#include <rapidjson/document.h>

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "editor-support/studio/uiaction/ActionNode.h"

namespace mica {
class CallFunc;
class Scheduler;
} // namespace mica

namespace studio {

/**
 * @brief One named animation of an older UI layout: its action nodes played together, with a
 * per-frame check on the scheduler that notices the end of a pass, runs the completion function
 * and restarts a looping animation.
 */
class ActionObject : public mica::Ref {
public:
    ActionObject();
    ~ActionObject() override;

    void setName(const char* name) { m_name = name ? name : ""; }
    const char* getName() const { return m_name.c_str(); }
    void setLoop(bool loop) { m_loop = loop; }
    bool getLoop() const { return m_loop; }
    /// Gives the unit time to every node; the total time is kept.
    void setUnitTime(float time);
    float getUnitTime() const { return m_unitTime; }
    void setCurrentTime(float time) { m_currentTime = time; }
    float getCurrentTime() const { return m_currentTime; }
    float getTotalTime() const { return m_totalTime; }
    bool isPlaying() const { return m_playing; }

    void initWithDictionary(const rapidjson::Value& dic, mica::Ref* root);
    void initWithBinary(StudioLoader* loader, stExpStudioNode* node, mica::Ref* root);

    void addActionNode(ActionNode* node);
    void removeActionNode(ActionNode* node);
    const mica::Vector<ActionNode*>& getActionNodes() const { return m_actionNodeList; }

    /// Stops, rewinds every widget to its first key frames and plays all nodes.
    void play();
    /// As `play`, and `func` runs at the end of every pass from now on.
    void play(mica::CallFunc* func);
    /// Only clears the playing flag.
    void pause();
    void stop();
    /// Puts every widget in its state at `time` seconds without starting anything.
    void updateToFrameByTime(float time);
    /// The completion check, scheduled every frame while the animation plays.
    void simulationActionUpdate(float dt);

private:
    void setCallFunc(mica::CallFunc* func);

    mica::Vector<ActionNode*> m_actionNodeList;
    std::string m_name;
    bool m_loop{false};
    bool m_playing{false};
    float m_unitTime{0.1f};
    float m_currentTime{0};
    mica::Scheduler* m_scheduler{nullptr};
    mica::CallFunc* m_callback{nullptr};
    float m_totalTime{0};
};

} // namespace studio
