/*
 * Turns parsed sprite sheets into named SpriteFrame objects and hands them out by name or alias.
 * The file methods parse a sheet and pass the dictionary to addSpriteFramesWithDictionary, where
 * the format decides how each entry is read. Three tables hold the state: frames by name, aliases
 * that point to frame names, and the names of sheets already read. Frame names already stored are
 * skipped while a sheet is added, so reading it again only fills in what is absent. init() has to
 * run before the file methods, since they use the loaded set without a null check.
 */
#include "scene/SpriteFrameCache.h"

#include <cmath>
#include <new>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Utils.h"
#include "core/files/FileUtils.h"
#include "renderer/Texture2D.h"
#include "scene/detail/TextureLoading.h"

namespace mica {

namespace {

SpriteFrameCache* s_sharedSpriteFrameCache = nullptr;

// Missing keys read as zero values; so do keys of a kind that does not convert.
const Value& entry(const ValueMap& dict, const char* key)
{
    const auto it = dict.find(key);
    return it == dict.end() ? Value::Null : it->second;
}

// Like entry(), this returns a reference and not a copy, so the dictionary must outlive the
// result.
const ValueMap& mapEntry(const ValueMap& dict, const char* key)
{
    return entry(dict, key).asValueMap();
}

} // namespace

SpriteFrameCache* SpriteFrameCache::getInstance()
{
    if (!s_sharedSpriteFrameCache) {
        s_sharedSpriteFrameCache = new (std::nothrow) SpriteFrameCache();
        if (s_sharedSpriteFrameCache)
            s_sharedSpriteFrameCache->init();
    }
    return s_sharedSpriteFrameCache;
}

// Gives up the shared reference and resets the pointer, so the next getInstance() builds an empty
// cache. Pointers kept from earlier calls must not be used unless their holder retained the cache.
void SpriteFrameCache::destroyInstance()
{
    if (s_sharedSpriteFrameCache) {
        s_sharedSpriteFrameCache->release();
        s_sharedSpriteFrameCache = nullptr;
    }
}

SpriteFrameCache::~SpriteFrameCache()
{
    delete m_loadedFileNames;
}

bool SpriteFrameCache::init()
{
    m_spriteFrames.reserve(20);
    m_spriteFramesAliases.reserve(20);
    // Keeps a second init() from leaking the first set; on the first call the pointer is null and
    // the delete does nothing. A repeated init() forgets the loaded sheets but keeps the frames.
    delete m_loadedFileNames;
    m_loadedFileNames = new std::set<std::string>();
    return true;
}

void SpriteFrameCache::addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture)
{
    const ValueMap& frames = mapEntry(dictionary, "frames");
    // A sheet without "metadata" or "format" reads as 0 and is therefore treated as format 0.
    const int format = entry(mapEntry(dictionary, "metadata"), "format").asInt();
    if (format < 0 || format > 3)
        return;

    for (const auto& [name, value] : frames) {
        // The frame stored first under a name wins, also across sheets. The skip covers the whole
        // entry, so the aliases of a skipped format 3 frame are not read either.
        if (m_spriteFrames.at(name))
            continue;
        const ValueMap& frameDict = value.asValueMap();
        SpriteFrame* frame = nullptr;
        if (format == 0) {
            const float x = entry(frameDict, "x").asFloat();
            const float y = entry(frameDict, "y").asFloat();
            const float w = entry(frameDict, "width").asFloat();
            const float h = entry(frameDict, "height").asFloat();
            const float ox = entry(frameDict, "offsetX").asFloat();
            const float oy = entry(frameDict, "offsetY").asFloat();
            // Some tools write negative original sizes.
            const int ow = std::abs(entry(frameDict, "originalWidth").asInt());
            const int oh = std::abs(entry(frameDict, "originalHeight").asInt());
            frame = SpriteFrame::createWithTexture(texture, Rect(x, y, w, h), false, Vec2(ox, oy),
                                                   Size(static_cast<float>(ow), static_cast<float>(oh)));
        } else if (format == 1 || format == 2) {
            const Rect rect = RectFromString(entry(frameDict, "frame").asString());
            // Only format 2 honours "rotated"; in a format 1 sheet the key is ignored.
            const bool rotated = format == 2 && entry(frameDict, "rotated").asBool();
            const Vec2 offset = PointFromString(entry(frameDict, "offset").asString());
            const Size sourceSize = SizeFromString(entry(frameDict, "sourceSize").asString());
            frame = SpriteFrame::createWithTexture(texture, rect, rotated, offset, sourceSize);
        } else {
            const Size spriteSize = SizeFromString(entry(frameDict, "spriteSize").asString());
            const Vec2 spriteOffset = PointFromString(entry(frameDict, "spriteOffset").asString());
            const Size spriteSourceSize = SizeFromString(entry(frameDict, "spriteSourceSize").asString());
            const Rect textureRect = RectFromString(entry(frameDict, "textureRect").asString());
            const bool textureRotated = entry(frameDict, "textureRotated").asBool();
            // Each alias maps to the frame's name, not to the frame itself, so a lookup takes a
            // second step. An alias listed again later points to the newer name.
            for (const Value& alias : entry(frameDict, "aliases").asValueVector()) {
                m_spriteFramesAliases[alias.asString()] = Value(name);
            }
            // Only the origin of textureRect is used; the size comes from spriteSize. With an
            // origin of (2, 4) and a spriteSize of 64 by 32, the rect is (2, 4, 64, 32).
            frame = SpriteFrame::createWithTexture(texture, Rect(textureRect.origin, spriteSize), textureRotated,
                                                   spriteOffset, spriteSourceSize);
        }
        if (frame)
            m_spriteFrames.insert(name, frame);
    }
}

