/*
 * Holds a font's choice of glyph set and turns it into UTF-8 text. The setter replaces the
 * previous choice as a whole, and the getter prefers the stored custom text over the built-in
 * sets, each of which is built once on first use and kept.
 */
#include "text/Font.h"

#include "core/base/StringUtils.h"

namespace mica {

const char* Font::glyphNEHE()
{
    static const std::string text = [] {
        std::string s;
        for (char c = 0x21; c <= 0x7E; ++c)
            s += c;
        return s + ' ';
    }();
    return text.c_str();
}

const char* Font::glyphASCII()
{
    static const std::string text = [] {
        std::string s = "\"!";
        for (char c = 0x23; c <= 0x7E; ++c)
            s += c;
        // These code points take two bytes each in UTF-8, so they cannot be appended as single
        // chars.
        for (char32_t c = 0xA1; c <= 0xFE; ++c)
            StringUtils::appendUTF8(s, c);
        return s + ' ';
    }();
    return text.c_str();
}

void Font::setCurrentGlyphCollection(GlyphCollection glyphs, const char* customGlyphs)
{
    m_hasCustomGlyphs = false;
    m_customGlyphs.clear();
    // An empty string still counts as custom text; DYNAMIC or CUSTOM with null makes the getter
    // return null.
    if ((glyphs == GlyphCollection::DYNAMIC || glyphs == GlyphCollection::CUSTOM) && customGlyphs) {
        m_customGlyphs = customGlyphs;
        m_hasCustomGlyphs = true;
    }
    m_usedGlyphs = glyphs;
}

const char* Font::getCurrentGlyphCollection() const
{
    if (m_hasCustomGlyphs)
        return m_customGlyphs.c_str();
    switch (m_usedGlyphs) {
    case GlyphCollection::NEHE: return glyphNEHE();
    case GlyphCollection::ASCII: return glyphASCII();
    default: return nullptr;
    }
}

} // namespace mica
