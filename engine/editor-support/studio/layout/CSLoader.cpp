/*
 * Turns editor files into node trees and fetches their timelines. createNode picks a road by file
 * suffix: JSON is parsed and sent through a table of loaders keyed by class name, while binary
 * files share nodeFromTree with converted project files and get their nodes from reader objects
 * made by ObjectFactory. Both roads recurse into children and can open nested files. A LoadScope
 * is opened first, so that the outermost load sets one node budget for everything nested in it,
 * and a FileInProgress refuses includes that are circular or too deep.
 */
#include "editor-support/studio/layout/CSLoader.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/ObjectFactory.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/FlatBuffersSerialize.h"
#include "editor-support/studio/layout/LayoutVerifier.h"
#include "editor-support/studio/readers/ButtonReader.h"
#include "editor-support/studio/readers/CheckBoxReader.h"
#include "editor-support/studio/readers/ComAudioReader.h"
#include "editor-support/studio/readers/GameMapReader.h"
#include "editor-support/studio/readers/ImageViewReader.h"
#include "editor-support/studio/readers/LayoutReader.h"
#include "editor-support/studio/readers/ListViewReader.h"
#include "editor-support/studio/readers/LoadingBarReader.h"
#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/NodeReaderProtocol.h"
#include "editor-support/studio/readers/PageViewReader.h"
#include "editor-support/studio/readers/ParticleReader.h"
#include "editor-support/studio/readers/ProjectNodeReader.h"
#include "editor-support/studio/readers/ScrollViewReader.h"
#include "editor-support/studio/readers/SingleNodeReader.h"
#include "editor-support/studio/readers/SliderReader.h"
#include "editor-support/studio/readers/SpriteReader.h"
#include "editor-support/studio/readers/TextAtlasReader.h"
#include "editor-support/studio/readers/TextBMFontReader.h"
#include "editor-support/studio/readers/TextFieldReader.h"
#include "editor-support/studio/readers/TextReader.h"
#include "editor-support/studio/readers/WidgetReader.h"
#include "editor-support/studio/readers/WidgetReaderProtocol.h"
#include "editor-support/studio/scene/ComAudio.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/ActionTimelineCache.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "effects/ParticleSystemQuad.h"
#include "effects/TMXTiledMap.h"
#include "scene/Component.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrameCache.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"

