/*
 * Turns the text of an atlas into lists of pages and regions, loads the page images and makes
 * attachments from the regions. skAtlas_createFromFile reads the bytes and hands them to
 * skAtlas_create, which walks them in file order and copies what it keeps, so the bytes can go
 * afterwards. A page's image is loaded before its regions are parsed, because their texture
 * coordinates divide by the page size. The attachment loader looks regions up by path and leaves
 * pointers to them in region and mesh attachments, so the atlas must live as long as those are
 * used.
 */
#include "editor-support/skeleton/Atlas.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "editor-support/skeleton/Extension.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace mica {
namespace skeleton {

namespace {
// Shared by all atlases; while it is null, page images come from the director's texture cache.
skTextureLoader s_textureLoader = nullptr;

// The position in the list is the value stored in the page, so the order matters: RGB565 is 3 and
// RGBA8888 is 6. The parser passes the length 7 by hand, here and for the filters.
const char* const kFormatNames[] = {"Alpha", "Intensity", "LuminanceAlpha", "RGB565", "RGBA4444", "RGB888",
                                    "RGBA8888"};
const char* const kFilterNames[] = {"Nearest", "Linear", "MipMap", "MipMapNearestNearest", "MipMapLinearNearest",
                                    "MipMapNearestLinear", "MipMapLinearLinear"};

/// A slice of the atlas text (not zero-terminated).
struct Str {
    const char* begin{nullptr};
    const char* end{nullptr};

    bool empty() const { return begin == end; }
    std::size_t length() const { return static_cast<std::size_t>(end - begin); }
};

// Unlike std::isspace this does not depend on the locale and accepts negative char values.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Moves only the two pointers and leaves the text as it is. A slice of nothing but blanks ends
// with begin equal to end, which is what empty() tests.
void trim(Str* str)
{
    while (str->begin < str->end && isSpace(*str->begin))
        ++str->begin;
    while (str->end > str->begin && isSpace(str->end[-1]))
        --str->end;
}

/// The line position of one atlas read.
struct LineReader {
    // Start of the next unread line; equal to end once the text is used up.
    const char* position;
    const char* end;

    bool readLine(Str* line)
    {
        // Text that ends in a newline gives no extra empty line: after "a\n" the position already
        // equals end.
        if (position >= end)
            return false;
        line->begin = position;
        // memchr rather than strchr, because the text need not be zero-terminated.
        const void* newline = std::memchr(position, '\n', static_cast<std::size_t>(end - position));
        if (newline) {
            line->end = static_cast<const char*>(newline);
            position = line->end + 1;
        } else {
            line->end = end;
            position = end;
        }
        // This also drops the '\r' of Windows line ends and the indentation of the fields, and it
        // turns a line of blanks into an empty one.
        trim(line);
        return true;
    }

    /// The trimmed text after the line's first ':'.
    bool readValue(Str* value)
    {
        Str line;
        if (!readLine(&line))
            return false;
        // Only the first colon splits the line, so the value may contain others. The label before
        // it is not checked, and the line is used up even when there is no colon.
        const void* colon = std::memchr(line.begin, ':', line.length());
        if (!colon)
            return false;
        value->begin = static_cast<const char*>(colon) + 1;
        value->end = line.end;
        trim(value);
        return true;
    }

