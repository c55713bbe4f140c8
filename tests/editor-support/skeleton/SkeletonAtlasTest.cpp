#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "editor-support/skeleton/Atlas.h"
#include "support/TempDir.h"

using namespace mica::skeleton;

namespace {
/// Page images as the stand-in texture loader sees them: the paths asked for, and the pixel
/// size of each known image (an unknown one does not load).
std::vector<std::string> g_loadedPaths;
// Keyed by the exact path handed to the loader, directory included: "dir/hero.png" when the atlas
// is read with "dir", but plain "hero.png" when the directory is empty.
std::map<std::string, std::pair<int, int>> g_images;

void fakeTextureLoader(skAtlasPage* page, const char* path)
{
    // Recorded before the lookup, so a path whose image is unknown still shows up in
    // g_loadedPaths.
    g_loadedPaths.emplace_back(path);
    const auto image = g_images.find(path);
    // Returning without touching the page leaves the size written in the atlas text in place,
    // which the lost.png test depends on.
    if (image == g_images.end())
        return;
    // Replaces the size from the text before the regions are computed: hero.png is written as
    // 64,32, but with {128, 64} registered a region at x = 8 gets u = 8/128.
    page->width = image->second.first;
    page->height = image->second.second;
}

// Googletest builds a new fixture object for each test, while the two globals and the installed
// loader outlive it. The constructor therefore clears what an earlier test left behind, and the
// destructor uninstalls the loader and frees the last atlas.
class SkeletonAtlasTest : public ::testing::Test {
protected:
    SkeletonAtlasTest()
    {
        g_loadedPaths.clear();
        g_images.clear();
        skAtlasPage_setTextureLoader(fakeTextureLoader);
    }
    ~SkeletonAtlasTest() override
    {
        skAtlasPage_setTextureLoader(nullptr);
        skAtlas_dispose(m_atlas);
    }

    // Parses the text by its explicit length and returns null when the parser refuses it; m_atlas
    // is then null too. The fixture keeps ownership, so callers must not dispose the result.
    skAtlas* read(const std::string& text, const char* directory = "")
    {
        // Frees the atlas of the previous call, which lets tests call read() in a loop. On the
        // first call m_atlas is still null, so this relies on skAtlas_dispose accepting null.
        skAtlas_dispose(m_atlas);
        m_atlas = skAtlas_create(text.data(), static_cast<int32_t>(text.size()), directory, nullptr);
        return m_atlas;
    }

    skAtlas* m_atlas{nullptr};
};

// Covers the optional parts of the format in one text: a leading blank line, a page with a size
// line and one without, regions with and without split and pad, two regions named "head", and a
// shortened and an empty rotate value. Blank lines separate the pages. Many expectations below are
// worked out from these numbers, so changing one here means recomputing them.
const char* const kTwoPages = "\n"
                              "hero.png\n"
                              "size: 64,32\n"
                              "format: RGBA8888\n"
                              "filter: Linear,MipMap\n"
                              "repeat: none\n"
                              "head\n"
                              "  rotate: false\n"
                              "  xy: 8, 4\n"
                              "  size: 16, 8\n"
                              "  split: 1, 2, 3, 4\n"
                              "  orig: 20, 10\n"
                              "  offset: 2, 1\n"
                              "  index: -1\n"
                              "arm\n"
                              "  rotate: true\n"
                              "  xy: 0, 16\n"
                              "  size: 16, 8\n"
                              "  split: 1, 1, 1, 1\n"
                              "  pad: 5, 6, 7, 8\n"
                              "  orig: 16, 8\n"
                              "  offset: 0, 0\n"
                              "  index: 3\n"
                              "head\n"
                              "  rotate: t\n"
                              "  xy: 0, 0\n"
                              "  size: 1, 1\n"
                              "  orig: 1, 1\n"
                              "  offset: 0, 0\n"
                              "  index: 0\n"
                              "\n"
                              "\n"
                              "tail.png\n"
                              "format: Alpha\n"
                              "filter: Nearest,Nearest\n"
                              "repeat: xy\n"
                              "tip\n"
                              "  rotate:\n"
                              "  xy: 1, 2\n"
                              "  size: 3, 4\n"
                              "  orig: 3, 4\n"
                              "  offset: 0, 0\n"
                              "  index: 7\n";
} // namespace