namespace mica {

using studio::DictionaryHelper;
using studio::timeline::ActionTimeline;
using studio::timeline::ActionTimelineCache;
using studio::timeline::ActionTimelineData;
namespace fbs = studio::fbs;

namespace {

// Owned here: made by the first getInstance call and given up in destroyInstance.
CSLoader* s_loader = nullptr;

DictionaryHelper* dict() { return DictionaryHelper::getInstance(); }

// Keeps the low eight bits, so values out of range wrap instead of clamping: 256 becomes 0 and -1
// becomes 255.
uint8_t lowByte(int value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xff); }

// Returns the text after the last dot, so "ui/main.csb" gives "csb". A name without a dot comes
// back whole, so a file called just "csb" is taken for a binary one. The callers compare the
// result case-sensitively.
std::string suffixOf(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// One list serves two purposes: init registers loadWidget for each name, and isWidget uses it to
// tell built-in widgets from custom ones. A name added here gets both.
const char* const kWidgetClasses[] = {"LabelAtlas", "LabelBMFont", "Panel", "Button", "CheckBox", "ImageView",
                                      "TextAtlas", "TextBMFont", "Text", "LoadingBar", "TextField", "Slider",
                                      "Layout", "ScrollView", "ListView", "PageView", "Widget", "Label"};

// The node budget of the outermost load running, whichever loader runs it: nested files are
// loaded through the singleton, also from a loader of its own.
int s_loadDepth = 0;
// Set by the outermost LoadScope and counted down by takeNode. These are plain statics without a
// lock, so loads have to run on one thread.
int s_nodesLeft = 0;
int s_maxNodeDepth = CSLoader::kDefaultMaxNodeDepth;

/// One more node read by the running load; false once it has read its cap.
bool takeNode()
{
    if (s_nodesLeft <= 0)
        return false;
    // Spent before the node is made and not given back if making it fails, so the cap counts nodes
    // read, not nodes built.
    --s_nodesLeft;
    return true;
}

/// Files the outermost load running has logged about: one line per file, however often it is met.
std::set<std::string> s_reportedFiles;

/// True the first time the running load meets a fault of this file.
bool firstReport(const std::string& identity) { return s_reportedFiles.insert(identity).second; }

/// One identity per file, whatever its spelling: its full path with "." and ".." folded.
std::string fileIdentity(const std::string& fileName)
{
    // The folding is textual and does not look at the disk: "ui/../ui/a.csb" becomes "ui/a.csb",
    // while a symbolic link keeps its own name. A name that cannot be resolved stands for itself.
    FileUtils* files = FileUtils::getInstance();
    const std::string full = files ? files->fullPathForFilename(fileName) : fileName;
    if (full.empty())
        return fileName;
    return std::filesystem::path(full).lexically_normal().generic_string();
}

// The result is at least 1, so a zero or negative setting still lets the outermost file load.
int maxFileDepth()
{
    return std::max(1, Settings::getInstance()->getInt(CSLoader::kMaxFileDepthSetting, CSLoader::kDefaultMaxFileDepth));
}

/// A converted project buffer owned by one load, so that a nested conversion cannot free it.
std::unique_ptr<flatbuffers::FlatBufferBuilder> convertProjectFile(const std::string& fileName)
{
    // The serializer is shared, so its builder is taken out of it at once and the caller becomes
    // the owner. The result can be null or empty, and the caller has to test for both.
    studio::FlatBuffersSerialize* serialize = studio::FlatBuffersSerialize::getInstance();
    serialize->setSimulator(true);
    serialize->deleteFlatBufferBuilder(); // a failed conversion must not hand back an older buffer
    serialize->createFlatBuffersWithXMLFileForSimulator(fileName);
    return std::unique_ptr<flatbuffers::FlatBufferBuilder>(serialize->releaseBuilder());
}

} // namespace

// --- lifetime -------------------------------------------------------------------------------

CSLoader::CSLoader()
{
    // The readers every binary node file may name; naming their creators here also links them in.
    const ObjectFactory::TInfo readers[] = {
        {"NodeReader", &studio::NodeReader::createInstance},
        {"SingleNodeReader", &studio::SingleNodeReader::createInstance},
        {"SpriteReader", &studio::SpriteReader::createInstance},
        {"ParticleReader", &studio::ParticleReader::createInstance},
        {"GameMapReader", &studio::GameMapReader::createInstance},
        {"ButtonReader", &studio::ButtonReader::createInstance},
        {"CheckBoxReader", &studio::CheckBoxReader::createInstance},
        {"ImageViewReader", &studio::ImageViewReader::createInstance},
        {"TextBMFontReader", &studio::TextBMFontReader::createInstance},
        {"TextReader", &studio::TextReader::createInstance},
        {"TextFieldReader", &studio::TextFieldReader::createInstance},
        {"TextAtlasReader", &studio::TextAtlasReader::createInstance},
        {"LoadingBarReader", &studio::LoadingBarReader::createInstance},
        {"SliderReader", &studio::SliderReader::createInstance},
        {"LayoutReader", &studio::LayoutReader::createInstance},
        {"ScrollViewReader", &studio::ScrollViewReader::createInstance},
        {"PageViewReader", &studio::PageViewReader::createInstance},
        {"ListViewReader", &studio::ListViewReader::createInstance},
    };
    (void)readers;
}

// Created on first use. init is a separate step that fills the loader tables; the constructor
// registers nothing in them.
CSLoader* CSLoader::getInstance()
{
    if (!s_loader) {
        s_loader = new CSLoader();
        s_loader->init();
    }
    return s_loader;
}

void CSLoader::destroyInstance()
{
    // The global pointer is cleared first, so a getInstance call made from now on builds a new
    // loader instead of reaching the one that is going away.
    CSLoader* loader = s_loader;
    s_loader = nullptr;
    if (loader != nullptr) {
        ScriptEngineManager::removeScriptObjectByAddress(loader);
        if (loader->m_loadsRunning > 0)
            loader->m_freeWhenIdle = true; // the running load still reads it
        else
            delete loader;
    }
    ActionTimelineCache::destroyInstance();
}

// Two counts are kept. m_loadsRunning belongs to one loader and decides when it may be deleted;
// s_loadDepth spans all loaders and finds the outermost load. When a private loader opens a file
// that nests another through the singleton, each counts its own loads while s_loadDepth keeps
// rising, so the budget is not reset midway.
CSLoader::LoadScope::LoadScope(CSLoader& loader) : m_loader(loader)
{
    ++loader.m_loadsRunning;
    // The old value is tested, so only the step from 0 to 1 clears the log set and reads the
    // limits again.
    if (s_loadDepth++ == 0) {
        s_reportedFiles.clear();
        // The floor of 1 lets at least the root node be read, whatever the setting says.
        s_nodesLeft = std::max(1, Settings::getInstance()->getInt(kMaxNodesSetting, kDefaultMaxNodes));
        s_maxNodeDepth = studio::maxLayoutNodeDepth();
    }
}

// This may delete the loader, so a LoadScope has to be declared before any other local that refers
// to it. Locals are destroyed in reverse order, and a FileInProgress must still reach the loader's
// file list. No member may be touched once the last scope has closed.
CSLoader::LoadScope::~LoadScope()
{
    --s_loadDepth;
    if (--m_loader.m_loadsRunning == 0 && m_loader.m_freeWhenIdle)
        delete &m_loader;
}

void CSLoader::init()
{
    using namespace std::placeholders;
    // Each entry is bound to this object by raw pointer, so a copy of the table must not outlive
    // the loader.
    const std::pair<const char*, NodeLoader> loaders[] = {
        {"Node", std::bind(&CSLoader::loadSimpleNode, this, _1)},
        {"SubGraph", std::bind(&CSLoader::loadSubGraph, this, _1)},
        {"Sprite", std::bind(&CSLoader::loadSprite, this, _1)},
        {"Particle", std::bind(&CSLoader::loadParticle, this, _1)},
        {"TMXTiledMap", std::bind(&CSLoader::loadTMXTiledMap, this, _1)},
    };
    for (const auto& entry : loaders)
        m_nodeLoaders.emplace(entry.first, entry.second); // the first registration stays
    for (const char* widget : kWidgetClasses)
        m_nodeLoaders.emplace(widget, std::bind(&CSLoader::loadWidget, this, _1));
    m_componentLoaders.emplace("ComAudio", std::bind(&CSLoader::loadComAudio, this, _1));
}

// Claims a place on the stack of open files, or leaves entered() false, in which case the callers
// build nothing. With a limit of 1 the outer file finds 0 files open and enters, while a nested
// one finds 1 and is refused.
CSLoader::FileInProgress::FileInProgress(CSLoader& loader, const std::string& fileName) : m_loader(loader)
{
    // Keyed by the resolved path, so two names of one file are one file.
    const std::string key = fileIdentity(fileName);
    std::vector<std::string>& open = loader.m_filesInProgress;
    const int depth = maxFileDepth();
    if (static_cast<int>(open.size()) >= depth) {
        if (firstReport(key))
            log("CSLoader: \"%s\" would nest editor files deeper than %d (setting \"%s\"): left out",
                fileName.c_str(), depth, CSLoader::kMaxFileDepthSetting);
        return;
    }
    // Only files still open are compared, so one file may be included many times side by side. It
    // is refused only beneath itself.
    if (std::find(open.begin(), open.end(), key) != open.end()) {
        if (firstReport(key))
            log("CSLoader: \"%s\" includes itself: left out where it is included", fileName.c_str());
        return;
    }
    open.push_back(key);
    m_entered = true;
}

CSLoader::FileInProgress::~FileInProgress()
{
    // A refused file has pushed nothing, and popping for it would remove the entry of the file
    // that includes it.
    if (m_entered)
        m_loader.m_filesInProgress.pop_back();
}

// --- dispatch -------------------------------------------------------------------------------

Node* CSLoader::createNode(const std::string& filename)
{
    // An unknown suffix gives null. Nested files named by loadSubGraph come through here too, and
    // both roads use the singleton whichever loader asked.
    const std::string suffix = suffixOf(filename);
    if (suffix == "csb")
        return getInstance()->createNodeWithFlatBuffersFile(filename);
    if (suffix == "json" || suffix == "ExportJson")
        return getInstance()->createNodeFromJson(filename);
    return nullptr;
}

ActionTimeline* CSLoader::createTimeline(const std::string& filename)
{
    // Makes the same choice by suffix as createNode but asks the timeline cache, so the tree and
    // its timeline are fetched by two separate calls with one name.
    const std::string suffix = suffixOf(filename);
    if (suffix == "csb")
        return ActionTimelineCache::getInstance()->createActionWithFlatBuffersFile(filename);
    if (suffix == "json" || suffix == "ExportJson")
        return ActionTimelineCache::getInstance()->createActionFromJson(filename);
    return nullptr;
}

// --- JSON road ------------------------------------------------------------------------------

Node* CSLoader::createNodeFromJson(const std::string& filename)
{
    LoadScope load(*this);
    // Stays empty when path recording is off or the name has no slash. Otherwise the trailing
    // slash is kept, so "ui/menu/main.json" gives "ui/menu/" and names can simply be appended.
    std::string directory;
    if (m_recordJsonPath) {
        const size_t slash = filename.find_last_of('/');
        if (slash != std::string::npos)
            directory = filename.substr(0, slash + 1);
    }
    m_jsonPath = directory;
    studio::GUIReader::getInstance()->setFilePath(directory);
    studio::WidgetReader::setLayoutFilePath(directory); // what the widget readers join names to
    return loadNodeWithFile(filename);
}

Node* CSLoader::loadNodeWithFile(const std::string& fileName)
{
    LoadScope load(*this);
    FileInProgress file(*this, fileName);
    if (!file.entered())
        return nullptr;
    FileUtils* files = FileUtils::getInstance();
    const std::string content = files ? files->getStringFromFile(fileName) : std::string();
    // Only logged, with no return: empty text does not parse, and loadNodeWithContent then works
    // on an empty object that holds no node tree.
    if (content.empty())
        log("CSLoader: \"%s\" could not be read: left out", fileName.c_str());
    Node* node = loadNodeWithContent(content);
    // The cache is given the text already read, under the same file name. This happens even when
    // no node was built.
    ActionTimelineCache::getInstance()->loadAnimationActionWithContent(fileName, content);
    return node;
}

Node* CSLoader::loadNodeWithContent(const std::string& content)
{
    LoadScope load(*this);
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(content.c_str()); // nesting depth comes from the file
    // An empty object lets the lookups below find nothing, instead of reading a document left half
    // built by the error.
    if (document.HasParseError())
        document.SetObject();

    // Must be set before loadNode runs, which uses it to decide how widget children are placed.
    m_editorEngineVersion = dict()->getStringValue_json(document, "micaVersion", "");

    // Sheets are loaded before the tree because loadSprite looks for a frame by name before it
    // tries a file. Entry i of one list belongs to entry i of the other, and a plist without its
    // image is skipped.
    const int textures = dict()->getArrayCount_json(document, "textures");
    for (int i = 0; i < textures; ++i) {
        const char* plist = dict()->getStringValueFromArray_json(document, "textures", i);
        const char* png = dict()->getStringValueFromArray_json(document, "texturesPng", i);
        if (plist != nullptr && png != nullptr)
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(m_jsonPath + plist, m_jsonPath + png);
    }
    return loadNode(dict()->getSubDictionary_json(document, "nodeTree"));
}

// Makes the node with the loader registered for its class, adds its components and then recurses
// into its children. A loader receives just the options part, while the children sit next to it in
// json. If the class has no loader, or the loader returns null, the whole subtree is dropped.
Node* CSLoader::loadNode(const rapidjson::Value& json)
{
    const char* className = dict()->getStringValue_json(json, "classname");
    if (className == nullptr)
        return nullptr;
    // Looked up before takeNode, so unknown classes cost nothing from the budget.
    auto loader = m_nodeLoaders.find(className);
    if (loader == m_nodeLoaders.end())
        return nullptr;
    // Deeper nodes are left out: a file's nesting must not become unbounded recursion.
    if (m_jsonDepth >= s_maxNodeDepth || !takeNode())
        return nullptr;

    const rapidjson::Value& options = dict()->getSubDictionary_json(json, "options");
    Node* node = loader->second(options);
    if (node == nullptr)
        return nullptr;

    const int components = dict()->getArrayCount_json(options, "components");
    for (int i = 0; i < components; ++i) {
        if (Component* component = loadComponent(dict()->getDictionaryFromArray_json(options, "components", i)))
            node->addComponent(component);
    }

    // Raised after the node's own loader has run. A file that loadSubGraph opens on this same
    // loader therefore starts at the level of the SubGraph, not at zero, and nesting files does
    // not get round the depth limit.
    ++m_jsonDepth;
    const int children = dict()->getArrayCount_json(json, "children");
    for (int i = 0; i < children; ++i) {
        Node* child = loadNode(dict()->getDictionaryFromArray_json(json, "children", i));
        if (child == nullptr)
            continue;
        // These two containers take children through their own methods, chosen in addChildTo, and
        // their children get no anchor shift.
        if (dynamic_cast<ui::PageView*>(node) || dynamic_cast<ui::ListView*>(node)) {
            addChildTo(node, child);
            continue;
        }
        // Files of older editors place widget children relative to a plain widget's anchor.
        auto* widget = dynamic_cast<ui::Widget*>(node);
        auto* childWidget = dynamic_cast<ui::Widget*>(child);
        if (m_editorEngineVersion != "3.x" && childWidget && widget && !dynamic_cast<ui::Layout*>(node)) {
            const Vec2 anchor = node->getAnchorPoint();
            if (childWidget->getPositionType() == ui::Widget::PositionType::PERCENT) {
                // Fractions of the parent take the anchor directly: 0.1 with an anchor of 0.5
                // becomes 0.6. The position in points is moved as well, by the same anchor
                // measured in points.
                const Vec2 percent = childWidget->getPositionPercent();
                childWidget->setPositionPercent(Vec2(percent.x + anchor.x, percent.y + anchor.y));
                const Vec2 inPoints = node->getAnchorPointInPoints();
                childWidget->setPosition(Vec2(childWidget->getPositionX() + inPoints.x,
                                              childWidget->getPositionY() + inPoints.y));
            } else {
                // With a parent of 100 x 40 and an anchor of (0.5, 0.5), a child stored at (-10,
                // 5) moves to (-10 + 50, 5 + 20), which is (40, 25).
                const Size size = node->getContentSize();
                childWidget->setPosition(Vec2(childWidget->getPositionX() + size.width * anchor.x,
                                              childWidget->getPositionY() + size.height * anchor.y));
            }
        }
        node->addChild(child);
    }
    --m_jsonDepth;
    return node;
}

Component* CSLoader::loadComponent(const rapidjson::Value& json)
{
    const char* type = dict()->getStringValue_json(json, "componentType");
    if (type == nullptr)
        return nullptr;
    // An unknown type gives null, and loadNode then leaves out that component but keeps the node.
    auto loader = m_componentLoaders.find(type);
    return loader == m_componentLoaders.end() ? nullptr : loader->second(json);
}

Component* CSLoader::loadComAudio(const rapidjson::Value& json)
{
    studio::ComAudio* audio = studio::ComAudio::create();
    if (audio == nullptr)
        return nullptr;
    audio->setName(dict()->getStringValue_json(json, "componentName", ""));
    audio->setEnabled(dict()->getBooleanValue_json(json, "componentEnabled"));
    // Without the key setFile is not called at all, so it does not have to deal with a null name.
    if (const char* file = dict()->getStringValue_json(json, "comAudioFilePath"))
        audio->setFile(file);
    audio->setLoop(dict()->getBooleanValue_json(json, "comAudioloop"));
    return audio;
}

// Applies the keys shared by plain nodes, sprites and particles. A setter behind a comparison runs
// only when the value differs from the default for a missing key, so what the node has set for
// itself is kept: a sprite keeps the size of its image when the file gives no width and height.
// Tag and user object are written every time.
void CSLoader::initNode(Node* node, const rapidjson::Value& json)
{
    DictionaryHelper* d = dict();
    const float x = d->getFloatValue_json(json, "x");
    const float y = d->getFloatValue_json(json, "y");
    if (x != 0 || y != 0)
        node->setPosition(Vec2(x, y));
    const float scaleX = d->getFloatValue_json(json, "scaleX", 1);
    if (scaleX != 1)
        node->setScaleX(scaleX);
    const float scaleY = d->getFloatValue_json(json, "scaleY", 1);
    if (scaleY != 1)
        node->setScaleY(scaleY);
    const float rotation = d->getFloatValue_json(json, "rotation");
    if (rotation != 0)
        node->setRotation(rotation);
    // The values for single axes are written after the plain rotation, so where a file gives both,
    // these come last.
    const float rotationSkewX = d->getFloatValue_json(json, "rotationSkewX");
    if (rotationSkewX != 0)
        node->setRotationSkewX(rotationSkewX);
    const float rotationSkewY = d->getFloatValue_json(json, "rotationSkewY");
    if (rotationSkewY != 0)
        node->setRotationSkewY(rotationSkewY);
    const float skewX = d->getFloatValue_json(json, "skewX");
    if (skewX != 0)
        node->setSkewX(skewX);
    const float skewY = d->getFloatValue_json(json, "skewY");
    if (skewY != 0)
        node->setSkewY(skewY);
    const float anchorX = d->getFloatValue_json(json, "anchorPointX", 0.5f);
    const float anchorY = d->getFloatValue_json(json, "anchorPointY", 0.5f);
    // One axis away from 0.5 writes both: an X of 0 without a Y gives (0, 0.5). Width and height
    // below work the same way, so a width of 200 alone gives 200 x 0.
    if (anchorX != 0.5f || anchorY != 0.5f)
        node->setAnchorPoint(Vec2(anchorX, anchorY));
    const float width = d->getFloatValue_json(json, "width");
    const float height = d->getFloatValue_json(json, "height");
    if (width != 0 || height != 0)
        node->setContentSize(Size(width, height));
    const int zOrder = d->getIntValue_json(json, "ZOrder");
    if (zOrder != 0)
        node->setLocalZOrder(zOrder);
    // This branch can hide a node but not show one; a true value makes no call.
    if (!d->getBooleanValue_json(json, "visible"))
        node->setVisible(false);
    const uint8_t opacity = lowByte(d->getIntValue_json(json, "opacity", 255));
    if (opacity != 255)
        node->setOpacity(opacity);
    const uint8_t r = lowByte(d->getIntValue_json(json, "colorR", 255));
    const uint8_t g = lowByte(d->getIntValue_json(json, "colorG", 255));
    const uint8_t b = lowByte(d->getIntValue_json(json, "colorB", 255));
    if (r != 255 || g != 255 || b != 255)
        node->setColor(Color3B(r, g, b));
    node->setTag(d->getIntValue_json(json, "tag"));
    // The user object slot is taken for the action tag, so an object stored there earlier is
    // replaced. loadWidget does the same for widgets.
    node->setUserObject(ActionTimelineData::create(d->getIntValue_json(json, "actionTag")));
}

Node* CSLoader::loadSimpleNode(const rapidjson::Value& json)
{
    Node* node = Node::create();
    initNode(node, json);
    return node;
}

Node* CSLoader::loadSubGraph(const rapidjson::Value& json)
{
    const char* fileName = dict()->getStringValue_json(json, "fileName");
    // A missing or empty name makes a plain node. Otherwise the root of the nested file is
    // returned itself, with no wrapper node, and initNode lays this entry's values over those that
    // came from the nested file.
    Node* node = fileName != nullptr && fileName[0] != '\0' ? createNode(fileName) : Node::create();
    if (node == nullptr)
        return nullptr;
    initNode(node, json);
    return node;
}

Node* CSLoader::loadSprite(const rapidjson::Value& json)
{
    Sprite* sprite = nullptr;
    if (const char* fileName = dict()->getStringValue_json(json, "fileName")) {
        // A frame from a loaded sheet wins over a file of the same name. Frame names are looked up
        // as written, and only the file name gets the directory prefix.
        if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(fileName))
            sprite = Sprite::createWithSpriteFrame(frame);
        else
            sprite = Sprite::create(m_jsonPath + fileName);
    }
    // An image that cannot be loaded gives a blank sprite instead of null, so the node's placement
    // and its children survive.
    if (sprite == nullptr)
        sprite = Sprite::create();
    if (sprite == nullptr)
        return nullptr;
    initNode(sprite, json);
    if (dict()->getBooleanValue_json(json, "flipX"))
        sprite->setFlippedX(true);
    if (dict()->getBooleanValue_json(json, "flipY"))
        sprite->setFlippedY(true);
    return sprite;
}