    /// Up to four comma-separated values after the first ':'; 0 when the line cannot be read.
    int readTuple(Str tuple[4])
    {
        Str line;
        if (!readLine(&line))
            return 0;
        const void* colon = std::memchr(line.begin, ':', line.length());
        if (!colon)
            return 0;
        const char* start = static_cast<const char*>(colon) + 1;
        int count = 0;
        // At most three commas split the line. "size: 64, 32" gives "64" and "32" and returns 2,
        // while "format: RGBA8888" has no comma and returns 1. With a fifth value the last slice
        // is "4, 5", which toInt reads as 4.
        for (; count < 3; ++count) {
            const void* comma = std::memchr(start, ',', static_cast<std::size_t>(line.end - start));
            if (!comma)
                break;
            tuple[count].begin = start;
            tuple[count].end = static_cast<const char*>(comma);
            trim(&tuple[count]);
            start = static_cast<const char*>(comma) + 1;
        }
        // Whatever follows the last comma taken is the last value; it may be empty, and it still
        // counts.
        tuple[count].begin = start;
        tuple[count].end = line.end;
        trim(&tuple[count]);
        return count + 1;
    }
};

// Makes a zero-terminated copy that the caller owns and frees with SK_FREE.
char* copyStr(const Str& str)
{
    char* copy = SK_MALLOC(char, str.length() + 1);
    std::memcpy(copy, str.begin, str.length());
    copy[str.length()] = 0;
    return copy;
}

/// A base-10 integer from the start of the value; text after the digits is ignored.
int32_t toInt(const Str& str)
{
    // A value without digits gives 0.
    const char* p = str.begin;
    bool negative = false;
    if (p < str.end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    for (; p < str.end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Holding the value at one above INT32_MAX keeps long digit runs from overflowing 64 bits
        // and still leaves room for the lowest integer: "-2147483648" stays exact, while
        // "99999999999" ends as INT32_MAX.
        if (value > INT32_MAX)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

/// The value equals the word's first characters (so an empty value matches every word).
bool matches(const Str& value, const char* word)
{
    const std::size_t length = value.length();
    // The length is tested first, since memcmp would otherwise read past the end of a shorter
    // word.
    return length <= std::strlen(word) && std::memcmp(value.begin, word, length) == 0;
}

/// The last name the value matches, else -1.
int32_t indexOf(const Str& value, const char* const* names, int32_t count)
{
    // Searching from the end decides between names with a common start: "MipMap" fits five of the
    // filter names and gives 6, the last of them, while "Linear" fits just one and gives 1.
    for (int32_t i = count - 1; i >= 0; --i) {
        if (matches(value, names[i]))
            return i;
    }
    return -1;
}

/// Texture coordinate of a pixel on a page side; a side of 0 pixels gives 0.
float toUnit(int32_t pixel, int32_t side)
{
    // The result is not clamped: pixel 64 on a side of 256 gives 0.25, and a pixel beyond the side
    // gives more than 1.
    return side != 0 ? static_cast<float>(pixel) / static_cast<float>(side) : 0.0f;
}

/// A page image named in the atlas stays in the atlas's folder or below it.
bool staysInFolder(const char* name)
{
    if (name[0] == '/' || name[0] == '\\')
        return false;
    // Number of folders below the atlas's folder after the parts read so far. "a/../b.png" goes 1,
    // 0, 1 and is accepted; "a/../../b.png" goes 1, 0, -1 and is not.
    int depth = 0;
    const char* part = name;
    while (true) {
        const char* end = part;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        const std::size_t length = static_cast<std::size_t>(end - part);
        // ".." goes up one level, while "." and the empty part between two separators change
        // nothing.
        if (length == 2 && part[0] == '.' && part[1] == '.')
            --depth;
        else if (length > 0 && !(length == 1 && part[0] == '.'))
            ++depth;
        // Tested after each part, so a name that leaves the folder and comes back later is refused
        // too.
        if (depth < 0)
            return false;
        if (!*end)
            return true;
        part = end + 1;
    }
}

void appendPage(skAtlas* atlas, skAtlasPage* page)
{
    // Walking the links themselves rather than the pages lets an empty list work without a special
    // case. Pages stay in file order.
    skAtlasPage** tail = &atlas->pages;
    while (*tail)
        tail = &(*tail)->next;
    *tail = page;
}
} // namespace

// The zeroed memory leaves texture and next null. The page keeps its own copy of the name and is
// not yet in the atlas's list; appendPage does that.
skAtlasPage* skAtlasPage_create(skAtlas* atlas, const char* name)
{
    auto* self = SK_CALLOC(skAtlasPage, 1);
    self->atlas = atlas;
    self->name = _spUtil_copyString(name);
    return self;
}

// Does not unlink the page from its atlas, so whoever walks the list must read next beforehand.
void skAtlasPage_dispose(skAtlasPage* self)
{
    if (!self)
        return;
    _spAtlasPage_disposeTexture(self);
    SK_FREE(self->name);
    SK_FREE(self);
}

// All fields start at zero, so splits and pads stay null for a region without those lines, and a
// half-parsed region can be disposed of.
skAtlasRegion* skAtlasRegion_create()
{
    return SK_CALLOC(skAtlasRegion, 1);
}

// Frees what the region owns; its page belongs to the atlas and is left alone.
void skAtlasRegion_dispose(skAtlasRegion* self)
{
    if (!self)
        return;
    SK_FREE(self->name);
    SK_FREE(self->splits);
    SK_FREE(self->pads);
    SK_FREE(self);
}

// Only the order of lines counts. A page is its name, an optional size, format, filter and repeat.
// Each region after it is its name, rotate, position, size, optional splits and pads, untrimmed
// size, offset and index, until a blank line ends the page. Each failure disposes of the whole
// atlas and returns null. A length of 0 gives an atlas without pages.
skAtlas* skAtlas_create(const char* bytes, int32_t length, const char* directory, void* userObject)
{
    if (!bytes || length < 0)
        return nullptr;
    if (!directory)
        directory = "";
    auto* self = SK_CALLOC(skAtlas, 1);
    self->userObject = userObject;

    const std::size_t dirLength = std::strlen(directory);
    // Folder "img" and page "a.png" become "img/a.png"; "img/" gets no second separator.
    const bool needsSeparator =
        dirLength > 0 && directory[dirLength - 1] != '/' && directory[dirLength - 1] != '\\';
    LineReader reader{bytes, bytes + length};
    // The page that regions are added to; null means that the next non-empty line names a new
    // page.
    skAtlasPage* page = nullptr;
    // End of the region list, which runs on across pages, so adding a region needs no walk.
    skAtlasRegion* lastRegion = nullptr;
    Str line;
    // The slices point into bytes and are overwritten by the next readTuple, and slots beyond the
    // returned count keep old content. Convert values before reading on, and check the count
    // first.
    Str tuple[4];
    while (reader.readLine(&line)) {
        // Several blank lines in a row, or some at the start, do no harm. Inside a region's lines
        // a blank one makes the parse fail.
        if (line.empty()) {
            page = nullptr;
            continue;
        }
        if (!page) {
            // A zero-terminated copy for building the path. The page holds its own, so this one
            // must be freed on each way out of the block.
            char* name = copyStr(line);
            page = skAtlasPage_create(self, name);
            // Linked before the other lines are read, so that skAtlas_dispose also releases this
            // page when one of them is bad.
            appendPage(self, page);

            int count = reader.readTuple(tuple);
            // The size line is optional and recognised by its two values: "size: 512,256" gives 2
            // and the format is on the next line. Without it the size stays 0 until the image is
            // loaded.
            if (count == 2) {
                page->width = toInt(tuple[0]);
                page->height = toInt(tuple[1]);
                count = reader.readTuple(tuple);
            }
            // Covers both reads above, the first line and the one after a size.
            if (count == 0) {
                SK_FREE(name);
                skAtlas_dispose(self);
                return nullptr;
            }
            page->format = indexOf(tuple[0], kFormatNames, 7);

            count = reader.readTuple(tuple);
            if (count == 0) {
                SK_FREE(name);
                skAtlas_dispose(self);
                return nullptr;
            }
            page->minFilter = indexOf(tuple[0], kFilterNames, 7);
            // With a single filter value the second filter is stored as -1, the same as for an
            // unknown name.
            page->magFilter = count > 1 ? indexOf(tuple[1], kFilterNames, 7) : -1;

            Str repeat;
            if (!reader.readValue(&repeat)) {
                SK_FREE(name);
                skAtlas_dispose(self);
                return nullptr;
            }
            page->uWrap = 0;
            page->vWrap = 0;
            // An empty value matches "none" as well, so the first character is read only from a
            // value that has one.
            if (!matches(repeat, "none")) {
                const char first = repeat.begin[0];
                page->uWrap = first == 'y' ? 1 : 2;
                page->vWrap = first == 'x' ? 1 : 2;
            }

            // This has to happen before the regions are read: loading replaces the page size that
            // their coordinates divide by. A refused page stays in the list with the size from the
            // file and no texture, and its regions are parsed as usual.
            if (staysInFolder(name)) {
                // The two extra bytes are for the separator and the terminating zero.
                char* path = SK_MALLOC(char, dirLength + std::strlen(name) + 2);
                std::memcpy(path, directory, dirLength);
                std::size_t at = dirLength;
                if (needsSeparator)
                    path[at++] = '/';
                std::strcpy(path + at, name);
                _spAtlasPage_createTexture(page, path);
                SK_FREE(path);
            } else {
                log("skeleton atlas: page '%s' lies outside the atlas's folder, refused", name);
            }
            SK_FREE(name);
            continue;
        }

        skAtlasRegion* region = skAtlasRegion_create();
        // The region joins the list before its fields are read, so that a failure further down
        // releases it with the atlas.
        if (lastRegion)
            lastRegion->next = region;
        else
            self->regions = region;
        lastRegion = region;
        region->page = page;
        region->name = copyStr(line);

        Str rotate;
        if (!reader.readValue(&rotate)) {
            skAtlas_dispose(self);
            return nullptr;
        }
        // Values such as "false" or "90" give 0.
        region->rotate = matches(rotate, "true") ? 1 : 0;

        if (reader.readTuple(tuple) != 2) {
            skAtlas_dispose(self);
            return nullptr;
        }
        region->x = toInt(tuple[0]);
        region->y = toInt(tuple[1]);
        if (reader.readTuple(tuple) != 2) {
            skAtlas_dispose(self);
            return nullptr;
        }
        region->width = toInt(tuple[0]);
        region->height = toInt(tuple[1]);

        /* In 64-bit integers: positions and sizes near the int limits must not overflow */
        const int64_t right = static_cast<int64_t>(region->x) + (region->rotate ? region->height : region->width);
        // A rotated region lies on the page with its sides swapped: width 100 and height 40 at
        // 10,10 end at right 50 and bottom 110.
        const int64_t bottom = static_cast<int64_t>(region->y) + (region->rotate ? region->width : region->height);
        region->u = toUnit(region->x, page->width);
        region->v = toUnit(region->y, page->height);
        // toUnit takes 32-bit pixels and would cut the 64-bit sum, so its rule for a side of 0 is
        // repeated here. A right edge of 50 on a page 200 wide gives 0.25.
        region->u2 = page->width != 0 ? static_cast<float>(right) / static_cast<float>(page->width) : 0.0f;
        region->v2 = page->height != 0 ? static_cast<float>(bottom) / static_cast<float>(page->height) : 0.0f;

        int count = reader.readTuple(tuple);
        // The optional lines are known only by their four values. The first such line is taken as
        // splits and a second one as pads; a line with fewer values is already the untrimmed size.
        if (count == 4) {
            region->splits = SK_CALLOC(int32_t, 4);
            for (int i = 0; i < 4; ++i)
                region->splits[i] = toInt(tuple[i]);
            count = reader.readTuple(tuple);
            if (count == 4) {
                region->pads = SK_CALLOC(int32_t, 4);
                for (int i = 0; i < 4; ++i)
                    region->pads[i] = toInt(tuple[i]);
                count = reader.readTuple(tuple);
            }
        }
        // Tests the last of up to three reads, whichever line that was.
        if (count == 0) {
            skAtlas_dispose(self);
            return nullptr;
        }
        region->untrimmedWidth = toInt(tuple[0]);
        // With a missing second value the height is 0, and skRegionAttachment_updateOffset then
        // gives the region no vertical extent.
        region->untrimmedHeight = count > 1 ? toInt(tuple[1]) : 0;

        count = reader.readTuple(tuple);
        if (count == 0) {
            skAtlas_dispose(self);
            return nullptr;
        }
        region->offsetX = toInt(tuple[0]);
        region->offsetY = count > 1 ? toInt(tuple[1]) : 0;

        Str index;
        if (!reader.readValue(&index)) {
            skAtlas_dispose(self);
            return nullptr;
        }
        region->index = toInt(index);
    }
    return self;
}

skAtlas* skAtlas_createFromFile(const char* path, void* userObject)
{
    if (!path)
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* separator = slash > backslash ? slash : backslash;
    std::size_t dirLength = 0;
    // "img/a.atlas" gives "img" and a bare file name gives no folder. For "/a.atlas" the separator
    // itself is kept, since dropping it would turn the root into a relative path.
    if (separator)
        dirLength = separator == path ? 1 : static_cast<std::size_t>(separator - path);
    char* directory = SK_MALLOC(char, dirLength + 1);
    std::memcpy(directory, path, dirLength);
    directory[dirLength] = 0;

    int length = 0;
    char* bytes = _spUtil_readFile(path, &length);
    skAtlas* atlas = bytes ? skAtlas_create(bytes, length, directory, userObject) : nullptr;
    SK_FREE(bytes);
    SK_FREE(directory);
    return atlas;
}

// Also the clean-up for a partly parsed atlas. Region pointers held by attachments dangle
// afterwards, and userObject is left to the caller.
void skAtlas_dispose(skAtlas* self)
{
    if (!self)
        return;
    skAtlasPage* page = self->pages;
    while (page) {
        skAtlasPage* next = page->next;
        skAtlasPage_dispose(page);
        page = next;
    }
    skAtlasRegion* region = self->regions;
    while (region) {
        skAtlasRegion* next = region->next;
        skAtlasRegion_dispose(region);
        region = next;
    }
    SK_FREE(self);
}

skAtlasRegion* skAtlas_findRegion(const skAtlas* self, const char* name)
{
    if (!name)
        return nullptr;
    // Compares names one after the other on each call. The result belongs to the atlas and is
    // valid until skAtlas_dispose.
    for (skAtlasRegion* region = self->regions; region; region = region->next) {
        if (region->name && std::strcmp(region->name, name) == 0)
            return region;
    }
    return nullptr;
}

// Attachment loader ----------------------------------------------------------------------------

namespace {
// Works for both mesh types because they name these fields alike. It copies only the region's
// corners; the coordinates of each vertex come later from the mesh's updateUVs function, which
// needs these values first.
template <class Mesh>
void copyRegion(Mesh* mesh, const skAtlasRegion* region)
{
    mesh->atlasRegion = const_cast<skAtlasRegion*>(region);
    mesh->regionU = region->u;
    mesh->regionV = region->v;
    mesh->regionU2 = region->u2;
    mesh->regionV2 = region->v2;
    mesh->regionRotate = region->rotate;
    mesh->regionOffsetX = region->offsetX;
    mesh->regionOffsetY = region->offsetY;
    mesh->regionWidth = region->width;
    mesh->regionHeight = region->height;
    mesh->regionUntrimmedWidth = region->untrimmedWidth;
    mesh->regionUntrimmedHeight = region->untrimmedHeight;
}

// The path selects the atlas region, while the name only labels the attachment; the skin is not
// used. A null result comes with an error set in the loader.
skAttachment* newAtlasAttachment(skAttachmentLoader* loader, skSkin*, int32_t type, const char* name,
                                 const char* path)
{
    // The cast holds because only skAtlasAttachmentLoader_create installs this function.
    auto* self = static_cast<skAtlasAttachmentLoader*>(loader);
    switch (type) {
    case SK_ATTACHMENT_BOUNDING_BOX:
        return skBoundingBoxAttachment_create(name);
    case SK_ATTACHMENT_REGION:
    case SK_ATTACHMENT_MESH:
    case SK_ATTACHMENT_SKINNED_MESH: {
        // Looked up before anything is created, so a missing region leaves nothing to release.
        const skAtlasRegion* region = skAtlas_findRegion(self->atlas, path);
        if (!region) {
            _spAttachmentLoader_setError(loader, "Region not found: ", path);
            return nullptr;
        }
        if (type == SK_ATTACHMENT_MESH) {
            skMeshAttachment* mesh = skMeshAttachment_create(name);
            copyRegion(mesh, region);
            return mesh;
        }
        if (type == SK_ATTACHMENT_SKINNED_MESH) {
            skSkinnedMeshAttachment* mesh = skSkinnedMeshAttachment_create(name);
            copyRegion(mesh, region);
            return mesh;
        }
        skRegionAttachment* attachment = skRegionAttachment_create(name);
        attachment->atlasRegion = const_cast<skAtlasRegion*>(region);
        // Texture coordinates are final here, but the corner offsets are not:
        // skRegionAttachment_updateOffset has to run once the attachment's size, scale, rotation
        // and position are set.
        skRegionAttachment_setUVs(attachment, region->u, region->v, region->u2, region->v2, region->rotate);
        attachment->regionOffsetX = region->offsetX;
        attachment->regionOffsetY = region->offsetY;
        attachment->regionWidth = region->width;
        attachment->regionHeight = region->height;
        attachment->regionUntrimmedWidth = region->untrimmedWidth;
        attachment->regionUntrimmedHeight = region->untrimmedHeight;
        return attachment;
    }
    default:
        _spAttachmentLoader_setUnknownTypeError(loader, type);
        return nullptr;
    }
}
} // namespace

skAtlasAttachmentLoader* skAtlasAttachmentLoader_create(skAtlas* atlas)
{
    auto* self = SK_CALLOC(skAtlasAttachmentLoader, 1);
    // The plain base clean-up is enough, as the loader adds only a borrowed atlas pointer;
    // skAttachmentLoader_dispose frees the struct itself.
    _spAttachmentLoader_init(self, _spAttachmentLoader_deinit, newAtlasAttachment);
    self->atlas = atlas;
    return self;
}

// Engine glue ----------------------------------------------------------------------------------

char* _spUtil_readFile(const char* path, int* length)
{
    // Set first, so that each failure below reports a length of 0.
    if (length)
        *length = 0;
    if (!path)
        return nullptr;
    FileUtils* files = FileUtils::getInstance();
    const Data data = files->getDataFromFile(files->fullPathForFilename(path));
    // The size must fit the int length, and the buffer needs one more byte for the zero.
    if (data.isNull() || data.getSize() >= INT32_MAX)
        return nullptr;
    const auto size = static_cast<std::size_t>(data.getSize());
    char* bytes = SK_MALLOC(char, size + 1);
    if (!bytes)
        return nullptr;
    std::memcpy(bytes, data.getBytes(), size);
    bytes[size] = 0;
    if (length)
        *length = static_cast<int>(size);
    return bytes;
}

// Affects only pages loaded after the call, and skAtlas_create loads them while parsing, so set it
// before creating the atlas.
void skAtlasPage_setTextureLoader(skTextureLoader loader)
{
    s_textureLoader = loader;
}

void _spAtlasPage_createTexture(skAtlasPage* page, const char* imagePath)
{
    if (s_textureLoader) {
        // The hook replaces everything below, so it must retain the texture itself:
        // _spAtlasPage_disposeTexture releases it later.
        s_textureLoader(page, imagePath);
        return;
    }
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(imagePath);
    /* Without its image the page keeps the size from the atlas so that its regions stay sane */
    if (!texture)
        return;
    // The page's own reference keeps the texture alive if the cache drops it.
    texture->retain();
    page->texture = texture;
    page->width = texture->getPixelsWide();
    page->height = texture->getPixelsHigh();
}

void _spAtlasPage_disposeTexture(skAtlasPage* page)
{
    // Clearing the pointer makes a second call do nothing instead of releasing twice.
    if (page->texture) {
        page->texture->release();
        page->texture = nullptr;
    }
}

} // namespace skeleton
} // namespace mica
