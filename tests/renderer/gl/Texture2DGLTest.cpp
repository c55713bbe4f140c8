/*
 * Uploads small byte arrays and images through Texture2D and checks the outcome in GL itself:
 * texels read back through a framebuffer, the unpack alignment, the filters and whether a texture
 * name still exists. Each test starts with fresh GPU information and a state cache that assumes
 * nothing, because the tests also call GL directly. Several checks query the texture that is bound
 * at that moment, so they have to follow directly on the call they examine. The last test draws
 * with the texture's own program and reads a pixel of the result.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/Settings.h"
#include "core/frame/Configuration.h"
#include "core/image/Image.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"
#include "support/GLTestContext.h"

namespace mica {
namespace {

using Bytes = std::vector<unsigned char>;
using PF = Texture2D::PixelFormat;

// Works on the GL context alone, without a Director or a renderer, so it prepares the shared
// singletons itself.
class Texture2DGLTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The context has to exist before anything queries GL. The configuration is destroyed
        // first so that the limits and features are gathered anew from this context.
        test::glTestContext();
        GL::invalidateStateCache();
        Configuration::destroyInstance();
        Configuration::getInstance()->gatherGPUInfo();
    }
    void TearDown() override
    {
        // Programs are GL objects and go while the context is still there. The state cache is
        // invalidated after that, so the next test does not rely on bindings that no longer hold.
        GL::enableVertexAttribs(0);
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
        Configuration::destroyInstance();
    }

    // Level 0 of an RGBA texture, read back through a framebuffer.
    static Bytes readBack(const Texture2D& texture)
    {
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.getName(), 0);
        // Four bytes per texel whatever the texture's own format, first uploaded row first. Rows
        // of this kind always fit GL's default pack alignment of 4, so no padding is needed. If
        // the framebuffer is incomplete, the buffer stays zero.
        Bytes pixels(static_cast<size_t>(texture.getPixelsWide() * texture.getPixelsHigh() * 4), 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            glReadPixels(0, 0, texture.getPixelsWide(), texture.getPixelsHigh(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return pixels;
    }

    // The value is global GL state left by the latest upload, not a property of a texture, so it
    // must be read before another upload happens.
    static GLint unpackAlignment()
    {
        GLint value = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
        return value;
    }
};

TEST_F(Texture2DGLTest, UploadAlignmentFollowsTheRowLength)
{
    // The expected alignment is the largest of 8, 4, 2 and 1 that divides the row length: 9 bytes
    // allow only 1, 6 bytes allow 2, 4 bytes allow 4 and 16 bytes allow 8.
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
    // More bytes than even the longest row of 16 needs; a surplus is accepted, only a shortage is
    // refused.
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
        // The content is as wide as the pixel data, so it reaches to the right edge of the
        // texture.
        EXPECT_EQ(texture.getMaxS(), 1.0f);
        EXPECT_FALSE(texture.hasMipmaps());
    }
}

// A texture made before leaves the unpack alignment of its own rows (8 for 4 RGBA pixels); the
// next upload, a new texture or an update, of any width and bytes per pixel reads its own rows
// and no byte past them.
TEST_F(Texture2DGLTest, UploadsReadTheirOwnRowsWhateverTheLastTextureLeft)
{
    struct Format {
        const char* name;
        PF format;
        int bytesPerPixel;
        bool readable; // a colour attachment, so its texels can be read back
    } formats[] = {
        {"A8", PF::A8, 1, false},         {"AI88", PF::AI88, 2, false},      {"RGB565", PF::RGB565, 2, false},
        {"RGBA4444", PF::RGBA4444, 2, false}, {"RGB888", PF::RGB888, 3, true}, {"RGBA8888", PF::RGBA8888, 4, true},
    };
    // None of the resulting row lengths is a multiple of 8, so a leftover alignment of 8 would
    // give a wrong stride in every case. A row of 17 RGB888 pixels has 51 bytes, and GL would step
    // 56.
    const int widths[] = {1, 17, 63};
    const int height = 13;
    // Data for the 4 x 4 texture uploaded in between, whose 16-byte rows leave the alignment at 8.
    const Bytes even(4 * 4 * 4, 0);
    for (const auto& f : formats) {
        for (const int width : widths) {
            for (const bool update : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(width) + (update ? " updated" : " made"));
                const size_t rowBytes = static_cast<size_t>(width) * f.bytesPerPixel;
                // Exactly the rows: a read past them is a heap overflow.
                Bytes pixels(rowBytes * height);
                // Each byte is its row times 16 plus its column, modulo 256. With rows of 51
                // bytes, byte 53 is row 1, column 2 and gets 18. Neighbouring bytes differ, so a
                // row read from a shifted start shows up.
                for (size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = static_cast<unsigned char>((i / rowBytes) * 16 + i % rowBytes);
                Texture2D texture;
                // An update needs storage of the right size to write into. It is filled with zeros
                // so that an update without effect would not pass for the pattern.
                if (update) {
                    const Bytes zeros(pixels.size(), 0);
                    ASSERT_TRUE(texture.initWithData(zeros.data(), static_cast<ssize_t>(zeros.size()), f.format, width,
                                                     height, Size(static_cast<float>(width), height)));
                }
                // Has to come after the first upload of the texture under test, which would
                // otherwise set the alignment itself.
                Texture2D last;
                ASSERT_TRUE(last.initWithData(even.data(), static_cast<ssize_t>(even.size()), PF::RGBA8888, 4, 4,
                                              Size(4, 4)));
                // Confirms the starting condition; without a leftover 8 the case would prove
                // nothing.
                ASSERT_EQ(unpackAlignment(), 8);
                if (update)
                    ASSERT_TRUE(texture.updateWithData(pixels.data(), 0, 0, width, height));
                else
                    ASSERT_TRUE(texture.initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), f.format,
                                                     width, height, Size(static_cast<float>(width), height)));
                // If the alignment divides the row length, GL adds no padding between rows. This
                // check also covers the formats that cannot be read back.
                EXPECT_EQ(rowBytes % static_cast<size_t>(unpackAlignment()), 0u) << "rows read at a wider stride";
                if (!f.readable)
                    continue;
                const Bytes back = readBack(texture);
                int wrong = 0;
                // The read-back has four bytes per pixel and the source has bytesPerPixel, hence
                // the two different strides. For RGB888 only the three stored channels are
                // compared, not the alpha that GL fills in.
                for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p)
                    for (int k = 0; k < f.bytesPerPixel; ++k)
                        wrong += back[p * 4 + k] != pixels[p * f.bytesPerPixel + k];
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// A level shorter than its size says is refused: GL would read past its end.
TEST_F(Texture2DGLTest, UploadsShorterThanTheirSizeAreRefused)
{
    // One byte less than 17 * 13 * 4 = 884. The same 883 bytes are plenty for RGB888 below, which
    // needs 663, so the refusal depends on the format and leaves the texture object usable.
    const Bytes data(17 * 13 * 4 - 1, 0);
    Texture2D texture;
    EXPECT_FALSE(texture.initWithData(data.data(), static_cast<ssize_t>(data.size()), PF::RGBA8888, 17, 13,
                                      Size(17, 13)));
    EXPECT_TRUE(texture.initWithData(data.data(), static_cast<ssize_t>(data.size()), PF::RGB888, 17, 13,
                                     Size(17, 13)));
}

TEST_F(Texture2DGLTest, ImagesUploadConvertedAndKeepTheirAlphaFlag)
{
    // The second texel has green 255 at alpha 128, which multiplying by alpha could not produce.
    // It must come back unchanged, so the upload passes on the premultiplied flag without touching
    // the colours.
    const Bytes pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 10, 20, 30, 40};
    Image* image = new Image;
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 2, 2, 8, true));

    Texture2D texture;
    ASSERT_TRUE(texture.initWithImage(image));
    EXPECT_EQ(texture.getPixelFormat(), PF::RGBA8888);
    EXPECT_TRUE(texture.hasPremultipliedAlpha());
    EXPECT_EQ(readBack(texture), pixels);
    EXPECT_STREQ(texture.getStringForFormat(), "RGBA8888");

    // Kept because the second upload changes the texture's name, and the old GL object must then
    // be gone.
    const GLuint first = texture.getName();
    ASSERT_TRUE(texture.initWithImage(image, PF::RGBA4444));
    EXPECT_EQ(texture.getPixelFormat(), PF::RGBA4444);
    EXPECT_NE(texture.getName(), first) << "a new upload replaces the GL object";
    EXPECT_FALSE(glIsTexture(first));

    // The default format is static and applies to every later image upload that names no format,
    // so it is set back to AUTO below.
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
    // The header is filled with zeros to 44 bytes and 8 more follow, so the pixel data starts at
    // byte 52. The levels take 4 * 2 * 4 = 32, 2 * 1 * 4 = 8 and 1 * 1 * 4 = 4 bytes.
    pvr.resize(44, 0);
    pvr.insert(pvr.end(), {'P', 'V', 'R', '!', 1, 0, 0, 0});
    pvr.insert(pvr.end(), chain.begin(), chain.end());
    Image* image = new Image;
    ASSERT_TRUE(image->initWithImageData(pvr.data(), static_cast<ssize_t>(pvr.size())));
    Texture2D texture;
    ASSERT_TRUE(texture.initWithImage(image));
    EXPECT_TRUE(texture.hasMipmaps());
    GLint minFilter = 0;
    // Queries the bound texture, which is still the one just uploaded. A filter that uses mipmaps
    // shows that the chain was taken into account when the filter was chosen.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_NEAREST);
    image->release();

    const Bytes data(64, 0);
    // One object goes through all three refusals, and its width must still be 0 at the end, as if
    // nothing had been tried.
    Texture2D refused;
    EXPECT_FALSE(refused.initWithData(data.data(), 64, PF::PVRTC4, 8, 8, Size(8, 8))) << "no compressed formats here";
    EXPECT_FALSE(refused.initWithData(data.data(), 64, PF::ETC, 4, 4, Size(4, 4))) << "no table row";
    EXPECT_FALSE(refused.initWithData(data.data(), 64, PF::RGBA8888, -1, 4, Size(4, 4))) << "GL refuses the size";
    EXPECT_EQ(refused.getPixelsWide(), 0);
    EXPECT_EQ(Texture2D().getBitsPerPixelForFormat(), 0u);
}

TEST_F(Texture2DGLTest, ImagesLargerThanTheGpuTakesGiveNoTexture)
{
    // One pixel more than the GPU accepts. The image is a single row high, so it stays small in
    // memory.
    const int side = Configuration::getInstance()->getMaxTextureSize() + 1;
    // The image's own limit is raised to this width, so that the image loads and the refusal comes
    // from the texture. The setting is shared, so it is removed again at the end.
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
    // The order is min filter, mag filter, wrap S, wrap T. The two wrap modes differ, so mixing
    // them up would be noticed. In OpenGL ES 2 repeating needs sides that are powers of two, which
    // 2 x 2 satisfies.
    texture.setTexParameters({GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_MIRRORED_REPEAT});
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_MIRRORED_REPEAT);

    const Bytes red = {255, 0, 0, 255};
    // Replaces only the texel at (1, 1). It is number 1 * 2 + 1 = 3 of the texture, so it occupies
    // bytes 12 to 15 of the read-back.
    EXPECT_TRUE(texture.updateWithData(red.data(), 1, 1, 1, 1));
    const Bytes back = readBack(texture);
    EXPECT_EQ(Bytes(back.begin() + 12, back.end()), red);

    texture.generateMipmap();
    EXPECT_TRUE(texture.hasMipmaps());

    EXPECT_EQ(texture.getDescription(), "<Texture2D | Name = " + std::to_string(texture.getName()) +
                                            " | Dimensions = 2 x 2 | Coordinates = (1.00, 1.00)>");
    // The name is saved first, because releasing sets the texture's own copy to 0 and GL could not
    // be asked about the old object any more.
    const GLuint name = texture.getName();
    texture.releaseGLTexture();
    EXPECT_EQ(texture.getName(), 0u);
    EXPECT_FALSE(glIsTexture(name));
    // With no GL object left there is nothing to write to, so the update reports failure.
    EXPECT_FALSE(texture.updateWithData(red.data(), 0, 0, 1, 1));
}

TEST_F(Texture2DGLTest, UploadsDrawWithThePositionTextureProgram)
{
    // All four texels have the same colour, so neither filtering nor the exact sampling point can
    // alter the result.
    const Bytes red = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    const Bytes green = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    Texture2D texture;
    ASSERT_TRUE(texture.initWithData(red.data(), 16, PF::RGBA8888, 2, 2, Size(2, 2)));
    ASSERT_EQ(texture.getGLProgram(),
              GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE));

    // With identity matrices the 2 x 2 pixel size spans clip space from (-1, -1).
    struct Case {
        const char* name;
        // A reference to one of the arrays above, which outlive the table.
        const Bytes& pixels;
        bool atPoint;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"drawInRect over the whole view", red, false, {255, 0, 0, 255}},
        {"drawAtPoint from the corner", green, true, {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The texture is reused, so the second case must show green and not the red left from the
        // first.
        ASSERT_TRUE(texture.updateWithData(c.pixels.data(), 0, 0, 2, 2));
        glViewport(0, 0, 8, 8);
        // Blue is in neither texture, so a draw that misses the pixel cannot pass.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Source times one plus target times zero: the texel replaces the background whatever
        // blending was set before.
        GL::blendFunc(GL_ONE, GL_ZERO);
        if (c.atPoint)
            texture.drawAtPoint(Vec2(-1, -1));
        else
            texture.drawInRect(Rect(-1, -1, 2, 2));
        // Pixel (4, 4) lies just past the middle of the 8 x 8 view, well inside the area both ways
        // of drawing cover.
        EXPECT_EQ(test::glTestContext().readPixels(4, 4, 1, 1), c.expected);
    }
}

} // namespace
} // namespace mica
