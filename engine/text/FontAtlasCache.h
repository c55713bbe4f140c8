#pragma once

#include <string>
#include <unordered_map>

#include "core/math/Vec2.h"
#include "text/TTFConfig.h"

namespace mica {

class FontAtlas;
class Texture2D;

/**
 * @brief Shares glyph atlases between labels that describe the same font.
 *
 * Every getter hands the caller one reference, which goes back through `releaseFontAtlas` (never a
 * plain release): an atlas leaves the cache when its last holder gives it back. Failures cache
 * nothing, so a later request tries again. Main thread only.
 */
class FontAtlasCache {
public:
    /// fontFileName + "_DYNAMIC_", "_NEHE_", "_ASCII_" or "_CUSTOM_" + "df" with distance fields + size.
    static std::string generateFontName(const std::string& fontFileName, int size, GlyphCollection theGlyphs,
                                        bool useDistanceField);

    static FontAtlas* getFontAtlasTTF(const _ttfConfig& config);
    /// The image offset is not part of the key: the first request's offset stays.
    static FontAtlas* getFontAtlasFNT(const std::string& fontFileName, const Vec2& imageOffset = Vec2::ZERO);
    static FontAtlas* getFontAtlasCharMap(const std::string& plistFile);
    static FontAtlas* getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static FontAtlas* getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                          int startCharMap);

    /**
     * @brief Gives one reference back; false for null or an atlas the cache does not hold.
     *
     * The last reference goes to the autorelease pool, so the atlas stays cached until the frame
     * ends: a label that swaps fonts (a name set before a size) leaves its first atlas for the
     * next label that asks for it instead of building it again. Given back while the pool is
     * being cleared, or without a pool, it goes at once.
     */
    static bool releaseFontAtlas(FontAtlas* atlas);
    /// Forgets an atlas that is being destroyed (called by the atlas itself).
    static void forgetFontAtlas(const FontAtlas* atlas);
    /// Purges the pages of every cached atlas; the atlases stay.
    static void purgeCachedData();

private:
    static std::unordered_map<std::string, FontAtlas*>& atlasMap();
};

} // namespace mica