Node* CSLoader::loadParticle(const rapidjson::Value& json)
{
    const char* plist = dict()->getStringValue_json(json, "plistFile");
    if (plist == nullptr)
        return nullptr;
    // Unlike a sprite, a particle system that cannot be created has no blank replacement, so
    // loadNode drops the node together with its children.
    ParticleSystemQuad* particles = ParticleSystemQuad::create(plist);
    if (particles == nullptr)
        return nullptr;
    particles->setTotalParticles(dict()->getIntValue_json(json, "particleNum"));
    initNode(particles, json);
    return particles;
}

Node* CSLoader::loadTMXTiledMap(const rapidjson::Value& json)
{
    const char* tmxFile = dict()->getStringValue_json(json, "tmxFile");
    const char* tmxString = dict()->getStringValue_json(json, "tmxString");
    const char* resourcePath = dict()->getStringValue_json(json, "resourcePath");
    // A file name wins over inline XML. The inline form needs both the text and the resource path;
    // with either one missing the result is null.
    if (tmxFile != nullptr && tmxFile[0] != '\0')
        return TMXTiledMap::create(tmxFile);
    if (tmxString != nullptr && tmxString[0] != '\0' && resourcePath != nullptr && resourcePath[0] != '\0')
        return TMXTiledMap::createWithXML(tmxString, resourcePath);
    return nullptr;
}

