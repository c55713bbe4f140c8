#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Configuration.h"
#include "core/base/Settings.h"
#include "core/image/Image.h"
#include "renderer/Texture2D.h"
#include "support/GLTestContext.h"

namespace mica {
namespace {

using Bytes = std::vector<unsigned char>;
using PF = Texture2D::PixelFormat;

Bytes word(unsigned v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }

TEST(Texture2DConversionTest, EveryHandledPairAndTheOnesLeftAlone)
{
    const Bytes rgba = {255, 128, 64, 200};
    const Bytes rgb = {255, 128, 64};
    const Bytes grey = {200};
    const Bytes greyAlpha = {200, 100};
    struct Case {
        const char* name;
        Bytes input;
        PF from, to, produced;
        Bytes output;
    } cases[] = {
        {"RGBA8888 to RGB888", rgba, PF::RGBA8888, PF::RGB888, PF::RGB888, {255, 128, 64}},
        {"RGBA8888 to RGB565", rgba, PF::RGBA8888, PF::RGB565, PF::RGB565, word(0xFC08)},
        {"RGBA8888 to A8", rgba, PF::RGBA8888, PF::A8, PF::A8, {200}},
        {"RGBA8888 to I8", rgba, PF::RGBA8888, PF::I8, PF::I8, {159}},
        {"RGBA8888 to AI88", rgba, PF::RGBA8888, PF::AI88, PF::AI88, {159, 200}},
        {"RGBA8888 to RGBA4444", rgba, PF::RGBA8888, PF::RGBA4444, PF::RGBA4444, word(0xF84C)},
        {"RGBA8888 to RGB5A1", rgba, PF::RGBA8888, PF::RGB5A1, PF::RGB5A1, word(0xFC11)},
        {"RGBA8888 to BGRA8888 is left alone", rgba, PF::RGBA8888, PF::BGRA8888, PF::RGBA8888, rgba},
        {"RGB888 to RGBA8888", rgb, PF::RGB888, PF::RGBA8888, PF::RGBA8888, {255, 128, 64, 255}},
        {"RGB888 to RGB565", rgb, PF::RGB888, PF::RGB565, PF::RGB565, word(0xFC08)},
        {"RGB888 to I8, pure red", {255, 0, 0}, PF::RGB888, PF::I8, PF::I8, {76}},
        {"RGB888 to AI88", rgb, PF::RGB888, PF::AI88, PF::AI88, {159, 255}},
        {"RGB888 to RGBA4444", rgb, PF::RGB888, PF::RGBA4444, PF::RGBA4444, word(0xF84F)},
        {"RGB888 to RGB5A1", rgb, PF::RGB888, PF::RGB5A1, PF::RGB5A1, word(0xFC11)},
        {"RGB888 to A8 is left alone", rgb, PF::RGB888, PF::A8, PF::RGB888, rgb},
        {"I8 to RGBA8888", grey, PF::I8, PF::RGBA8888, PF::RGBA8888, {200, 200, 200, 255}},
        {"I8 to RGB888", grey, PF::I8, PF::RGB888, PF::RGB888, {200, 200, 200}},
        {"I8 to RGB565", grey, PF::I8, PF::RGB565, PF::RGB565, word(0xCE59)},
        {"I8 to AI88", grey, PF::I8, PF::AI88, PF::AI88, {200, 255}},
        {"I8 to RGBA4444", grey, PF::I8, PF::RGBA4444, PF::RGBA4444, word(0xCCCF)},
        {"I8 to RGB5A1", grey, PF::I8, PF::RGB5A1, PF::RGB5A1, word(0xCE73)},
        {"I8 to A8 is left alone", grey, PF::I8, PF::A8, PF::I8, grey},
        {"AI88 to RGBA8888", greyAlpha, PF::AI88, PF::RGBA8888, PF::RGBA8888, {200, 200, 200, 100}},
        {"AI88 to RGB888", greyAlpha, PF::AI88, PF::RGB888, PF::RGB888, {200, 200, 200}},
        {"AI88 to RGB565", greyAlpha, PF::AI88, PF::RGB565, PF::RGB565, word(0xCE59)},
        {"AI88 to A8", greyAlpha, PF::AI88, PF::A8, PF::A8, {100}},
        {"AI88 to I8", greyAlpha, PF::AI88, PF::I8, PF::I8, {200}},
        {"AI88 to RGBA4444", greyAlpha, PF::AI88, PF::RGBA4444, PF::RGBA4444, word(0xCCC6)},
        {"AI88 to RGB5A1", greyAlpha, PF::AI88, PF::RGB5A1, PF::RGB5A1, word(0xCE72)},
        {"AUTO keeps the data", rgba, PF::RGBA8888, PF::AUTO, PF::RGBA8888, rgba},
        {"the same format keeps the data", rgb, PF::RGB888, PF::RGB888, PF::RGB888, rgb},
        {"other sources are not converted", word(0x1234), PF::RGB565, PF::RGBA8888, PF::RGB565, word(0x1234)},
        {"only whole pixels", {1, 2, 3, 4, 5, 6}, PF::RGBA8888, PF::A8, PF::A8, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char* out = nullptr;
        size_t outLength = 0;
        const PF produced = Texture2D::convertDataToFormat(c.input.data(), c.input.size(), c.from, c.to, &out, &outLength);
        EXPECT_EQ(produced, c.produced);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Bytes(out, out + outLength), c.output);
        if (produced == c.from)
            EXPECT_EQ(out, c.input.data()) << "nothing converted: the input itself comes back";
        else
            std::free(out);
    }
}

TEST(Texture2DConversionTest, FormatTable)
{
    struct Case {
        PF format;
        unsigned bpp;
    } cases[] = {
        {PF::BGRA8888, 32}, {PF::RGBA8888, 32}, {PF::RGB888, 24}, {PF::RGB565, 16}, {PF::A8, 8},
        {PF::I8, 8},        {PF::AI88, 16},     {PF::RGBA4444, 16}, {PF::RGB5A1, 16}, {PF::PVRTC4, 4},
        {PF::PVRTC4A, 4},   {PF::PVRTC2, 2},    {PF::PVRTC2A, 2}, {PF::AUTO, 0},    {PF::NONE, 0},
        {PF::ETC, 0},       {PF::S3TC_DXT5, 0}, {PF::ATC_RGB, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(c.format), c.bpp) << static_cast<int>(c.format);
    EXPECT_EQ(Texture2D::getPixelFormatInfoMap().size(), 13u);
    EXPECT_FALSE(Texture2D::getPixelFormatInfoMap().at(PF::A8).alpha);
    EXPECT_TRUE(Texture2D::getPixelFormatInfoMap().at(PF::PVRTC2A).compressed);
    EXPECT_EQ(Texture2D::getPixelFormatInfoMap().at(PF::BGRA8888).internalFormat, 0x80E1u);
}

class Texture2DGLTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::glTestContext();
        Configuration::destroyInstance();
        Configuration::getInstance()->gatherGPUInfo();
    }
    void TearDown() override { Configuration::destroyInstance(); }

