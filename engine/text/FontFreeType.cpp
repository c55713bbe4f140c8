/*
 * Opens font files through FreeType and renders single characters into atlas pages as plain
 * coverage, outline and fill pairs, or distance maps. The file's bytes are shared by font name and
 * counted, because a face reads them for as long as it lives. getGlyphBitmap produces a
 * character's pixels and renderCharAt copies them to a page; without an outline those pixels are
 * borrowed and last only until the next glyph is loaded, so the two calls belong together. With an
 * outline they are a separate allocation, which renderCharAt frees.
 */
#include "text/FontFreeType.h"

#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/base/Data.h"
#include "core/base/StringUtils.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "text/FontAtlas.h"

namespace mica {
namespace {

// A font file's bytes, shared by the fonts made from that file name.
struct FontDataRef {
    Data data;
    // Number of living fonts that use the bytes; the font that brings it to 0 erases the entry.
    unsigned int referenceCount{0};
};

std::unordered_map<std::string, FontDataRef>& fontDataCache()
{
    static std::unordered_map<std::string, FontDataRef> cache;
    return cache;
}

} // namespace

FontFreeType* FontFreeType::create(const std::string& fontName, int fontSize, GlyphCollection glyphs,
                                   const char* customGlyphs, bool distanceFieldEnabled, int outline)
{
    auto* font = new FontFreeType(distanceFieldEnabled, outline);
    font->setCurrentGlyphCollection(glyphs, customGlyphs);
    if (!font->createFontObject(fontName, fontSize)) {
        // The destructor also undoes a partly finished createFontObject, including its count on
        // the shared bytes.
        font->release();
        return nullptr;
    }
    // Not autoreleased: the creation reference stays with the font until createFontAtlas gives it
    // up.
    return font;
}

void FontFreeType::shutdownFreeType() { FreeTypeLibrary::shutdown(); }

FontFreeType::FontFreeType(bool distanceFieldEnabled, int outline) : m_distanceFieldEnabled(distanceFieldEnabled)
{
    if (outline < 1)
        return;
    // An outline of 2 at a scale of 2 is 4 pixels; the stroker takes 26.6 fixed point, so it gets
    // 4 * 64 = 256.
    m_outlineSize = static_cast<float>(outline) * Director::getInstance()->getContentScaleFactor();
    m_library = FreeTypeLibrary::acquire();
    // FreeType functions return 0 on success. If the stroker cannot be made, the outline size
    // stays set, and getGlyphBitmap fails for characters with ink.
    if (m_library && !FT_Stroker_New(m_library.get(), &m_stroker))
        FT_Stroker_Set(m_stroker, static_cast<FT_Fixed>(m_outlineSize * 64.0f), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
    else
        m_stroker = nullptr;
}

FontFreeType::~FontFreeType()
{
    // Stroker and face go first, while m_library still holds the library; members are destroyed
    // only after this body.
    if (m_stroker)
        FT_Stroker_Done(m_stroker);
    if (m_fontRef)
        FT_Done_Face(m_fontRef);
    // Must come after FT_Done_Face, since the face reads from these bytes. The flag is set only
    // once this font has been counted.
    if (m_fontDataCounted) {
        auto& cache = fontDataCache();
        auto it = cache.find(m_fontName);
        if (it != cache.end() && --it->second.referenceCount == 0)
            cache.erase(it);
    }
}

bool FontFreeType::createFontObject(const std::string& fontName, int fontSize)
{
    m_fontName = fontName;
    auto& cache = fontDataCache();
    auto it = cache.find(fontName);
    if (it == cache.end())
        it = cache.emplace(fontName, FontDataRef{FileUtils::getInstance()->getDataFromFile(fontName), 0}).first;
    // Counted even when the file could not be read, so that the destructor removes the empty entry
    // and a later attempt reads the file again.
    ++it->second.referenceCount;
    m_fontDataCounted = true;
    const Data& data = it->second.data;
    if (data.isNull())
        return false;

    // The constructor has already acquired it when there is an outline.
    if (!m_library)
        m_library = FreeTypeLibrary::acquire();
    if (!m_library)
        return false;
    FT_Face face = nullptr;
    // FreeType does not copy the bytes; they have to outlive the face.
    if (FT_New_Memory_Face(m_library.get(), data.getBytes(), static_cast<FT_Long>(data.getSize()), 0, &face))
        return false;
    // Size in 26.6 fixed point: 24 at a scale of 2 gives 24 * 64 * 2 = 3072, or 48 pixels, since
    // at 72 dpi a point is a pixel.
    const auto size =
        static_cast<FT_F26Dot6>(static_cast<float>(fontSize) * 64.0f * Director::getInstance()->getContentScaleFactor());
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) || FT_Set_Char_Size(face, size, size, 72, 72)) {
        // The face is not in m_fontRef yet, so the destructor would not free it.
        FT_Done_Face(face);
        return false;
    }
    m_fontRef = face;
    return true;
}