void SpriteFrameCache::addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture)
{
    const ValueMap dict =
        FileUtils::getInstance()->getValueMapFromData(plistContent.data(), static_cast<int>(plistContent.size()));
    addSpriteFramesWithDictionary(dict, texture);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture)
{
    if (isSpriteFramesWithFileLoaded(plist))
        return;
    FileUtils* files = FileUtils::getInstance();
    const ValueMap dict = files->getValueMapFromFile(files->fullPathForFilename(plist));
    addSpriteFramesWithDictionary(dict, texture);
    // The key is the name as the caller wrote it, not the full path: the same sheet under two
    // spellings counts as two.
    m_loadedFileNames->insert(plist);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName)
{
    // The image is requested before the loaded check, which sits in the overload called below.
    Texture2D* texture = detail::addImage(textureFileName);
    if (texture)
        addSpriteFramesWithFile(plist, texture);
    else
        log("SpriteFrameCache: couldn't load texture file \"%s\"", textureFileName.c_str());
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist)
{
    if (isSpriteFramesWithFileLoaded(plist))
        return;
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(plist);
    const ValueMap dict = files->getValueMapFromFile(fullPath);

    std::string texturePath;
    if (dict.count("metadata")) {
        texturePath = entry(mapEntry(dict, "metadata"), "textureFileName").asString();
        if (!texturePath.empty())
            texturePath = files->fullPathFromRelativeFile(texturePath, fullPath);
    }
    // Reached when the sheet names no texture: "ui/icons.plist" gives "ui/icons.png", and a name
    // without a dot just gets ".png" added.
    if (texturePath.empty()) {
        texturePath = plist;
        const size_t dot = texturePath.rfind('.');
        if (dot != std::string::npos)
            texturePath.erase(dot);
        texturePath += ".png";
    }

    Texture2D* texture = detail::addImage(texturePath);
    if (!texture) {
        log("SpriteFrameCache: couldn't load texture \"%s\" of \"%s\"", texturePath.c_str(), plist.c_str());
        // Returns before the sheet is recorded as loaded, so a later call tries again.
        return;
    }
    addSpriteFramesWithDictionary(dict, texture);
    m_loadedFileNames->insert(plist);
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const
{
    return m_loadedFileNames->count(plist) != 0;
}

// Unlike the sheet loaders, which keep an existing frame, this overwrites it. The loaded set is
// not touched.
void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& frameName)
{
    m_spriteFrames.insert(frameName, frame);
}

