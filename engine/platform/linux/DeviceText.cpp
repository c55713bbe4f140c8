// System-font text: the font is found through fontconfig and drawn with FreeType into a
// premultiplied RGBA bitmap, laid out the way the device's own text drawing lays it out.
#include "platform/linux/Device.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <strings.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/base/StringUtils.h"
#include "core/frame/Configuration.h"
#include "platform/linux/FreeTypeLibrary.h"

namespace mica {
namespace {

constexpr const char* kDefaultFamily = "DejaVu Sans";
// Where Debian's fonts-dejavu-core puts the default face, for a fontconfig that cannot be asked.
constexpr const char* kDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Width and height go back to the caller as 16-bit values.
constexpr int kMaxBitmapSide = 32767;

// A font on disk: its path and the number of the face inside it, since one collection file can
// hold several. An empty path means that no font was found.
struct FontFile {
    std::string path;
    int index{0};
};

// "fonts/Title.ttf" names the font "Title".
std::string baseFontName(const std::string& name)
{
    const auto slash = name.find_last_of('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    // Just the last extension goes, so "My.Font.ttf" gives "My.Font". A dot in first place is
    // kept, because cutting there would leave no name at all.
    const auto dot = last.rfind('.');
    if (dot != std::string::npos && dot > 0)
        last.erase(dot);
    return last;
}

// A pattern can hold several values for one property, such as a family name in several languages,
// so they are tried by index until fontconfig has no more. Case is ignored.
bool patternHasName(FcPattern* pattern, const char* object, const std::string& name)
{
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(value), name.c_str()) == 0)
            return true;
    return false;
}

FontFile fileOf(FcPattern* pattern)
{
    // The path is copied because fontconfig's string belongs to the pattern, which the callers
    // destroy soon after. Without an index in the pattern, the initial 0 stands.
    FontFile file;
    FcChar8* path = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &path) == FcResultMatch)
        file.path = reinterpret_cast<const char*>(path);
    FcPatternGetInteger(pattern, FC_INDEX, 0, &file.index);
    return file;
}

// fontconfig keeps its configuration until it is finished; finish it at exit so that nothing
// it loaded outlives the process's own clean-up.
bool startFontconfig()
{
    // The static initialiser runs once, so a failed start is remembered too and later lookups give
    // up at once instead of trying again.
    static const bool started = [] {
        if (!FcInit())
            return false;
        std::atexit(FcFini);
        return true;
    }();
    return started;
}

// The installed font called `name` (a family, full or PostScript name), or an empty path.
FontFile findInstalledFont(const std::string& name)
{
    if (name.empty() || !startFontconfig())
        return {};
    FontFile file;
    // fontconfig always answers with its best match: only a font of that family counts.
    if (FcPattern* pattern = FcPatternCreate()) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        // FcFontMatch expects both substitutions first: one applies the configuration's rules and
        // aliases, the other fills in properties the pattern leaves open.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            if (patternHasName(match, FC_FAMILY, name))
                file = fileOf(match);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    if (!file.path.empty())
        return file;
    // An empty pattern lists all installed fonts. This second pass finds names that the family
    // match rejects, such as a full name that includes the style, and the loop ends at the first
    // hit.
    FcPattern* any = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* fonts = any && objects ? FcFontList(nullptr, any, objects) : nullptr;
    for (int i = 0; fonts && i < fonts->nfont && file.path.empty(); ++i)
        if (patternHasName(fonts->fonts[i], FC_FULLNAME, name) || patternHasName(fonts->fonts[i], FC_POSTSCRIPT_NAME, name))
            file = fileOf(fonts->fonts[i]);
    if (fonts)
        FcFontSetDestroy(fonts);
    if (objects)
        FcObjectSetDestroy(objects);
    if (any)
        FcPatternDestroy(any);
    return file;
}

// Caches each lookup, misses included, because a search may walk through all installed fonts. A
// font installed after a miss is therefore not noticed. The returned reference survives later
// insertions, as unordered_map does not move its elements when it grows.
const FontFile& installedFont(const std::string& name)
{
    static std::unordered_map<std::string, FontFile> found;
    auto it = found.find(name);
    if (it == found.end())
        it = found.emplace(name, findInstalledFont(name)).first;
    return it->second;
}

