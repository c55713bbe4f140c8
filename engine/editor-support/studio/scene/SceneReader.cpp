/*
 * Turns a JSON or binary scene file into a tree of nodes. The file extension picks the format, and
 * both paths then work alike for each object: load its components, settle which node stands for
 * it, apply its properties, add the components, and recurse into its child objects. Render
 * components are kept apart from the others, because attach() may use their node as the object
 * itself. After the tree is built, the scene's triggers go to TriggerMng. The reader remembers the
 * last root weakly, which is what getNodeByTag() searches.
 */
#include "editor-support/studio/scene/SceneReader.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/SimpleAudioEngine.h"
#include "core/base/Log.h"
#include "core/base/ObjectFactory.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/Utils.h"
#include "core/files/FileUtils.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/scene/ComAttribute.h"
#include "editor-support/studio/scene/ComAudio.h"
#include "editor-support/studio/scene/ComBase.h"
#include "editor-support/studio/scene/ComController.h"
#include "editor-support/studio/scene/ComRender.h"
#include "editor-support/studio/scene/TriggerMng.h"
#include "scene/Node.h"

namespace studio {

namespace {

SceneReader* s_sharedReader = nullptr;

// Scene files are outside input: object nesting is bounded rather than left to the stack.
constexpr int kMaxDepth = 128;

// Maps an editor class name to the name its component is registered under. Several classes share
// ComRender and ComAudio, which tell them apart later by the entry's own class name. An unknown
// class gives "".
const char* registrationName(const std::string& className)
{
    if (className == "MCSprite" || className == "MCTMXTiledMap" || className == "MCParticleSystemQuad" ||
        className == "MCArmature" || className == "GUIComponent")
        return "ComRender";
    if (className == "MCComAudio" || className == "MCBackgroundAudio")
        return "ComAudio";
    if (className == "MCComController")
        return "ComController";
    if (className == "MCComAttribute")
        return "ComAttribute";
    if (className == "MCScene")
        return "Scene";
    return "";
}

mica::Component* createComponent(const std::string& className)
{
    // The cast gives null both when the factory returns null and when the object it made is not a
    // Component, so callers need just one check.
    return dynamic_cast<mica::Component*>(mica::ObjectFactory::getInstance()->createObject(registrationName(className)));
}

float jsonFloat(const rapidjson::Value& v, const char* key, float def)
{
    auto it = v.FindMember(key);
    // Integers and decimals are both accepted; a number written as a string gives the default.
    // Like the two helpers below, this needs v to be an object, as FindMember() requires.
    return it != v.MemberEnd() && it->value.IsNumber() ? static_cast<float>(it->value.GetDouble()) : def;
}

int jsonInt(const rapidjson::Value& v, const char* key, int def)
{
    auto it = v.FindMember(key);
    // Only a whole number that fits an int counts. A value written as 1.0 is stored as a double by
    // rapidjson, so it gives the default and not 1.
    return it != v.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : def;
}

// The returned pointer refers into the parsed document and is valid only as long as that lives.
// Null means the key is missing or is not an array.
const rapidjson::Value* jsonArray(const rapidjson::Value& v, const char* key)
{
    auto it = v.FindMember(key);
    return it != v.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

} // namespace

SceneReader::SceneReader()
{
    // Registers the component names that registrationName() returns, so they are in place before a
    // load can call createComponent().
    auto* factory = mica::ObjectFactory::getInstance();
    factory->registerType(mica::ObjectFactory::TInfo("ComAttribute", &ComAttribute::createInstance));
    factory->registerType(mica::ObjectFactory::TInfo("ComRender", &ComRender::createInstance));
    factory->registerType(mica::ObjectFactory::TInfo("ComAudio", &ComAudio::createInstance));
    factory->registerType(mica::ObjectFactory::TInfo("ComController", &ComController::createInstance));
}

SceneReader* SceneReader::getInstance()
{
    // Created on first use. If the allocation fails the result is null, and the next call tries
    // again.
    if (s_sharedReader == nullptr)
        s_sharedReader = new (std::nothrow) SceneReader();
    return s_sharedReader;
}

SceneReader::~SceneReader() { mica::ScriptEngineManager::removeScriptObjectByAddress(this); }

void SceneReader::destroyInstance()
{
    // Takes down more than the reader: the dictionary helper, the trigger manager and the audio
    // engine end with it. Nulling the pointer afterwards lets a later getInstance() start afresh.
    DictionaryHelper::destroyInstance();
    TriggerMng::destroyInstance();
    SimpleAudio::SimpleAudioEngine::end();
    delete s_sharedReader;
    s_sharedReader = nullptr;
}

const char* SceneReader::sceneReaderVersion() { return "1.0.0.0"; }

mica::Node* SceneReader::createNodeWithSceneFile(const std::string& fileName, AttachComponentType attachType)
{
    // A name without a dot gets an empty extension and so ends at the error log below. The
    // comparisons use upper case, so "level.json" and "level.JSON" load the same way.
    const std::string ext = fileName.find('.') == std::string::npos ? std::string()
                                                                     : scene_detail::upperExtension(fileName);
    auto* files = mica::FileUtils::getInstance();
    if (ext == ".JSON") {
        // Forgotten before loading, so that after a failed load getNodeByTag() does not answer
        // from the previous scene.
        m_lastNode.reset();
        const std::string text = files->getStringFromFile(files->fullPathForFilename(fileName));
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
        if (doc.HasParseError())
            return nullptr;
        mica::Node* root = doc.IsObject() ? jsonObject(doc, nullptr, attachType, 0) : nullptr;
        m_lastNode.reset(root);
        // Triggers are parsed once the tree exists and m_lastNode points to it. This also happens
        // when the document parsed but gave no root node.
        if (TriggerMng* triggers = TriggerMng::getInstance())
            triggers->parse(doc);
        return root;
    }
    if (ext == ".CSB") {
        m_lastNode.reset();
        mica::Data data = files->getDataFromFile(files->fullPathForFilename(fileName));
        if (data.isNull())
            return nullptr;
        // The buffer and the loader both stay alive until the triggers have been parsed, since the
        // element pointers below are read through them.
        std::vector<char> bytes(data.getBytes(), data.getBytes() + data.getSize());
        StudioLoader loader;
        if (!loader.ReadStudioBinBuff(bytes.data(), bytes.size()))
            return nullptr;
        stExpStudioNode* root = loader.GetRootNode();
        if (root == nullptr || root->GetType(&loader) != 3)
            return nullptr;
        stExpStudioNode* children = root->GetChildArray(&loader);
        const int count = children ? root->GetChildNum() : 0;
        // A count above 0 also means that children is not null, so the code below can index it
        // after checking only the count.
        if (count == 0)
            return nullptr;
        mica::Node* node = mica::Node::create();
        m_lastNode.reset(node);
        Components components;
        // Binary fields are found by position. The root has its components at 15 and its objects
        // at 11, while nested objects use 13 and 12, see binaryObject(). Each index is checked
        // against count first.
        if (count > 15 && std::strcmp(children[15].GetName(&loader), "components") == 0) {
            stExpStudioNode* entries = children[15].GetChildArray(&loader);
            for (int i = 0; entries != nullptr && i < children[15].GetChildNum(); ++i)
                loadBinaryComponent(&loader, entries[i], components);
        }
        components.render = nullptr; // the root is always a plain node
        applyBinaryProperties(&loader, children, count, node);
        for (mica::Component* component : components.kept)
            node->addComponent(component);
        if (count > 11) {
            stExpStudioNode* objects = children[11].GetChildArray(&loader);
            // The root stands for depth 0, so its objects start at 1, matching the JSON path.
            for (int i = 0; objects != nullptr && i < children[11].GetChildNum(); ++i)
                binaryObject(&loader, objects[i], node, attachType, 1);
        }
        if (TriggerMng* triggers = TriggerMng::getInstance())
            triggers->parse(&loader, children, count);
        return node;
    }
    mica::log("read file [%s] error!\n", fileName.c_str());
    return nullptr;
}

// Sorts a loaded component into the render slot or the list. Only raw pointers are stored and
// nothing is retained here; ComRender and ComController come autoreleased from create(), so a
// component that never reaches addComponent() is simply let go.
void SceneReader::keep(mica::Component* component, Components& out)
{
    if (auto* render = dynamic_cast<ComRender*>(component))
        out.render = render; // a later render component replaces an earlier one
    else
        out.kept.push_back(component);
}

void SceneReader::loadJsonComponent(const rapidjson::Value& entry, Components& out)
{
    mica::Component* component = nullptr;
    const char* className = scene_detail::jsonString(entry, "classname");
    if (className != nullptr)
        component = createComponent(className);
    if (component != nullptr) {
        SerializeSource source;
        source.jsonValue = &entry;
        // A component that fails to read its entry is not added to the node.
        if (component->serialize(&source))
            keep(component, out);
    }
    // The callback runs for each entry, also with a null component when the class is absent or
    // unknown. JSON entries pass no second argument.
    if (m_targetCallback)
        m_targetCallback(component, nullptr);
}

void SceneReader::loadBinaryComponent(StudioLoader* loader, stExpStudioNode& entry, Components& out)
{
    stExpStudioNode* children = entry.GetChildArray(loader);
    if (children == nullptr)
        return;
    SerializeSource source;
    source.binaryNode = children;
    source.binaryLoader = loader;
    source.binaryChildCount = entry.GetChildNum();
    mica::Component* component = nullptr;
    if (source.binaryChildCount > 1 && std::strcmp(children[1].GetName(loader), "classname") == 0) {
        const char* className = children[1].GetValue(loader);
        if (className[0] != '\0')
            component = createComponent(className);
    }
    if (component != nullptr) {
        if (component->serialize(&source))
            keep(component, out);
        else
            component = nullptr;
    }
    // Here the component is null if serialize() failed as well. The second argument points to a
    // local, so the callback may use it only during the call.
    if (m_targetCallback)
        m_targetCallback(component, &source);
}

// Chooses the node for an object and adds it to the parent. With RENDER_AS_NODE and a render
// component that has a node, that node becomes the object and the component is dropped. Otherwise
// a plain node is created and the render component joins the kept list, to add its visual as a
// child when it enters. Without a parent the result is null.
mica::Node* SceneReader::attach(mica::Node* parent, Components& components, AttachComponentType attachType)
{
    mica::Node* node = nullptr;
    if (parent == nullptr) {
        components.render = nullptr;
        return nullptr;
    }
    if (components.render != nullptr && attachType == AttachComponentType::RENDER_AS_NODE &&
        components.render->getNode() != nullptr) {
        node = components.render->getNode();
        // This temporary reference carries the node across the handover: setNode(nullptr) gives up
        // the component's reference, which could be the last one, before addChild() makes the
        // parent hold it. The release() afterwards balances it.
        node->retain();
        components.render->setNode(nullptr);
        parent->addChild(node);
        node->release();
    } else {
        node = mica::Node::create();
        if (components.render != nullptr)
            components.kept.push_back(components.render);
        parent->addChild(node);
    }
    components.render = nullptr;
    return node;
}

mica::Node* SceneReader::jsonObject(const rapidjson::Value& value, mica::Node* parent,
                                    AttachComponentType attachType, int depth)
{
    // The root comes in at depth 0, so depths 0 to 128 load and anything nested deeper is left out
    // with its whole subtree.
    if (!value.IsObject() || depth > kMaxDepth)
        return nullptr;
    const char* className = scene_detail::jsonString(value, "classname");
    if (className == nullptr || std::strcmp(className, "MCNode") != 0)
        return nullptr;
    mica::Node* node = parent == nullptr ? mica::Node::create() : nullptr;
    Components components;
    if (const rapidjson::Value* entries = jsonArray(value, "components")) {
        for (const rapidjson::Value& entry : entries->GetArray()) {
            // A null entry ends the list: from [a, null, b] only a is loaded. The child objects
            // below follow the same rule.
            if (entry.IsNull())
                break;
            loadJsonComponent(entry, components);
        }
    }
    // Only the root has no parent. It keeps the plain node made above and loses its render
    // component, whatever the attach type.
    if (parent != nullptr)
        node = attach(parent, components, attachType);
    else
        components.render = nullptr;

    // Each property is written even when its key is absent, so with RENDER_AS_NODE these defaults
    // replace what the render node had, including its name.
    node->setPosition(jsonFloat(value, "x", 0.0f), jsonFloat(value, "y", 0.0f));
    node->setVisible(jsonInt(value, "visible", 1) != 0);
    node->setTag(jsonInt(value, "objecttag", -1));
    node->setLocalZOrder(jsonInt(value, "zorder", 0));
    node->setScaleX(jsonFloat(value, "scalex", 1.0f));
    node->setScaleY(jsonFloat(value, "scaley", 1.0f));
    node->setRotation(jsonFloat(value, "rotation", 0.0f));
    const char* name = scene_detail::jsonString(value, "name");
    node->setName(name ? name : "");

    for (mica::Component* component : components.kept)
        node->addComponent(component);

    if (const rapidjson::Value* objects = jsonArray(value, "gameobjects")) {
        for (const rapidjson::Value& child : objects->GetArray()) {
            if (child.IsNull())
                break;
            // The result is not needed, as the child has already been added to node. A child that
            // is refused does not stop its siblings.
            jsonObject(child, node, attachType, depth + 1);
        }
    }
    auto canvas = value.FindMember("CanvasSize");
    // Both sizes are read as whole numbers: _width 960 and _height 640 give 960 by 640, while a
    // missing or fractional one gives 0.
    if (canvas != value.MemberEnd() && canvas->value.IsObject())
        node->setContentSize(mica::Size(static_cast<float>(jsonInt(canvas->value, "_width", 0)),
                                        static_cast<float>(jsonInt(canvas->value, "_height", 0))));
    return node;
}

mica::Node* SceneReader::binaryObject(StudioLoader* loader, stExpStudioNode& element, mica::Node* parent,
                                      AttachComponentType attachType, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    stExpStudioNode* children = element.GetChildArray(loader);
    const int count = children ? element.GetChildNum() : 0;
    // The count is tested first, so children[1] is read only if it exists. Objects of another
    // class are skipped with everything under them.
    if (count < 2 || std::strcmp(children[1].GetName(loader), "classname") != 0 ||
        std::strcmp(children[1].GetValue(loader), "MCNode") != 0)
        return nullptr;
    Components components;
    if (count > 13 && std::strcmp(children[13].GetName(loader), "components") == 0) {
        stExpStudioNode* entries = children[13].GetChildArray(loader);
        for (int i = 0; entries != nullptr && i < children[13].GetChildNum(); ++i)
            loadBinaryComponent(loader, entries[i], components);
    }
    // Components are loaded before this, because attach() needs to know whether there is a render
    // node to use.
    mica::Node* node = attach(parent, components, attachType);
    if (node == nullptr)
        return nullptr;
    applyBinaryProperties(loader, children, count, node);
    for (mica::Component* component : components.kept)
        node->addComponent(component);
    if (count > 12) {
        stExpStudioNode* objects = children[12].GetChildArray(loader);
        for (int i = 0; objects != nullptr && i < children[12].GetChildNum(); ++i)
            binaryObject(loader, objects[i], node, attachType, depth + 1);
    }
    return node;
}

// Matches properties by name, so their order does not matter, and for a repeated name the last one
// wins. Unknown names are ignored. Unlike in the JSON path, an absent property leaves the node's
// current value alone.
void SceneReader::applyBinaryProperties(StudioLoader* loader, stExpStudioNode* children, int count, mica::Node* node)
{
    for (int i = 0; i < count; ++i) {
        const std::string name = children[i].GetName(loader);
        const char* value = children[i].GetValue(loader);
        if (name == "x")
            node->setPositionX(static_cast<float>(mica::utils::atof(value)));
        else if (name == "y")
            node->setPositionY(static_cast<float>(mica::utils::atof(value)));
        else if (name == "scalex")
            node->setScaleX(static_cast<float>(mica::utils::atof(value)));
        else if (name == "scaley")
            node->setScaleY(static_cast<float>(std::atof(value)));
        else if (name == "rotation")
            node->setRotation(static_cast<float>(mica::utils::atof(value)));
        else if (name == "visible")
            node->setVisible(std::atoi(value) != 0);
        else if (name == "objecttag")
            node->setTag(std::atoi(value));
        else if (name == "zorder")
            node->setLocalZOrder(std::atoi(value));
        else if (name == "name")
            node->setName(value);
    }
}

// Returns the first match in pre-order when several nodes share the tag, and null when there is no
// match, nothing has been loaded or the root has been freed.
mica::Node* SceneReader::getNodeByTag(int tag)
{
    mica::Node* root = m_lastNode.get();
    if (root == nullptr)
        return nullptr;
    if (root->getTag() == tag)
        return root;
    // Pre-order, children in order, without recursion.
    std::vector<mica::Node*> stack;
    // Pushed in reverse so that the first child is popped first. For a root with children A and C,
    // where A has a child B, the stack gets C then A; A is popped and pushes B, so the visits run
    // A, B, C.
    auto pushChildren = [&stack](mica::Node* node) {
        const auto& children = node->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    };
    pushChildren(root);
    while (!stack.empty()) {
        mica::Node* node = stack.back();
        stack.pop_back();
        if (node->getTag() == tag)
            return node;
        pushChildren(node);
    }
    return nullptr;
}

} // namespace studio
