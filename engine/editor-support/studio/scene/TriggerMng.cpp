/*
 * Loads a scene's triggers from JSON or from a binary node tree and keeps the native ones. Both
 * parse overloads first ask for a script engine: if there is one, it gets the trigger array as
 * JSON text and no TriggerObj is built; if not, entries become TriggerObjs that add retains and
 * files by id and in parse order. Binary data reaches the scripts through buildJson, which
 * rewrites the node tree as a JSON document. Parsing adds to what is already held, so removeAll
 * has to run first when new triggers should replace old ones.
 */
#include "editor-support/studio/scene/TriggerMng.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/base/Utils.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/scene/TriggerObj.h"

namespace studio {

namespace {

// Created by the first getInstance and deleted by destroyInstance; a getInstance after that builds
// a fresh manager with no triggers.
TriggerMng* s_sharedTriggerMng = nullptr;
constexpr int kTriggerChild = 13;

// Null, when no engine manager exists or the manager has no engine to give, sends both parse
// overloads down the native path.
mica::ScriptEngineProtocol* scriptEngine()
{
    if (!mica::ScriptEngineManager::hasInstance())
        return nullptr;
    return mica::ScriptEngineManager::getInstance()->getScriptEngine();
}

// The text sits in a local buffer, so the pointer given to parseConfig is good only until this
// function returns.
void handToScripts(mica::ScriptEngineProtocol* engine, const rapidjson::Value& triggers)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    triggers.Accept(writer);
    engine->parseConfig(mica::ScriptEngineProtocol::ConfigType::STUDIO, buffer.GetString());
}

// The index counts from zero: with 14 children the result is the last one, with 13 or a null array
// it is null, which callers treat as no triggers.
stExpStudioNode* triggerArray(stExpStudioNode* rootChildren, int rootChildCount)
{
    return rootChildren != nullptr && rootChildCount > kTriggerChild ? rootChildren + kTriggerChild : nullptr;
}

bool named(StudioLoader* loader, stExpStudioNode& node, const char* name)
{
    return std::strcmp(node.GetName(loader), name) == 0;
}

// The children of an array element's child array, with their count (0 when absent).
stExpStudioNode* elementChildren(StudioLoader* loader, stExpStudioNode& element, int& count)
{
    stExpStudioNode* children = element.GetChildArray(loader);
    count = children ? element.GetChildNum() : 0;
    return children;
}

// Turns a conditions or actions array into the form
// [{"classname":"A","dataitems":[{"key":"k","value":3}]}]. Members are matched by name, so their
// order in the binary is free, and other names are dropped. Text is copied through alloc, so the
// document does not depend on the loader's memory.
void buildItems(rapidjson::Value& out, rapidjson::Document::AllocatorType& alloc, StudioLoader* loader,
                stExpStudioNode& array)
{
    out.SetArray();
    stExpStudioNode* elements = array.GetChildArray(loader);
    for (int i = 0; elements != nullptr && i < array.GetChildNum(); ++i) {
        int count = 0;
        stExpStudioNode* members = elementChildren(loader, elements[i], count);
        rapidjson::Value object(rapidjson::kObjectType);
        for (int j = 0; j < count; ++j) {
            stExpStudioNode& member = members[j];
            const char* text = member.GetValue(loader);
            if (named(loader, member, "classname")) {
                if (text[0] != '\0')
                    object.AddMember("classname", rapidjson::Value(text, alloc), alloc);
            } else if (named(loader, member, "dataitems")) {
                rapidjson::Value items(rapidjson::kArrayType);
                stExpStudioNode* dataItems = member.GetChildArray(loader);
                for (int k = 0; dataItems != nullptr && k < member.GetChildNum(); ++k) {
                    int itemCount = 0;
                    stExpStudioNode* fields = elementChildren(loader, dataItems[k], itemCount);
                    rapidjson::Value item(rapidjson::kObjectType);
                    for (int f = 0; f < itemCount; ++f) {
                        const char* value = fields[f].GetValue(loader);
                        if (named(loader, fields[f], "key")) {
                            if (value[0] != '\0')
                                item.AddMember("key", rapidjson::Value(value, alloc), alloc);
                        } else if (fields[f].GetType(loader) == 5) {
                            // Type 5 keeps its text as a JSON string, even when it looks like a
                            // number: "12" stays "12".
                            item.AddMember("value", rapidjson::Value(value, alloc), alloc);
                        } else {
                            // The text is read both ways and compared: "3" gives 3 and 3.0 and is
                            // stored as the int 3, while "2.5" gives 2 and 2.5, a gap of 0.5, and
                            // is stored as a float. "3.0" becomes an int too, so whoever reads a
                            // value must accept either kind of number.
                            const int asInt = std::atoi(value);
                            const auto asFloat = static_cast<float>(mica::utils::atof(value));
                            if (std::fabs(static_cast<float>(asInt) - asFloat) < 1e-7f)
                                item.AddMember("value", asInt, alloc);
                            else
                                item.AddMember("value", asFloat, alloc);
                        }
                    }
                    // PushBack moves the item and leaves it null, so each pass builds a new one.
                    items.PushBack(item, alloc);
                }
                object.AddMember("dataitems", items, alloc);
            }
        }
        out.PushBack(object, alloc);
    }
}

} // namespace