// The fixed path is not checked here; if no font is there, SizedFace::open fails and the caller
// reports it.
FontFile defaultFont()
{
    FontFile file = installedFont(kDefaultFamily);
    if (file.path.empty())
        file.path = kDefaultFontFile;
    return file;
}

// A face at one size; the library handle keeps FreeType open while the face lives.
struct SizedFace {
    FreeTypeLibrary::Handle library;
    FT_Face face{nullptr};

    SizedFace() = default;
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;
    // The body runs before the members are destroyed, so the face is released while the library
    // handle still holds FreeType open.
    ~SizedFace() { close(); }

    void close()
    {
        if (face)
            FT_Done_Face(face);
        face = nullptr;
    }

    // Drops the face held before, then loads the new one. On failure the face is null and the
    // object can be used again, which lets callers try the default font on the same object.
    bool open(const FontFile& file, int pixelSize)
    {
        close();
        if (file.path.empty())
            return false;
        library = FreeTypeLibrary::acquire();
        if (!library || FT_New_Face(library.get(), file.path.c_str(), file.index, &face)) {
            face = nullptr;
            return false;
        }
        // At 72 dpi a point is one pixel, and the size is in 26.6 units, 64 to the pixel: 24
        // pixels are passed as 1536. The width of 0 means the same as the height.
        if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pixelSize) * 64, 72, 72)) {
            close();
            return false;
        }
        return true;
    }
};

// The no-break space U+00A0 is not counted here, so a line does not break at it.
bool isBreakingSpace(char32_t c) { return c == U' ' || c == U'\u3000'; }

// The range test must come before the cast: U+24E00 would otherwise be cut to 0x4E00 and be judged
// as a different character. Code points above 0xFFFF thus give no break opportunity of their own.
bool isIdeograph(char32_t c) { return c <= 0xFFFF && StringUtils::isCJKUnicode(static_cast<char16_t>(c)); }

// Code points of strict UTF-8; tabs become spaces and other control characters are dropped.
bool decodeText(const char* text, std::vector<char32_t>& out)
{
    std::u16string units;
    if (!StringUtils::UTF8ToUTF16(text, units))
        return false;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // Joins a surrogate pair into one code point: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200
        // = 0x1F600. The extra step of i skips the second half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (c == U'\t')
            c = U' ';
        // Carriage returns go as well, so "\r\n" breaks a line once.
        if (c < 0x20 && c != U'\n')
            continue;
        out.push_back(c);
    }
    return true;
}

struct PlacedGlyph {
    FT_UInt index;
    FT_Pos x; // 26.6, from the line's start
};

struct Line {
    std::vector<PlacedGlyph> glyphs;
    FT_Pos width{0}; // 26.6; the blanks a line wrapped at are left out
};

// Turns code points into lines of glyphs with pen positions. layout splits at newlines,
// layoutParagraph decides where a line stops, and place positions its glyphs and measures it. The
// face is borrowed and must keep its size meanwhile, because advances are cached by glyph.
class TextLayout {
public:
    explicit TextLayout(FT_Face face) : m_face(face) {}

    // Lines at newlines; with a positive limit (26.6) also at word boundaries, or within a word
    // that alone is wider than the limit.
    std::vector<Line> layout(const std::vector<char32_t>& text, FT_Pos limit)
    {
        std::vector<Line> lines;
        if (text.empty())
            return lines;
        size_t begin = 0;
        for (;;) {
            size_t end = begin;
            while (end < text.size() && text[end] != U'\n')
                ++end;
            layoutParagraph(text, begin, end, limit, lines);
            // The test comes after the paragraph is laid out, so a final newline adds an empty
            // line: "a\n" gives two lines.
            if (end == text.size())
                break;
            begin = end + 1;
        }
        return lines;
    }

private:
    FT_UInt glyphIndex(char32_t c) { return FT_Get_Char_Index(m_face, c); }