TEST_F(SkeletonAtlasTest, PagesAndRegionsReadInFileOrder)
{
    g_images["dir/hero.png"] = {128, 64};
    g_images["dir/tail.png"] = {10, 20};
    skAtlas* atlas = read(kTwoPages, "dir");
    ASSERT_NE(atlas, nullptr);
    // Compares the whole list, so it also shows that each page is requested once, in file order,
    // with a slash put between directory and name.
    EXPECT_EQ(g_loadedPaths, (std::vector<std::string>{"dir/hero.png", "dir/tail.png"}));

    skAtlasPage* hero = atlas->pages;
    ASSERT_NE(hero, nullptr);
    EXPECT_STREQ(hero->name, "hero.png");
    EXPECT_EQ(hero->format, 6);
    EXPECT_EQ(hero->minFilter, 1);
    // The text says "MipMap", which is no complete match for the names "MipMapN..." and
    // "MipMapL..." tried further down; the search takes the last name it fits, number 6.
    EXPECT_EQ(hero->magFilter, 6) << "MipMap is a prefix of the last filter name";
    EXPECT_EQ(hero->uWrap, 0);
    EXPECT_EQ(hero->vWrap, 0);
    EXPECT_EQ(hero->width, 128) << "the loaded image's size replaces the written one";
    skAtlasPage* tail = hero->next;
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->format, 0) << "one value on the first line: it is the format line";
    EXPECT_EQ(tail->uWrap, 2);
    EXPECT_EQ(tail->vWrap, 1);
    EXPECT_EQ(tail->next, nullptr);

    skAtlasRegion* head = skAtlas_findRegion(atlas, "head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head, atlas->regions) << "the first of two regions of that name";
    EXPECT_EQ(head->page, hero);
    EXPECT_EQ(head->rotate, 0);
    EXPECT_EQ(head->x, 8);
    EXPECT_EQ(head->height, 8);
    // The region starts at 8,4 and is 16 by 8 pixels on a 128 by 64 page, so u2 = (8 + 16)/128 and
    // v2 = (4 + 8)/64.
    EXPECT_FLOAT_EQ(head->u, 8.0f / 128);
    EXPECT_FLOAT_EQ(head->v, 4.0f / 64);
    EXPECT_FLOAT_EQ(head->u2, 24.0f / 128);
    EXPECT_FLOAT_EQ(head->v2, 12.0f / 64);
    ASSERT_NE(head->splits, nullptr);
    EXPECT_EQ(head->splits[3], 4);
    EXPECT_EQ(head->pads, nullptr);
    EXPECT_EQ(head->untrimmedWidth, 20);
    EXPECT_EQ(head->untrimmedHeight, 10);
    EXPECT_EQ(head->offsetX, 2);
    EXPECT_EQ(head->index, -1);

    skAtlasRegion* arm = skAtlas_findRegion(atlas, "arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->rotate, 1);
    // Region "arm" starts at 0,16 with size 16,8. Turned on the page it covers 8 pixels across and
    // 16 down, so u2 = (0 + 8)/128 and v2 = (16 + 16)/64.
    EXPECT_FLOAT_EQ(arm->u2, 8.0f / 128) << "rotated: width and height swap on the page";
    EXPECT_FLOAT_EQ(arm->v2, 32.0f / 64);
    ASSERT_NE(arm->pads, nullptr);
    EXPECT_EQ(arm->pads[0], 5);
    EXPECT_EQ(arm->untrimmedWidth, 16);

    // The second "head" can't be reached by name, since the lookup stops at the first one, so it
    // is reached through the list as the region after "arm".
    EXPECT_EQ(arm->next->rotate, 1) << "t is a prefix of true";
    skAtlasRegion* tip = skAtlas_findRegion(atlas, "tip");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->page, tail);
    EXPECT_EQ(tip->rotate, 1) << "an empty value matches every word";
    EXPECT_EQ(skAtlas_findRegion(atlas, "Tip"), nullptr);
}

