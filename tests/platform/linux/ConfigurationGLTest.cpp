/*
 * Checks that what Configuration reports after gatherGPUInfo() agrees with what the GL driver
 * answers when asked directly. The fixture builds a fresh Configuration for each test and lets it
 * probe the driver; the tests then compare its string keys and typed getters with glGetString and
 * glGetIntegerv. Expected values are mostly read from the driver at run time, so they aren't tied
 * to one GPU. The exceptions are NPOT support, which must be present, and the compressed formats
 * that must be reported as unsupported.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <string>

#include "core/frame/Configuration.h"
#include "support/GLTestContext.h"

namespace mica {
namespace {

class ConfigurationGLTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The GL queries need a current context, so this comes before gatherGPUInfo().
        test::glTestContext();
        // Drops an instance that an earlier test may have left, so that its values aren't mistaken
        // for probed ones.
        Configuration::destroyInstance();
        configuration = Configuration::getInstance();
        configuration->gatherGPUInfo();
    }
    void TearDown() override { Configuration::destroyInstance(); }
    Configuration* configuration = nullptr;
};

TEST_F(ConfigurationGLTest, ProbesTheDriver)
{
    EXPECT_EQ(configuration->getValue("gl.vendor").asString(),
              reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    EXPECT_EQ(configuration->getValue("gl.renderer").asString(),
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    EXPECT_EQ(configuration->getValue("gl.version").asString(),
              reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    EXPECT_EQ(configuration->getMaxTextureSize(), maxTextureSize);
    EXPECT_EQ(configuration->getValue("gl.max_texture_size").asInt(), maxTextureSize);
    EXPECT_GT(configuration->getValue("gl.max_texture_units").asInt(), 0);
    EXPECT_TRUE(configuration->supportsNPOT());
    EXPECT_TRUE(configuration->getValue("gl.supports_NPOT").asBool());
    // glGetError also reports errors raised by the direct queries above, so these must stay valid
    // GL calls.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the probe leaves no GL error behind";
}

TEST_F(ConfigurationGLTest, ExtensionFlagsFollowTheExtensionText)
{
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    struct Case {
        const char* key;
        const char* extension;
    };
    const Case cases[] = {
        {"gl.supports_ETC1", "GL_OES_compressed_ETC1_RGB8_texture"},
        {"gl.supports_PVRTC", "GL_IMG_texture_compression_pvrtc"},
        {"gl.supports_BGRA8888", "GL_IMG_texture_format_BGRA888"},
        {"gl.supports_discard_framebuffer", "GL_EXT_discard_framebuffer"},
        {"gl.supports_vertex_array_object", "vertex_array_object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const bool present = extensions.find(c.extension) != std::string::npos;
        EXPECT_EQ(configuration->getValue(c.key).asBool(), present);
        EXPECT_EQ(configuration->checkForGLExtension(c.extension), present);
    }
    // The name is searched without its vendor prefix, so GL_OES_vertex_array_object matches as
    // well as another vendor's spelling.
    EXPECT_EQ(configuration->supportsShareableVAO(), extensions.find("vertex_array_object") != std::string::npos);
    // A prefix of a real extension matches: the check is a plain substring search.
    const std::string first = extensions.substr(0, extensions.find(' '));
    // Half of the first name, say 10 of its 20 characters, still occurs in the extension text and
    // so counts as present.
    EXPECT_TRUE(configuration->checkForGLExtension(first.substr(0, first.size() / 2)));
    EXPECT_FALSE(configuration->checkForGLExtension("GL_MICA_no_such_extension"));
}

TEST_F(ConfigurationGLTest, CompressedFormatsWithoutTextureRowsAreReportedUnsupported)
{
    // The driver may offer S3TC; textures have no rows for it, so images take the software path.
    EXPECT_FALSE(configuration->supportsS3TC());
    EXPECT_FALSE(configuration->getValue("gl.supports_S3TC").asBool());
    EXPECT_FALSE(configuration->supportsATITC());
    EXPECT_FALSE(configuration->getValue("gl.supports_ATITC").asBool());
    EXPECT_FALSE(configuration->supportsETC());
}

} // namespace
} // namespace mica
