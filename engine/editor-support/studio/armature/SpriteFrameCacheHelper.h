#pragma once

#include <map>
#include <string>
#include <vector>

namespace mica {
class SpriteFrame;
}

namespace studio {

/**
 * @brief Adds armature sprite sheets to the sprite frame cache and keeps one reference on each
 * of a sheet's frames until the sheet is removed (or the helper purged).
 */
class SpriteFrameCacheHelper {
public:
    static SpriteFrameCacheHelper* getInstance();
    /// Releases every frame still held, then deletes the helper.
    static void purge();

    void addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath);
    void removeSpriteFrameFromFile(const std::string& plistPath);
    void retainSpriteFrames(const std::string& plistPath);
    void releaseSpriteFrames(const std::string& plistPath);

    /// The frames held for a sheet (null entries for names the cache did not know), or null.
    const std::vector<mica::SpriteFrame*>* getRetainedFrames(const std::string& plistPath) const;

private:
    SpriteFrameCacheHelper() = default;
    ~SpriteFrameCacheHelper();

    std::map<std::string, std::vector<mica::SpriteFrame*>> m_retainedFrames;
};

} // namespace studio
