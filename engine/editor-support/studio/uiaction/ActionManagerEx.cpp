/*
 * Keeps the animations read from UI layouts in one shared map and plays them by file and animation
 * name. Both loaders build a list of ActionObjects and hand it to store, which replaces and stops
 * an earlier list under the same key. Lookups reduce the file name with the same fileKey, so a
 * path and its bare file name reach the same list. Lists are taken out of the map before their
 * animations are stopped.
 */
#include "editor-support/studio/uiaction/ActionManagerEx.h"

#include <cstring>
#include <new>

#include "actions/CallFunc.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"

namespace studio {

using namespace mica;

namespace {

ActionManagerEx* g_sharedActionManager = nullptr;

// Cuts at the last forward slash only, so "a/b/menu.json" gives "menu.json" while a path with
// backslashes stays whole. A null name gives the empty key.
std::string fileKey(const char* fileName)
{
    const std::string path = fileName ? fileName : "";
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Creates the registry on first use, also after destroyInstance. The non-throwing new means the
// result is null when memory runs out.
ActionManagerEx* ActionManagerEx::getInstance()
{
    if (g_sharedActionManager == nullptr)
        g_sharedActionManager = new (std::nothrow) ActionManagerEx();
    return g_sharedActionManager;
}

void ActionManagerEx::destroyInstance()
{
    if (g_sharedActionManager == nullptr)
        return;
    // Stopping comes first, while the shared pointer is still set, so a getInstance call made
    // meanwhile finds this registry instead of creating a second one.
    g_sharedActionManager->releaseActions();
    ActionManagerEx* manager = g_sharedActionManager;
    g_sharedActionManager = nullptr;
    delete manager;
}

ActionManagerEx::~ActionManagerEx() { m_actionDic.clear(); }

// The new list is in place before the old animations stop, so a lookup made during a stop already
// finds the new ones. The loop walks a local list that such calls cannot change.
void ActionManagerEx::store(const std::string& key, Vector<ActionObject*>&& actions)
{
    auto found = m_actionDic.find(key);
    if (found != m_actionDic.end()) {
        // The earlier read's animations stop before the map gives them up.
        Vector<ActionObject*> old = std::move(found->second);
        found->second = std::move(actions);
        for (ActionObject* action : old)
            action->stop();
        return;
    }
    m_actionDic.emplace(key, std::move(actions));
}

void ActionManagerEx::initWithDictionary(const char* jsonName, const rapidjson::Value& dic, Ref* root)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    Vector<ActionObject*> actions;
    const int count = helper->getArrayCount_json(dic, "actionlist");
    for (int i = 0; i < count; ++i) {
        auto* action = new ActionObject();
        action->autorelease();
        action->initWithDictionary(helper->getDictionaryFromArray_json(dic, "actionlist", i), root);
        actions.pushBack(action);
    }
    store(fileKey(jsonName), std::move(actions));
}

// A null loader or node, or a node without an "actionlist" child, still stores an empty list,
// which stops and drops what was read earlier under this key. Only the first "actionlist" child is
// read.
void ActionManagerEx::initWithBinary(const char* file, Ref* root, StudioLoader* loader, stExpStudioNode* node)
{
    Vector<ActionObject*> actions;
    stExpStudioNode* children = (loader && node) ? node->GetChildArray(loader) : nullptr;
    for (int i = 0; children != nullptr && i < node->GetChildNum(); ++i) {
        if (std::strcmp(children[i].GetName(loader), "actionlist") != 0)
            continue;
        stExpStudioNode* records = children[i].GetChildArray(loader);
        for (int j = 0; records != nullptr && j < children[i].GetChildNum(); ++j) {
            auto* action = new ActionObject();
            action->autorelease();
            action->initWithBinary(loader, &records[j], root);
            actions.pushBack(action);
        }
        break;
    }
    store(fileKey(file), std::move(actions));
}

// The name must match exactly, including case. A null animation name finds nothing.
ActionObject* ActionManagerEx::getActionByName(const char* jsonName, const char* actionName)
{
    auto found = m_actionDic.find(fileKey(jsonName));
    if (found == m_actionDic.end() || actionName == nullptr)
        return nullptr;
    for (ActionObject* action : found->second) {
        if (std::strcmp(action->getName(), actionName) == 0)
            return action;
    }
    return nullptr;
}

ActionObject* ActionManagerEx::playActionByName(const char* jsonName, const char* actionName)
{
    ActionObject* action = getActionByName(jsonName, actionName);
    if (action)
        action->play();
    return action;
}

ActionObject* ActionManagerEx::playActionByName(const char* jsonName, const char* actionName, CallFunc* func)
{
    ActionObject* action = getActionByName(jsonName, actionName);
    if (action)
        action->play(func);
    return action;
}

void ActionManagerEx::releaseActions()
{
    // The lists move to a local map so that the loop is unaffected if a stop leads back into the
    // registry. The explicit clear is needed because a moved-from map has an unspecified content.
    auto lists = std::move(m_actionDic);
    m_actionDic.clear();
    for (auto& entry : lists) {
        for (ActionObject* action : entry.second)
            action->stop();
        entry.second.clear();
    }
}

} // namespace studio
