#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>

namespace mica {
class EventDispatcher;
class EventListener;
} // namespace mica

namespace studio {

class Armature;
class StudioLoader;
class TriggerObj;
struct stExpStudioNode;

/// Per-armature movement callbacks of the trigger system; the manager owns them.
class ArmatureMovementDispatcher {
public:
    virtual ~ArmatureMovementDispatcher() = default;
};

/**
 * @brief The scene triggers: handed to the installed script engine as JSON text, or built as
 * native `TriggerObj`s listening on the event dispatcher kept at creation.
 */
class TriggerMng {
public:
    static TriggerMng* getInstance();
    static void destroyInstance();

    virtual ~TriggerMng();

    void parse(const rapidjson::Value& root);
    void parse(StudioLoader* loader, stExpStudioNode* rootChildren, int rootChildCount);
    /// The binary trigger array (child 13 of the root) as the JSON trigger array.
    static void buildJson(rapidjson::Document& document, StudioLoader* loader, stExpStudioNode* rootChildren,
                          int rootChildCount);

    void removeAll();
    void removeArmatureAllMovementCallBack(Armature* armature);
    void removeAllArmatureMovementCallBack();

    void addEventListenerWithFixedPriority(mica::EventListener* listener, int fixedPriority);
    void removeEventListener(mica::EventListener* listener);
    mica::EventDispatcher* getEventDispatcher() const { return m_eventDispatcher; }

    /// The first native trigger parsed with the id, or null.
    TriggerObj* getTriggerObj(unsigned int id) const;
    /// Every native trigger held, in parse order (ids may repeat).
    std::vector<TriggerObj*> getTriggerObjs() const { return m_order; }

private:
    TriggerMng();
    void add(TriggerObj* trigger);

    std::unordered_map<unsigned int, TriggerObj*> m_triggerObjs;
    // Triggers in parse order, those whose id repeats an earlier one included, so that removeAll
    // reaches them too.
    std::vector<TriggerObj*> m_order;
    std::unique_ptr<std::unordered_map<Armature*, ArmatureMovementDispatcher*>> m_movementDispatchers;
    mica::EventDispatcher* m_eventDispatcher{nullptr};
};

} // namespace studio