    FT_Pos advance(FT_UInt glyph)
    {
        auto it = m_advances.find(glyph);
        if (it != m_advances.end())
            return it->second;
        // A glyph that cannot be loaded counts as zero wide, and that result is cached like any
        // other.
        FT_Pos value = 0;
        if (!FT_Load_Glyph(m_face, glyph, FT_LOAD_DEFAULT))
            value = m_face->glyph->advance.x;
        m_advances.emplace(glyph, value);
        return value;
    }

    FT_Pos kerning(FT_UInt left, FT_UInt right)
    {
        // Index 0 is the missing glyph. It also serves as "no previous glyph" at the start of a
        // line, so the first glyph gets no kerning.
        if (!left || !right || !FT_HAS_KERNING(m_face))
            return 0;
        FT_Vector delta{0, 0};
        if (FT_Get_Kerning(m_face, left, right, FT_KERNING_DEFAULT, &delta))
            return 0;
        return delta.x;
    }

    // Scans ahead until a character would pass the limit, remembering the latest place a break is
    // allowed, then cuts the line and starts again after it. The do-while gives an empty paragraph
    // its one empty line.
    void layoutParagraph(const std::vector<char32_t>& text, size_t begin, size_t end, FT_Pos limit,
                         std::vector<Line>& lines)
    {
        constexpr size_t kNone = static_cast<size_t>(-1);
        size_t start = begin;
        do {
            FT_Pos pen = 0;
            FT_UInt previous = 0;
            size_t breakAt = kNone;
            size_t i = start;
            for (; i < end; ++i) {
                const char32_t c = text[i];
                const FT_UInt glyph = glyphIndex(c);
                // A line may break before an ideograph even when no blank precedes it. This is
                // noted before the overflow test, so that an ideograph that does not fit can
                // itself move to the next line.
                if (isIdeograph(c) && i > start)
                    breakAt = i;
                const FT_Pos next = pen + kerning(previous, glyph) + advance(glyph);
                // The i > start condition puts at least one character on a line. Without it, a
                // limit narrower than a glyph would make the loop stand still.
                if (limit > 0 && next > limit && i > start && !isBreakingSpace(c))
                    break;
                pen = next;
                previous = glyph;
                if (isBreakingSpace(c) || isIdeograph(c))
                    breakAt = i + 1;
            }
            size_t stop = i;
            // With 10-pixel characters and a limit of 40, "ab cd" overflows at "d" and is cut
            // after the blank, leaving "cd" for the next line. "abcde" has no break to go back to
            // and is cut before "e".
            if (i < end && breakAt != kNone && breakAt > start)
                stop = breakAt;
            lines.push_back(place(text, start, stop, stop < end, limit));
            start = stop;
            if (i < end)
                while (start < end && isBreakingSpace(text[start]))
                    ++start;
        } while (start < end);
    }

    // A blank has its width wherever it stands ("Welcome " before another run of rich text),
    // except at the end of a line that wrapped there: that blank is the break. Blanks never wrap,
    // so those that run past the limit hang outside the box instead of widening it.
    Line place(const std::vector<char32_t>& text, size_t begin, size_t end, bool wrapped, FT_Pos limit)
    {
        Line line;
        FT_Pos pen = 0;
        FT_UInt previous = 0;
        for (size_t i = begin; i < end; ++i) {
            const FT_UInt glyph = glyphIndex(text[i]);
            pen += kerning(previous, glyph);
            line.glyphs.push_back({glyph, pen});
            pen += advance(glyph);
            previous = glyph;
            // With 10-pixel characters, "ab " is 20 wide if the line wrapped there. Unwrapped it
            // is 30 without a limit, but 20 with a limit of 25, where the blank hangs outside.
            if (!isBreakingSpace(text[i]) || (!wrapped && (limit <= 0 || pen <= limit)))
                line.width = pen;
        }
        return line;
    }

    FT_Face m_face;
    std::unordered_map<FT_UInt, FT_Pos> m_advances;
};

// Converts 26.6 units to whole pixels, rounding up: 64 gives 1 and 65 gives 2.
int ceilPixels(FT_Pos value) { return static_cast<int>((value + 63) >> 6); }

