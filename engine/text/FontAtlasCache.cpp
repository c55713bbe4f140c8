/*
 * Turns each font description into a string key and keeps one atlas per key in a process-wide map.
 * A hit retains the stored atlas for the caller, while a miss builds one and passes its creation
 * reference on. The map holds plain pointers and no reference of its own, so an entry is valid
 * only while somebody else keeps the atlas alive. That is why references come back through
 * releaseFontAtlas, and why an atlas that dies while still listed has to be removed with
 * forgetFontAtlas.
 */
#include "text/FontAtlasCache.h"
#include "text/Label.h"

#include <cstdio>

#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "renderer/Texture2D.h"
#include "text/FontAtlas.h"
#include "text/FontCharMap.h"
#include "text/FontFNT.h"
#include "text/FontFreeType.h"

namespace mica {
namespace {

// Same ending that generateFontName gives for CUSTOM at size 0: "_CUSTOM_" followed by "0".
const std::string kCustomKeySuffix = "_CUSTOM_0";

// The stored atlas with a reference for the caller, or the one `make` builds, stored under the key.
template <typename Make>
FontAtlas* atlasFor(std::unordered_map<std::string, FontAtlas*>& atlases, const std::string& key, Make&& make)
{
    auto it = atlases.find(key);
    if (it != atlases.end()) {
        // This reference belongs to the caller; the map never counts one for itself.
        it->second->retain();
        return it->second;
    }
    FontAtlas* atlas = make();
    // A new atlas is not retained here: its creation reference becomes the caller's.
    if (atlas)
        atlases[key] = atlas;
    return atlas;
}

} // namespace

std::unordered_map<std::string, FontAtlas*>& FontAtlasCache::atlasMap()
{
    // Never destroyed: a label the scripts keep gives its atlas back when the scripts end, which
    // may be after the static destructors; a destroyed map would not find it, and it would leak.
    static auto* atlases = [] {
        auto* map = new std::unordered_map<std::string, FontAtlas*>();
        map->max_load_factor(1.0f);
        return map;
    }();
    return *atlases;
}

// For example, "a.ttf" at size 24 with DYNAMIC gives "a.ttf_DYNAMIC_24", and with distance fields
// "a.ttf_DYNAMIC_df24".
std::string FontAtlasCache::generateFontName(const std::string& fontFileName, int size, GlyphCollection theGlyphs,
                                             bool useDistanceField)
{
    std::string name = fontFileName;
    switch (theGlyphs) {
    case GlyphCollection::DYNAMIC: name += "_DYNAMIC_"; break;
    case GlyphCollection::NEHE: name += "_NEHE_"; break;
    case GlyphCollection::ASCII: name += "_ASCII_"; break;
    case GlyphCollection::CUSTOM: name += "_CUSTOM_"; break;
    }
    if (useDistanceField)
        name += "df";
    return name + std::to_string(size);
}

FontAtlas* FontAtlasCache::getFontAtlasTTF(const _ttfConfig& config)
{
    // An outline switches distance fields off. With them on, the fixed label size replaces
    // config.fontSize, so requests for different sizes share one atlas.
    const bool useDistanceField = config.distanceFieldEnabled && config.outlineSize <= 0;
    const int size = useDistanceField
                         ? static_cast<int>(Label::DistanceFieldFontSize / Director::getInstance()->getContentScaleFactor())
                         : config.fontSize;
    // The outline is part of the key because it changes the rendered pixels: "a.ttf" at 24 without
    // one gives "a.ttf_DYNAMIC_24_outline_0".
    const std::string key = generateFontName(config.fontFilePath, size, GlyphCollection::DYNAMIC, useDistanceField) +
                            "_outline_" + std::to_string(config.outlineSize);
    return atlasFor(atlasMap(), key, [&]() -> FontAtlas* {
        FontFreeType* font = FontFreeType::create(config.fontFilePath, size, config.glyphs, config.customGlyphs,
                                                  useDistanceField, config.outlineSize);
        // createFontAtlas drops the font's creation reference itself, so there is nothing to
        // release here.
        return font ? font->createFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFontAtlasFNT(const std::string& fontFileName, const Vec2& imageOffset)
{
    return atlasFor(atlasMap(), fontFileName + kCustomKeySuffix, [&]() -> FontAtlas* {
        FontFNT* font = FontFNT::create(fontFileName, imageOffset);
        return font ? font->createFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& plistFile)
{
    return atlasFor(atlasMap(), plistFile + kCustomKeySuffix, [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(plistFile);
        return font ? font->createFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    char name[256];
    // Texture 7 with 16 x 16 cells from character 32 gives "name:7_16_16_32". A null texture is
    // written as 0 so that the key can be formed; FontCharMap::create then refuses it.
    std::snprintf(name, sizeof name, "name:%u_%d_%d_%d", texture ? texture->getName() : 0u, itemWidth, itemHeight,
                  startCharMap);
    return atlasFor(atlasMap(), name + kCustomKeySuffix, [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(texture, itemWidth, itemHeight, startCharMap);
        return font ? font->createFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                               int startCharMap)
{
    // The key is cut to 249 characters, whatever the file name's length.
    char name[250];
    std::snprintf(name, sizeof name, "name:%s_%d_%d_%d", charMapFile.c_str(), itemWidth, itemHeight, startCharMap);
    return atlasFor(atlasMap(), name + kCustomKeySuffix, [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(charMapFile, itemWidth, itemHeight, startCharMap);
        return font ? font->createFontAtlas() : nullptr;
    });
}

bool FontAtlasCache::releaseFontAtlas(FontAtlas* atlas)
{
    if (!atlas)
        return false;
    auto& atlases = atlasMap();
    // Searched by value, since the caller has the atlas but not its key.
    for (auto it = atlases.begin(); it != atlases.end(); ++it) {
        if (it->second != atlas)
            continue;
        // A count of 1 means that the caller holds the last reference.
        if (atlas->getReferenceCount() == 1) {
            if (PoolManager::exists() && !PoolManager::getInstance()->getCurrentPool()->isClearing()) {
                // Stays cached until the pool lets it go; its destructor takes it out.
                atlas->autorelease();
                return true;
            }
            // The entry goes before the release below destroys the atlas, otherwise the map would
            // keep a dangling pointer.
            atlases.erase(it);
        }
        atlas->release();
        return true;
    }
    // An atlas that is not listed keeps its reference count; nothing was released.
    return false;
}

void FontAtlasCache::forgetFontAtlas(const FontAtlas* atlas)
{
    auto& atlases = atlasMap();
    for (auto it = atlases.begin(); it != atlases.end(); ++it) {
        if (it->second == atlas) {
            // Erasing invalidates the iterator, so the loop must end here. Only the pointer is
            // compared, so the dying atlas is never read.
            atlases.erase(it);
            return;
        }
    }
}

void FontAtlasCache::purgeCachedData()
{
    // The loop walks the live map, so purging pages must not add or remove cache entries.
    for (auto& entry : atlasMap())
        entry.second->purgeTexturesAtlas();
}

} // namespace mica