void SpriteFrameCache::removeSpriteFrames()
{
    m_spriteFrames.clear();
    m_spriteFramesAliases.clear();
    m_loadedFileNames->clear();
}

void SpriteFrameCache::removeUnusedSpriteFrames()
{
    // Names are collected first and erased afterwards, because erasing from the map during the
    // loop would invalidate its iterator.
    std::vector<std::string> unused;
    for (const auto& [name, frame] : m_spriteFrames) {
        // A count of 1 is the cache's own reference; a frame with another holder counts higher and
        // stays.
        if (frame->getReferenceCount() == 1)
            unused.push_back(name);
    }
    for (const std::string& name : unused)
        m_spriteFrames.erase(name);
    if (!unused.empty())
        m_loadedFileNames->clear();
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name)
{
    if (name.empty())
        return;
    const auto alias = m_spriteFramesAliases.find(name);
    // An empty key means the name is no alias and is used as a frame name. If "hero" is an alias
    // of "hero_01.png", removing "hero" erases the frame "hero_01.png".
    const std::string key = alias == m_spriteFramesAliases.end() ? std::string() : alias->second.asString();
    if (!key.empty()) {
        m_spriteFrames.erase(key);
        m_spriteFramesAliases.erase(key);
    } else {
        m_spriteFrames.erase(name);
    }
    // The cache does not record which sheet a frame came from.
    m_loadedFileNames->clear();
}

// Reads the sheet again to learn its frame names, so the file must still be available. If it
// yields nothing, the frames and the loaded mark stay as they were.
void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist)
{
    FileUtils* files = FileUtils::getInstance();
    const ValueMap dict = files->getValueMapFromFile(files->fullPathForFilename(plist));
    if (dict.empty()) {
        log("SpriteFrameCache: removeSpriteFramesFromFile: \"%s\" is missing or empty", plist.c_str());
        return;
    }
    removeSpriteFramesFromDictionary(dict);
    m_loadedFileNames->erase(plist);
}

void SpriteFrameCache::removeSpriteFramesFromFileContent(const std::string& plistContent)
{
    const ValueMap dict =
        FileUtils::getInstance()->getValueMapFromData(plistContent.data(), static_cast<int>(plistContent.size()));
    if (dict.empty()) {
        log("SpriteFrameCache: removeSpriteFramesFromFileContent: the content is not a dictionary");
        return;
    }
    removeSpriteFramesFromDictionary(dict);
}

void SpriteFrameCache::removeSpriteFramesFromDictionary(const ValueMap& dictionary)
{
    // Matches by name alone: a frame of the same name that came from another sheet or from
    // addSpriteFrame() is erased too.
    for (const auto& frame : mapEntry(dictionary, "frames"))
        m_spriteFrames.erase(frame.first);
}

void SpriteFrameCache::removeSpriteFramesFromTexture(Texture2D* texture)
{
    std::vector<std::string> matching;
    for (const auto& [name, frame] : m_spriteFrames) {
        // For a frame that has only a file name, getTexture() goes to the texture cache, so this
        // comparison can load an image.
        if (frame->getTexture() == texture)
            matching.push_back(name);
    }
    for (const std::string& name : matching)
        m_spriteFrames.erase(name);
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const
{
    // Frame names take precedence over aliases of the same spelling.
    if (SpriteFrame* frame = m_spriteFrames.at(name))
        return frame;
    const auto alias = m_spriteFramesAliases.find(name);
    if (alias == m_spriteFramesAliases.end())
        return nullptr;
    const std::string key = alias->second.asString();
    // An alias can outlast its frame, for instance after removeUnusedSpriteFrames(); the lookup
    // then gives null.
    return key.empty() ? nullptr : m_spriteFrames.at(key);
}

} // namespace mica