FontAtlas* FontFreeType::createFontAtlas()
{
    auto* atlas = new FontAtlas(*this);
    // A fixed glyph collection is prepared up front; for DYNAMIC the atlas starts without letters.
    if (m_usedGlyphs != GlyphCollection::DYNAMIC) {
        std::u16string glyphs;
        const char* text = getCurrentGlyphCollection();
        if (text && StringUtils::UTF8ToUTF16(text, glyphs))
            atlas->prepareLetterDefinitions(glyphs);
    }
    // Gives up the reference from create, so this may be called only once per font. No member may
    // be touched afterwards.
    release();
    return atlas;
}

int FontFreeType::getFontMaxHeight() const
{
    // Metrics are 26.6 fixed point, and the shift drops the fraction: 1880 gives 29 pixels.
    return m_fontRef ? static_cast<int>(m_fontRef->size->metrics.height >> 6) : 0;
}

int FontFreeType::getFontAscender() const
{
    return m_fontRef ? static_cast<int>(m_fontRef->size->metrics.ascender >> 6) : 0;
}

void FontFreeType::getHorizontalKerningForTextUTF16(const std::u16string& text, std::vector<int>& outKernings) const
{
    if (!m_fontRef) {
        // Without a face the result is empty rather than one zero per code unit.
        outKernings.clear();
        return;
    }
    outKernings.assign(text.length(), 0);
    // Entry i is the kerning between code units i - 1 and i, and the first is 0. FontFNT stores a
    // pair's kerning one place earlier.
    if (FT_HAS_KERNING(m_fontRef))
        for (size_t i = 1; i < text.length(); ++i)
            outKernings[i] = getHorizontalKerningForChars(text[i - 1], text[i]);
}

int FontFreeType::getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const
{
    if (!m_fontRef)
        return 0;
    const FT_UInt first = FT_Get_Char_Index(m_fontRef, firstChar);
    const FT_UInt second = FT_Get_Char_Index(m_fontRef, secondChar);
    // Index 0 means that the font has no glyph for the character.
    if (!first || !second)
        return 0;
    FT_Vector kerning{0, 0};
    if (FT_Get_Kerning(m_fontRef, first, second, FT_KERNING_DEFAULT, &kerning))
        return 0;
    return static_cast<int>(kerning.x >> 6);
}