TriggerMng::TriggerMng()
    : m_movementDispatchers(std::make_unique<std::unordered_map<Armature*, ArmatureMovementDispatcher*>>())
{
    // Retained until the destructor, so listener calls keep going to this dispatcher even if the
    // director drops its own reference.
    m_eventDispatcher = mica::Director::getInstance()->getEventDispatcher();
    if (m_eventDispatcher != nullptr)
        m_eventDispatcher->retain();
}

TriggerMng::~TriggerMng()
{
    // Triggers go first, while the dispatcher is still held: their cleanup may run game code that
    // calls removeEventListener here.
    removeAll();
    removeAllArmatureMovementCallBack();
    m_movementDispatchers.reset();
    if (m_eventDispatcher != nullptr)
        m_eventDispatcher->release();
}

TriggerMng* TriggerMng::getInstance()
{
    if (s_sharedTriggerMng == nullptr)
        s_sharedTriggerMng = new (std::nothrow) TriggerMng();
    return s_sharedTriggerMng;
}

void TriggerMng::destroyInstance()
{
    // The pointer is cleared after the delete, so cleanup code that calls getInstance meanwhile
    // gets this manager and does not create a second one.
    delete s_sharedTriggerMng;
    s_sharedTriggerMng = nullptr;
}

void TriggerMng::add(TriggerObj* trigger)
{
    // create returns an autoreleased trigger, so this retain keeps it alive until removeAll
    // releases it. It covers both containers: with two triggers of id 7, the map finds the first
    // and m_order holds both.
    trigger->retain();
    m_triggerObjs.emplace(trigger->getId(), trigger); // an earlier trigger keeps the id
    m_order.push_back(trigger);
}

void TriggerMng::parse(const rapidjson::Value& root)
{
    if (!root.IsObject())
        return;
    auto it = root.FindMember("Triggers");
    // A missing "Triggers" member, or one that is not an array, counts as zero triggers.
    const rapidjson::Value* triggers = it != root.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
    const rapidjson::SizeType count = triggers ? triggers->Size() : 0;
    if (mica::ScriptEngineProtocol* engine = scriptEngine()) {
        if (count >= 1)
            handToScripts(engine, *triggers);
        // Returns even when nothing was handed over: with an engine installed, native triggers are
        // not built, so getTriggerObj will not find these ids.
        return;
    }
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        TriggerObj* trigger = TriggerObj::create();
        if (trigger == nullptr)
            continue;
        trigger->serialize((*triggers)[i]);
        add(trigger);
    }
}

void TriggerMng::parse(StudioLoader* loader, stExpStudioNode* rootChildren, int rootChildCount)
{
    stExpStudioNode* array = triggerArray(rootChildren, rootChildCount);
    const int count = array ? array->GetChildNum() : 0;
    if (mica::ScriptEngineProtocol* engine = scriptEngine()) {
        if (count > 0) {
            rapidjson::Document document;
            buildJson(document, loader, rootChildren, rootChildCount);
            handToScripts(engine, document);
        }
        return;
    }
    stExpStudioNode* elements = array ? array->GetChildArray(loader) : nullptr;
    for (int i = 0; elements != nullptr && i < count; ++i) {
        TriggerObj* trigger = TriggerObj::create();
        if (trigger == nullptr)
            continue;
        trigger->serialize(loader, &elements[i]);
        add(trigger);
    }
}

