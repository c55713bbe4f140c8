/*
 * Checks what the Configuration singleton answers before any OpenGL context has been queried: the
 * build keys are present, the capabilities are at their cautious defaults, and unknown keys return
 * the caller's value. The fixture destroys the singleton before and after each test, so nothing
 * carries over.
 */
#include <gtest/gtest.h>

#include "core/frame/Configuration.h"

namespace mica {
namespace {

class ConfigurationTest : public testing::Test {
protected:
    void SetUp() override { Configuration::destroyInstance(); }
    void TearDown() override { Configuration::destroyInstance(); }
};

TEST_F(ConfigurationTest, BuildKeysAndDefaultsBeforeTheGLProbe)
{
    auto* configuration = Configuration::getInstance();
    EXPECT_EQ(configuration->getValue("mica.version").asString(), "mica 3.3");
    // The default passed in is the opposite of the expected answer, so the check also proves that
    // the key exists.
    EXPECT_FALSE(configuration->getValue("mica.compiled_with_profiler", Value(true)).asBool());
    EXPECT_TRUE(configuration->getValue("mica.compiled_with_gl_state_cache").asBool());
    EXPECT_EQ(configuration->getValue("mica.build_type").asString(), "RELEASE");

    // Keys nothing writes answer the caller's default.
    EXPECT_EQ(configuration->getValue("mica.fps", Value(60)).asInt(), 60);
    EXPECT_EQ(configuration->getValue("gl.vendor").getType(), Value::Type::NONE);

    // Without a probe the texture limit is 0 and no extension is reported, but each kind of light
    // still has a maximum of 1.
    EXPECT_EQ(configuration->getMaxTextureSize(), 0);
    EXPECT_FALSE(configuration->supportsNPOT());
    EXPECT_FALSE(configuration->supportsShareableVAO());
    EXPECT_FALSE(configuration->checkForGLExtension("GL_"));
    EXPECT_EQ(configuration->getMaxSupportDirLightInShader(), 1);
    EXPECT_EQ(configuration->getMaxSupportPointLightInShader(), 1);
    EXPECT_EQ(configuration->getMaxSupportSpotLightInShader(), 1);
    EXPECT_NE(configuration->getInfo().find("mica 3.3"), std::string::npos);
}

TEST_F(ConfigurationTest, DestroyInstanceStartsAfresh)
{
    auto* first = Configuration::getInstance();
    EXPECT_EQ(Configuration::getInstance(), first);
    Configuration::destroyInstance();
    EXPECT_EQ(Configuration::getInstance()->getValue("mica.version").asString(), "mica 3.3");
}

} // namespace
} // namespace mica
