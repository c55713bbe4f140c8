#pragma once

#include <rapidjson/document.h>

#include "core/base/Ref.h"

namespace studio {

class StudioLoader;
struct stExpStudioNode;

/// A game-defined trigger condition, created by class name; reads its own entry.
class BaseTriggerCondition : public mica::Ref {
public:
    ~BaseTriggerCondition() override = default;
    virtual bool init() { return true; }
    virtual bool detect() { return true; }
    virtual void serialize(const rapidjson::Value& /*value*/) {}
    virtual void serialize(StudioLoader* /*loader*/, stExpStudioNode* /*node*/) {}
    virtual void removeAll() {}

protected:
    BaseTriggerCondition() = default;
};

/// A game-defined trigger action, created by class name; reads its own entry.
class BaseTriggerAction : public mica::Ref {
public:
    ~BaseTriggerAction() override = default;
    virtual bool init() { return true; }
    virtual void done() {}
    virtual void serialize(const rapidjson::Value& /*value*/) {}
    virtual void serialize(StudioLoader* /*loader*/, stExpStudioNode* /*node*/) {}
    virtual void removeAll() {}

protected:
    BaseTriggerAction() = default;
};

} // namespace studio