// Creates the object by class name, finds its reader by name and lets the reader apply the
// options. A widget without a matching reader is given up even though it was created.
Node* CSLoader::loadWidget(const rapidjson::Value& json)
{
    const char* classNameText = dict()->getStringValue_json(json, "classname");
    if (classNameText == nullptr)
        return nullptr;
    const std::string className = classNameText;
    ObjectFactory* factory = ObjectFactory::getInstance();

    // The property reader serves this call only.
    auto* propertiesReader = new studio::WidgetPropertiesReader0300();
    ui::Widget* widget = nullptr;
    if (isWidget(className)) {
        // The mapped name serves twice, for the widget and, with "Reader" added, for its reader.
        // If it is "Button", the factory is asked for "Button" and "ButtonReader".
        const std::string guiClass = getGUIClassName(className);
        widget = dynamic_cast<ui::Widget*>(factory->createObject(guiClass));
        auto* reader = dynamic_cast<studio::WidgetReaderProtocol*>(factory->createObject(guiClass + "Reader"));
        if (widget && reader)
            propertiesReader->setPropsForAllWidgetFromJsonDictionary(reader, widget, json);
        else
            widget = nullptr;
    } else if (isCustomWidget(className)) {
        widget = dynamic_cast<ui::Widget*>(factory->createObject(className));
        // The reader is chosen from the created widget, not from the custom class name. Base
        // properties go in first and the custom parser runs after them, so it can build on them or
        // override them.
        auto* reader = widget ? dynamic_cast<studio::WidgetReaderProtocol*>(
                                    factory->createObject(getWidgetReaderClassName(widget)))
                              : nullptr;
        if (widget && reader) {
            propertiesReader->setPropsForAllWidgetFromJsonDictionary(reader, widget, json);
            rapidjson::Document custom;
            custom.Parse<rapidjson::kParseIterativeFlag>(dict()->getStringValue_json(json, "customProperty", ""));
            // Text that does not parse reaches the custom parser as a JSON null.
            if (custom.HasParseError())
                custom.SetNull();
            propertiesReader->setPropsForAllCustomWidgetFromJsonDictionary(className, widget, custom);
        } else {
            widget = nullptr;
        }
    }
    // Balances the new above. All branches meet here, so the reader is let go whether or not a
    // widget was made.
    propertiesReader->release();
    if (widget == nullptr)
        return nullptr;

    // initNode is not used for widgets. Their reader has already been given the same options, and
    // only these four keys and the action tag are added here.
    const float rotationSkewX = dict()->getFloatValue_json(json, "rotationSkewX");
    if (rotationSkewX != 0)
        widget->setRotationSkewX(rotationSkewX);
    const float rotationSkewY = dict()->getFloatValue_json(json, "rotationSkewY");
    if (rotationSkewY != 0)
        widget->setRotationSkewY(rotationSkewY);
    const float skewX = dict()->getFloatValue_json(json, "skewX");
    if (skewX != 0)
        widget->setSkewX(skewX);
    const float skewY = dict()->getFloatValue_json(json, "skewY");
    if (skewY != 0)
        widget->setSkewY(skewY);
    widget->setUserObject(ActionTimelineData::create(dict()->getIntValue_json(json, "actionTag")));
    return widget;
}