// Premultiplied RGBA pixels that glyph coverage is laid over, source over destination.
class Canvas {
public:
    // The pixels are borrowed and must hold width x height x 4 bytes.
    Canvas(unsigned char* pixels, int width, int height) : m_pixels(pixels), m_width(width), m_height(height) {}

    // Lays one glyph bitmap in a single colour with its top left corner at (left, top). The corner
    // may lie outside the canvas: pixels beyond the edges are skipped one by one. Bitmaps that are
    // neither grey nor one-bit are ignored.
    void draw(const FT_Bitmap& bitmap, int left, int top, const Color3B& colour)
    {
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
            return;
        const int rows = static_cast<int>(bitmap.rows);
        const int columns = static_cast<int>(bitmap.width);
        // Finds the top row for either sign of the pitch, so that adding the pitch moves one row
        // down. With pitch -8 and 3 rows, the top row starts 16 bytes into the buffer and the
        // later rows step back from there.
        const unsigned char* topRow =
            bitmap.pitch < 0 ? bitmap.buffer - static_cast<ptrdiff_t>(bitmap.pitch) * (rows - 1) : bitmap.buffer;
        for (int r = 0; r < rows; ++r) {
            const int y = top + r;
            if (y < 0 || y >= m_height)
                continue;
            const unsigned char* source = topRow + static_cast<ptrdiff_t>(bitmap.pitch) * r;
            for (int c = 0; c < columns; ++c) {
                const int x = left + c;
                if (x < 0 || x >= m_width)
                    continue;
                unsigned coverage = 0;
                // Coverage is brought to 0..255: with 16 grey levels, 5 becomes 85. One-bit rows
                // store the leftmost pixel in the highest bit, so column 10 is mask 0x20 of byte
                // 1.
                if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                    coverage = bitmap.num_grays == 256 ? source[c] : source[c] * 255u / (bitmap.num_grays - 1u);
                else
                    coverage = (source[c >> 3] & (0x80u >> (c & 7))) ? 255u : 0u;
                blend(m_pixels + (static_cast<size_t>(y) * m_width + x) * 4, colour, coverage);
            }
        }
    }

private:
    // Scales the colour by the coverage and what is already there by the remainder, which keeps
    // the pixel premultiplied. Adding 127 rounds to nearest: a channel of 200 at coverage 128 over
    // an empty pixel gives 100, with alpha 128.
    static void blend(unsigned char* pixel, const Color3B& colour, unsigned coverage)
    {
        if (!coverage)
            return;
        const unsigned rest = 255u - coverage;
        pixel[0] = static_cast<unsigned char>((colour.r * coverage + pixel[0] * rest + 127u) / 255u);
        pixel[1] = static_cast<unsigned char>((colour.g * coverage + pixel[1] * rest + 127u) / 255u);
        pixel[2] = static_cast<unsigned char>((colour.b * coverage + pixel[2] * rest + 127u) / 255u);
        pixel[3] = static_cast<unsigned char>((255u * coverage + pixel[3] * rest + 127u) / 255u);
    }

    unsigned char* m_pixels;
    int m_width;
    int m_height;
};

void drawStroke(FT_Face face, FT_Stroker stroker, FT_UInt glyph, int x, int baseline, Canvas& canvas,
                const Color3B& colour)
{
    // The stroker works on outlines, so embedded bitmaps are turned off for this load.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP))
        return;
    FT_Glyph image = nullptr;
    if (FT_Get_Glyph(face->glyph, &image))
        return;
    // Both calls replace the image and free the one before it when they succeed, and leave it
    // alone when they fail. The single FT_Done_Glyph below therefore frees whichever image is
    // current.
    if (image->format == FT_GLYPH_FORMAT_OUTLINE && !FT_Glyph_Stroke(&image, stroker, 1) &&
        !FT_Glyph_To_Bitmap(&image, FT_RENDER_MODE_NORMAL, nullptr, 1)) {
        const auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(image);
        // FreeType's top counts upwards from the baseline while canvas rows count downwards, hence
        // the subtraction.
        canvas.draw(bitmap->bitmap, x + bitmap->left, baseline - bitmap->top, colour);
    }
    FT_Done_Glyph(image);
}