TEST_F(SkeletonAtlasTest, ValueLinesReadByPosition)
{
    struct Case {
        const char* name;
        const char* format;
        const char* filter;
        const char* repeat;
        int32_t expectedFormat, minFilter, magFilter, uWrap, vWrap;
    };
    // A name is matched as a prefix, starting from the end of the name table: "RGB" fits both
    // RGB565 (3) and RGBA8888 (6) and yields 6. A format or filter that fits nothing yields -1, as
    // does a missing second filter. An unknown repeat word yields 2 for both directions, unlike
    // "none", which yields 0.
    const Case cases[] = {
        {"exact names", "RGB565", "Nearest,Linear", "none", 3, 0, 1, 0, 0},
        {"prefixes, searched from the last", "RGB", "MipMapN,MipMapL", "y", 6, 5, 6, 1, 2},
        {"unknown values", "BGR", "Cubic,Fast", "both", -1, -1, -1, 2, 2},
        {"one filter value", "Alpha", "Linear", "x", 0, 1, -1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There is no size line, so the first line after the page name holds a single value and is
        // taken as the format line.
        const std::string text = std::string("p.png\nformat: ") + c.format + "\nfilter: " + c.filter +
                                 "\nrepeat: " + c.repeat + "\n";
        skAtlas* atlas = read(text);
        ASSERT_NE(atlas, nullptr);
        EXPECT_EQ(atlas->pages->format, c.expectedFormat);
        EXPECT_EQ(atlas->pages->minFilter, c.minFilter);
        EXPECT_EQ(atlas->pages->magFilter, c.magFilter);
        EXPECT_EQ(atlas->pages->uWrap, c.uWrap);
        EXPECT_EQ(atlas->pages->vWrap, c.vWrap);
    }
}

TEST_F(SkeletonAtlasTest, CarriageReturnsAndImagePathsAreHandled)
{
    // Rewrites each line end as CR LF. The text begins with a blank line, so a parser that kept
    // the carriage return would take "\r" for the first page name, and a lookup of "arm" would
    // miss "arm\r".
    std::string crlf;
    for (const char* p = kTwoPages; *p; ++p) {
        if (*p == '\n')
            crlf += '\r';
        crlf += *p;
    }
    g_images["hero.png"] = {128, 64};
    skAtlas* atlas = read(crlf);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(g_loadedPaths.front(), "hero.png") << "no separator after an empty directory";
    EXPECT_STREQ(skAtlas_findRegion(atlas, "arm")->name, "arm");
    EXPECT_EQ(skAtlas_findRegion(atlas, "head")->untrimmedHeight, 10);

    for (const char* directory : {"assets", "assets/", "assets\\"}) {
        g_loadedPaths.clear();
        ASSERT_NE(read("p.png\nformat: Alpha\nfilter: Linear,Linear\nrepeat: none\n", directory), nullptr);
        // Only "assets" is 6 characters long, so only there is a slash expected; the other two
        // already end in a separator, and the backslash is kept as written.
        EXPECT_EQ(g_loadedPaths.front(), std::string(directory) + (std::strlen(directory) == 6 ? "/" : "") + "p.png");
    }
}

TEST_F(SkeletonAtlasTest, PagesOutsideTheAtlasFolderAreNotLoaded)
{
    // Three ways out of the folder: climbing at once, climbing after first going down (a/ is one
    // level down, ../../ two up), and an absolute path. The atlas is still created and keeps its
    // page; just the image request is dropped, which the empty path list shows.
    for (const char* name : {"../secret.png", "a/../../secret.png", "/etc/secret.png"}) {
        SCOPED_TRACE(name);
        g_loadedPaths.clear();
        skAtlas* atlas = read(std::string(name) + "\nformat: Alpha\nfilter: Linear,Linear\nrepeat: none\n", "dir");
        ASSERT_NE(atlas, nullptr);
        EXPECT_TRUE(g_loadedPaths.empty());
        EXPECT_EQ(atlas->pages->texture, nullptr);
    }
    g_loadedPaths.clear();
    // Going down one level and back up ends inside the folder, so this one is requested, and the
    // path is passed on as written, without being shortened.
    ASSERT_NE(read("sub/../p.png\nformat: Alpha\nfilter: Linear,Linear\nrepeat: none\n", "dir"), nullptr);
    EXPECT_EQ(g_loadedPaths, (std::vector<std::string>{"dir/sub/../p.png"}));
}

TEST_F(SkeletonAtlasTest, APageWithoutImageOrSizeKeepsItsRegionsFinite)
{
    // The image does not load: the page stays, without texture, with the written size; without a
    // written size its regions get texture coordinates of 0 instead of a division by zero.
    skAtlas* atlas = read("lost.png\nsize: 0, 50\nformat: Alpha\nfilter: Linear,Linear\nrepeat: none\n"
                          "r\nrotate: false\nxy: 10, 10\nsize: 5, 5\norig: 5, 5\noffset: 0, 0\nindex: -1\n");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->pages->texture, nullptr);
    EXPECT_EQ(atlas->pages->height, 50);
    EXPECT_EQ(atlas->regions->u, 0);
    EXPECT_EQ(atlas->regions->u2, 0);
    // The written height of 50 is still used for the vertical axis: 10/50 = 0.2 and (10 + 5)/50 =
    // 0.3. The zero width affects just u and u2.
    EXPECT_FLOAT_EQ(atlas->regions->v, 0.2f);
    EXPECT_FLOAT_EQ(atlas->regions->v2, 0.3f);
}