// A trigger comes out in the form {"id":3,"conditions":[],"actions":[],"events":[{"id":12}]}, its
// members in the order of the binary children and unknown names dropped. Without a trigger child
// the document is an empty array, not null.
void TriggerMng::buildJson(rapidjson::Document& document, StudioLoader* loader, stExpStudioNode* rootChildren,
                           int rootChildCount)
{
    auto& alloc = document.GetAllocator();
    document.SetArray();
    stExpStudioNode* array = triggerArray(rootChildren, rootChildCount);
    stExpStudioNode* elements = array ? array->GetChildArray(loader) : nullptr;
    for (int i = 0; elements != nullptr && i < array->GetChildNum(); ++i) {
        int count = 0;
        stExpStudioNode* members = elementChildren(loader, elements[i], count);
        rapidjson::Value trigger(rapidjson::kObjectType);
        for (int j = 0; j < count; ++j) {
            stExpStudioNode& member = members[j];
            if (named(loader, member, "actions") || named(loader, member, "conditions")) {
                rapidjson::Value list;
                buildItems(list, alloc, loader, member);
                trigger.AddMember(rapidjson::Value(member.GetName(loader), alloc), list, alloc);
            } else if (named(loader, member, "events")) {
                rapidjson::Value events(rapidjson::kArrayType);
                stExpStudioNode* eventElements = member.GetChildArray(loader);
                for (int k = 0; eventElements != nullptr && k < member.GetChildNum(); ++k) {
                    int fieldCount = 0;
                    stExpStudioNode* fields = elementChildren(loader, eventElements[k], fieldCount);
                    // The count is tested first because fields may be null when it is 0. The id
                    // has to be the first field; an event that starts with another one is dropped.
                    if (fieldCount < 1 || !named(loader, fields[0], "id"))
                        continue;
                    const char* value = fields[0].GetValue(loader);
                    // atoi would read empty text as 0 and add an event 0 that the data does not
                    // name.
                    if (value[0] == '\0')
                        continue;
                    rapidjson::Value event(rapidjson::kObjectType);
                    event.AddMember("id", std::atoi(value), alloc);
                    events.PushBack(event, alloc);
                }
                trigger.AddMember("events", events, alloc);
            } else if (named(loader, member, "id")) {
                const char* value = member.GetValue(loader);
                if (value[0] != '\0')
                    trigger.AddMember("id", std::atoi(value), alloc);
            }
        }
        document.PushBack(trigger, alloc);
    }
}

void TriggerMng::removeAll()
{
    // Taken first: a trigger's removeAll may run game code that parses again.
    std::vector<TriggerObj*> triggers;
    triggers.swap(m_order);
    m_triggerObjs.clear();
    for (TriggerObj* trigger : triggers) {
        // The trigger cleans up while the manager's reference still holds it; the release that
        // follows may free it.
        trigger->removeAll();
        trigger->release();
    }
}

void TriggerMng::removeArmatureAllMovementCallBack(Armature* armature)
{
    if (armature == nullptr || !m_movementDispatchers)
        return;
    auto it = m_movementDispatchers->find(armature);
    if (it != m_movementDispatchers->end()) {
        // The map holds raw pointers, so erasing the entry alone would leak the dispatcher. The
        // delete comes first because erase invalidates the iterator.
        delete it->second;
        m_movementDispatchers->erase(it);
    }
}

void TriggerMng::removeAllArmatureMovementCallBack()
{
    if (!m_movementDispatchers)
        return;
    for (auto& entry : *m_movementDispatchers)
        delete entry.second;
    m_movementDispatchers->clear();
}

void TriggerMng::addEventListenerWithFixedPriority(mica::EventListener* listener, int fixedPriority)
{
    if (m_eventDispatcher != nullptr)
        m_eventDispatcher->addEventListenerWithFixedPriority(listener, fixedPriority);
}

void TriggerMng::removeEventListener(mica::EventListener* listener)
{
    if (m_eventDispatcher != nullptr)
        m_eventDispatcher->removeEventListener(listener);
}

TriggerObj* TriggerMng::getTriggerObj(unsigned int id) const
{
    // The pointer comes without a retain: a caller that keeps it past removeAll must retain the
    // trigger itself.
    auto it = m_triggerObjs.find(id);
    return it == m_triggerObjs.end() ? nullptr : it->second;
}

} // namespace studio
