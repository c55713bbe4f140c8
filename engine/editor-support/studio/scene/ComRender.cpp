/*
 * Builds a visual node from a scene file entry and holds it for the owner to show. serialize()
 * reads the entry, picks a builder by resource type and class name, and hands the new node to
 * setNode(), which keeps one reference in m_render. onEnter() then adds that node to the owner and
 * onExit() takes it out again, so the node has to be set before the component enters. For
 * armatures, one of two helpers first reads the name from the file, since Armature::create() is
 * given a name and not a path.
 */
#include "editor-support/studio/scene/ComRender.h"

#include <new>
#include <vector>

#include "core/base/Log.h"
#include "core/base/ObjectFactory.h"
#include "core/files/FileUtils.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/scene/ComBase.h"
#include "effects/ParticleSystemQuad.h"
#include "effects/TMXTiledMap.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrameCache.h"
#include "widgets/Widget.h"

namespace studio {

namespace {

mica::ObjectFactory::TInfo g_comRenderType("ComRender", &ComRender::createInstance);

using namespace scene_detail;

// The armature named in a binary armature file's "armature_data", or "".
std::string armatureNameInBinary(const std::string& path)
{
    mica::Data data = mica::FileUtils::getInstance()->getDataFromFile(path);
    if (data.isNull())
        return {};
    std::vector<char> bytes(data.getBytes(), data.getBytes() + data.getSize());
    StudioLoader loader;
    if (!loader.ReadStudioBinBuff(bytes.data(), bytes.size()))
        return {};
    stExpStudioNode* root = loader.GetRootNode();
    if (root == nullptr || root->GetType(&loader) != 3)
        return {};
    stExpStudioNode* children = root->GetChildArray(&loader);
    // Walks the top-level entries until one called "armature_data" yields a non-empty "name" in
    // its first element; an entry without one is passed over and the search goes on. Only
    // elements[0] is looked at, so further elements of the same entry do not count.
    for (int i = 0; children != nullptr && i < root->GetChildNum(); ++i) {
        if (std::string(children[i].GetName(&loader)) != "armature_data" || children[i].GetChildNum() < 1)
            continue;
        stExpStudioNode* elements = children[i].GetChildArray(&loader);
        if (elements == nullptr)
            continue;
        stExpStudioNode* members = elements[0].GetChildArray(&loader);
        for (int j = 0; members != nullptr && j < elements[0].GetChildNum(); ++j) {
            if (std::string(members[j].GetName(&loader)) == "name") {
                const char* value = members[j].GetValue(&loader);
                // Returning copies the text into a std::string before loader and bytes are
                // destroyed.
                if (value != nullptr && value[0] != '\0')
                    return value;
            }
        }
    }
    return {};
}

// The armature named in a JSON armature file, or "" (a parse error is logged).
std::string armatureNameInJson(const std::string& path)
{
    const std::string text = mica::FileUtils::getInstance()->getStringFromFile(path);
    rapidjson::Document doc;
    // The iterative parser keeps a deeply nested file from using up the call stack. Empty text
    // counts as a parse error too, so it ends in the logged branch.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    if (doc.HasParseError()) {
        mica::log("read json file[%s] error!\n", path.c_str());
        return {};
    }
    // FindMember() may only be called on an object, so a file whose root is an array or a plain
    // value ends here.
    if (!doc.IsObject())
        return {};
    auto data = doc.FindMember("armature_data");
    if (data == doc.MemberEnd() || !data->value.IsArray() || data->value.Empty())
        return {};
    const char* name = jsonString(data->value[0], "name");
    return name ? name : "";
}

} // namespace

ComRender::ComRender() { m_name = "MCComRender"; }

ComRender::ComRender(mica::Node* node, const char* comName)
{
    m_name = comName ? comName : "";
    setNode(node);
}

ComRender::~ComRender()
{
    // Gives back the reference taken in setNode().
    if (m_render != nullptr)
        m_render->release();
}

ComRender* ComRender::create()
{
    auto* component = new (std::nothrow) ComRender();
    if (component == nullptr)
        return nullptr;
    if (!component->init()) {
        delete component;
        return nullptr;
    }
    component->autorelease();
    return component;
}

ComRender* ComRender::create(mica::Node* node, const char* comName)
{
    auto* component = new (std::nothrow) ComRender(node, comName);
    if (component == nullptr)
        return nullptr;
    if (!component->init()) {
        delete component;
        return nullptr;
    }
    component->autorelease();
    return component;
}

mica::Ref* ComRender::createInstance() { return create(); }

void ComRender::setNode(mica::Node* node)
{
    // The new node is retained before the old one is released, so setting the same node twice is
    // harmless: its count goes from 1 to 2 and back to 1. In the other order it would reach 0 and
    // the node would be freed before being stored. Passing null just drops the held node.
    if (node != nullptr)
        node->retain();
    if (m_render != nullptr)
        m_render->release();
    m_render = node;
}

