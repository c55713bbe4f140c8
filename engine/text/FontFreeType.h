#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include <string>
#include <vector>

#include "core/math/Geometry.h"
#include "platform/linux/FreeTypeLibrary.h"
#include "text/Font.h"

namespace mica {

/**
 * @brief A TrueType or OpenType font read through FreeType, whose glyphs are rasterised into its
 * atlas on demand: plain coverage, coverage with a stroked outline beside it (two bytes a pixel),
 * or a signed distance field.
 *
 * A font file's bytes are read once and shared by every font made from that file name. Main
 * thread only.
 */
class FontFreeType : public Font {
public:
    /// A distance map is this many pixels larger than its glyph on each side.
    static const int DistanceMapSpread = 3;

    /**
     * @brief Loads the face at `fontSize` points (times the content scale factor, at 72 dpi).
     * Returns the font with one reference for the caller (not autoreleased), which
     * `createFontAtlas` hands to the atlas; null when the file cannot be read, FreeType cannot
     * open it, it has no Unicode character map, or the size is refused.
     */
    static FontFreeType* create(const std::string& fontName, int fontSize, GlyphCollection glyphs,
                                const char* customGlyphs, bool distanceFieldEnabled = false, int outline = 0);

    /// Stops using the FreeType library; fonts that still hold faces keep it until they go.
    static void shutdownFreeType();

    /// A new atlas that owns this font (the caller's reference moves to it), its fixed glyph set
    /// already prepared.
    FontAtlas* createFontAtlas() override;
    void getHorizontalKerningForTextUTF16(const std::u16string& text, std::vector<int>& outKernings) const override;
    int getFontMaxHeight() const override;
    int getFontAscender() const;

    /**
     * @brief The coverage bitmap of one character, or null (with zero size and advance) when the
     * character has no glyph or it fails to load. Without an outline the bitmap belongs to the font
     * and lasts until the next call; with one it is a new buffer that `renderCharAt` frees.
     */
    unsigned char* getGlyphBitmap(unsigned short theChar, long& outWidth, long& outHeight, Rect& outRect,
                                  int& xAdvance);

    /// Writes a bitmap from `getGlyphBitmap` into a 512 x 512 atlas page at (posX, posY), clipped to
    /// the page.
    void renderCharAt(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                      long bitmapHeight);

    bool isDistanceFieldEnabled() const { return m_distanceFieldEnabled; }
    /// Outline thickness in pixels; 0 without an outline.
    float getOutlineSize() const { return m_outlineSize; }
    const std::string& getFontName() const { return m_fontName; }

    /// The kerning between two characters, pixels; 0 when either has no glyph.
    int getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const;

protected:
    FontFreeType(bool distanceFieldEnabled, int outline);
    ~FontFreeType() override;
    bool createFontObject(const std::string& fontName, int fontSize);

private:
    unsigned char* getGlyphBitmapWithOutline(unsigned short theChar, FT_BBox& bbox);

    FreeTypeLibrary::Handle m_library;
    FT_Face m_fontRef{nullptr};
    FT_Stroker m_stroker{nullptr};
    std::string m_fontName;
    bool m_fontDataCounted{false};
    bool m_distanceFieldEnabled{false};
    float m_outlineSize{0.0f};
    // Glyph coverage that FreeType did not give as one byte a pixel without row padding.
    std::vector<unsigned char> m_glyphScratch;
};

/**
 * @brief Signed distance values (128 on the edge, higher inside) of an 8-bit coverage bitmap, in
 * a new malloc buffer of (width + 6) x (height + 6) bytes that the caller frees.
 */
unsigned char* makeDistanceMap(unsigned char* img, long width, long height);

} // namespace mica