bool CSLoader::isWidget(const std::string& type) const
{
    return std::any_of(std::begin(kWidgetClasses), std::end(kWidgetClasses),
                       [&type](const char* name) { return type == name; });
}

// Decides by creating an object of that name and testing whether it is a widget. loadWidget then
// creates a second one, which is the one it keeps.
bool CSLoader::isCustomWidget(const std::string& type) const
{
    // The probe is autoreleased (or a shared reader): nothing to free here.
    return dynamic_cast<ui::Widget*>(ObjectFactory::getInstance()->createObject(type)) != nullptr;
}

std::string CSLoader::getGUIClassName(const std::string& name)
{
    return studio::WidgetPropertiesReader::getGUIClassName(name);
}

std::string CSLoader::getWidgetReaderClassName(ui::Widget* widget)
{
    return studio::WidgetPropertiesReader::getWidgetReaderClassName(widget);
}

// --- binary road ----------------------------------------------------------------------------

Node* CSLoader::createNodeWithFlatBuffersFile(const std::string& filename)
{
    LoadScope load(*this);
    Node* node = nodeWithFlatBuffersFile(filename);
    // The handler found during this load is dropped, so that widgets of the next file do not look
    // up their callbacks on a node from this one.
    setCallbackHandler(nullptr);
    return node;
}