void ComRender::onEnter()
{
    mica::Node* owner = getOwner();
    if (owner != nullptr && m_render != nullptr)
        owner->addChild(m_render);
}

void ComRender::onExit()
{
    mica::Node* owner = getOwner();
    // Only the parent link is cut. m_render keeps its reference, so the next onEnter() can add the
    // same node again.
    if (owner != nullptr && m_render != nullptr)
        owner->removeChild(m_render, true);
}

// Returns true only once a node has been built and stored. Each failure returns before setNode(),
// so a node set earlier stays in place. The component's name, however, changes as soon as the
// entry proves to have a path or a plist, even if building the node fails later.
bool ComRender::serialize(void* data)
{
    if (data == nullptr)
        return false;
    const auto& source = *static_cast<const SerializeSource*>(data);
    EntryFile entry;
    if (!readEntryFile(source, 4, entry))
        return false;
    if (!entry.hasPath && !entry.hasPlist)
        return false;
    setName(entry.name.empty() ? entry.className : entry.name);
    auto* files = mica::FileUtils::getInstance();
    const std::string filePath = entry.hasPath ? files->fullPathForFilename(entry.path) : std::string();
    const std::string plistPath = entry.hasPlist ? files->fullPathForFilename(entry.plist) : std::string();
    // Looks for the text anywhere in the resolved path. An entry with only a plist leaves filePath
    // empty, so no test made with this passes.
    auto contains = [&](const char* text) { return filePath.find(text) != std::string::npos; };

    mica::Node* node = nullptr;
    if (entry.resourceType == 0) {
        const std::string& cls = entry.className;
        if (cls == "MCSprite" && (contains(".png") || contains(".pvr.mcz"))) {
            node = mica::Sprite::create(filePath);
        } else if (cls == "MCTMXTiledMap" && contains(".tmx")) {
            node = mica::TMXTiledMap::create(filePath);
        } else if (cls == "MCParticleSystemQuad" && contains(".plist")) {
            node = mica::ParticleSystemQuad::create(filePath);
            if (node != nullptr)
                node->setPosition(0, 0);
        } else if (cls == "MCArmature") {
            const std::string ext = upperExtension(filePath);
            std::string name;
            // The extension picks the reader: .JSON and .EXPORTJSON are parsed as text, .CSB as
            // binary, and a file of another kind fails the whole entry.
            if (ext == ".JSON" || ext == ".EXPORTJSON")
                name = armatureNameInJson(filePath);
            else if (ext == ".CSB")
                name = armatureNameInBinary(files->fullPathForFilename(filePath));
            else
                return false;
            if (name.empty())
                return false;
            // The file has to be added first, because create() below gets only the armature's
            // name.
            ArmatureDataManager::getInstance()->addArmatureFileInfo(filePath);
            Armature* armature = Armature::create(name);
            if (armature == nullptr)
                return false;
            // The starting movement comes from "selectedactionname" in a JSON entry, or from the
            // value at position 6 of a binary one. If it is missing or empty, play() is not called
            // and the armature is still accepted.
            const char* movement = nullptr;
            if (source.jsonValue != nullptr)
                movement = jsonString(*source.jsonValue, "selectedactionname");
            else
                movement = valueAt(source, 6);
            if (movement != nullptr && movement[0] != '\0' && armature->getAnimation() != nullptr)
                armature->getAnimation()->play(movement, -1, -1);
            node = armature;
        } else if (cls == "GUIComponent") {
            const std::string ext = upperExtension(filePath);
            if (ext == ".JSON" || ext == ".EXPORTJSON")
                node = GUIReader::getInstance()->widgetFromJsonFile(filePath.c_str());
            else if (ext == ".CSB")
                node = GUIReader::getInstance()->widgetFromBinaryFile(filePath.c_str());
            else
                return false;
        } else {
            return false;
        }
    } else if (entry.resourceType == 1) {
        if (entry.className != "MCSprite")
            return false;
        const size_t at = plistPath.find(".plist");
        if (at == std::string::npos)
            return false;
        // The image is expected beside the plist under the same base name: for "ui/icons.plist"
        // the match is at 8, so the path becomes "ui/icons.png". The frames are loaded from this
        // pair before the sprite is created, since it is looked up by frame name.
        const std::string imagePath = plistPath.substr(0, at) + ".png";
        mica::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath, imagePath);
        node = mica::Sprite::createWithSpriteFrameName(filePath);
    } else {
        return false;
    }
    if (node == nullptr)
        return false;
    setNode(node);
    return true;
}

} // namespace studio
