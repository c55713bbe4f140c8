/*
 * Loads an atlas file whose pages name PNG images and checks what the real texture loading does to
 * page sizes, region coordinates and reference counts. The fixture prepares a GL context and a
 * temporary folder, the test writes one image and an atlas naming two, and the loaded atlas is
 * then followed from page to page. One image is missing on purpose, so both outcomes show in a
 * single load.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/frame/Configuration.h"
#include "core/image/Image.h"
#include "editor-support/skeleton/Atlas.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"
#include "support/GLTestContext.h"
#include "support/RunningSceneFixture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

using namespace skeleton;

// Page images through the Director's texture cache, from a folder of small PNGs.
class SkeletonAtlasTextureTest : public test::RunningSceneFixture {
protected:
    // The GL context has to exist before the GPU information is gathered, and the state cache is
    // reset so that it does not trust bindings from an earlier context user.
    void SetUp() override
    {
        test::RunningSceneFixture::SetUp();
        test::glTestContext();
        GL::invalidateStateCache();
        Configuration::getInstance()->gatherGPUInfo();
        ASSERT_TRUE(folder.valid());
    }
    // The scene goes first, then the shared programs, and last the cached GL state that may still
    // name them.
    void TearDown() override
    {
        test::RunningSceneFixture::TearDown();
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }

    // Writes a uniform image with four bytes per pixel. The tests depend on its dimensions, not on
    // its colour.
    void writePng(const std::string& name, int width, int height)
    {
        std::vector<unsigned char> pixels(static_cast<size_t>(width * height * 4), 200);
        auto* image = new Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8));
        ASSERT_TRUE(image->saveToFile((folder.path() / name).string(), false));
        image->release();
    }

    test::TempDir folder{"mica-skeleton-pages"};
};

TEST_F(SkeletonAtlasTextureTest, PagesTakeTheirImageSizeAndAMissingImageLeavesThePageWithoutTexture)
{
    writePng("hero.png", 32, 16);
    const std::string path = (folder.path() / "hero.atlas").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // atlas reads it. No lost.png is ever written.
    std::ofstream(path) << "hero.png\nsize: 64, 64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                           "a\nrotate: false\nxy: 16, 8\nsize: 16, 8\norig: 16, 8\noffset: 0, 0\nindex: -1\n"
                           "\n"
                           "lost.png\nsize: 8, 4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                           "b\nrotate: false\nxy: 4, 2\nsize: 4, 2\norig: 4, 2\noffset: 0, 0\nindex: -1\n";
    skAtlas* atlas = skAtlas_createFromFile(path.c_str(), nullptr);
    ASSERT_NE(atlas, nullptr);

    skAtlasPage* hero = atlas->pages;
    ASSERT_NE(hero->texture, nullptr);
    // The image's 32 by 16 replaces the 64 by 64 written in the atlas.
    EXPECT_EQ(hero->width, 32);
    EXPECT_EQ(hero->height, 16);
    const skAtlasRegion* a = skAtlas_findRegion(atlas, "a");
    // Coordinates are divided by the real size: u is 16 / 32 = 0.5 and v2 is (8 + 8) / 16 = 1. The
    // written 64 would give 0.25 for both.
    EXPECT_FLOAT_EQ(a->u, 0.5f);
    EXPECT_FLOAT_EQ(a->v2, 1.0f);

    skAtlasPage* lost = hero->next;
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->texture, nullptr);
    EXPECT_EQ(lost->width, 8) << "the written size stays";
    const skAtlasRegion* b = skAtlas_findRegion(atlas, "b");
    EXPECT_EQ(b->page, lost);
    // Without an image the written width is the divisor: (4 + 4) / 8 = 1.
    EXPECT_FLOAT_EQ(b->u2, 1.0f);

    // The atlas holds one reference of its own, given back when it goes.
    Texture2D* texture = hero->texture;
    // The extra reference keeps the texture alive, so its count can still be read after the atlas
    // is gone.
    texture->retain();
    const unsigned int held = texture->getReferenceCount();
    skAtlas_dispose(atlas);
    EXPECT_EQ(texture->getReferenceCount(), held - 1);
    texture->release();
}

} // namespace
} // namespace mica