unsigned char* FontFreeType::getGlyphBitmap(unsigned short theChar, long& outWidth, long& outHeight, Rect& outRect,
                                            int& xAdvance)
{
    // Clears the rectangle's size and the advance, so a failed character takes no room. outWidth
    // and outHeight are not reset.
    auto fail = [&]() -> unsigned char* {
        outRect.size.width = 0.0f;
        outRect.size.height = 0.0f;
        xAdvance = 0;
        return nullptr;
    };
    if (!m_fontRef)
        return fail();
    const FT_UInt glyphIndex = FT_Get_Char_Index(m_fontRef, theChar);
    if (!glyphIndex)
        return fail();
    // Distance fields are drawn at many sizes, so their shapes are loaded without fitting them to
    // one pixel grid.
    FT_Int32 flags = FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT;
    if (m_distanceFieldEnabled)
        flags |= FT_LOAD_NO_HINTING;
    if (FT_Load_Glyph(m_fontRef, glyphIndex, flags))
        return fail();

    // The slot belongs to the face and is overwritten by the next FT_Load_Glyph.
    const FT_GlyphSlot slot = m_fontRef->glyph;
    const FT_Glyph_Metrics& metrics = slot->metrics;
    outRect.origin.x = static_cast<float>(metrics.horiBearingX >> 6);
    // FreeType measures the bearing upwards from the baseline, while the rectangle's y grows
    // downwards: a bearing of 1280 becomes -20.
    outRect.origin.y = static_cast<float>(-(metrics.horiBearingY >> 6));
    outRect.size.width = static_cast<float>(metrics.width >> 6);
    outRect.size.height = static_cast<float>(metrics.height >> 6);
    xAdvance = static_cast<int>(metrics.horiAdvance >> 6);

    const FT_Bitmap& bitmap = slot->bitmap;
    const long width = static_cast<long>(bitmap.width);
    const long rows = static_cast<long>(bitmap.rows);
    outWidth = width;
    outHeight = rows;
    // Room for the outline on both sides: an advance of 20 with an outline of 4 becomes 28.
    if (m_outlineSize > 0.0f)
        xAdvance = static_cast<int>(2.0f * m_outlineSize + static_cast<float>(xAdvance));
    // A glyph without ink (a space): no bitmap, but its advance.
    if (!bitmap.buffer || width <= 0 || rows <= 0)
        return nullptr;

    // The atlas wants one byte a pixel and rows without padding.
    unsigned char* coverage = bitmap.buffer;
    // Only 256-level gray rows without padding can be used as they are; other layouts are
    // converted below.
    const bool packed = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256 && bitmap.pitch == width;
    if (!packed) {
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
            return fail();
        // A member rather than a local, because the returned pointer must outlive this call.
        m_glyphScratch.assign(static_cast<size_t>(width * rows), 0);
        // With a negative pitch the buffer starts at the bottom row. For a pitch of -8 and 4 rows,
        // the top row is at buffer + 24, and adding the pitch steps down to buffer + 0.
        const unsigned char* top = bitmap.pitch < 0 ? bitmap.buffer - static_cast<long>(bitmap.pitch) * (rows - 1)
                                                    : bitmap.buffer;
        for (long y = 0; y < rows; ++y) {
            const unsigned char* row = top + static_cast<long>(bitmap.pitch) * y;
            for (long x = 0; x < width; ++x) {
                // Mono pixels are bits, highest first: x = 10 is mask 0x20 of byte 1. Other gray
                // depths are stretched to 255, so level 8 of 17 levels gives 8 * 255 / 16 = 127.
                unsigned value = 0;
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                    value = (row[x >> 3] & (0x80u >> (x & 7))) ? 255u : 0u;
                else
                    value = bitmap.num_grays > 1 ? row[x] * 255u / (bitmap.num_grays - 1u) : row[x];
                m_glyphScratch[static_cast<size_t>(y * width + x)] = static_cast<unsigned char>(std::min(value, 255u));
            }
        }
        coverage = m_glyphScratch.data();
    }
    if (m_outlineSize <= 0.0f)
        return coverage;

    // Outline coverage in the first byte of each pixel, the glyph's own in the second, both centred.
    const std::vector<unsigned char> fill(coverage, coverage + width * rows);
    FT_BBox bbox{};
    // Loads the character into the same slot again, which may replace the bitmap; hence the copy
    // in fill.
    unsigned char* outline = getGlyphBitmapWithOutline(theChar, bbox);
    if (!outline)
        return fail();
    const long outlineWidth = (bbox.xMax - bbox.xMin) >> 6;
    const long outlineRows = (bbox.yMax - bbox.yMin) >> 6;
    // The larger of both sizes, so that neither layer is cut.
    const long blendWidth = std::max(outlineWidth, width);
    const long blendRows = std::max(outlineRows, rows);
    // Zeroed, so the pixels that a layer does not reach have no coverage.
    auto* blend = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(blendWidth * blendRows * 2), 1));
    if (!blend) {
        std::free(outline);
        return fail();
    }
    // Half of the spare room goes on each side: a layer 20 wide in a blend 28 wide starts at
    // column 4.
    long px = (blendWidth - outlineWidth) / 2;
    long py = (blendRows - outlineRows) / 2;
    for (long y = 0; y < outlineRows; ++y)
        for (long x = 0; x < outlineWidth; ++x)
            blend[((y + py) * blendWidth + x + px) * 2] = outline[y * outlineWidth + x];
    px = (blendWidth - width) / 2;
    py = (blendRows - rows) / 2;
    for (long y = 0; y < rows; ++y)
        for (long x = 0; x < width; ++x)
            blend[((y + py) * blendWidth + x + px) * 2 + 1] = fill[static_cast<size_t>(y * width + x)];
    std::free(outline);
    // The bitmap has grown, so the sizes set from the plain glyph are replaced.
    outRect.size.width = static_cast<float>(blendWidth);
    outRect.size.height = static_cast<float>(blendRows);
    outWidth = blendWidth;
    outHeight = blendRows;
    return blend;
}