void drawFill(FT_Face face, FT_UInt glyph, int x, int baseline, Canvas& canvas, const Color3B& colour)
{
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER))
        return;
    // The rendered bitmap lives in the face's one glyph slot and lasts until the next load, so it
    // is drawn at once.
    const FT_GlyphSlot slot = face->glyph;
    canvas.draw(slot->bitmap, x + slot->bitmap_left, baseline - slot->bitmap_top, colour);
}

} // namespace

// Works in three stages: lay out the lines, settle the bitmap size and refuse it if it is too
// large, then draw strokes and fills into a cleared buffer.
Data Device::getTextureDataForText(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                   int& width, int& height, bool& hasPremultipliedAlpha)
{
    if (!text)
        return {};
    std::vector<char32_t> codePoints;
    if (!decodeText(text, codePoints)) {
        log("Device: text is not UTF-8");
        return {};
    }
    const int fontSize = textDefinition.fontSize;
    if (fontSize <= 0 || fontSize > kMaxBitmapSide) {
        log("Device: no font of size %d", fontSize);
        return {};
    }
    SizedFace font;
    const std::string name = baseFontName(textDefinition.fontName);
    // The default font is looked up and opened only when the requested one has no file or does not
    // open.
    if (!font.open(installedFont(name), fontSize) && !font.open(defaultFont(), fontSize)) {
        log("Device: no font for \"%s\" and no default font", name.c_str());
        return {};
    }
    FT_Face face = font.face;

    // Measure within the constraint.
    const float constraintWidth = textDefinition.dimensions.width;
    const float constraintHeight = textDefinition.dimensions.height;
    FT_Pos limit = 0;
    // The width is capped before it is converted, so a huge value cannot overflow; 100.5 pixels
    // become 6432. Zero or a negative width leaves the limit at 0, and lines then break just at
    // newlines.
    if (constraintWidth > 0.0f)
        limit = static_cast<FT_Pos>(std::min(constraintWidth, static_cast<float>(kMaxBitmapSide)) * 64.0f);
    const std::vector<Line> lines = TextLayout(face).layout(codePoints, limit);
    // Rounding up to whole pixels puts the lines at equal whole-pixel steps.
    const int lineHeight = ceilPixels(face->size->metrics.height);
    const int ascender = ceilPixels(face->size->metrics.ascender);
    int measuredWidth = 0;
    for (const Line& line : lines)
        measuredWidth = std::max(measuredWidth, ceilPixels(line.width));
    const long long measuredHeight = static_cast<long long>(lines.size()) * lineHeight;

    // TOP_RIGHT, 0x12, splits into horizontal 2 and vertical 1.
    const int horizontal = static_cast<int>(align) & 0x0F;
    const int vertical = (static_cast<int>(align) >> 4) & 0x0F;

    // The offset of the first line within a taller box: for 40 pixels of text in a box of 100 it
    // is 0 at the top, 30 in the centre and 60 at the bottom. Text taller than the box starts at
    // 0.
    float start = 0.0f;
    if (constraintHeight > static_cast<float>(measuredHeight)) {
        const float room = constraintHeight - static_cast<float>(measuredHeight);
        if (vertical == 3)
            start = std::floor(room / 2.0f); // a box past the int range is refused below
        else if (vertical != 1)
            start = room;
    }
    // The sizes stay in double until the limits are checked, because a requested box may exceed
    // what an int holds.
    double bitmapWidth = measuredWidth;
    if (constraintWidth != 0.0f && constraintWidth > measuredWidth)
        bitmapWidth = constraintWidth;
    double bitmapHeight = static_cast<double>(measuredHeight);
    if (constraintHeight != 0.0f && constraintHeight > measuredHeight)
        bitmapHeight = constraintHeight;
    const bool stroked = textDefinition.stroke.strokeEnabled && textDefinition.stroke.strokeSize > 0.0f;
    // A stroke wider than any bitmap may be (or NaN) has no int pad: refused before converting.
    if (textDefinition.stroke.strokeEnabled && !(textDefinition.stroke.strokeSize <= kMaxBitmapSide)) {
        log("Device: a text stroke of %g is too wide", static_cast<double>(textDefinition.stroke.strokeSize));
        return {};
    }
    // The pad goes on both sides: a stroke of 1.2 rounds up to 2 and makes the bitmap 4 pixels
    // wider and higher.
    const int pad = stroked ? static_cast<int>(std::ceil(textDefinition.stroke.strokeSize)) : 0;
    bitmapWidth += 2.0 * pad;
    bitmapHeight += 2.0 * pad;
    // Empty text with neither dimensions nor stroke ends here. With a box it goes on and yields a
    // blank bitmap.
    if (bitmapWidth < 1.0 || bitmapHeight < 1.0)
        return {};
    // A bitmap no texture can hold is refused before its memory is taken and its glyphs drawn.
    const int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    // A maximum texture size of zero or less is ignored, leaving the 16-bit bound alone.
    const int maxSide = maxTextureSize > 0 ? std::min(kMaxBitmapSide, maxTextureSize) : kMaxBitmapSide;
    if (bitmapWidth > maxSide || bitmapHeight > maxSide) {
        log("Device: text bitmap of %.0f x %.0f is too large (at most %d x %d)", bitmapWidth, bitmapHeight, maxSide,
            maxSide);
        return {};
    }
    const int outWidth = static_cast<int>(bitmapWidth);
    const int outHeight = static_cast<int>(bitmapHeight);
    // The factors are widened first: 32767 x 32767 x 4 is 4,294,705,156, too much for an int.
    const size_t length = static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight) * 4;
    // Within the GL's sides a text area can still ask for a gigabyte (and as much again for its
    // texture): the bytes have a cap of their own.
    const int maxBytes = Settings::getInstance()->getInt(kMaxTextBitmapBytesSetting, kDefaultMaxTextBitmapBytes);
    // The floor of 4 bytes admits one pixel, and it keeps a negative setting from turning into a
    // huge unsigned cap.
    if (length > static_cast<size_t>(std::max(maxBytes, 4))) {
        log("Device: text bitmap of %d x %d takes %zu bytes, more than %d (setting \"%s\")", outWidth, outHeight,
            length, maxBytes, kMaxTextBitmapBytesSetting);
        return {};
    }
    // The memory must start zeroed, since blending reads the pixels already there and zero is
    // fully transparent.
    auto* pixels = static_cast<unsigned char*>(std::calloc(length, 1));
    if (!pixels) {
        log("Device: no memory for a text bitmap of %d x %d", outWidth, outHeight);
        return {};
    }

    // Lines run down from the top of the text rectangle, shifted down by the stroke pad.
    Canvas canvas(pixels, outWidth, outHeight);
    const FT_Pos rectWidth = static_cast<FT_Pos>(outWidth) * 64;
    // Strokes and fills both get their positions from this walk, so the two passes line up. In a
    // bitmap 100 pixels wide, a line of 60 starts at 20 when centred and at 40 when aligned right.
    auto forEachGlyph = [&](auto&& drawGlyph) {
        for (size_t k = 0; k < lines.size(); ++k) {
            const Line& line = lines[k];
            FT_Pos lineX = 0;
            if (horizontal == 3)
                lineX = (rectWidth - line.width) / 2;
            else if (horizontal == 2)
                lineX = rectWidth - line.width;
            const long long baseline =
                pad + static_cast<long long>(start) + static_cast<long long>(k) * lineHeight + ascender;
            // Lines that start below the bitmap are left out, and so are those after them, which
            // lie lower still. The test also keeps the baseline small enough for the int
            // conversion.
            if (baseline - ascender >= outHeight)
                break;
            for (const PlacedGlyph& glyph : line.glyphs)
                drawGlyph(glyph.index, static_cast<int>((lineX + glyph.x + 32) >> 6), static_cast<int>(baseline));
        }
    };
    if (stroked) {
        FT_Stroker stroker = nullptr;
        // If no stroker can be made, the text is drawn without its stroke, at the padded size.
        if (!FT_Stroker_New(font.library.get(), &stroker)) {
            // FreeType takes a radius in 26.6 units, so the factor is 32, half of 64: a stroke of
            // 3 gives 96, or 1.5 pixels on either side of the outline.
            FT_Stroker_Set(stroker, static_cast<FT_Fixed>(textDefinition.stroke.strokeSize * 32.0f),
                           FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
            forEachGlyph([&](FT_UInt glyph, int x, int baseline) {
                drawStroke(face, stroker, glyph, x, baseline, canvas, textDefinition.stroke.strokeColor);
            });
            FT_Stroker_Done(stroker);
        }
    }
    // Fills come after all the strokes, otherwise the stroke of one glyph would cover part of its
    // neighbour's fill.
    forEachGlyph([&](FT_UInt glyph, int x, int baseline) {
        drawFill(face, glyph, x, baseline, canvas, textDefinition.fontFillColor);
    });

    Data result;
    result.fastSet(pixels, static_cast<std::int64_t>(length));
    width = outWidth;
    height = outHeight;
    hasPremultipliedAlpha = true;
    return result;
}

} // namespace mica

