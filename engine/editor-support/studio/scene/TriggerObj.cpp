/*
 * Builds one trigger from JSON or binary data and runs it when its events arrive. serialize
 * creates conditions and actions by class name and calls listen for each usable event id; the
 * listener then calls detect and, if that holds, done. Conditions and actions are game code that
 * may remove the very trigger being run, so the lists are copied and the trigger is retained
 * during a run. The listeners capture a bare pointer to the trigger, so they must leave the
 * dispatcher before it is freed; removeAll and the destructor both see to that.
 */
#include "editor-support/studio/scene/TriggerObj.h"

#include <cstdlib>
#include <new>
#include <string>

#include "core/base/ObjectFactory.h"
#include "core/event/EventDispatcher.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/scene/TriggerMng.h"

namespace studio {

namespace {

// Null covers an empty name, a name the factory creates nothing for, and an object that is not a
// T; callers skip such an entry and go on with the next.
template <typename T>
T* createByName(const char* className)
{
    if (className == nullptr || className[0] == '\0')
        return nullptr;
    return dynamic_cast<T*>(mica::ObjectFactory::getInstance()->createObject(className));
}

const char* jsonClassName(const rapidjson::Value& element)
{
    if (!element.IsObject())
        return nullptr;
    auto it = element.FindMember("classname");
    return it != element.MemberEnd() && it->value.IsString() ? it->value.GetString() : nullptr;
}

// An absent member, a string, a fraction or a number outside the int range gives 0, so 0 does not
// prove that the key was there.
int jsonInt(const rapidjson::Value& object, const char* key)
{
    if (!object.IsObject())
        return 0;
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

const rapidjson::Value* jsonArray(const rapidjson::Value& object, const char* key)
{
    if (!object.IsObject())
        return nullptr;
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

} // namespace

// The result is autoreleased: a caller that wants to keep the trigger must retain it, as
// TriggerMng::add does.
TriggerObj* TriggerObj::create()
{
    auto* trigger = new (std::nothrow) TriggerObj();
    if (trigger == nullptr)
        return nullptr;
    if (!trigger->init()) {
        delete trigger;
        return nullptr;
    }
    trigger->autorelease();
    return trigger;
}

TriggerObj::~TriggerObj()
{
    // A trigger freed without removeAll would leave listeners calling into freed memory.
    unregisterListeners();
}

bool TriggerObj::detect()
{
    // One condition that holds is enough: results false, true, false give true, and the third is
    // not asked. A disabled trigger also answers true, but done checks the flag itself and runs
    // nothing.
    if (!m_enabled || m_conditions.empty())
        return true;
    // Copied: a condition may remove the trigger's lists.
    const mica::Vector<BaseTriggerCondition*> conditions = m_conditions;
    for (BaseTriggerCondition* condition : conditions) {
        if (condition->detect())
            return true;
    }
    return false;
}

void TriggerObj::done()
{
    if (!m_enabled)
        return;
    // Copied: an action may remove the trigger's lists.
    const mica::Vector<BaseTriggerAction*> actions = m_actions;
    for (BaseTriggerAction* action : actions)
        action->done();
}

void TriggerObj::unregisterListeners()
{
    // Through the dispatcher the listeners joined: the manager may be gone by now.
    if (m_dispatcher != nullptr) {
        for (mica::EventListenerCustom* listener : m_listeners)
            m_dispatcher->removeEventListener(listener);
        // Balances the retain in listen. With the pointer null, a second call, such as the
        // destructor's after removeAll, leaves the dispatcher alone.
        m_dispatcher->release();
        m_dispatcher = nullptr;
    }
    m_listeners.clear();
}

void TriggerObj::removeAll()
{
    for (BaseTriggerCondition* condition : m_conditions)
        condition->removeAll();
    for (BaseTriggerAction* action : m_actions)
        action->removeAll();
    unregisterListeners();
    m_conditions.clear();
    m_actions.clear();
}

// The event name is the id in decimal, so id 12 listens for "12". Negative ids register nothing.
void TriggerObj::listen(int eventId)
{
    if (eventId < 0)
        return;
    auto* listener = mica::EventListenerCustom::create(std::to_string(eventId), [this](mica::EventCustom*) {
        retain(); // an action may remove and free this trigger
        if (detect())
            done();
        release();
    });
    if (listener == nullptr)
        return;
    TriggerMng* manager = TriggerMng::getInstance();
    mica::EventDispatcher* dispatcher = manager ? manager->getEventDispatcher() : nullptr;
    // unregisterListeners knows a single dispatcher, so a listener that would join a different one
    // is not registered; it could not be taken out again.
    if (dispatcher == nullptr || (m_dispatcher != nullptr && m_dispatcher != dispatcher))
        return;
    if (m_dispatcher == nullptr) {
        m_dispatcher = dispatcher;
        m_dispatcher->retain();
    }
    // Recorded here as well as registered, since unregisterListeners walks this list to find what
    // to remove.
    m_listeners.pushBack(listener);
    manager->addEventListenerWithFixedPriority(listener, 1);
}

void TriggerObj::serialize(const rapidjson::Value& value)
{
    // The cast wraps negative ids: -1 becomes 4294967295, which is also the value of a trigger
    // that has not read an id.
    m_id = static_cast<unsigned int>(jsonInt(value, "id"));
    if (const rapidjson::Value* conditions = jsonArray(value, "conditions")) {
        for (const rapidjson::Value& element : conditions->GetArray()) {
            auto* condition = createByName<BaseTriggerCondition>(jsonClassName(element));
            if (condition == nullptr)
                continue;
            // serialize comes before init, so that init can work with the data read from the
            // entry. The binary overload keeps the same order.
            condition->serialize(element);
            condition->init();
            m_conditions.pushBack(condition);
        }
    }
    if (const rapidjson::Value* actions = jsonArray(value, "actions")) {
        for (const rapidjson::Value& element : actions->GetArray()) {
            auto* action = createByName<BaseTriggerAction>(jsonClassName(element));
            if (action == nullptr)
                continue;
            action->serialize(element);
            action->init();
            m_actions.pushBack(action);
        }
    }
    if (const rapidjson::Value* events = jsonArray(value, "events")) {
        for (const rapidjson::Value& element : events->GetArray())
            listen(jsonInt(element, "id"));
    }
}

// Children are handled in the order they are stored, and names other than the four known ones are
// skipped. Without an id text, m_id keeps its earlier value.
void TriggerObj::serialize(StudioLoader* loader, stExpStudioNode* node)
{
    if (node == nullptr)
        return;
    stExpStudioNode* children = node->GetChildArray(loader);
    for (int i = 0; children != nullptr && i < node->GetChildNum(); ++i) {
        stExpStudioNode& child = children[i];
        const std::string name = child.GetName(loader);
        if (name == "id") {
            const char* value = child.GetValue(loader);
            if (value[0] != '\0')
                m_id = static_cast<unsigned int>(std::atoi(value));
            continue;
        }
        if (name != "conditions" && name != "actions" && name != "events")
            continue;
        stExpStudioNode* elements = child.GetChildArray(loader);
        for (int j = 0; elements != nullptr && j < child.GetChildNum(); ++j) {
            stExpStudioNode* sub = elements[j].GetChildArray(loader);
            const int subCount = sub ? elements[j].GetChildNum() : 0;
            if (subCount < 1)
                continue;
            // The first child is taken by position, not by name: its value is the event id for
            // events and the class name for conditions and actions. Empty text is skipped, as atoi
            // would turn it into event 0.
            const char* first = sub[0].GetValue(loader);
            if (first[0] == '\0')
                continue;
            // Unlike the JSON overload, which passes the whole entry, this one hands over just the
            // second child. It is null when the entry has a class name and nothing else, so a
            // condition or action must accept a null node.
            stExpStudioNode* data = subCount > 1 ? &sub[1] : nullptr;
            if (name == "events") {
                listen(std::atoi(first));
            } else if (name == "conditions") {
                auto* condition = createByName<BaseTriggerCondition>(first);
                if (condition == nullptr)
                    continue;
                condition->serialize(loader, data);
                condition->init();
                m_conditions.pushBack(condition);
            } else {
                auto* action = createByName<BaseTriggerAction>(first);
                if (action == nullptr)
                    continue;
                action->serialize(loader, data);
                action->init();
                m_actions.pushBack(action);
            }
        }
    }
}

} // namespace studio
