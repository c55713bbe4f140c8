#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/Ref.h"

namespace mica {

class Font;
class FontFreeType;
class Texture2D;

/// Where one UTF-16 code unit's glyph lies in an atlas and how it is placed on a line.
struct FontLetterDefinition {
    unsigned short letterCharUTF16{0};
    /// Top-left corner and size of the glyph's rectangle on its page, in points.
    float U{0.0f};
    float V{0.0f};
    float width{0.0f};
    float height{0.0f};
    /// The rectangle's top-left relative to the pen: right of it, and down from the line's top (pixels).
    float offsetX{0.0f};
    float offsetY{0.0f};
    int textureID{0};
    /// Whether the letter can be drawn and advances the pen.
    bool validDefinition{false};
    /// Pen advance in pixels.
    int xAdvance{0};
    /// Pixels between the rectangle's bottom and the bottom of its line.
    int clipBottom{0};
};

/**
 * @brief Texture pages of glyph images with one letter definition per UTF-16 code unit.
 *
 * Bitmap and character-map fonts fill it once from their finished texture. For a FreeType font it
 * makes 512 x 512 pages (A8, or AI88 with outline coverage first when the font has an outline) and
 * rasterises missing letters into them on demand, row by row and page by page. Glyphs that do not
 * fit a page are clipped to it. The atlas retains its font and its pages. Main thread only.
 */
class FontAtlas : public Ref {
public:
    static constexpr int CacheTextureWidth = 512;
    static constexpr int CacheTextureHeight = 512;
    /// The custom event sent, with the atlas as user data, after its pages were purged.
    static const char* const EVENT_PURGE_TEXTURES;

    explicit FontAtlas(Font& theFont);
    ~FontAtlas() override;
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    /// Stores the definition under its character, replacing an earlier one.
    void addLetterDefinition(const FontLetterDefinition& letterDefinition);
    /// False, with only the out-record's valid flag cleared, when the character has no definition.
    bool getLetterDefinitionForChar(char16_t letterCharUTF16, FontLetterDefinition& letterDefinition);

    /**
     * @brief Rasterises the letters of `utf16String` that have no definition yet (FreeType fonts
     * only) and uploads the changed rows. False when the atlas's font is not a FreeType font.
     */
    bool prepareLetterDefinitions(const std::u16string& utf16String);

    /// Retains the texture as that page, releasing a different texture held there before.
    void addTexture(Texture2D* texture, int slot);
    /// Null for a page that does not exist.
    Texture2D* getTexture(int slot);
    /// Number of pages.
    size_t getTextureCount() const { return m_atlasTextures.size(); }

    float getCommonLineHeight() const { return m_commonLineHeight; }
    void setCommonLineHeight(float newHeight) { m_commonLineHeight = newHeight; }
    Font* getFont() const { return m_font; }

    /// Releases every page.
    void relaseTextures();

    /**
     * @brief For a FreeType font with more than one page: drops every page but page 0 and every
     * letter, starts filling page 0 again and sends EVENT_PURGE_TEXTURES. Otherwise nothing.
     */
    void purgeTexturesAtlas();

private:
    Texture2D* makePage();
    void uploadRows(int fromRow, int rows);

    std::unordered_map<ssize_t, Texture2D*> m_atlasTextures;
    std::unordered_map<char16_t, FontLetterDefinition> m_letterDefinitions;
    float m_commonLineHeight{0.0f};
    Font* m_font{nullptr};
    FontFreeType* m_fontFreeType{nullptr};

    // The page being filled (FreeType fonts only).
    int m_currentPage{0};
    std::vector<unsigned char> m_currentPageData;
    int m_currentPageDataSize{0};
    float m_currentPageOrigX{0.0f};
    float m_currentPageOrigY{0.0f};
    float m_letterPadding{0.0f};
    int m_fontAscender{0};
    bool m_outlined{false};
};

} // namespace mica