Node* CSLoader::nodeWithFlatBuffersFile(const std::string& fileName)
{
    LoadScope load(*this);
    FileInProgress file(*this, fileName);
    if (!file.entered())
        return nullptr;
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr)
        return nullptr;
    // Read in place: the file's bytes are the only copy and go when this load ends.
    const Data data = files->getDataFromFile(files->fullPathForFilename(fileName));
    if (data.isNull()) {
        log("CSLoader: \"%s\" could not be read: left out", fileName.c_str());
        return nullptr;
    }
    // This has to pass before GetCSParseBinary, which only casts the bytes and checks nothing. The
    // depth limit given here is also what bounds the recursion in nodeFromTree, which keeps no
    // level count of its own.
    if (!studio::verifyLayoutBuffer(data.getBytes(), static_cast<size_t>(data.getSize()), s_maxNodeDepth)) {
        log("CSLoader: \"%s\" is damaged or nests its nodes deeper than %d: left out", fileName.c_str(),
            s_maxNodeDepth);
        return nullptr;
    }
    const fbs::CSParseBinary* root = fbs::GetCSParseBinary(data.getBytes());
    // Sheets go into the frame cache before any node is made, as on the JSON road.
    if (const auto* textures = root->textures()) {
        for (const flatbuffers::String* plist : *textures)
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist->str());
    }
    return nodeWithFlatBuffers(root->nodeTree());
}

