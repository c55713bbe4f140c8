#pragma once

#include <functional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "core/base/WeakRef.h"

namespace mica {
class Component;
class Node;
class Ref;
} // namespace mica

namespace studio {

class ComRender;
class StudioLoader;
struct stExpStudioNode;

/**
 * @brief Loads editor scenes (JSON or binary) into node trees carrying scene components, and
 * hands their triggers to the trigger manager.
 */
class SceneReader {
public:
    enum class AttachComponentType { NEW_NODE = 0, RENDER_AS_NODE = 1 };

    static SceneReader* getInstance();
    static void destroyInstance();
    static const char* sceneReaderVersion();

    /// Disarms the boxes scripts hold of this reader.
    virtual ~SceneReader();

    /// The scene's root node, autoreleased, or null.
    mica::Node* createNodeWithSceneFile(const std::string& fileName,
                                        AttachComponentType attachType = AttachComponentType::NEW_NODE);
    void setTarget(const std::function<void(mica::Ref*, void*)>& selector) { m_targetCallback = selector; }
    /// Searches the last loaded tree while its root lives.
    mica::Node* getNodeByTag(int tag);
    AttachComponentType getAttachComponentType() const { return m_attachType; }

private:
    SceneReader();

    struct Components {
        ComRender* render{nullptr};
        std::vector<mica::Component*> kept;
    };

    void loadJsonComponent(const rapidjson::Value& entry, Components& out);
    void loadBinaryComponent(StudioLoader* loader, stExpStudioNode& entry, Components& out);
    void keep(mica::Component* component, Components& out);
    mica::Node* attach(mica::Node* parent, Components& components, AttachComponentType attachType);
    mica::Node* jsonObject(const rapidjson::Value& value, mica::Node* parent, AttachComponentType attachType,
                           int depth);
    mica::Node* binaryObject(StudioLoader* loader, stExpStudioNode& element, mica::Node* parent,
                             AttachComponentType attachType, int depth);
    static void applyBinaryProperties(StudioLoader* loader, stExpStudioNode* children, int count, mica::Node* node);

    std::function<void(mica::Ref*, void*)> m_targetCallback;
    // Not owned: the caller keeps the tree; a freed root reads as null.
    mica::WeakRef<mica::Node> m_lastNode;
    AttachComponentType m_attachType{AttachComponentType::NEW_NODE};
};

} // namespace studio
