/*
 * Packs glyph bitmaps of a FreeType font into fixed-size texture pages and records where each
 * letter lies. The constructor makes page 0; preparing letters draws the missing ones into a
 * single memory buffer at a running position, uploads the touched rows and opens another page when
 * the current one is full. Purging returns to page 0 with an empty buffer and announces it by an
 * event. With other kinds of font, the atlas just stores the letters and textures it is given.
 */
#include "text/FontAtlas.h"

#include <algorithm>

#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "renderer/Texture2D.h"
#include "text/Font.h"
#include "text/FontAtlasCache.h"
#include "text/FontFreeType.h"

namespace mica {

const char* const FontAtlas::EVENT_PURGE_TEXTURES = "__mc_FontAtlasPurgeTextures";

FontAtlas::FontAtlas(Font& theFont) : m_font(&theFont)
{
    m_font->retain();
    m_fontFreeType = dynamic_cast<FontFreeType*>(m_font);
    // Other fonts get no page or buffer here, and their line height stays 0 until it is set.
    if (!m_fontFreeType)
        return;

    m_commonLineHeight = static_cast<float>(m_fontFreeType->getFontMaxHeight());
    m_fontAscender = m_fontFreeType->getFontAscender();
    if (m_fontFreeType->isDistanceFieldEnabled())
        m_letterPadding = 2.0f * FontFreeType::DistanceMapSpread;
    const float outlineSize = m_fontFreeType->getOutlineSize();
    m_outlined = outlineSize > 0.0f;
    // The outline adds to the top and the bottom: a height of 40 with outline 2 becomes 44.
    if (m_outlined)
        m_commonLineHeight += 2.0f * outlineSize;
    // A8 takes one byte per pixel (262144 in all), AI88 two (524288).
    m_currentPageDataSize = CacheTextureWidth * CacheTextureHeight * (m_outlined ? 2 : 1);
    m_currentPageData.assign(static_cast<size_t>(m_currentPageDataSize), 0);

    Texture2D* page = makePage();
    addTexture(page, 0);
    // addTexture took its own reference, so dropping the creator's leaves the atlas as the owner.
    page->release();
}

FontAtlas::~FontAtlas()
{
    FontAtlasCache::forgetFontAtlas(this);
    relaseTextures();
    m_font->release();
}

Texture2D* FontAtlas::makePage()
{
    auto* texture = new Texture2D();
    const auto format = m_outlined ? Texture2D::PixelFormat::AI88 : Texture2D::PixelFormat::A8;
    (void)texture->initWithData(m_currentPageData.data(), m_currentPageDataSize, format, CacheTextureWidth,
                                CacheTextureHeight,
                                Size(static_cast<float>(CacheTextureWidth), static_cast<float>(CacheTextureHeight)));
    return texture;
}

void FontAtlas::uploadRows(int fromRow, int rows)
{
    // A line taller than what is left of the page uploads only the page's own rows.
    fromRow = std::clamp(fromRow, 0, CacheTextureHeight);
    // From row 500, a request for 40 rows is cut to 12.
    rows = std::min(rows, CacheTextureHeight - fromRow);
    Texture2D* page = getTexture(m_currentPage);
    if (rows <= 0 || !page)
        return;
    const size_t rowBytes = static_cast<size_t>(CacheTextureWidth) * (m_outlined ? 2 : 1);
    (void)page->updateWithData(m_currentPageData.data() + static_cast<size_t>(fromRow) * rowBytes, 0, fromRow,
                               CacheTextureWidth, rows);
}

void FontAtlas::addLetterDefinition(const FontLetterDefinition& letterDefinition)
{
    m_letterDefinitions[letterDefinition.letterCharUTF16] = letterDefinition;
}

bool FontAtlas::getLetterDefinitionForChar(char16_t letterCharUTF16, FontLetterDefinition& letterDefinition)
{
    auto it = m_letterDefinitions.find(letterCharUTF16);
    if (it == m_letterDefinitions.end()) {
        letterDefinition.validDefinition = false;
        return false;
    }
    letterDefinition = it->second;
    return true;
}

bool FontAtlas::prepareLetterDefinitions(const std::u16string& utf16String)
{
    if (!m_fontFreeType)
        return false;

    // Rows above this one were uploaded by earlier calls. The row itself may be partly filled, and
    // the buffer still holds its older letters, so it can be sent again whole.
    float startY = m_currentPageOrigY;
    const float offsetAdjust = m_letterPadding / 2.0f;
    const int bottomHeight = static_cast<int>(m_commonLineHeight - static_cast<float>(m_fontAscender));
    const float scale = Director::getInstance()->getContentScaleFactor();
    bool added = false;

    for (const char16_t ch : utf16String) {
        // Letters that yielded no bitmap are stored too, so they are not tried again.
        if (m_letterDefinitions.count(ch))
            continue;
        long bitmapWidth = 0;
        long bitmapHeight = 0;
        Rect rect;
        int xAdvance = 0;
        unsigned char* bitmap = m_fontFreeType->getGlyphBitmap(ch, bitmapWidth, bitmapHeight, rect, xAdvance);

        FontLetterDefinition letter;
        letter.letterCharUTF16 = ch;
        letter.xAdvance = xAdvance;
        if (bitmap) {
            const float width = rect.size.width + m_letterPadding;
            const float height = rect.size.height + m_letterPadding;
            letter.offsetX = rect.origin.x + offsetAdjust;
            // With ascender 30, origin -20 and no padding, the rectangle starts 10 pixels below
            // the line's top. Padding moves it up and left by half its amount.
            letter.offsetY = static_cast<float>(m_fontAscender) + rect.origin.y - offsetAdjust;
            letter.clipBottom = static_cast<int>(static_cast<float>(bottomHeight) - (height + rect.origin.y + offsetAdjust));

            // At x 500, a letter 20 wide would end at 520, so it starts a new row. Rows are one
            // common line height apart, whatever the letter's own height.
            if (m_currentPageOrigX + width > CacheTextureWidth) {
                m_currentPageOrigY += m_commonLineHeight;
                m_currentPageOrigX = 0.0f;
                // With line height 40 the last row starts at 440, because one at 480 would end at
                // 520. A row ending exactly at 512 is refused as well.
                if (m_currentPageOrigY + m_commonLineHeight >= CacheTextureHeight) {
                    // The full page must go out before the buffer is wiped and the page number
                    // rises, since uploadRows sends this buffer to the current page.
                    uploadRows(static_cast<int>(startY), CacheTextureHeight - static_cast<int>(startY));
                    m_currentPageOrigY = 0.0f;
                    std::fill(m_currentPageData.begin(), m_currentPageData.end(), 0);
                    ++m_currentPage;
                    auto* page = new Texture2D();
                    page->setAntiAliasTexParameters();
                    const auto format = m_outlined ? Texture2D::PixelFormat::AI88 : Texture2D::PixelFormat::A8;
                    (void)page->initWithData(m_currentPageData.data(), m_currentPageDataSize, format, CacheTextureWidth,
                                             CacheTextureHeight,
                                             Size(static_cast<float>(CacheTextureWidth),
                                                  static_cast<float>(CacheTextureHeight)));
                    addTexture(page, m_currentPage);
                    page->release();
                    startY = 0.0f;
                }
            }
            m_fontFreeType->renderCharAt(m_currentPageData.data(), static_cast<int>(m_currentPageOrigX),
                                         static_cast<int>(m_currentPageOrigY), bitmap, bitmapWidth, bitmapHeight);

            // Position and size are stored in points, while the offsets and the advance stay in
            // pixels.
            letter.U = m_currentPageOrigX / scale;
            letter.V = m_currentPageOrigY / scale;
            letter.width = width / scale;
            letter.height = height / scale;
            letter.textureID = m_currentPage;
            letter.validDefinition = true;
            // The extra column keeps neighbouring letters apart on the page.
            m_currentPageOrigX += width + 1.0f;
        } else {
            // A letter without an image, such as a space, is still valid when it advances the pen.
            letter.validDefinition = xAdvance != 0;
            m_currentPageOrigX += 1.0f;
        }
        m_letterDefinitions[ch] = letter;
        added = true;
    }

    // Covers everything from the first touched row to the end of the current one: starting at 40
    // and ending in the row at 120 with line height 40 sends 120 rows.
    if (added)
        uploadRows(static_cast<int>(startY), static_cast<int>(m_currentPageOrigY - startY + m_commonLineHeight));
    return true;
}

void FontAtlas::addTexture(Texture2D* texture, int slot)
{
    // Retaining before the old page is released keeps a texture alive when it is put into the slot
    // it already holds.
    if (texture)
        texture->retain();
    Texture2D*& held = m_atlasTextures[slot];
    // A replaced page would otherwise never be released.
    if (held)
        held->release();
    held = texture;
}

Texture2D* FontAtlas::getTexture(int slot)
{
    auto it = m_atlasTextures.find(slot);
    return it == m_atlasTextures.end() ? nullptr : it->second;
}

void FontAtlas::relaseTextures()
{
    for (auto& page : m_atlasTextures)
        if (page.second)
            page.second->release();
    // Emptying the map keeps the destructor from releasing the same pages a second time.
    m_atlasTextures.clear();
}

void FontAtlas::purgeTexturesAtlas()
{
    if (!m_fontFreeType || m_atlasTextures.size() <= 1)
        return;
    Texture2D* first = nullptr;
    for (auto& page : m_atlasTextures) {
        if (page.first == 0)
            first = page.second;
        else if (page.second)
            page.second->release();
    }
    m_atlasTextures.clear();
    // Page 0 was not released above, so its reference simply moves back into the map.
    if (first)
        m_atlasTextures[0] = first;
    // The stored positions refer to dropped or restarted pages; without them, the next
    // prepareLetterDefinitions call rasterises the letters again.
    m_letterDefinitions.clear();
    std::fill(m_currentPageData.begin(), m_currentPageData.end(), 0);
    m_currentPage = 0;
    m_currentPageOrigX = 0.0f;
    m_currentPageOrigY = 0.0f;
    // Sent last, when the atlas is already reset, so a listener can prepare its letters again at
    // once.
    if (EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher())
        dispatcher->dispatchCustomEvent(EVENT_PURGE_TEXTURES, this);
}

} // namespace mica