    // Level 0 of an RGBA texture, read back through a framebuffer.
    static Bytes readBack(const Texture2D& texture)
    {
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.getName(), 0);
        Bytes pixels(static_cast<size_t>(texture.getPixelsWide() * texture.getPixelsHigh() * 4), 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            glReadPixels(0, 0, texture.getPixelsWide(), texture.getPixelsHigh(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return pixels;
    }

    static GLint unpackAlignment()
    {
        GLint value = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
        return value;
    }
};

TEST_F(Texture2DGLTest, UploadAlignmentFollowsTheRowLength)
{
    struct Case {
        const char* name;
        PF format;
        int width;
        GLint alignment;
    } cases[] = {
        {"3 RGB888 pixels: 9 bytes", PF::RGB888, 3, 1},
        {"2 RGB888 pixels: 6 bytes", PF::RGB888, 2, 2},
        {"1 RGBA8888 pixel: 4 bytes", PF::RGBA8888, 1, 4},
        {"4 RGBA8888 pixels: 16 bytes", PF::RGBA8888, 4, 8},
    };
    const Bytes data(64, 0x80);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texture2D texture;
        ASSERT_TRUE(texture.initWithData(data.data(), static_cast<ssize_t>(data.size()), c.format, c.width, 1,
                                         Size(static_cast<float>(c.width), 1)));
        EXPECT_EQ(unpackAlignment(), c.alignment);
        EXPECT_NE(texture.getName(), 0u);
        EXPECT_EQ(texture.getPixelsWide(), c.width);
        EXPECT_EQ(texture.getContentSizeInPixels().width, static_cast<float>(c.width));
        EXPECT_EQ(texture.getMaxS(), 1.0f);
        EXPECT_FALSE(texture.hasMipmaps());
    }
}

TEST_F(Texture2DGLTest, ImagesUploadConvertedAndKeepTheirAlphaFlag)
{
    const Bytes pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 10, 20, 30, 40};
    Image* image = new Image;
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 2, 2, 8, true));

    Texture2D texture;
    ASSERT_TRUE(texture.initWithImage(image));
    EXPECT_EQ(texture.getPixelFormat(), PF::RGBA8888);
    EXPECT_TRUE(texture.hasPremultipliedAlpha());
    EXPECT_EQ(readBack(texture), pixels);
    EXPECT_STREQ(texture.getStringForFormat(), "RGBA8888");

    const GLuint first = texture.getName();
    ASSERT_TRUE(texture.initWithImage(image, PF::RGBA4444));
    EXPECT_EQ(texture.getPixelFormat(), PF::RGBA4444);
    EXPECT_NE(texture.getName(), first) << "a new upload replaces the GL object";
    EXPECT_FALSE(glIsTexture(first));

    Texture2D::setDefaultAlphaPixelFormat(PF::RGB565);
    Texture2D byDefault;
    ASSERT_TRUE(byDefault.initWithImage(image));
    EXPECT_EQ(byDefault.getPixelFormat(), PF::RGB565);
    Texture2D::setDefaultAlphaPixelFormat(PF::AUTO);

    EXPECT_FALSE(texture.initWithImage(nullptr));
    image->release();
}

