/*
 * Plays one named layout animation by driving a list of action nodes and polling them for the end
 * of a pass. Either init method fills the list and derives the total time. `play` then rewinds and
 * starts the nodes and schedules `simulationActionUpdate`, which runs the completion function once
 * all nodes are done and calls `play` again for a loop. The scheduler and the completion function
 * are retained here and released in the destructor or in `setCallFunc`.
 */
#include "editor-support/studio/uiaction/ActionObject.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "actions/CallFunc.h"
#include "core/base/Utils.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"

namespace studio {

using namespace mica;

namespace {
const SEL_SCHEDULE kCheck = static_cast<SEL_SCHEDULE>(&ActionObject::simulationActionUpdate);
}

ActionObject::ActionObject()
{
    m_scheduler = Director::getInstance()->getScheduler();
    if (m_scheduler)
        m_scheduler->retain();
}

ActionObject::~ActionObject()
{
    if (m_scheduler) {
        // The scheduler entry names this object as its target, so it has to go before the object
        // does.
        m_scheduler->unschedule(kCheck, this);
        m_scheduler->release();
    }
    m_actionNodeList.clear();
    setCallFunc(nullptr);
}

void ActionObject::setCallFunc(CallFunc* func)
{
    // The new function is retained before the old one is released, so passing the one already held
    // cannot destroy it. Null just drops the callback.
    if (func)
        func->retain();
    if (m_callback)
        m_callback->release();
    m_callback = func;
}

void ActionObject::setUnitTime(float time)
{
    m_unitTime = time;
    for (ActionNode* node : m_actionNodeList)
        node->setUnitTime(m_unitTime);
}

void ActionObject::initWithDictionary(const rapidjson::Value& dic, Ref* root)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    setName(helper->getStringValue_json(dic, "name", ""));
    setLoop(helper->getBooleanValue_json(dic, "loop"));
    setUnitTime(helper->getFloatValue_json(dic, "unittime"));
    const int count = helper->getArrayCount_json(dic, "actionnodelist");
    int64_t longestSpan = 0;
    for (int i = 0; i < count; ++i) {
        auto* node = new ActionNode();
        node->autorelease();
        node->initWithDictionary(helper->getDictionaryFromArray_json(dic, "actionnodelist", i), root);
        node->setUnitTime(m_unitTime);
        m_actionNodeList.pushBack(node);
        // A node's span runs from its own first frame to its last, in 64 bits so that the
        // subtraction cannot overflow. With nodes on frames 0 to 10 and 20 to 50 the longest span
        // is 30, which at 0.1 seconds per frame gives a total of 3 seconds.
        longestSpan = std::max(longestSpan, static_cast<int64_t>(node->getLastFrameIndex()) - node->getFirstFrameIndex());
    }
    m_totalTime = static_cast<float>(longestSpan) * m_unitTime;
}

void ActionObject::initWithBinary(StudioLoader* loader, stExpStudioNode* node, Ref* root)
{
    if (loader == nullptr || node == nullptr)
        return;
    // The list is only remembered in the loop and read after it, so its nodes get the right unit
    // time whatever order the children come in.
    stExpStudioNode* nodeList = nullptr;
    stExpStudioNode* children = node->GetChildArray(loader);
    for (int i = 0; children != nullptr && i < node->GetChildNum(); ++i) {
        const char* key = children[i].GetName(loader);
        const char* value = children[i].GetValue(loader);
        if (std::strcmp(key, "name") == 0)
            setName(value);
        else if (std::strcmp(key, "loop") == 0)
            setLoop(std::atoi(value) == 1);
        else if (std::strcmp(key, "unittime") == 0)
            setUnitTime(static_cast<float>(utils::atof(value)));
        else if (std::strcmp(key, "actionnodelist") == 0)
            nodeList = &children[i];
    }
    if (nodeList == nullptr)
        return;
    int64_t longestSpan = 0;
    stExpStudioNode* records = nodeList->GetChildArray(loader);
    for (int i = 0; records != nullptr && i < nodeList->GetChildNum(); ++i) {
        auto* actionNode = new ActionNode();
        actionNode->autorelease();
        actionNode->initWithBinary(loader, &records[i], root);
        actionNode->setUnitTime(m_unitTime);
        m_actionNodeList.pushBack(actionNode);
        longestSpan =
            std::max(longestSpan, static_cast<int64_t>(actionNode->getLastFrameIndex()) - actionNode->getFirstFrameIndex());
    }
    m_totalTime = static_cast<float>(longestSpan) * m_unitTime;
}

void ActionObject::addActionNode(ActionNode* node)
{
    if (node == nullptr)
        return;
    m_actionNodeList.pushBack(node);
    node->setUnitTime(m_unitTime);
}

void ActionObject::removeActionNode(ActionNode* node)
{
    if (node == nullptr)
        return;
    m_actionNodeList.eraseObject(node);
}

void ActionObject::play()
{
    // Stopping first removes a check left from an earlier run and ends the old node actions before
    // new ones start.
    stop();
    updateToFrameByTime(0.0f);
    for (ActionNode* node : m_actionNodeList)
        node->playAction();
    if (m_scheduler) {
        if (m_loop)
            m_scheduler->schedule(kCheck, this, 0.0f, kRepeatForever, 0.0f, false);
        else
            m_scheduler->schedule(kCheck, this, 0.0f, false);
    }
    m_playing = true;
}

void ActionObject::play(CallFunc* func)
{
    play();
    // `play` itself never runs the function, so setting it afterwards loses no call; null removes
    // the earlier one.
    setCallFunc(func);
}

void ActionObject::pause() { m_playing = false; }

void ActionObject::stop()
{
    for (ActionNode* node : m_actionNodeList)
        node->stopAction();
    m_playing = false;
    if (m_scheduler)
        m_scheduler->unschedule(kCheck, this);
}

void ActionObject::updateToFrameByTime(float time)
{
    m_currentTime = time;
    for (ActionNode* node : m_actionNodeList)
        node->updateActionToTimeLine(time);
}

void ActionObject::simulationActionUpdate(float)
{
    // One unfinished node puts the check off until the next frame. Nodes without an action or
    // whose widget is gone count as done, and with an empty list the pass ends at the first check.
    for (ActionNode* node : m_actionNodeList) {
        if (!node->isActionDoneOnce())
            return;
    }
    // The completion function may drop the last reference to this animation (reading its
    // layout again, releasing the actions): keep it alive for the rest of the check.
    retain();
    if (m_callback)
        m_callback->execute();
    if (m_loop) {
        play();
    } else {
        m_playing = false;
        if (m_scheduler)
            m_scheduler->unschedule(kCheck, this);
    }
    // This may destroy the object, so no member may be touched after it.
    release();
}

} // namespace studio
