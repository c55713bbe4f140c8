#pragma once

#include <set>
#include <string>

#include "core/base/Map.h"
#include "core/base/Ref.h"
#include "core/base/Value.h"
#include "scene/SpriteFrame.h"

namespace mica {

class Texture2D;

/**
 * @brief The process-wide table of sprite frames by name, filled from sprite-sheet property lists
 * (formats 0 to 3: plain, rotated, trimmed and aliased frames) or one frame at a time.
 *
 * Sheets are outside input: missing keys read as zero values, unknown formats add nothing, and a
 * sheet whose texture does not load adds nothing. The loaded set only stops a sheet from being
 * read twice; the removal operations empty it so that a sheet can be loaded again. Main thread only.
 */
class SpriteFrameCache : public Ref {
public:
    static SpriteFrameCache* getInstance();
    static void destroyInstance();

    ~SpriteFrameCache() override;
    bool init();

    /// The texture is the sheet's "metadata"."textureFileName" (relative to the sheet), else the
    /// sheet's name with its extension replaced by ".png".
    void addSpriteFramesWithFile(const std::string& plist);
    void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
    void addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
    /// The sheet's text itself; not recorded as loaded.
    void addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture);
    /// Replaces (and releases) a frame already stored under the name.
    void addSpriteFrame(SpriteFrame* frame, const std::string& frameName);
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;

    void removeSpriteFrames();
    /// Frames that only the cache holds.
    void removeUnusedSpriteFrames();
    void removeSpriteFrameByName(const std::string& name);
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromFileContent(const std::string& plistContent);
    void removeSpriteFramesFromTexture(Texture2D* texture);

    /// The frame under the name or under the frame name an alias gives; null when neither exists.
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;

protected:
    SpriteFrameCache() = default;

    void addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture);
    void removeSpriteFramesFromDictionary(const ValueMap& dictionary);

    Map<std::string, SpriteFrame*> m_spriteFrames;
    ValueMap m_spriteFramesAliases;
    std::set<std::string>* m_loadedFileNames{nullptr};
};

} // namespace mica