// Renders the character's shape grown by the stroker into a tightly packed, one byte per pixel
// buffer that the caller must free. On success bbox is the grown shape's box in 26.6 units. Null
// when the glyph has no outline form, has an empty box, or a FreeType call fails.
unsigned char* FontFreeType::getGlyphBitmapWithOutline(unsigned short theChar, FT_BBox& bbox)
{
    if (!m_fontRef || !m_stroker)
        return nullptr;
    // Embedded bitmaps are refused, because the stroker needs vector outlines.
    const FT_UInt glyphIndex = FT_Get_Char_Index(m_fontRef, theChar);
    if (!glyphIndex || FT_Load_Glyph(m_fontRef, glyphIndex, FT_LOAD_NO_BITMAP) ||
        m_fontRef->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    FT_Glyph glyph = nullptr;
    // A separate copy of the slot's glyph, which has to be freed with FT_Done_Glyph.
    if (FT_Get_Glyph(m_fontRef->glyph, &glyph))
        return nullptr;
    unsigned char* result = nullptr;
    // The 0 picks the outer border, and the 1 frees the old glyph when the stroked one replaces
    // it. On failure the old one stays, so glyph is valid for FT_Done_Glyph either way.
    if (!FT_Glyph_StrokeBorder(&glyph, m_stroker, 0, 1) && glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
        // Grid-fitting rounds the box outwards to whole pixels, so the shifts below lose nothing.
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &bbox);
        const long width = (bbox.xMax - bbox.xMin) >> 6;
        const long rows = (bbox.yMax - bbox.yMin) >> 6;
        if (width > 0 && rows > 0)
            result = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(width * rows), 1));
        if (result) {
            FT_Bitmap bitmap{};
            bitmap.buffer = result;
            bitmap.width = static_cast<unsigned int>(width);
            bitmap.rows = static_cast<unsigned int>(rows);
            // A positive pitch equal to the width means top row first and no padding, the layout
            // that getGlyphBitmap indexes.
            bitmap.pitch = static_cast<int>(width);
            bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
            bitmap.num_grays = 256;
            FT_Raster_Params params{};
            params.source = outline;
            params.target = &bitmap;
            params.flags = FT_RASTER_FLAG_AA;
            // Moves the box's lower left corner to 0, 0; otherwise parts with negative coordinates
            // would fall outside the bitmap.
            FT_Outline_Translate(outline, -bbox.xMin, -bbox.yMin);
            if (FT_Outline_Render(m_library.get(), outline, &params)) {
                std::free(result);
                result = nullptr;
            }
        }
    }
    FT_Done_Glyph(glyph);
    return result;
}

void FontFreeType::renderCharAt(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                                long bitmapHeight)
{
    constexpr long pageWidth = FontAtlas::CacheTextureWidth;
    constexpr long pageHeight = FontAtlas::CacheTextureHeight;
    // Glyph data that would land outside the page is dropped.
    auto columnsInPage = [&](long width) { return posX < 0 ? 0 : std::max(0L, std::min(width, pageWidth - posX)); };
    // On a page 512 high, 20 rows at posY 500 would be cut to 12. A negative position gives 0, so
    // such a glyph is dropped whole.
    auto rowsInPage = [&](long rows) { return posY < 0 ? 0 : std::max(0L, std::min(rows, pageHeight - posY)); };
    // Only outlined bitmaps were allocated for this call; the others belong to the face or to
    // m_glyphScratch and must not be freed.
    const bool ownsBitmap = m_outlineSize > 0.0f;

    // This branch reads one byte per pixel, so it does not fit the two-byte outline data;
    // getFontAtlasTTF never asks for both.
    if (m_distanceFieldEnabled) {
        // Only the part of the glyph that lands on the page is transformed: a huge glyph would
        // otherwise cost memory and time for values that are dropped anyway.
        const long keptWidth = std::min(bitmapWidth, std::max(0L, pageWidth - posX));
        const long keptRows = std::min(bitmapHeight, std::max(0L, pageHeight - posY));
        std::vector<unsigned char> kept(static_cast<size_t>(keptWidth * keptRows));
        for (long y = 0; y < keptRows; ++y)
            std::memcpy(kept.data() + y * keptWidth, bitmap + y * bitmapWidth, static_cast<size_t>(keptWidth));
        unsigned char* map = makeDistanceMap(kept.data(), keptWidth, keptRows);
        // The map has a margin of DistanceMapSpread on every side: a kept width of 20 with a
        // spread of 3 would give 26. It is therefore clipped to the page once more.
        const long mapWidth = keptWidth + 2 * DistanceMapSpread;
        const long mapRows = keptRows + 2 * DistanceMapSpread;
        const long columns = columnsInPage(mapWidth);
        const long rows = rowsInPage(mapRows);
        // Without a map nothing is drawn, and the free below accepts null.
        for (long y = 0; map && y < rows; ++y)
            std::memcpy(dest + (posY + y) * pageWidth + posX, map + y * mapWidth, static_cast<size_t>(columns));
        std::free(map);
    } else if (m_outlineSize > 0.0f) {
        // Clipping counts pixels; offsets and lengths are doubled in the copy because each pixel
        // has an outline and a fill byte.
        const long columns = columnsInPage(bitmapWidth);
        const long rows = rowsInPage(bitmapHeight);
        for (long y = 0; y < rows; ++y)
            std::memcpy(dest + ((posY + y) * pageWidth + posX) * 2, bitmap + y * bitmapWidth * 2,
                        static_cast<size_t>(columns * 2));
    } else {
        const long columns = columnsInPage(bitmapWidth);
        const long rows = rowsInPage(bitmapHeight);
        for (long y = 0; y < rows; ++y)
            std::memcpy(dest + (posY + y) * pageWidth + posX, bitmap + y * bitmapWidth, static_cast<size_t>(columns));
    }
    if (ownsBitmap)
        std::free(bitmap);
}

} // namespace mica
