#pragma once

#include <string>
#include <vector>

#include "core/base/Ref.h"
#include "text/TTFConfig.h"

namespace mica {

class FontAtlas;

/**
 * @brief The source of a glyph atlas: a FreeType font, a bitmap font or a character map.
 *
 * A font keeps the glyph collection its atlas is prepared with. Main thread only.
 */
class Font : public Ref {
public:
    /// A new atlas with one reference for the caller, or null.
    virtual FontAtlas* createFontAtlas() = 0;

    /**
     * @brief Fills `outKernings` with one kerning amount per UTF-16 code unit of `text` (pixels),
     * reusing its storage; empty for an empty text or a font that cannot tell.
     */
    virtual void getHorizontalKerningForTextUTF16(const std::u16string& text, std::vector<int>& outKernings) const = 0;

    /// The UTF-8 text of the glyph set: the custom glyphs when there are any, else the NEHE or ASCII
    /// set, else null.
    virtual const char* getCurrentGlyphCollection() const;

    /// Line height in pixels; 0 unless the kind of font knows one.
    virtual int getFontMaxHeight() const { return 0; }

    /// NEHE and ASCII keep no custom text; DYNAMIC and CUSTOM copy `customGlyphs` when given.
    void setCurrentGlyphCollection(GlyphCollection glyphs, const char* customGlyphs = nullptr);
    GlyphCollection getUsedGlyphCollection() const { return m_usedGlyphs; }

    /// The printable ASCII characters, then a space.
    static const char* glyphNEHE();
    /// The double quote, the exclamation mark, the rest of printable ASCII, U+00A1 to U+00FE, a space.
    static const char* glyphASCII();

protected:
    Font() = default;

    GlyphCollection m_usedGlyphs{GlyphCollection::ASCII};
    bool m_hasCustomGlyphs{false};
    std::string m_customGlyphs;
};

} // namespace mica