TEST_F(Texture2DGLTest, MipmapChainsAndRefusedUploads)
{
    // An RGBA8888 chain 4 x 2, 2 x 1, 1 x 1 as a PVR file holds it.
    Bytes chain(32 + 8 + 4, 0x40);
    Bytes pvr = {52, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0x12, 0, 0, 0, 44, 0, 0, 0};
    pvr.resize(44, 0);
    pvr.insert(pvr.end(), {'P', 'V', 'R', '!', 1, 0, 0, 0});
    pvr.insert(pvr.end(), chain.begin(), chain.end());
    Image* image = new Image;
    ASSERT_TRUE(image->initWithImageData(pvr.data(), static_cast<ssize_t>(pvr.size())));
    Texture2D texture;
    ASSERT_TRUE(texture.initWithImage(image));
    EXPECT_TRUE(texture.hasMipmaps());
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_NEAREST);
    image->release();

    const Bytes data(64, 0);
    Texture2D refused;
    EXPECT_FALSE(refused.initWithData(data.data(), 64, PF::PVRTC4, 8, 8, Size(8, 8))) << "no compressed formats here";
    EXPECT_FALSE(refused.initWithData(data.data(), 64, PF::ETC, 4, 4, Size(4, 4))) << "no table row";
    EXPECT_FALSE(refused.initWithData(data.data(), 64, PF::RGBA8888, -1, 4, Size(4, 4))) << "GL refuses the size";
    EXPECT_EQ(refused.getPixelsWide(), 0);
    EXPECT_EQ(Texture2D().getBitsPerPixelForFormat(), 0u);
}

TEST_F(Texture2DGLTest, ImagesLargerThanTheGpuTakesGiveNoTexture)
{
    const int side = Configuration::getInstance()->getMaxTextureSize() + 1;
    Settings::getInstance()->set("image.max_side", std::to_string(side));
    const Bytes row(static_cast<size_t>(side) * 4, 0);
    Image* image = new Image;
    ASSERT_TRUE(image->initWithRawData(row.data(), static_cast<ssize_t>(row.size()), side, 1, 8));
    Texture2D texture;
    EXPECT_FALSE(texture.initWithImage(image));
    EXPECT_EQ(texture.getName(), 0u);
    image->release();
    Settings::getInstance()->unset("image.max_side");
}

TEST_F(Texture2DGLTest, ParametersUpdatesAndRelease)
{
    const Bytes pixels(2 * 2 * 4, 0);
    Texture2D texture;
    ASSERT_TRUE(texture.initWithData(pixels.data(), 16, PF::RGBA8888, 2, 2, Size(2, 2)));

    texture.setAliasTexParameters();
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    texture.setAntiAliasTexParameters();
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    texture.setTexParameters({GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_MIRRORED_REPEAT});
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_MIRRORED_REPEAT);

    const Bytes red = {255, 0, 0, 255};
    EXPECT_TRUE(texture.updateWithData(red.data(), 1, 1, 1, 1));
    const Bytes back = readBack(texture);
    EXPECT_EQ(Bytes(back.begin() + 12, back.end()), red);

    texture.generateMipmap();
    EXPECT_TRUE(texture.hasMipmaps());

    EXPECT_EQ(texture.getDescription(), "<Texture2D | Name = " + std::to_string(texture.getName()) +
                                            " | Dimensions = 2 x 2 | Coordinates = (1.00, 1.00)>");
    const GLuint name = texture.getName();
    texture.releaseGLTexture();
    EXPECT_EQ(texture.getName(), 0u);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_FALSE(texture.updateWithData(red.data(), 0, 0, 1, 1));
}

} // namespace
} // namespace mica
