/*
 * Builds fonts from a finished glyph image and its parsed descriptor. Descriptors are cached by
 * file name, and each font retains the one it uses, so purging the cache leaves existing fonts
 * working. create checks that both descriptor and image load, and createFontAtlas later converts
 * the descriptor's pixel rectangles to points and adds the image as the page. Kerning is looked up
 * in the descriptor's hash table by character pair.
 */
#include "text/FontFNT.h"

#include "core/base/Map.h"
#include "core/frame/Director.h"
#include "renderer/Texture2D.h"
#include "text/FontAtlas.h"
#include "text/detail/FontTexture.h"

namespace mica {
namespace {

// Parsed descriptors by file name; made on first use, dropped by FontFNT::purgeCachedData.
Map<std::string, BMFontConfiguration*>*& configurations()
{
    // Returned by reference, so that loading can create the map and purging can reset the same
    // pointer.
    static Map<std::string, BMFontConfiguration*>* cache = nullptr;
    return cache;
}

} // namespace

BMFontConfiguration* FNTConfigLoadFile(const std::string& file)
{
    auto*& cache = configurations();
    if (!cache)
        cache = new Map<std::string, BMFontConfiguration*>();
    if (BMFontConfiguration* cached = cache->at(file))
        return cached;
    BMFontConfiguration* configuration = BMFontConfiguration::create(file);
    if (configuration)
        cache->insert(file, configuration);
    return configuration;
}

void FontFNT::purgeCachedData()
{
    auto*& cache = configurations();
    delete cache;
    // Back to null, so that the next load makes a new map instead of using the deleted one.
    cache = nullptr;
}

FontFNT* FontFNT::create(const std::string& fntFilePath, const Vec2& imageOffset)
{
    BMFontConfiguration* configuration = FNTConfigLoadFile(fntFilePath);
    if (!configuration)
        return nullptr;
    // The texture is not kept here; this only makes create fail early when the image cannot be
    // loaded. createFontAtlas asks for it again.
    if (!detail::addFontImage(configuration->getAtlasName()))
        return nullptr;
    auto* font = new FontFNT(configuration, imageOffset);
    font->autorelease();
    return font;
}

FontFNT::FontFNT(BMFontConfiguration* configuration, const Vec2& imageOffset)
    : m_configuration(configuration),
      m_imageOffset(imageOffset / Director::getInstance()->getContentScaleFactor())
{
    // The font's own reference, given back in the destructor; it keeps the descriptor alive after
    // purgeCachedData.
    m_configuration->retain();
}

FontFNT::~FontFNT() { m_configuration->release(); }

int FontFNT::getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const
{
    tKerningHashElement* kerning = m_configuration->getKerningDictionary();
    if (!kerning)
        return 0;
    // Both characters are packed into one key, the first in the upper 16 bits: 65 and 86 give 65 *
    // 65536 + 86 = 4259926.
    const unsigned int key = static_cast<unsigned int>(firstChar) << 16 | secondChar;
    tKerningHashElement* found = nullptr;
    HASH_FIND(hh, kerning, &key, sizeof(key), found);
    return found ? found->amount : 0;
}

void FontFNT::getHorizontalKerningForTextUTF16(const std::u16string& text, std::vector<int>& outKernings) const
{
    outKernings.assign(text.length(), 0);
    // Written as i + 1 < length because length - 1 would wrap around for empty text.
    for (size_t i = 0; i + 1 < text.length(); ++i)
        outKernings[i] = getHorizontalKerningForChars(text[i], text[i + 1]);
}

FontAtlas* FontFNT::createFontAtlas()
{
    auto* atlas = new FontAtlas(*this);
    const std::set<unsigned int>* characters = m_configuration->getCharacterSet();
    // Without characters or a line height there is nothing to lay out. Releasing the atlas and
    // returning null also keeps FontAtlasCache from storing it.
    if (!m_configuration->getFontDefDictionary() || !characters || characters->empty() ||
        m_configuration->getCommonHeight() == 0) {
        atlas->release();
        return nullptr;
    }
    atlas->setCommonLineHeight(static_cast<float>(m_configuration->getCommonHeight()));

    const float scale = Director::getInstance()->getContentScaleFactor();
    tFontDefHashElement* current = nullptr;
    tFontDefHashElement* next = nullptr;
    tFontDefHashElement* dictionary = m_configuration->getFontDefDictionary();
    HASH_ITER(hh, dictionary, current, next)
    {
        const BMFontDef& definition = current->fontDef;
        FontLetterDefinition letter;
        letter.letterCharUTF16 = static_cast<unsigned short>(definition.charID);
        // The image offset was already divided by the scale in the constructor: x = 64 at a scale
        // of 2 with an offset of 4 pixels gives 32 + 2 = 34.
        letter.U = definition.rect.origin.x / scale + m_imageOffset.x;
        letter.V = definition.rect.origin.y / scale + m_imageOffset.y;
        letter.width = definition.rect.size.width / scale;
        letter.height = definition.rect.size.height / scale;
        // Offsets and advance are passed on as the descriptor has them, without the division by
        // the scale.
        letter.offsetX = definition.xOffset;
        letter.offsetY = definition.yOffset;
        letter.textureID = 0;
        letter.validDefinition = true;
        letter.xAdvance = definition.xAdvance;
        letter.clipBottom = 0;
        atlas->addLetterDefinition(letter);
    }

    Texture2D* texture = detail::addFontImage(m_configuration->getAtlasName());
    // The image may fail to load now even though it did load in create, so the half-built atlas is
    // dropped.
    if (!texture) {
        atlas->release();
        return nullptr;
    }
    atlas->addTexture(texture, 0);
    return atlas;
}

} // namespace mica
