// Loads arbitrary bytes as a font file and writes a few glyphs, plain, outlined and as distance
// fields, near the corner of an atlas page: nothing may land outside the page.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/math/Geometry.h"
#include "text/FontAtlas.h"
#include "text/FontFreeType.h"

// Writes the input to a temporary file and opens it as a 24-point font in three modes, drawing
// four characters into a fresh page for each. A mode the font cannot be created in is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The process id keeps parallel fuzzing processes off each other's file; one process reuses
    // its path.
    static const std::string path = "/tmp/mica-fuzz-font-" + std::to_string(getpid()) + ".ttf";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    struct Mode {
        bool distanceField;
        int outline;
    };
    for (const Mode mode : {Mode{false, 0}, Mode{false, 1}, Mode{true, 0}}) {
        mica::FontFreeType* font =
            mica::FontFreeType::create(path, 24, mica::GlyphCollection::DYNAMIC, nullptr, mode.distanceField, mode.outline);
        if (!font)
            continue;
        // Sized to exactly one page, with two bytes per pixel when outlined, so a write past its
        // end leaves the allocation.
        std::vector<unsigned char> page(static_cast<size_t>(mica::FontAtlas::CacheTextureWidth) *
                                        mica::FontAtlas::CacheTextureHeight * (mode.outline ? 2 : 1));
        for (unsigned short c : {u'A', u'g', u' ', u'\u4e2d'}) {
            long width = 0, height = 0;
            mica::Rect rect;
            int advance = 0;
            // A character without a bitmap is not drawn.
            if (unsigned char* bitmap = font->getGlyphBitmap(c, width, height, rect, advance))
                font->renderCharAt(page.data(), 500, 490, bitmap, width, height);
        }
        std::vector<int> kerning;
        font->getHorizontalKerningForTextUTF16(u"AVA", kerning);
        font->release();
    }
    std::remove(path.c_str());
    return 0;
}
