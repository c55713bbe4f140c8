#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "platform/linux/PngWriter.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/TextureCache.h"
#include "support/GLTestContext.h"
#include "support/RefLeakCheck.h"
#include "text/FontFNT.h"

namespace mica::test {

inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
/// 1000 units per em; "A" is a 500 x 700 box with bearing 50 and advance 600, space advances 300;
/// the pairs A,V and V,A kern by -100 and -50 units.
inline const std::string kKernFont = std::string(MICA_TESTS_SOURCE_DIR) + "/text/fixtures/kern.ttf";

/// A GL context for textures, content scale 1, and no Ref left behind by the test.
class TextGLTest : public RefLeakCheck {
protected:
    void SetUp() override
    {
        glTestContext();
        GL::invalidateStateCache();
        Configuration::destroyInstance();
        Configuration::getInstance()->gatherGPUInfo();
        Director::getInstance()->setContentScaleFactor(1.0f);
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
        RefLeakCheck::SetUp();
    }
    void TearDown() override
    {
        // Labels go first: they hold atlases, and program states that the caches keep.
        PoolManager::getInstance()->getCurrentPool()->clear();
        FontFNT::purgeCachedData();
        // Font images are kept by the texture cache, as every texture loaded from a file.
        Director::getInstance()->getTextureCache()->removeAllTextures();
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
        RefLeakCheck::TearDown();
        Director::getInstance()->setContentScaleFactor(1.0f);
        GL::invalidateStateCache();
        Configuration::destroyInstance();
    }

    /// An opaque white RGBA image file.
    static void writeImage(const std::string& path, int width, int height)
    {
        const std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0xFF);
        ASSERT_TRUE(PngWriter::writeRGBA(path, width, height, pixels));
    }
};

} // namespace mica::test
