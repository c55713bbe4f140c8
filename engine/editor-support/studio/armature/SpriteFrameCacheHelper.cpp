/*
 * Loads sprite sheets into the shared sprite frame cache and keeps references of its own on their
 * frames, recorded under the sheet's plist path. Adding loads the sheet first and retains
 * afterwards, because the retain step looks the frames up in the cache by name. Removing drops the
 * cache's entries and then the helper's references, and needs the same path string as the add.
 */
#include "editor-support/studio/armature/SpriteFrameCacheHelper.h"

#include <new>

#include "core/base/Value.h"
#include "core/files/FileUtils.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

namespace studio {

namespace {
SpriteFrameCacheHelper* g_instance = nullptr;
}

SpriteFrameCacheHelper* SpriteFrameCacheHelper::getInstance()
{
    // Created on first use; if the allocation fails the caller gets null and the next call tries
    // again.
    if (g_instance == nullptr)
        g_instance = new (std::nothrow) SpriteFrameCacheHelper();
    return g_instance;
}

void SpriteFrameCacheHelper::purge()
{
    delete g_instance;
    // Cleared so that the next getInstance builds a new helper with no sheets recorded.
    g_instance = nullptr;
}

SpriteFrameCacheHelper::~SpriteFrameCacheHelper()
{
    // The references taken on the frames go with the helper, or the frames would never be freed.
    for (auto& entry : m_retainedFrames)
        for (mica::SpriteFrame* frame : entry.second)
            if (frame != nullptr)
                frame->release();
    m_retainedFrames.clear();
}

void SpriteFrameCacheHelper::addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath)
{
    mica::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath, imagePath);
    retainSpriteFrames(plistPath);
}

void SpriteFrameCacheHelper::removeSpriteFrameFromFile(const std::string& plistPath)
{
    mica::SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(plistPath);
    releaseSpriteFrames(plistPath);
}

void SpriteFrameCacheHelper::retainSpriteFrames(const std::string& plistPath)
{
    // A recorded sheet takes no second reference, so one release balances any number of adds.
    if (m_retainedFrames.count(plistPath) != 0)
        return;
    mica::FileUtils* files = mica::FileUtils::getInstance();
    const mica::ValueMap dictionary = files->getValueMapFromFile(files->fullPathForFilename(plistPath));
    std::vector<mica::SpriteFrame*> frames;
    auto it = dictionary.find("frames");
    if (it != dictionary.end() && it->second.getType() == mica::Value::Type::MAP) {
        mica::SpriteFrameCache* cache = mica::SpriteFrameCache::getInstance();
        for (const auto& entry : it->second.asValueMap()) {
            mica::SpriteFrame* frame = cache->getSpriteFrameByName(entry.first);
            if (frame != nullptr)
                frame->retain();
            // Null is stored too, which gives the list one slot per name in the dictionary.
            frames.push_back(frame);
        }
    }
    // A plist with no frames map is recorded with an empty list, so later calls do not read it
    // again.
    m_retainedFrames.emplace(plistPath, std::move(frames));
}

void SpriteFrameCacheHelper::releaseSpriteFrames(const std::string& plistPath)
{
    auto it = m_retainedFrames.find(plistPath);
    if (it == m_retainedFrames.end())
        return;
    for (mica::SpriteFrame* frame : it->second)
        if (frame != nullptr)
            frame->release();
    m_retainedFrames.erase(it);
}

const std::vector<mica::SpriteFrame*>* SpriteFrameCacheHelper::getRetainedFrames(const std::string& plistPath) const
{
    auto it = m_retainedFrames.find(plistPath);
    // Points into the map itself: valid until this sheet is released or the helper purged,
    // whatever other sheets are added.
    return it == m_retainedFrames.end() ? nullptr : &it->second;
}

} // namespace studio
