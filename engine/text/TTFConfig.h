#pragma once

#include <string>

namespace mica {

/// The set of glyphs a font atlas is prepared with.
enum class GlyphCollection {
    /// Letters are added as text needs them.
    DYNAMIC = 0,
    NEHE = 1,
    ASCII = 2,
    /// A caller-supplied UTF-8 text.
    CUSTOM = 3,
};

/**
 * @brief The description of a FreeType font: file, size, glyph set, distance-field rendering
 * and outline.
 *
 * `customGlyphs` is borrowed: whoever keeps the configuration beyond the call that filled it
 * keeps its own copy of that text.
 */
struct _ttfConfig {
    std::string fontFilePath;
    int fontSize{12};
    GlyphCollection glyphs{GlyphCollection::DYNAMIC};
    const char* customGlyphs{nullptr};
    bool distanceFieldEnabled{false};
    int outlineSize{0};

    _ttfConfig(const char* filePath = "", int size = 12, GlyphCollection glyphCollection = GlyphCollection::DYNAMIC,
               const char* customGlyphCollection = nullptr, bool useDistanceField = false, int outline = 0)
        : fontFilePath(filePath ? filePath : ""), fontSize(size), glyphs(glyphCollection),
          customGlyphs(customGlyphCollection), distanceFieldEnabled(useDistanceField), outlineSize(outline)
    {
    }
};

using TTFConfig = _ttfConfig;

} // namespace mica
