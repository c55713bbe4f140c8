#pragma once

#include <string>

#include "core/math/Vec2.h"
#include "text/BMFontConfiguration.h"
#include "text/Font.h"

namespace mica {

/**
 * @brief A bitmap font: a finished glyph image and the descriptor that says where each character
 * lies in it. Its atlas is that image as page 0 with one letter per character. Main thread only.
 */
class FontFNT : public Font {
public:
    /// Autoreleased; null when the descriptor does not parse or its image does not load.
    /// `imageOffset` (pixels) moves every character's rectangle in the image.
    static FontFNT* create(const std::string& fntFilePath, const Vec2& imageOffset = Vec2::ZERO);
    /// Releases every cached descriptor configuration.
    static void purgeCachedData();

    /// Entry i is the kerning between code units i and i + 1; the last is 0.
    void getHorizontalKerningForTextUTF16(const std::u16string& text, std::vector<int>& outKernings) const override;
    FontAtlas* createFontAtlas() override;

    /// The amount stored for the pair, or 0.
    int getHorizontalKerningForChars(unsigned short firstChar, unsigned short secondChar) const;
    BMFontConfiguration* getConfiguration() const { return m_configuration; }

protected:
    FontFNT(BMFontConfiguration* configuration, const Vec2& imageOffset);
    ~FontFNT() override;

private:
    BMFontConfiguration* m_configuration;
    Vec2 m_imageOffset;
};

/// The configuration of a descriptor file, parsed on first use and cached by file name; null when
/// it does not parse (nothing is cached then).
BMFontConfiguration* FNTConfigLoadFile(const std::string& file);

} // namespace mica