Node* CSLoader::nodeFromReader(const std::string& className, const void* options)
{
    auto* reader = dynamic_cast<studio::NodeReaderProtocol*>(
        ObjectFactory::getInstance()->createObject(getGUIClassName(className) + "Reader"));
    if (reader == nullptr)
        return nullptr;
    Node* node = reader->createNodeWithFlatBuffers(static_cast<const flatbuffers::Table*>(options));
    // Binding comes before a handler may be set below, so the node that becomes the handler is not
    // bound to itself. Widgets made after it look up their callbacks on it for as long as it stays
    // set.
    if (auto* widget = dynamic_cast<ui::Widget*>(node))
        bindCallback(widget->getCallbackName(), widget->getCallbackType(), widget, callbackHandler());
    if (node != nullptr && callbackHandler() == nullptr)
        setCallbackHandler(node);
    return node;
}

// A PageView takes only Layout children and a ListView only widgets; a child of another type is
// left out without a log line. Any other parent takes the child as it is.
void CSLoader::addChildTo(Node* node, Node* child) const
{
    if (auto* pages = dynamic_cast<ui::PageView*>(node)) {
        if (auto* page = dynamic_cast<ui::Layout*>(child))
            pages->addPage(page);
    } else if (auto* list = dynamic_cast<ui::ListView*>(node)) {
        if (auto* item = dynamic_cast<ui::Widget*>(child))
            list->pushBackCustomItem(item);
    } else {
        node->addChild(child);
    }
}

// The tree must come from a buffer that has passed verifyLayoutBuffer, since it is not checked
// again from here on.
Node* CSLoader::nodeWithFlatBuffers(const fbs::NodeTree* nodeTree)
{
    LoadScope load(*this);
    return nodeFromTree(nodeTree, false);
}

// Both roads build a tree alike; they differ in how a ProjectNode's file is read (a ".csb" file or
// an editor project converted in memory) and only the ".csb" road takes custom class names.
Node* CSLoader::nodeFromTree(const fbs::NodeTree* nodeTree, bool projectFiles)
{
    // Each tree entry costs one from the budget. That includes a ProjectNode, whose nested root
    // then costs another.
    if (nodeTree == nullptr || !takeNode())
        return nullptr;
    std::string className = nodeTree->classname() ? nodeTree->classname()->str() : std::string();
    const fbs::OptionsData* data = nodeTree->options() ? nodeTree->options()->data() : nullptr;
    // The options are stored under one generic type, so the class name alone tells which table
    // they really are. Each branch below must view them as the table that belongs to its class.
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(data);

    Node* node = nullptr;
    if (className == "ProjectNode") {
        const auto* options = reinterpret_cast<const fbs::ProjectNodeOptions*>(data);
        const std::string path = options && options->fileName() ? options->fileName()->str() : std::string();
        FileUtils* files = FileUtils::getInstance();
        if (!path.empty() && files && !files->isFileExist(path))
            log("CSLoader: the nested file \"%s\" was not found: left out", path.c_str());
        // A file that is missing or fails to load leaves node null, and the ProjectNode is then
        // dropped together with its children.
        if (!path.empty() && files && files->isFileExist(path)) {
            if (projectFiles) {
                node = createNodeWithFlatBuffersForSimulator(path);
            } else {
                node = nodeWithFlatBuffersFile(path);
                setCallbackHandler(nullptr);
            }
            // The root of the nested file takes the place of the ProjectNode: it receives that
            // entry's properties, and its own timeline, read from the same path, starts playing at
            // frame 0.
            if (node != nullptr) {
                studio::ProjectNodeReader::getInstance()->setPropsWithFlatBuffers(node, table);
                ActionTimelineCache* cache = ActionTimelineCache::getInstance();
                ActionTimeline* action = projectFiles ? cache->createActionWithFlatBuffersForSimulator(path)
                                                      : cache->createActionWithFlatBuffersFile(path);
                if (action != nullptr) {
                    node->runAction(action);
                    action->gotoFrameAndPlay(0);
                }
            }
        }
    } else if (className == "SimpleAudio") {
        node = Node::create();
        studio::ComAudioReader* reader = studio::ComAudioReader::getInstance();
        if (studio::ComAudio* audio = reader->createComAudioWithFlatBuffers(table)) {
            // The component is added before the properties are set, because the reader is handed
            // the node and not the component.
            node->addComponent(audio);
            reader->setPropsWithFlatBuffers(node, table);
        }
    } else {
        // The custom name replaces the class before the reader lookup, so a "Panel" with the
        // custom class "Card" asks for "CardReader", provided getGUIClassName leaves "Card" as it
        // is.
        if (!projectFiles && nodeTree->customClassName() && nodeTree->customClassName()->size() > 0)
            className = nodeTree->customClassName()->str();
        node = nodeFromReader(className, data);
    }
    if (node == nullptr)
        return nullptr;

    // Children listed under a ProjectNode are added to the nested root, after those it brought
    // from its own file.
    if (const auto* children = nodeTree->children()) {
        for (const fbs::NodeTree* childTree : *children) {
            if (Node* child = nodeFromTree(childTree, projectFiles))
                addChildTo(node, child);
        }
    }
    return node;
}