namespace mica {

// The open font with its caches. Advances are kept in pixels by glyph index, so characters the
// font lacks share the entry of glyph 0.
struct SystemFontMetrics::Face {
    SizedFace font;
    std::unordered_map<FT_UInt, float> advances;
    // The glyphs of the first code points, which most texts are made of.
    FT_UInt latin[256]{};
    bool hasKerning{false};

    FT_UInt glyphIndex(char32_t c)
    {
        if (c < 256) {
            // Zero marks an entry not looked up yet, so a character missing from the font is asked
            // for again each time.
            if (c && !latin[c])
                latin[c] = FT_Get_Char_Index(font.face, c);
            return latin[c];
        }
        return FT_Get_Char_Index(font.face, c);
    }
};

SystemFontMetrics::SystemFontMetrics(const std::string& fontName, int pixelSize)
{
    // Leaving early keeps m_face null, the state isValid reports and the width methods answer with
    // 0.
    if (pixelSize <= 0 || pixelSize > kMaxBitmapSide)
        return;
    auto face = std::make_unique<Face>();
    const std::string name = baseFontName(fontName);
    if (!face->font.open(installedFont(name), pixelSize) && !face->font.open(defaultFont(), pixelSize))
        return;
    face->hasKerning = FT_HAS_KERNING(face->font.face);
    m_face = std::move(face);
}

// Defined here because unique_ptr needs the complete Face type to delete it, and the header just
// declares it.
SystemFontMetrics::~SystemFontMetrics() = default;

bool SystemFontMetrics::isValid() const { return m_face != nullptr; }

float SystemFontMetrics::advance(char32_t codePoint)
{
    if (!m_face)
        return 0.0f;
    const FT_UInt glyph = m_face->glyphIndex(codePoint);
    auto it = m_face->advances.find(glyph);
    if (it != m_face->advances.end())
        return it->second;
    float value = 0.0f;
    // Advances come in 26.6 units: 608 becomes 9.5 pixels. A glyph that fails to load is cached as
    // 0.
    if (!FT_Load_Glyph(m_face->font.face, glyph, FT_LOAD_DEFAULT))
        value = static_cast<float>(m_face->font.face->glyph->advance.x) / 64.0f;
    m_face->advances.emplace(glyph, value);
    return value;
}

float SystemFontMetrics::kerning(char32_t left, char32_t right)
{
    if (!m_face || !m_face->hasKerning)
        return 0.0f;
    const FT_UInt l = m_face->glyphIndex(left);
    const FT_UInt r = m_face->glyphIndex(right);
    FT_Vector delta{0, 0};
    // Missing glyphs have no kerning, and the order of the tests keeps them from reaching
    // FreeType. A negative result moves the pair closer together.
    if (!l || !r || FT_Get_Kerning(m_face->font.face, l, r, FT_KERNING_DEFAULT, &delta))
        return 0.0f;
    return static_cast<float>(delta.x) / 64.0f;
}

} // namespace mica