TEST_F(SkeletonAtlasTest, MalformedTextGivesNoAtlas)
{
    const std::string page = "p.png\nformat: Alpha\nfilter: Linear,Linear\nrepeat: none\n";
    const std::string region = "r\nrotate: false\nxy: 1, 1\nsize: 1, 1\norig: 1, 1\noffset: 0, 0\nindex: 0\n";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // Each refused text breaks one rule: the format, filter and repeat lines must all be there, a
    // pair takes exactly two values, and a region has to run through to its index line. Empty text
    // is accepted and gives an atlas.
    const Case cases[] = {
        {"empty", "", true},
        {"a page alone", page, true},
        {"a page and a region", page + region, true},
        {"page ends after its name", "p.png\n", false},
        {"page without repeat line", "p.png\nformat: Alpha\nfilter: Linear,Linear\n", false},
        {"format line without colon", "p.png\nformat Alpha\nfilter: Linear\nrepeat: none\n", false},
        {"region ends after rotate", page + "r\nrotate: false\n", false},
        {"position with one value", page + "r\nrotate: false\nxy: 1\nsize: 1, 1\norig: 1, 1\noffset: 0, 0\nindex: 0\n",
         false},
        {"size with three values", page + "r\nrotate: false\nxy: 1, 1\nsize: 1, 1, 1\norig: 1, 1\noffset: 0, 0\nindex: 0\n",
         false},
        {"region without index", page + "r\nrotate: false\nxy: 1, 1\nsize: 1, 1\norig: 1, 1\noffset: 0, 0\n", false},
        {"splits then the end", page + "r\nrotate: false\nxy: 1, 1\nsize: 1, 1\nsplit: 1, 2, 3, 4\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.text) != nullptr, c.ok);
    }
    // The length bounds the read, whatever follows in memory.
    const std::string withTail = page + region + "garbage";
    // The next line assigns m_atlas without going through read(), so the old atlas has to be
    // released here or its pointer would be lost.
    skAtlas_dispose(m_atlas);
    m_atlas = skAtlas_create(withTail.data(), static_cast<int32_t>(page.size() + region.size()), "", nullptr);
    ASSERT_NE(m_atlas, nullptr);
    EXPECT_NE(skAtlas_findRegion(m_atlas, "r"), nullptr);
}

TEST_F(SkeletonAtlasTest, FilesAreReadWithTheirFolderAsImageDirectory)
{
    mica::test::TempDir dir("mica-skeleton-atlas");
    ASSERT_TRUE(dir.valid());
    const std::string path = (dir.path() / "hero.atlas").string();
    // The stream is a temporary that is destroyed at the end of this statement, which closes the
    // file and writes its contents out before the atlas is read.
    std::ofstream(path) << "hero.png\nformat: Alpha\nfilter: Linear,Linear\nrepeat: none\n";
    m_atlas = skAtlas_createFromFile(path.c_str(), nullptr);
    ASSERT_NE(m_atlas, nullptr);
    EXPECT_EQ(g_loadedPaths, (std::vector<std::string>{(dir.path() / "hero.png").string()}));
    // The results here and for the empty file are expected to be null, so they are not stored and
    // there is nothing to free.
    EXPECT_EQ(skAtlas_createFromFile((dir.path() / "missing.atlas").string().c_str(), nullptr), nullptr);
    const std::string empty = (dir.path() / "empty.atlas").string();
    std::ofstream(empty).flush();
    // An empty file gives no atlas, whereas empty text passed to skAtlas_create does.
    EXPECT_EQ(skAtlas_createFromFile(empty.c_str(), nullptr), nullptr);
}

TEST_F(SkeletonAtlasTest, LoaderMakesAttachmentsFromRegions)
{
    g_images["hero.png"] = {128, 64};
    skAtlas* atlas = read(kTwoPages);
    ASSERT_NE(atlas, nullptr);
    skAtlasAttachmentLoader* loader = skAtlasAttachmentLoader_create(atlas);

    // The last two arguments differ on purpose: "face" becomes the name of the attachment, while
    // "head" is the path used to find the region.
    auto* region = static_cast<skRegionAttachment*>(
        skAttachmentLoader_newAttachment(loader, nullptr, SK_ATTACHMENT_REGION, "face", "head"));
    ASSERT_NE(region, nullptr);
    EXPECT_STREQ(region->name, "face");
    // The attachment refers to the region inside the atlas instead of a copy, so the atlas has to
    // outlive its use.
    EXPECT_EQ(region->atlasRegion, atlas->regions);
    EXPECT_EQ(region->regionUntrimmedWidth, 20);
    EXPECT_EQ(region->regionOffsetX, 2);
    // The first corner pairs u with v2, hence 8/128 together with 12/64.
    EXPECT_FLOAT_EQ(region->uvs[0], 8.0f / 128);
    EXPECT_FLOAT_EQ(region->uvs[1], 12.0f / 64);
    skAttachment_dispose(region);

    auto* mesh = static_cast<skMeshAttachment*>(
        skAttachmentLoader_newAttachment(loader, nullptr, SK_ATTACHMENT_MESH, "limb", "arm"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->regionRotate, 1);
    EXPECT_FLOAT_EQ(mesh->regionV2, 0.5f);
    // The region fields keep the unrotated size: the width stays 16 although the region covers 8
    // pixels across on the page.
    EXPECT_EQ(mesh->regionWidth, 16);
    skAttachment_dispose(mesh);

    skAttachment* skinned = skAttachmentLoader_newAttachment(loader, nullptr, SK_ATTACHMENT_SKINNED_MESH, "s", "tip");
    ASSERT_NE(skinned, nullptr);
    EXPECT_EQ(static_cast<skSkinnedMeshAttachment*>(skinned)->regionWidth, 3);
    skAttachment_dispose(skinned);

    // A bounding box has no image, so a path that names no region is not an error for it.
    skAttachment* box = skAttachmentLoader_newAttachment(loader, nullptr, SK_ATTACHMENT_BOUNDING_BOX, "hit", "nowhere");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(loader->errorMessage, nullptr);
    skAttachment_dispose(box);

    EXPECT_EQ(skAttachmentLoader_newAttachment(loader, nullptr, SK_ATTACHMENT_MESH, "m", "nowhere"), nullptr);
    EXPECT_STREQ(loader->errorMessage, "Region not found: ");
    EXPECT_STREQ(loader->errorDetail, "nowhere");
    // The path is valid here, so the failure comes from the type alone; the detail then carries
    // the type number as text.
    EXPECT_EQ(skAttachmentLoader_newAttachment(loader, nullptr, 9, "m", "head"), nullptr);
    EXPECT_STREQ(loader->errorMessage, "Unknown attachment type: ");
    EXPECT_STREQ(loader->errorDetail, "9");
    skAttachmentLoader_dispose(loader);
}