// Returns true only when a listener was added. An unknown callback type, or a name the handler
// does not know, gives false and leaves the sender as it was. nodeFromReader ignores the result,
// so such a widget still loads.
bool CSLoader::bindCallback(const std::string& callbackName, const std::string& callbackType, ui::Widget* sender,
                            Node* handler)
{
    // The cast turns a null handler into null, so the test below also covers a load that has no
    // handler yet.
    auto* callbacks = dynamic_cast<studio::WidgetCallBackHandlerProtocol*>(handler);
    if (callbacks == nullptr || sender == nullptr)
        return false;
    if (callbackType == "Click") {
        ui::Widget::ccWidgetClickCallback callback = callbacks->findClickCallback(callbackName);
        if (!callback)
            return false;
        sender->addClickEventListener(callback);
        return true;
    }
    if (callbackType == "Touch") {
        ui::Widget::ccWidgetTouchCallback callback = callbacks->findTouchCallback(callbackName);
        if (!callback)
            return false;
        sender->addTouchEventListener(callback);
        return true;
    }
    if (callbackType == "Event") {
        ui::Widget::ccWidgetEventCallback callback = callbacks->findEventCallback(callbackName);
        if (!callback)
            return false;
        sender->addMCSEventListener(callback);
        return true;
    }
    return false;
}

// --- project file road ----------------------------------------------------------------------

Node* CSLoader::createNodeWithFlatBuffersForSimulator(const std::string& filename)
{
    LoadScope load(*this);
    Node* node = nullptr;
    {
        // The inner block sets lifetimes: the tree is built inside it because root points into the
        // buffer, and at its end the buffer is freed and the file leaves the open list.
        FileInProgress file(*this, filename);
        if (file.entered()) {
            const std::unique_ptr<flatbuffers::FlatBufferBuilder> buffer = convertProjectFile(filename);
            // A conversion that gives no bytes is kept apart from a buffer that is refused, and
            // only the refused one is logged here.
            const bool built = buffer && buffer->GetSize() > 0;
            const bool readable =
                built && studio::verifyLayoutBuffer(buffer->GetBufferPointer(), buffer->GetSize(), s_maxNodeDepth);
            if (built && !readable)
                log("CSLoader: \"%s\" nests its nodes deeper than %d: left out", filename.c_str(), s_maxNodeDepth);
            if (readable) {
                const fbs::CSParseBinary* root = fbs::GetCSParseBinary(buffer->GetBufferPointer());
                const auto* textures = root->textures();
                const auto* pngs = root->texturePngs();
                const uint32_t count = textures ? textures->size() : 0;
                for (uint32_t i = 0; i < count; ++i) {
                    // Sheets and images pair by index: with three textures and two images, the
                    // third texture is skipped.
                    if (pngs != nullptr && i < pngs->size())
                        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(textures->Get(i)->str(),
                                                                                  pngs->Get(i)->str());
                }
                node = nodeWithFlatBuffersForSimulator(root->nodeTree());
            }
        }
    }
    // Reached on every path, also when the file was refused or could not be converted, so no
    // handler is left over for the next load.
    setCallbackHandler(nullptr);
    return node;
}

// Walks the tree like nodeWithFlatBuffers, but nested files are converted from editor projects and
// custom class names are ignored. It expects a verified tree as well.
Node* CSLoader::nodeWithFlatBuffersForSimulator(const fbs::NodeTree* nodeTree)
{
    LoadScope load(*this);
    return nodeFromTree(nodeTree, true);
}

} // namespace mica
