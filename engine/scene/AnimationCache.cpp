/*
 * Stores animations under names and fills that store from property lists. A file is read into a
 * dictionary, whose sprite sheets are loaded first and whose format number then picks one of two
 * parsers; both look up sprite frames by name, wrap them in animation frames and hand the finished
 * animation to addAnimation. The shared instance is made on first use and kept until
 * destroyInstance; a later getInstance starts again with an empty cache.
 */
#include "scene/AnimationCache.h"

#include <new>

#include "core/base/Log.h"
#include "core/files/FileUtils.h"
#include "scene/SpriteFrameCache.h"

namespace mica {

namespace {

AnimationCache* s_sharedAnimationCache = nullptr;

// Returns a reference into the dictionary, or to the shared null value when the key is absent, so
// callers can chain a conversion without testing first. A reference into the dictionary is good
// only while the dictionary lives.
const Value& entry(const ValueMap& dict, const char* key)
{
    const auto it = dict.find(key);
    return it == dict.end() ? Value::Null : it->second;
}

} // namespace

AnimationCache* AnimationCache::getInstance()
{
    if (!s_sharedAnimationCache) {
        s_sharedAnimationCache = new (std::nothrow) AnimationCache();
        if (s_sharedAnimationCache)
            s_sharedAnimationCache->init();
    }
    return s_sharedAnimationCache;
}

void AnimationCache::destroyInstance()
{
    if (s_sharedAnimationCache) {
        s_sharedAnimationCache->release();
        s_sharedAnimationCache = nullptr;
    }
}

bool AnimationCache::init()
{
    return true;
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name)
{
    m_animations.insert(name, animation);
}

void AnimationCache::removeAnimation(const std::string& name)
{
    if (name.empty())
        return;
    m_animations.erase(name);
}

Animation* AnimationCache::getAnimation(const std::string& name) const
{
    return m_animations.at(name);
}

void AnimationCache::addAnimationsWithFile(const std::string& plist)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(plist);
    const ValueMap dict = files->getValueMapFromFile(path);
    if (dict.empty()) {
        log("AnimationCache: \"%s\" is missing or empty", plist.c_str());
        return;
    }
    // The resolved path is passed on, not the name given, because the sprite sheets are looked up
    // relative to it.
    addAnimationsWithDictionary(dict, path);
}

void AnimationCache::addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist)
{
    const auto animations = dictionary.find("animations");
    if (animations == dictionary.end()) {
        log("AnimationCache: no \"animations\" in \"%s\"", plist.c_str());
        return;
    }

    // A dictionary without properties is read as version 1 and loads no sprite sheets.
    int version = 1;
    const auto properties = dictionary.find("properties");
    if (properties != dictionary.end()) {
        const ValueMap& props = properties->second.asValueMap();
        version = entry(props, "format").asInt();
        FileUtils* files = FileUtils::getInstance();
        // The sheets have to be loaded before the switch below, since the parsers find their
        // sprite frames through the cache.
        for (const Value& sheet : entry(props, "spritesheets").asValueVector())
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(
                files->fullPathFromRelativeFile(sheet.asString(), plist));
    }

    switch (version) {
    case 1:
        parseVersion1(animations->second.asValueMap());
        break;
    case 2:
        parseVersion2(animations->second.asValueMap());
        break;
    default:
        log("AnimationCache: animation format %d is not supported", version);
        break;
    }
}

void AnimationCache::parseVersion1(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& [name, value] : animations) {
        const ValueMap& animationDict = value.asValueMap();
        const ValueVector& frameNames = entry(animationDict, "frames").asValueVector();
        // An empty list stores nothing, so an animation already held under the name stays.
        if (frameNames.empty())
            continue;

        Vector<AnimationFrame*> frames(static_cast<long>(frameNames.size()));
        for (const Value& frameName : frameNames) {
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(frameName.asString());
            if (!spriteFrame)
                continue;
            if (AnimationFrame* frame = AnimationFrame::create(spriteFrame, 1, ValueMap()))
                frames.pushBack(frame);
        }
        if (frames.empty()) {
            log("AnimationCache: none of the frames of animation \"%s\" are in the sprite-frame cache", name.c_str());
            continue;
        }
        if (Animation* animation = Animation::create(frames, entry(animationDict, "delay").asFloat(), 1))
            addAnimation(animation, name);
    }
}

// Version 2 reads a duration per frame, a loop count, a restore flag and optional user data. An
// animation is stored even when none of its sprite frames were found; it then has no frames.
void AnimationCache::parseVersion2(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& [name, value] : animations) {
        const ValueMap& animationDict = value.asValueMap();
        const ValueVector& frameDicts = entry(animationDict, "frames").asValueVector();
        if (frameDicts.empty())
            continue;

        const auto loopsEntry = animationDict.find("loops");
        // An absent key has to mean one loop, so it is tested here rather than read as null
        // through entry.
        const int loops = loopsEntry == animationDict.end() ? 1 : loopsEntry->second.asInt();
        const bool restoreOriginalFrame = entry(animationDict, "restoreOriginalFrame").asBool();

        Vector<AnimationFrame*> frames(static_cast<long>(frameDicts.size()));
        for (const Value& frameValue : frameDicts) {
            const ValueMap& frameDict = frameValue.asValueMap();
            const std::string spriteFrameName = entry(frameDict, "spriteframe").asString();
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(spriteFrameName);
            if (!spriteFrame) {
                log("AnimationCache: animation \"%s\" names the missing sprite frame \"%s\"", name.c_str(),
                    spriteFrameName.c_str());
                continue;
            }
            const Value& notification = entry(frameDict, "notification");
            // One branch is a temporary, so the whole conditional yields a temporary map; binding
            // it to the const reference keeps it alive to the end of this iteration.
            const ValueMap& userInfo =
                notification.getType() == Value::Type::MAP ? notification.asValueMap() : ValueMap();
            if (AnimationFrame* frame =
                    AnimationFrame::create(spriteFrame, entry(frameDict, "delayUnits").asFloat(), userInfo))
                frames.pushBack(frame);
        }

        Animation* animation = Animation::create(frames, entry(animationDict, "delayPerUnit").asFloat(),
                                                 static_cast<unsigned int>(loops));
        if (!animation)
            continue;
        animation->setRestoreOriginalFrame(restoreOriginalFrame);
        addAnimation(animation, name);
    }
}

} // namespace mica
