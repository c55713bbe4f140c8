#pragma once

#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "editor-support/studio/uiaction/ActionObject.h"

namespace mica {
class CallFunc;
}

namespace studio {

/**
 * @brief The registry of the older UI layouts' animations, keyed by the base name of the layout
 * file ("ui/shop.json" and "shop.json" share one entry) and found by animation name.
 */
class ActionManagerEx : public mica::Ref {
public:
    static ActionManagerEx* getInstance();
    /// Stops and drops every animation, then deletes the registry.
    static void destroyInstance();

    ~ActionManagerEx() override;

    /// Stores the animations of a JSON layout's "animation" object, replacing (and stopping)
    /// those read earlier under the same key.
    void initWithDictionary(const char* jsonName, const rapidjson::Value& dic, mica::Ref* root);
    /// The same from the "animation" node of an older binary layout.
    void initWithBinary(const char* file, mica::Ref* root, StudioLoader* loader, stExpStudioNode* node);

    /// The first animation of that name read from the file; null when there is none.
    ActionObject* getActionByName(const char* jsonName, const char* actionName);
    ActionObject* playActionByName(const char* jsonName, const char* actionName);
    ActionObject* playActionByName(const char* jsonName, const char* actionName, mica::CallFunc* func);
    /// Stops and drops every animation of every file.
    void releaseActions();

private:
    ActionManagerEx() = default;
    void store(const std::string& key, mica::Vector<ActionObject*>&& actions);

    std::unordered_map<std::string, mica::Vector<ActionObject*>> m_actionDic;
};

} // namespace studio
