/*
 * Turns the bytes of a binary scene document into a node tree plus the animation manager that
 * plays its timelines. A top-level read resets the cursor, the failure flag and the budget, then
 * takes header, string cache, timelines and nodes in that order, since later parts name strings by
 * index and depend on the header's script flag. The primitive reads share one cursor and one
 * sticky failure flag: after a failure they return zero or empty values, so loops test the flag
 * instead of each result. Managers are attached to their roots after the whole tree is built.
 */
#include "editor-support/builder/MCBReader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "editor-support/builder/MCBAnimationManager.h"
#include "editor-support/builder/MCBFile.h"
#include "editor-support/builder/MCBKeyframe.h"
#include "editor-support/builder/MCBMemberVariableAssigner.h"
#include "editor-support/builder/MCBSequence.h"
#include "editor-support/builder/MCBSequenceProperty.h"
#include "editor-support/builder/NodeLoader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "editor-support/builder/NodeLoaderListener.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

namespace builder {

using mica::Node;
using mica::Value;

namespace {
// One value for the whole process, shared by all readers.
float g_resolutionScale = 1.0f;

constexpr int kMagic = 0x636D6269; // "ibmc" read little-endian
constexpr int kVersion = 5;
// Past this many leading zeros a gamma code cannot hold a 64-bit value.
constexpr int kMaxGammaZeros = 63;
} // namespace

float MCBReader::getResolutionScale()
{
    return g_resolutionScale;
}

void MCBReader::setResolutionScale(float scale)
{
    g_resolutionScale = scale;
}

// ---- construction -----------------------------------------------------------------------------

MCBReader::MCBReader(NodeLoaderLibrary* library, MCBMemberVariableAssigner* assigner, MCBSelectorResolver* resolver,
                     NodeLoaderListener* listener)
    : m_nodeLoaderLibrary(library), m_nodeLoaderListener(listener), m_memberAssigner(assigner),
      m_selectorResolver(resolver)
{
    if (m_nodeLoaderLibrary)
        m_nodeLoaderLibrary->retain();
    init();
}

// A sub-reader gets its own manager and starts with an empty string cache and no owner. It points
// at the parent's budget, so nodes and bytes of embedded documents count against the same caps,
// and it continues from the parent's depth and read chain.
MCBReader::MCBReader(MCBReader* parent)
    : m_loadedSpriteSheets(parent->m_loadedSpriteSheets), m_nodeLoaderLibrary(parent->m_nodeLoaderLibrary),
      m_nodeLoaderListener(parent->m_nodeLoaderListener), m_memberAssigner(parent->m_memberAssigner),
      m_selectorResolver(parent->m_selectorResolver), m_mcbRootPath(parent->m_mcbRootPath),
      m_depth(parent->m_depth), m_budget(parent->m_budget), m_readChain(parent->m_readChain)
{
    if (m_nodeLoaderLibrary)
        m_nodeLoaderLibrary->retain();
    init();
}

MCBReader::MCBReader() : m_nodeLoaderLibrary(NodeLoaderLibrary::getInstance())
{
    m_nodeLoaderLibrary->retain();
    init();
}

MCBReader::~MCBReader()
{
    if (m_owner)
        m_owner->release();
    if (m_nodeLoaderLibrary)
        m_nodeLoaderLibrary->release();
    if (m_animationManager)
        m_animationManager->release();
}

bool MCBReader::init()
{
    auto* manager = new (std::nothrow) MCBAnimationManager();
    if (!manager)
        return false;
    if (m_animationManager)
        m_animationManager->release();
    // The manager is kept on the reference that new gave it, so there is no retain here, unlike in
    // setAnimationManager.
    m_animationManager = manager;
    m_animationManager->setRootContainerSize(mica::Director::getInstance()->getWinSize());
    m_managerUsed = false;
    return true;
}

void MCBReader::setAnimationManager(MCBAnimationManager* manager)
{
    if (manager)
        manager->retain();
    if (m_animationManager)
        m_animationManager->release();
    m_animationManager = manager;
    // Marks the manager as unfilled, so the next top-level read fills this one instead of
    // replacing it.
    m_managerUsed = false;
}

void MCBReader::setOwner(mica::Ref* owner)
{
    // Retain before release, so that setting the same owner again cannot destroy it in between.
    if (owner)
        owner->retain();
    if (m_owner)
        m_owner->release();
    m_owner = owner;
}

// ---- reading ----------------------------------------------------------------------------------

Node* MCBReader::readNodeGraphFromFile(const char* fileName)
{
    return readNodeGraphFromFile(fileName, nullptr);
}

Node* MCBReader::readNodeGraphFromFile(const char* fileName, mica::Ref* owner)
{
    return readNodeGraphFromFile(fileName, owner, mica::Director::getInstance()->getWinSize());
}

Node* MCBReader::readNodeGraphFromFile(const char* fileName, mica::Ref* owner, const mica::Size& parentSize)
{
    if (!fileName || !*fileName || refuseNestedRead())
        return nullptr;
    std::string name = fileName;
    // A bare name gets the extension: "menu" becomes "menu.mcbi", while "menu.mcbi" stays as it
    // is.
    if (!endsWith(name.c_str(), ".mcbi"))
        name += ".mcbi";
    mica::FileUtils* files = mica::FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(name);
    auto data = std::make_shared<mica::Data>(files->getDataFromFile(fullPath));
    // The chain starts with this document's full path. Sub-readers copy it, and isReading searches
    // it to tell whether a document is already being read further up.
    m_readChain.assign(1, fullPath);
    Node* root = readNodeGraphFromData(data, owner, parentSize);
    m_readChain.clear();
    return root;
}

bool MCBReader::refuseNestedRead() const
{
    // A read started from a notice of this reader's own read would take over its cursor,
    // data and manager under it.
    if (m_reading)
        mica::log("MCBReader: already reading a document: a nested read is refused");
    return m_reading;
}

void MCBReader::freshReadState()
{
    m_failed = false;
    m_stringCache.clear();
    // A manager that a read has filled keeps that document's root and timelines; a reader whose
    // manager was taken away (set to null) gets a new one too.
    if (m_managerUsed || !m_animationManager)
        init();
    // Set before anything is read, so even a read that fails leaves the manager marked and the
    // next one starts with a new manager.
    m_managerUsed = true;
}

Node* MCBReader::readNodeGraphFromData(std::shared_ptr<mica::Data> data, mica::Ref* owner,
                                       const mica::Size& parentSize)
{
    if (refuseNestedRead())
        return nullptr;
    // Clears the flag on every way out of this function; an early return that left it set would
    // make this reader refuse all later reads.
    struct Reading {
        bool& flag;
        ~Reading() { flag = false; }
    } reading{m_reading};
    m_reading = true;
    freshReadState();
    // m_data keeps the bytes alive for as long as m_bytes points into them.
    m_data = std::move(data);
    m_bytes = m_data ? m_data->getBytes() : nullptr;
    m_currentByte = 0;
    m_currentBit = 0;
    m_depth = 0;
    // Each top-level read gets a new budget, so what earlier documents used up does not count.
    m_budget = std::make_shared<ReadBudget>();
    mica::Settings* settings = mica::Settings::getInstance();
    // A cap set to 0 or less becomes 1, which still lets a lone root node through.
    m_budget->maxNodes = std::max(1, settings->getInt(kMaxNodesSetting, kDefaultMaxNodes));
    m_budget->maxDepth = std::max(1, settings->getInt(kMaxNodeDepthSetting, kDefaultMaxNodeDepth));
    m_budget->maxBytes = std::max(1, settings->getInt(kMaxBytesSetting, kDefaultMaxBytes));
    // The reader retains the owner while the manager only points at it, so the owner is set here
    // first and handed on afterwards.
    setOwner(owner);
    m_animationManager->setRootContainerSize(parentSize);
    m_animationManager->owner = m_owner;

    // Null data passes this test and is turned away by readHeader.
    if (m_data && !takeDocumentBytes(m_data->getSize()))
        return nullptr;
    auto managers = std::make_shared<AnimationManagerMap>();
    Node* root = readFileWithCleanUp(true, managers);
    if (!root)
        return nullptr;

    // An id of -1 means that no timeline starts by itself. Playing waits until the tree is
    // complete, so that no node is animated before it has been fully read.
    if (m_animationManager->getAutoPlaySequenceId() != -1)
        m_animationManager->runAnimationsForSequenceIdTweenDuration(m_animationManager->getAutoPlaySequenceId(), 0);

    // The cleanup at the end of the read set the user object of every node in the tree to null, so
    // the managers can be attached only after it. In a script-controlled document the roots and
    // managers are also listed in pairs, the same index in both lists.
    for (const auto& entry : *m_animationManagers) {
        entry.first->setUserObject(entry.second);
        if (m_jsControlled) {
            m_nodesWithAnimationManagers.pushBack(entry.first);
            m_animationManagersForNodes.pushBack(entry.second);
        }
    }
    return root;
}

void MCBReader::startSubRead(std::shared_ptr<mica::Data> data, mica::Ref* owner)
{
    // Unlike a top-level read, this leaves depth, budget and read chain as copied from the parent.
    // Resetting them would let embedded documents escape the caps.
    m_failed = false;
    m_managerUsed = true;
    m_data = std::move(data);
    m_bytes = m_data ? m_data->getBytes() : nullptr;
    m_currentByte = 0;
    m_currentBit = 0;
    setOwner(owner);
    m_animationManager->owner = m_owner;
}

bool MCBReader::isReading(const std::string& fullPath) const
{
    return std::find(m_readChain.begin(), m_readChain.end(), fullPath) != m_readChain.end();
}

Node* MCBReader::readFileWithCleanUp(bool cleanUp, std::shared_ptr<AnimationManagerMap> managers)
{
    if (!readHeader())
        return nullptr;
    if (!readStringCache() || !readSequences() || m_failed)
        return nullptr;
    // Stored before the nodes are read, so the map is in place while loaders run.
    m_animationManagers = std::move(managers);

    Node* root = readNodeGraph(nullptr);
    if (!root)
        return nullptr;
    // Inserted under the node that readNodeGraph returned, which for a root record that is a
    // sub-file placeholder is the embedded root.
    m_animationManagers->insert(root, m_animationManager);
    if (cleanUp)
        cleanUpNodeGraph(root);
    return root;
}

bool MCBReader::readHeader()
{
    // The cursor counts bytes in an int.
    if (!m_data || !m_bytes || m_data->getSize() < 4 || m_data->getSize() > INT_MAX)
        return false;
    std::uint32_t magic = 0;
    // Builds the number from the last byte down, so the result does not depend on the byte order
    // of the machine.
    for (int i = 3; i >= 0; --i)
        magic = (magic << 8) | m_bytes[i];
    if (magic != static_cast<std::uint32_t>(kMagic))
        return false;
    m_currentByte += 4;

    const int version = readInt(false);
    if (m_failed)
        return false;
    if (version != kVersion) {
        mica::log("WARNING! Incompatible mcbi file version (file: %d reader: %d)", version, kVersion);
        return false;
    }
    // The flag changes the layout of what follows: each node record then carries an additional
    // controller name. It must be known before the first node is read.
    m_jsControlled = readBool();
    m_animationManager->jsControlled = m_jsControlled;
    return !m_failed;
}

bool MCBReader::readStringCache()
{
    const int count = readInt(false);
    // Nothing is reserved from the count, which comes from the data. A count that is too large
    // ends with the failure at the end of the bytes.
    for (int i = 0; i < count && !m_failed; ++i)
        m_stringCache.push_back(readUTF8());
    return !m_failed;
}

bool MCBReader::readSequences()
{
    mica::Vector<MCBSequence*>& sequences = m_animationManager->getSequences();
    const int count = readInt(false);
    for (int i = 0; i < count && !m_failed; ++i) {
        auto* seq = new (std::nothrow) MCBSequence();
        if (!seq)
            return false;
        seq->autorelease();
        seq->setDuration(readFloat());
        seq->setName(readCachedString().c_str());
        seq->setSequenceId(readInt(false));
        // This id and the autoplay id below are read as signed codes because they can be negative;
        // the other ids here are unsigned.
        seq->setChainedSequenceId(readInt(true));
        // Both helpers return true even when a read inside them fails. The failure flag then ends
        // this loop and makes the function return false.
        if (!readCallbackKeyframesForSeq(seq) || !readSoundKeyframesForSeq(seq))
            return false;
        sequences.pushBack(seq);
    }
    m_animationManager->setAutoPlaySequenceId(readInt(true));
    return !m_failed;
}

bool MCBReader::readCallbackKeyframesForSeq(MCBSequence* seq)
{
    const int count = readInt(false);
    if (count <= 0)
        return true;
    auto* channel = new (std::nothrow) MCBSequenceProperty();
    if (!channel)
        return true;
    channel->autorelease();
    for (int i = 0; i < count && !m_failed; ++i) {
        const float time = readFloat();
        const std::string name = readCachedString();
        const int targetType = readInt(false);
        // Checked after all three reads and before the keyframe is made, so a half-read record
        // never enters the channel.
        if (m_failed)
            break;
        auto* keyframe = new (std::nothrow) MCBKeyframe();
        if (!keyframe)
            break;
        keyframe->autorelease();
        keyframe->setTime(time);
        keyframe->setValue(Value(mica::ValueVector{Value(name), Value(targetType)}));
        // Scripts find the callback by this key: target type 1 and name "onDone" give "1:onDone".
        if (m_jsControlled)
            m_animationManager->getKeyframeCallbacks().push_back(Value(std::to_string(targetType) + ":" + name));
        channel->getKeyframes().pushBack(keyframe);
    }
    seq->setCallbackChannel(channel);
    return true;
}

bool MCBReader::readSoundKeyframesForSeq(MCBSequence* seq)
{
    const int count = readInt(false);
    if (count <= 0)
        return true;
    auto* channel = new (std::nothrow) MCBSequenceProperty();
    if (!channel)
        return true;
    channel->autorelease();
    for (int i = 0; i < count && !m_failed; ++i) {
        const float time = readFloat();
        const std::string file = readCachedString();
        const float pitch = readFloat();
        const float pan = readFloat();
        const float gain = readFloat();
        if (m_failed)
            break;
        auto* keyframe = new (std::nothrow) MCBKeyframe();
        if (!keyframe)
            break;
        keyframe->autorelease();
        keyframe->setTime(time);
        // The order in the vector is file, pitch, pan, gain, the same as in the data.
        keyframe->setValue(Value(mica::ValueVector{Value(file), Value(pitch), Value(pan), Value(gain)}));
        channel->getKeyframes().pushBack(keyframe);
    }
    seq->setSoundChannel(channel);
    return true;
}

MCBKeyframe* MCBReader::readKeyframe(PropertyType type)
{
    auto* keyframe = new (std::nothrow) MCBKeyframe();
    if (!keyframe)
        return nullptr;
    keyframe->autorelease();
    keyframe->setTime(readFloat());
    const int easingType = readInt(false);
    float easingOpt = 0;
    // The range 2 to 7 covers CUBIC_IN to ELASTIC_INOUT, the easings that store a number. For the
    // others no float is in the data, and reading one would shift the cursor into the value.
    if (easingType >= 2 && easingType <= 7)
        easingOpt = readFloat();
    keyframe->setEasingType(static_cast<MCBKeyframe::EasingType>(easingType));
    keyframe->setEasingOpt(easingOpt);

    Value value;
    switch (type) {
    case PropertyType::CHECK:
        value = Value(readBool());
        break;
    case PropertyType::BYTE:
        value = Value(readByte());
        break;
    case PropertyType::COLOR3: {
        // Read in separate statements to fix the order red, green, blue; calls placed as arguments
        // of one call could run in any order.
        const unsigned char r = readByte();
        const unsigned char g = readByte();
        const unsigned char b = readByte();
        mica::ValueMap color;
        color["r"] = Value(r);
        color["g"] = Value(g);
        color["b"] = Value(b);
        value = Value(color);
        break;
    }
    case PropertyType::DEGREES:
        value = Value(readFloat());
        break;
    case PropertyType::SCALE_LOCK:
    case PropertyType::POSITION:
    case PropertyType::FLOAT_XY: {
        const float x = readFloat();
        const float y = readFloat();
        value = Value(mica::ValueVector{Value(x), Value(y)});
        break;
    }
    case PropertyType::SPRITEFRAME: {
        const std::string sheet = readCachedString();
        const std::string file = readCachedString();
        if (m_failed)
            break;
        // A sprite frame is an object, so it goes into the keyframe's object and the value stays
        // unset.
        keyframe->setObject(loadSpriteFrame(sheet, file));
        break;
    }
    default:
        break;
    }
    if (value.getType() != Value::Type::NONE)
        keyframe->setValue(value);
    // On failure the caller gets null and skips the keyframe, which its autorelease then frees.
    return m_failed ? nullptr : keyframe;
}

mica::SpriteFrame* MCBReader::loadSpriteFrame(const std::string& sheet, const std::string& file)
{
    // With a sheet, the file names a frame inside it; without one, the file is an image of its own
    // and the whole image becomes the frame.
    if (!sheet.empty()) {
        const std::string path = m_mcbRootPath + sheet;
        mica::SpriteFrameCache* cache = mica::SpriteFrameCache::getInstance();
        // The insert reports true only for a path not yet in the set, so this reader loads a sheet
        // once however many keyframes use it.
        if (m_loadedSpriteSheets.insert(path).second)
            cache->addSpriteFramesWithFile(path);
        return cache->getSpriteFrameByName(file);
    }
    mica::Texture2D* texture = mica::Director::getInstance()->getTextureCache()->addImage(m_mcbRootPath + file);
    if (!texture)
        return nullptr;
    const mica::Size size = texture->getContentSize();
    return mica::SpriteFrame::createWithTexture(texture, mica::Rect(0, 0, size.width, size.height));
}

Node* MCBReader::readNodeGraph(Node* parent)
{
    // Null from this function has three causes: a failure (m_failed), a sub-file without its
    // document (m_lastDropped), or a node that could not be made (neither flag). The flag is
    // cleared here so that an older drop is not taken for this node's result.
    m_lastDropped = false;
    if (m_failed)
        return nullptr;
    // The depth counts the ancestors of this node: with a cap of 1 the root is read at depth 0 and
    // its first child is refused. As each level is one recursion, the cap also bounds stack use.
    if (m_depth >= m_budget->maxDepth) {
        fail("nodes nested deeper than the cap (builder.max_node_depth)");
        return nullptr;
    }
    // Placeholders and nodes that are dropped later count as well, since the count goes up before
    // the record is read.
    if (++m_budget->nodes > m_budget->maxNodes) {
        fail("more nodes than the cap (builder.max_nodes)");
        return nullptr;
    }

    // The fields must be taken in exactly this order. The controller name exists only in
    // script-controlled documents, and the member name only when the target type is not 0.
    const std::string className = readCachedString();
    std::string controllerName;
    if (m_jsControlled)
        controllerName = readCachedString();
    const int memberTargetType = readInt(false);
    std::string memberName;
    if (memberTargetType != 0)
        memberName = readCachedString();
    if (m_failed)
        return nullptr;

    NodeLoader* loader = m_nodeLoaderLibrary->getNodeLoader(className.c_str());
    // Without a loader the rest of the record cannot be skipped, since nothing tells its length.
    // The null travels up through all parents and ends the read, though m_failed stays unset.
    if (!loader) {
        mica::log("no corresponding node loader for %s", className.c_str());
        return nullptr;
    }

    Node* node = loader->loadNode(parent, this);
    if (!node)
        return nullptr;
    // A parent is loaded before its children, so the first node to get here with an empty manager
    // is the document's root.
    if (!m_animationManager->getRootNode())
        m_animationManager->setRootNode(node);
    if (m_jsControlled && node == m_animationManager->getRootNode())
        m_animationManager->setDocumentControllerName(controllerName);

    // Timelines of this node: sequence id -> property name -> keyframes.
    m_animatedProps = std::make_unique<std::set<std::string>>();
    MCBAnimationManager::NodeSequences sequences;
    const int timelineCount = readInt(false);
    for (int i = 0; i < timelineCount && !m_failed; ++i) {
        const int sequenceId = readInt(false);
        const int propertyCount = readInt(false);
        MCBAnimationManager::PropertyMap properties;
        for (int j = 0; j < propertyCount && !m_failed; ++j) {
            auto* property = new (std::nothrow) MCBSequenceProperty();
            if (!property) {
                fail("out of memory");
                break;
            }
            property->autorelease();
            property->setName(readCachedString().c_str());
            property->setType(readInt(false));
            m_animatedProps->insert(property->getName());
            const int keyframeCount = readInt(false);
            for (int k = 0; k < keyframeCount && !m_failed; ++k) {
                if (MCBKeyframe* keyframe = readKeyframe(static_cast<PropertyType>(property->getType())))
                    property->getKeyframes().pushBack(keyframe);
            }
            properties.insert(property->getName(), property);
        }
        // A timeline id that occurs twice in one node keeps only the properties read last.
        sequences[sequenceId] = std::move(properties);
    }
    if (m_failed) {
        m_animatedProps.reset();
        return nullptr;
    }
    if (timelineCount > 0)
        m_animationManager->addNode(node, sequences);

    // Takes the property bytes that follow the timelines, and may fill an MCBFile placeholder with
    // its embedded root.
    loader->parseProperties(node, parent, this);
    if (m_failed) {
        m_animatedProps.reset();
        return nullptr;
    }

    bool isMCBFileNode = false;
    bool dropped = false;
    // The embedded root takes the place of the placeholder. Position, rotation, scale and tag come
    // from the placeholder, overriding what the embedded document says, and timelines recorded for
    // the placeholder are moved over. From here on node is the embedded root, so outlets and child
    // records of the placeholder apply to it.
    if (auto* mcbFile = dynamic_cast<MCBFile*>(node)) {
        Node* embedded = mcbFile->getMCBFileNode();
        if (embedded) {
            embedded->setPosition(mcbFile->getPosition());
            embedded->setRotation(mcbFile->getRotation());
            embedded->setScaleX(mcbFile->getScaleX());
            embedded->setScaleY(mcbFile->getScaleY());
            embedded->setTag(mcbFile->getTag());
            embedded->setVisible(true);
            m_animationManager->moveAnimationsFromNode(mcbFile, embedded);
            // The embedded root stays alive through the autorelease its reader gave it.
            embedded->retain();
            embedded->autorelease();
            mcbFile->setMCBFileNode(nullptr);
            node = embedded;
            isMCBFileNode = true;
        } else {
            // Without its document the placeholder would stand in the tree as an empty node.
            dropped = true;
        }
    }

    // Target type 1 is the document root and 2 the owner; with another number a document that is
    // not script-controlled assigns nothing. The target itself is asked first, and the reader's
    // assigner only if the target cannot or does not take the node.
    if (!dropped && memberTargetType != 0) {
        if (!m_jsControlled) {
            mica::Ref* target = nullptr;
            if (memberTargetType == 1)
                target = m_animationManager->getRootNode();
            else if (memberTargetType == 2)
                target = m_owner;
            if (target) {
                bool assigned = false;
                if (auto* assigner = dynamic_cast<MCBMemberVariableAssigner*>(target))
                    assigned = assigner->assignMemberVariable(target, memberName.c_str(), node);
                if (!assigned && m_memberAssigner)
                    m_memberAssigner->assignMemberVariable(target, memberName.c_str(), node);
            }
        } else if (memberTargetType == 1) {
            // Name and node are added together, so that the same index in both lists belongs to
            // one outlet.
            m_animationManager->addDocumentOutletName(memberName);
            m_animationManager->addDocumentOutletNode(node);
        } else {
            m_ownerOutletNames.push_back(memberName);
            m_ownerOutletNodes.pushBack(node);
        }
    }

    const mica::ValueMap& customProperties = loader->getCustomProperties();
    if (!dropped && !m_jsControlled && !customProperties.empty()) {
        // The reader's own assigner is asked only when the node is an assigner too and declines
        // the property.
        if (auto* assigner = dynamic_cast<MCBMemberVariableAssigner*>(node)) {
            // The loader is shared: a copy survives loads of nested nodes by the same loader.
            const mica::ValueMap properties = customProperties;
            for (const auto& entry : properties) {
                const bool assigned = assigner->assignCustomProperty(node, entry.first.c_str(), entry.second);
                if (!assigned && m_memberAssigner)
                    m_memberAssigner->assignCustomProperty(node, entry.first.c_str(), entry.second);
            }
        }
    }

    // The set describes this node alone and must be gone before the children are read, as each of
    // them makes its own.
    m_animatedProps.reset();

    const int childCount = readInt(false);
    // Every way out of the child loop has to lower the depth again, or siblings read later would
    // seem deeper than they are.
    ++m_depth;
    for (int i = 0; i < childCount && !m_failed; ++i) {
        Node* child = readNodeGraph(node);
        if (!child) {
            // A dropped sub-file child is not an error: its record was read in full.
            if (!m_failed && m_lastDropped) {
                m_lastDropped = false;
                continue;
            }
            --m_depth;
            return nullptr;
        }
        // The child is complete and its listener has been told before it joins the parent, so
        // notices run from the leaves up to the root.
        node->addChild(child);
    }
    --m_depth;
    if (m_failed)
        return nullptr;

    // The decision waits until here because the children had to be read to bring the cursor to the
    // next sibling. They hang on the placeholder and go with it.
    if (dropped) {
        m_lastDropped = true;
        return nullptr;
    }

    // No notice for an embedded root: the loader at hand made the placeholder, not the node that
    // replaced it.
    if (!isMCBFileNode) {
        if (auto* listener = dynamic_cast<NodeLoaderListener*>(node))
            listener->nodeLoaded(node, loader);
        else if (m_nodeLoaderListener)
            m_nodeLoaderListener->nodeLoaded(node, loader);
    }
    return node;
}

void MCBReader::cleanUpNodeGraph(Node* node)
{
    node->setUserObject(nullptr);
    for (Node* child : node->getChildren())
        cleanUpNodeGraph(child);
}

// ---- primitive reads --------------------------------------------------------------------------

void MCBReader::fail(const char* reason)
{
    // Only the first reason is logged; later failures are consequences of it.
    if (m_failed)
        return;
    m_failed = true;
    mica::log("MCBReader: %s", reason);
}

bool MCBReader::takeDocumentBytes(std::int64_t count)
{
    // The sum runs over the top-level document and all embedded ones, and a total equal to the cap
    // still passes. With a cap of 1000, documents of 600 and 400 bytes fit and one more byte
    // fails.
    m_budget->bytes += std::max<std::int64_t>(0, count);
    if (m_budget->bytes <= m_budget->maxBytes)
        return true;
    fail("more document bytes than the cap (builder.max_bytes)");
    return false;
}

bool MCBReader::haveBytes(std::int64_t count)
{
    if (m_failed)
        return false;
    // The sum is made in 64 bits, so a large count cannot overflow the int cursor. With 10 bytes
    // of data and the cursor at 8, a count of 2 passes and 3 fails.
    if (!m_bytes || m_currentByte < 0 || static_cast<std::int64_t>(m_currentByte) + count > m_data->getSize()) {
        fail("the data ends inside a value");
        return false;
    }
    return true;
}

bool MCBReader::getBit()
{
    if (!haveBytes(1))
        return false;
    // Bits are taken from the lowest to the highest of each byte. m_currentBit stays within 0 to 7
    // and moves the byte cursor on when it wraps.
    const bool bit = (m_bytes[m_currentByte] >> m_currentBit) & 1;
    if (++m_currentBit >= 8) {
        m_currentBit = 0;
        ++m_currentByte;
    }
    return bit;
}

int MCBReader::readInt(bool isSigned)
{
    int zeros = 0;
    // This is an Elias gamma code: n zeros, a one, then n more bits, highest first. The unsigned
    // value is the code minus 1: byte 0x0C gives the bits 0, 0, 1, 1, 0, so n is 2, v is 6 and the
    // result is 5.
    while (!getBit()) {
        // A failed getBit returns false just like a zero bit, so the flag is tested here to stop
        // at the end of the data.
        if (m_failed)
            return 0;
        if (++zeros > kMaxGammaZeros) {
            fail("an integer code longer than 64 bits");
            return 0;
        }
    }
    std::uint64_t v = 1;
    for (int i = 0; i < zeros; ++i)
        v = (v << 1) | (getBit() ? 1u : 0u);
    if (m_failed)
        return 0;
    // A code fills whole bytes: the unused bits are skipped so that the next read starts on a
    // byte. A code that ends exactly on a boundary has already moved the cursor.
    if (m_currentBit != 0) {
        m_currentBit = 0;
        ++m_currentByte;
    }

    std::int64_t value;
    // Odd codes are zero or positive and even ones negative: v of 1, 2, 3, 4, 5 gives 0, -1, 1,
    // -2, 2.
    if (isSigned)
        value = (v & 1) ? static_cast<std::int64_t>((v - 1) / 2) : -static_cast<std::int64_t>(v / 2);
    else
        value = static_cast<std::int64_t>(v - 1);
    // Only the low 32 bits are kept, so an unsigned 4294967295 comes out as -1. Callers must
    // expect negative counts and indexes: count loops then run zero times, and readCachedString
    // tests for it.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

unsigned char MCBReader::readByte()
{
    if (!haveBytes(1))
        return 0;
    return m_bytes[m_currentByte++];
}

bool MCBReader::readBool()
{
    return readByte() != 0;
}

float MCBReader::readFloat()
{
    // The first byte picks the form: 0 to 3 stand for common constants, 4 for a whole number in a
    // signed integer code, and other values precede four raw bytes. The bytes 0x04 0x14 give v of
    // 5 and so 2.0.
    const unsigned char type = readByte();
    switch (type) {
    case 0:
        return 0.0f;
    case 1:
        return 1.0f;
    case 2:
        return -1.0f;
    case 3:
        return 0.5f;
    case 4:
        return static_cast<float>(readInt(true));
    default: {
        if (!haveBytes(4))
            return 0.0f;
        std::uint32_t bits = 0;
        // The raw bytes are stored lowest first and copied bit for bit into the float.
        for (int i = 3; i >= 0; --i)
            bits = (bits << 8) | m_bytes[m_currentByte + i];
        m_currentByte += 4;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    }
}

std::string MCBReader::readUTF8()
{
    if (!haveBytes(2))
        return {};
    // The length is stored high byte first, unlike the raw floats and the magic: 0x01 0x02 means
    // 258 bytes.
    const int length = (m_bytes[m_currentByte] << 8) | m_bytes[m_currentByte + 1];
    m_currentByte += 2;
    if (!haveBytes(length))
        return {};
    const char* start = reinterpret_cast<const char*>(m_bytes + m_currentByte);
    // The text is cut at the first zero byte, but the cursor below moves by the full stored
    // length, so the next string starts in the right place.
    const void* zero = std::memchr(start, 0, static_cast<size_t>(length));
    std::string text(start, zero ? static_cast<const char*>(zero) - start : length);
    m_currentByte += length;
    return text;
}

std::string MCBReader::readCachedString()
{
    const int index = readInt(false);
    if (m_failed)
        return {};
    // The index comes from the data, so it is checked at both ends; a string cache of three
    // entries accepts 0 to 2.
    if (index < 0 || static_cast<size_t>(index) >= m_stringCache.size()) {
        fail("a cached string index past the string cache");
        return {};
    }
    return m_stringCache[static_cast<size_t>(index)];
}

// ---- lists ------------------------------------------------------------------------------------

void MCBReader::addOwnerCallbackName(const std::string& name)
{
    m_ownerCallbackNames.push_back(name);
}

void MCBReader::addOwnerCallbackNode(Node* node)
{
    m_ownerCallbackNodes.pushBack(node);
}

void MCBReader::addOwnerCallbackControlEvents(mica::extension::Control::EventType events)
{
    // The event mask is stored as a plain int so that it fits in a Value.
    m_ownerCallbackControlEvents.push_back(Value(static_cast<int>(events)));
}

mica::ValueVector MCBReader::getOwnerCallbackNames() const
{
    // Builds a new vector on each call; changing the result does not touch the reader's list.
    mica::ValueVector names;
    for (const std::string& name : m_ownerCallbackNames)
        names.push_back(Value(name));
    return names;
}

void MCBReader::addOwnerOutletName(std::string name)
{
    m_ownerOutletNames.push_back(std::move(name));
}

void MCBReader::addOwnerOutletNode(Node* node)
{
    // A null node is ignored.
    if (node)
        m_ownerOutletNodes.pushBack(node);
}

mica::ValueVector MCBReader::getOwnerOutletNames() const
{
    mica::ValueVector names;
    for (const std::string& name : m_ownerOutletNames)
        names.push_back(Value(name));
    return names;
}

void MCBReader::addDocumentCallbackName(const std::string& name)
{
    // Document callbacks belong to the manager, which stays with the root, while owner callbacks
    // are kept in the reader.
    m_animationManager->addDocumentCallbackName(name);
}

void MCBReader::addDocumentCallbackNode(Node* node)
{
    m_animationManager->addDocumentCallbackNode(node);
}

void MCBReader::addDocumentCallbackControlEvents(mica::extension::Control::EventType events)
{
    m_animationManager->addDocumentCallbackControlEvents(static_cast<int>(events));
}

// ---- paths ------------------------------------------------------------------------------------

bool MCBReader::endsWith(const char* text, const char* suffix)
{
    if (!text || !suffix)
        return false;
    const size_t textLength = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    // The length test comes first, as a longer suffix would put the pointer before the start of
    // the text. The comparison is case-sensitive, and an empty suffix matches any text.
    return textLength >= suffixLength && std::strcmp(text + textLength - suffixLength, suffix) == 0;
}

// "ui/menu.mcbi" gives "menu.mcbi"; a path without a slash comes back whole, one that ends in a
// slash gives an empty string, and null counts as empty.
std::string MCBReader::lastPathComponent(const char* path)
{
    const std::string text = path ? path : "";
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Cuts from the last dot on, so "ui/menu.mcbi" gives "ui/menu" and "a.b.c" gives "a.b".
std::string MCBReader::deletePathExtension(const char* path)
{
    const std::string text = path ? path : "";
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

} // namespace builder
