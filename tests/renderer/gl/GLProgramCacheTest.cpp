/*
 * Exercises the cache that hands out shader programs by name: what each built-in program exposes
 * once linked, when it is linked, who holds references to it, and what a reload or purge does.
 * Creating the cache registers the built-in programs, and fetching one for the first time compiles
 * and links it. The tests observe this through reference counts, GL queries and recorded GL calls.
 * The cache is a singleton, so every test starts and ends by destroying it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Shaders.h"
#include "support/GLCallRecorder.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

// Each test gets a new cache, so link counts and reference counts start from a known state. On the
// way out the cache is destroyed first, and then the state cache forgets whatever program was in
// use.
class GLProgramCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::glTestContext();
        GL::invalidateStateCache();
        GLProgramCache::destroyInstance();
    }
    void TearDown() override
    {
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }
};

// Asks the driver instead of the GLProgram object, so the answer describes the GL object that
// exists right now, also after a reload.
bool isLinked(const GLProgram* program)
{
    GLint status = GL_FALSE;
    glCheck(glGetProgramiv(program->getProgram(), GL_LINK_STATUS, &status));
    return status == GL_TRUE;
}

// Copies the keys into an ordered set, which can be compared with an expected set whatever the
// map's iteration order.
std::set<std::string> keysOf(const std::unordered_map<std::string, Uniform>& uniforms)
{
    std::set<std::string> names;
    for (const auto& entry : uniforms)
        names.insert(entry.first);
    return names;
}

// One row of the expected interface. Both lists are complete: an extra attribute or uniform in the
// linked program fails the test just as a missing one does.
struct BuiltIn {
    const char* name;
    // Attribute names with the location each must have.
    std::vector<std::pair<std::string, GLuint>> attributes;
    std::set<std::string> uniforms;
};

const std::set<std::string> kLightUniforms = {
    "u_AmbientLightSourceColor", "u_DirLightSourceColor",       "u_DirLightSourceDirection",
    "u_PointLightSourceColor",   "u_PointLightSourceRangeInverse", "u_PointLightSourcePosition",
    "u_SpotLightSourceColor",    "u_SpotLightSourceDirection",  "u_SpotLightSourceInnerAngleCos",
    "u_SpotLightSourceOuterAngleCos", "u_SpotLightSourceRangeInverse", "u_SpotLightSourcePosition",
    "u_color"};

// Takes the set by value, so the caller's set, here the shared constant, stays unchanged.
std::set<std::string> with(std::set<std::string> names, std::initializer_list<std::string> more)
{
    names.insert(more.begin(), more.end());
    return names;
}

// A change to a built-in shader that adds, drops or renames an attribute or uniform must be
// matched in this table. Attribute locations matter because vertex data is bound by number: a
// program with a_color anywhere but at 1 would read the wrong stream.
TEST_F(GLProgramCacheTest, EveryBuiltInProgramCompilesAndLinksWithItsInterface)
{
    const std::pair<std::string, GLuint> position{"a_position", 0}, color{"a_color", 1}, texCoord{"a_texCoord", 2},
        normal{"a_normal", 6};
    // The 0 given for a_blendWeight and a_blendIndex is a filler that is not compared. An empty
    // uniform set doesn't mean that the shader has no uniforms, just that getUniforms() lists
    // none; the alpha test value further down is such a case.
    const std::vector<BuiltIn> builtIns = {
        {"ShaderPositionTextureColor", {position, color, texCoord}, {}},
        {"ShaderPositionTextureColor_noMVP", {position, color, texCoord}, {}},
        {"ShaderPositionTextureColorAlphaTest", {position, color, texCoord}, {}},
        {"ShaderPositionTextureColorAlphaTest_NoMV", {position, color, texCoord}, {}},
        {"ShaderPositionColor", {position, color}, {}},
        {"ShaderPositionColor_noMVP", {position, color}, {}},
        {"ShaderPositionTexture", {position, texCoord}, {}},
        {"ShaderPositionTexture_uColor", {position, texCoord}, {"u_color"}},
        {"ShaderPositionTextureA8Color", {position, color, texCoord}, {}},
        {"ShaderPosition_uColor", {position}, {"u_color", "u_pointSize"}},
        {"ShaderPositionLengthTextureColor", {position, color, {"a_texcoord", 2}}, {}},
        {"ShaderLabelDFNormal", {position, color, texCoord}, {"u_textColor"}},
        {"ShaderLabelDFGlow", {position, color, texCoord}, {"u_textColor", "u_effectColor"}},
        {"ShaderLabelNormal", {position, color, texCoord}, {"u_textColor"}},
        {"ShaderLabelOutline", {position, color, texCoord}, {"u_textColor", "u_effectColor"}},
        {"Shader3DPosition", {position}, {"u_color"}},
        {"Shader3DPositionTexture", {position, texCoord}, {"u_color"}},
        {"Shader3DSkinPositionTexture",
         {position, texCoord, {"a_blendWeight", 0}, {"a_blendIndex", 0}},
         {"u_color", "u_matrixPalette"}},
        {"Shader3DPositionNormal", {position, normal}, kLightUniforms},
        {"Shader3DPositionNormalTexture", {position, texCoord, normal}, kLightUniforms},
        {"Shader3DSkinPositionNormalTexture",
         {position, texCoord, normal, {"a_blendWeight", 0}, {"a_blendIndex", 0}},
         with(kLightUniforms, {"u_matrixPalette"})},
        {"ShaderPositionTextureColor_uColor", {position, color, texCoord}, {"u_color"}},
    };
    // Ties the table to the cache's own count, so a built-in program added without a row here
    // fails at once.
    ASSERT_EQ(static_cast<int>(builtIns.size()), GLProgramCache::kDefaultProgramCount);

    test::LogCapture log;
    GLProgramCache* cache = GLProgramCache::getInstance();
    // The streamed message is evaluated only on failure, so lines()[0] is not reached when the log
    // is empty.
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];

    for (const auto& builtIn : builtIns) {
        SCOPED_TRACE(builtIn.name);
        GLProgram* program = cache->getGLProgram(builtIn.name);
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(isLinked(program));
        // Equal sizes together with the lookup of each name below prove that the two attribute
        // lists match exactly.
        EXPECT_EQ(program->getVertexAttribs().size(), builtIn.attributes.size());
        std::set<GLuint> locations;
        for (const auto& [name, index] : builtIn.attributes) {
            const VertexAttrib* attribute = program->getVertexAttrib(name);
            ASSERT_NE(attribute, nullptr) << name;
            locations.insert(attribute->index);
            // Skinning attributes are placed by the linker wherever the fixed ones left room.
            if (name != "a_blendWeight" && name != "a_blendIndex") {
                EXPECT_EQ(attribute->index, index) << name;
            }
        }
        // A set drops duplicates, so two attributes at one location would make it smaller than the
        // list. This also covers the skinning attributes, whose exact place is left open.
        EXPECT_EQ(locations.size(), builtIn.attributes.size()) << "no two attributes share a location";
        EXPECT_EQ(keysOf(program->getUniforms()), builtIn.uniforms);
    }

    GLProgram* alphaTest = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST);
    // Looked up by location because this uniform is not among those getUniforms() returns: the
    // table expects an empty set for this program.
    EXPECT_NE(alphaTest->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), -1);
    const Uniform* palette =
        cache->getGLProgram(GLProgram::SHADER_3D_SKINPOSITION_TEXTURE)->getUniform("u_matrixPalette");
    EXPECT_EQ(palette->size, 180);
}

TEST_F(GLProgramCacheTest, ProgramsKeepTheirIdentityUntilTheCacheIsDestroyed)
{
    GLProgram* first = GLProgramCache::getInstance()->getGLProgram("ShaderPositionTextureColor_noMVP");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram("ShaderPositionTextureColor_noMVP"), first);
    EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram("NoSuchProgram"), nullptr);

    // The extra reference keeps the old program alive after the cache is gone. Its count can then
    // be read, and its address can't be reused by the new program, which would make the pointer
    // comparison below meaningless.
    first->retain();
    GLProgramCache::destroyInstance();
    EXPECT_EQ(first->getReferenceCount(), 1u) << "the cache released its reference";
    EXPECT_NE(GLProgramCache::getInstance()->getGLProgram("ShaderPositionTextureColor_noMVP"), first);
    first->release();
}

// Follows the counts through each step. A new program starts at 1, held by the test, and
// registering adds the cache's reference, making 2. Neither program is ever compiled, as only
// ownership matters here.
TEST_F(GLProgramCacheTest, AddingAProgramRetainsItAndReleasesTheOneItReplaces)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    auto* mine = new GLProgram();
    auto* other = new GLProgram();

    cache->addGLProgram(mine, "Mine");
    EXPECT_EQ(mine->getReferenceCount(), 2u);
    cache->addGLProgram(mine, "Mine");
    EXPECT_EQ(mine->getReferenceCount(), 2u) << "registered again under its name: no change";
    // The name now maps to the other program: the first drops from 2 to 1, the second rises from 1
    // to 2.
    cache->addGLProgram(other, "Mine");
    EXPECT_EQ(mine->getReferenceCount(), 1u);
    EXPECT_EQ(other->getReferenceCount(), 2u);
    EXPECT_EQ(cache->getGLProgram("Mine"), other);
    // Registering null under a name removes the entry and releases the program it held.
    cache->addGLProgram(nullptr, "Mine");
    EXPECT_EQ(other->getReferenceCount(), 1u);
    EXPECT_EQ(cache->getGLProgram("Mine"), nullptr);

    // The cache holds neither program any more, so these drop the last references.
    mine->release();
    other->release();
}

// Whoever holds a GLProgram pointer must be able to go on using it after a reload: the object
// stays the same while the GL program inside it is replaced. Uniform values kept in a state must
// then be sent again, since the new GL program has none of them.
TEST_F(GLProgramCacheTest, ReloadRebuildsTheGLObjectsInPlace)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* program = cache->getGLProgram(GLProgram::SHADER_NAME_LABEL_NORMAL);
    ASSERT_NE(program, nullptr);
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgram(program);
    state->setUniformVec4("u_textColor", Vec4(1, 0, 0, 1));
    // Sends the colour to the old GL program, so that the second apply has an unchanged value and
    // must send it all the same.
    state->apply(Mat4::IDENTITY);
    const GLuint oldName = program->getProgram();

    // Without a context loss the old objects still exist: the test deletes them afterwards.
    const std::vector<const char*> names = {
        GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP,
        GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV,
        GLProgram::SHADER_NAME_POSITION_COLOR, GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP,
        GLProgram::SHADER_NAME_POSITION_TEXTURE, GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR,
        GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, GLProgram::SHADER_NAME_POSITION_U_COLOR,
        GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL,
        GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, GLProgram::SHADER_NAME_LABEL_NORMAL,
        GLProgram::SHADER_NAME_LABEL_OUTLINE, GLProgram::SHADER_3D_POSITION, GLProgram::SHADER_3D_POSITION_TEXTURE,
        GLProgram::SHADER_3D_SKINPOSITION_TEXTURE, GLProgram::SHADER_3D_POSITION_NORMAL,
        GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE, GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE};
    std::vector<GLuint> oldNames;
    for (const char* name : names)
        oldNames.push_back(cache->getGLProgram(name)->getProgram());
    cache->reloadDefaultGLPrograms();
    EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_LABEL_NORMAL), program);
    EXPECT_NE(program->getProgram(), oldName);
    EXPECT_TRUE(isLinked(program));

    // Started after the reload so that it sees the second apply alone. One glUniform4f is
    // expected, carrying the stored red to the location in the new program.
    test::GLCallRecorder recorder;
    state->apply(Mat4::IDENTITY);
    EXPECT_EQ(recorder.calls({"glUniform4f"}),
              (std::vector<test::GLCall>{
                  {"glUniform4f", {static_cast<double>(program->getUniform("u_textColor")->location), 1, 0, 0, 1}}}));
    for (GLuint name : oldNames)
        GL::deleteProgram(name);
}

// Counts links step by step: 0 after creating the cache, 1 after the first fetch, still 1 after a
// repeated fetch, 2 after a reload that rebuilds that single program, and 3 after fetching
// another.
TEST_F(GLProgramCacheTest, BuiltInProgramsAreLinkedOnTheirFirstFetchOnly)
{
    const auto links = [](const test::GLCallRecorder& recorder) { return recorder.calls({"glLinkProgram"}).size(); };
    // Must exist before the cache does, otherwise links made during its creation would go
    // unnoticed.
    test::GLCallRecorder recorder;
    GLProgramCache* cache = GLProgramCache::getInstance();
    EXPECT_EQ(links(recorder), 0u) << "the built-in programs are registered, not built";

    GLProgram* label = cache->getGLProgram(GLProgram::SHADER_NAME_LABEL_NORMAL);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(links(recorder), 1u);
    EXPECT_TRUE(isLinked(label));
    EXPECT_NE(label->getUniform("u_textColor"), nullptr);
    EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_LABEL_NORMAL), label);
    EXPECT_EQ(links(recorder), 1u) << "a second fetch builds nothing";

    // A reload rebuilds what was built; the rest is built fresh when fetched.
    cache->reloadDefaultGLPrograms();
    EXPECT_EQ(links(recorder), 2u);
    GLProgram* lit = cache->getGLProgram(GLProgram::SHADER_3D_POSITION_NORMAL);
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(links(recorder), 3u);
    EXPECT_TRUE(isLinked(lit));

    // A program of the game's own registered under a built-in name replaces it unbuilt.
    auto* mine = GLProgram::createWithByteArrays(mcPositionColor_vert, mcPositionColor_frag);
    ASSERT_NE(mine, nullptr);
    // Building the game's own program links too, so the baseline is taken after that. From here on
    // the count must not move, which shows that the replaced outline program was never built.
    const size_t before = links(recorder);
    cache->addGLProgram(mine, GLProgram::SHADER_NAME_LABEL_OUTLINE);
    EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_LABEL_OUTLINE), mine);
    EXPECT_EQ(links(recorder), before);
}

TEST_F(GLProgramCacheTest, LightMacrosFollowTheConfiguredMaxima)
{
    // With nothing configured, each kind of light has a maximum of 1. The text is compared
    // exactly, including the spaces and blank lines between the macros.
    EXPECT_EQ(GLProgramCache::getInstance()->getShaderMacrosForLight(),
              "\n#define MAX_DIRECTIONAL_LIGHT_NUM 1 \n\n#define MAX_POINT_LIGHT_NUM 1 \n\n#define MAX_SPOT_LIGHT_NUM 1 \n");

    // Without lights the lit sources are unlit: u_color (times the texel), no ambient term.
    const std::string none =
        "\n#define MAX_DIRECTIONAL_LIGHT_NUM 0 \n\n#define MAX_POINT_LIGHT_NUM 0 \n\n#define MAX_SPOT_LIGHT_NUM 0 \n";
    // The macros go in front of the source, as the preprocessor has to know them before the shader
    // body uses them.
    GLProgram* unlit = GLProgram::createWithByteArrays((none + mc3D_PositionNormalTex_vert).c_str(),
                                                       (none + mc3D_ColorNormalTex_frag).c_str());
    ASSERT_NE(unlit, nullptr);
    // GL reports just the uniforms and attributes that the linked program really uses. With every
    // light count at 0 the light uniforms and the normal drop out, leaving u_color.
    EXPECT_EQ(keysOf(unlit->getUniforms()), (std::set<std::string>{"u_color"}));
    EXPECT_EQ(unlit->getVertexAttrib("a_normal"), nullptr);
}

TEST_F(GLProgramCacheTest, TheDirectorsPurgeDestroysBothProgramCaches)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(program, nullptr);
    GLProgramState::getOrCreateWithGLProgram(program);
    program->retain();
    // Three holders: the program cache, the program state created above, and the test itself. Only
    // the test's reference may be left after the purge, so the count goes from 3 to 1.
    EXPECT_EQ(program->getReferenceCount(), 3u);

    Director::getInstance()->purgeDirector();
    EXPECT_EQ(program->getReferenceCount(), 1u);
    // The test still holds the old program, so a different pointer proves that a new cache made a
    // new one.
    EXPECT_NE(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR), program);
    program->release();
}

} // namespace
} // namespace mica
