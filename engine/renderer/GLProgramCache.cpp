/*
 * Keeps a shared table of GL programs by name and fills it with the engine's built-in ones on the
 * first getInstance. Registration only creates empty program objects and marks them unbuilt;
 * getGLProgram compiles and links a marked one before handing it out. The two maps work as a pair:
 * a name in m_unbuiltDefaults also has an entry in m_programs, and loses its mark when it is built
 * or replaced. After a context loss, reloadDefaultGLPrograms rebuilds the programs already built,
 * in the same objects.
 */
#include "renderer/GLProgramCache.h"

#include <cstdio>
#include <new>

#include "core/frame/Configuration.h"
#include "renderer/GLProgram.h"
#include "renderer/Shaders.h"

namespace mica {

namespace {

GLProgramCache* s_sharedProgramCache = nullptr;

// One built-in program; its row in kDefaultPrograms is its number. The constants are reached
// through pointers, so their values are read when a program is registered or built, not while the
// table is set up.
struct DefaultProgram {
    const char* const* name;
    const char* const* vertexSource;
    const char* const* fragmentSource;
    // Set for sources that need the light maxima, which then go in front of both stages: rows 18
    // to 20.
    bool lit;
};

// Pointers to the constants: they are set by other files' static initialisers.
const DefaultProgram kDefaultPrograms[GLProgramCache::kDefaultProgramCount] = {
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, &mcPositionTextureColor_vert, &mcPositionTextureColor_frag, false},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, &mcPositionTextureColor_noMVP_vert,
     &mcPositionTextureColor_noMVP_frag, false},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, &mcPositionTextureColor_vert,
     &mcPositionTextureColorAlphaTest_frag, false},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, &mcPositionTextureColor_noMVP_vert,
     &mcPositionTextureColorAlphaTest_frag, false},
    {&GLProgram::SHADER_NAME_POSITION_COLOR, &mcPositionColor_vert, &mcPositionColor_frag, false},
    {&GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, &mcPositionTextureColor_noMVP_vert, &mcPositionColor_frag, false},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE, &mcPositionTexture_vert, &mcPositionTexture_frag, false},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR, &mcPositionTexture_uColor_vert, &mcPositionTexture_uColor_frag,
     false},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, &mcPositionTextureA8Color_vert,
     &mcPositionTextureA8Color_frag, false},
    {&GLProgram::SHADER_NAME_POSITION_U_COLOR, &mcPosition_uColor_vert, &mcPosition_uColor_frag, false},
    {&GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, &mcPositionColorLengthTexture_vert,
     &mcPositionColorLengthTexture_frag, false},
    {&GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, &mcLabel_vert, &mcLabelDistanceFieldNormal_frag, false},
    {&GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, &mcLabel_vert, &mcLabelDistanceFieldGlow_frag, false},
    {&GLProgram::SHADER_NAME_LABEL_NORMAL, &mcLabel_vert, &mcLabelNormal_frag, false},
    {&GLProgram::SHADER_NAME_LABEL_OUTLINE, &mcLabel_vert, &mcLabelOutline_frag, false},
    {&GLProgram::SHADER_3D_POSITION, &mc3D_PositionTex_vert, &mc3D_Color_frag, false},
    {&GLProgram::SHADER_3D_POSITION_TEXTURE, &mc3D_PositionTex_vert, &mc3D_ColorTex_frag, false},
    {&GLProgram::SHADER_3D_SKINPOSITION_TEXTURE, &mc3D_SkinPositionTex_vert, &mc3D_ColorTex_frag, false},
    {&GLProgram::SHADER_3D_POSITION_NORMAL, &mc3D_PositionNormalTex_vert, &mc3D_ColorNormal_frag, true},
    {&GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE, &mc3D_PositionNormalTex_vert, &mc3D_ColorNormalTex_frag, true},
    {&GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE, &mc3D_SkinPositionNormalTex_vert, &mc3D_ColorNormalTex_frag,
     true},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_U_COLOR, &mcPositionTextureColor_uColor_vert,
     &mcPositionTextureColor_uColor_frag, false},
};

// Rows of kDefaultPrograms, counted from 0, whose programs need an attribute bound by hand.
// Inserting a row above them shifts the numbers, and buildDefaultProgram would then bind on the
// wrong program.
constexpr int kPositionUColor = 9;
constexpr int kPositionLengthTextureColor = 10;

// The type indexes the table unchecked, so callers must pass 0 to kDefaultProgramCount - 1. The
// macros are read only for a lit row.
void buildDefaultProgram(GLProgram* program, int type, const std::string& lightMacros)
{
    const DefaultProgram& entry = kDefaultPrograms[type];
    bool initialised;
    if (entry.lit) {
        // The joined strings are temporaries that live to the end of this statement, so the
        // pointers are valid during the call but not after it.
        initialised = program->initWithByteArrays((lightMacros + *entry.vertexSource).c_str(),
                                                  (lightMacros + *entry.fragmentSource).c_str());
    } else {
        initialised = program->initWithByteArrays(*entry.vertexSource, *entry.fragmentSource);
    }
    // A source that does not compile is logged by init; the program is still linked and kept,
    // and comes out without uniforms.
    (void)initialised;
    // GL applies an attribute binding at the next link, so both bindings have to come before
    // link().
    if (type == kPositionUColor)
        program->bindAttribLocation("aVertex", GLProgram::VERTEX_ATTRIB_POSITION);
    if (type == kPositionLengthTextureColor) {
        // The draw node feeds the texture coordinates of this program at the shared location.
        program->bindAttribLocation("a_texcoord", GLProgram::VERTEX_ATTRIB_TEX_COORD);
    }
    program->link();
    // Uniform locations are assigned by linking, so they can be collected only now.
    program->updateUniforms();
}

} // namespace

GLProgramCache* GLProgramCache::getInstance()
{
    // The pointer is set before the programs are registered, so a nested getInstance would find
    // this same object. A failed allocation gives null and is tried again on the next call.
    if (!s_sharedProgramCache) {
        s_sharedProgramCache = new (std::nothrow) GLProgramCache();
        if (s_sharedProgramCache)
            s_sharedProgramCache->loadDefaultGLPrograms();
    }
    return s_sharedProgramCache;
}

void GLProgramCache::destroyInstance()
{
    if (s_sharedProgramCache)
        s_sharedProgramCache->release();
    s_sharedProgramCache = nullptr;
}

GLProgramCache::~GLProgramCache()
{
    for (auto& entry : m_programs) {
        // addGLProgram can leave a null under a name.
        if (entry.second)
            entry.second->release();
    }
}

void GLProgramCache::loadDefaultGLPrograms()
{
    for (int type = 0; type < kDefaultProgramCount; ++type) {
        const std::string name = *kDefaultPrograms[type].name;
        // A name already taken keeps its program and gets no unbuilt mark, so a repeated call adds
        // only the missing names.
        if (m_programs.count(name))
            continue;
        auto* program = new (std::nothrow) GLProgram();
        if (!program)
            continue;
        // Each linked program costs the driver about a megabyte (the software rasteriser's
        // compiled code): built on first use instead.
        m_programs.emplace(name, program);
        // The number leads getGLProgram back to the row. No retain is needed above: the reference
        // from new is the one the destructor releases.
        m_unbuiltDefaults.emplace(name, type);
    }
}

void GLProgramCache::loadDefaultGLProgram(GLProgram* program, int type)
{
    if (!program || type < 0 || type >= kDefaultProgramCount)
        return;
    // Builds at once and touches neither map. The light maxima are read at this moment, so a
    // program built earlier keeps the ones it was compiled with until it is reloaded.
    buildDefaultProgram(program, type, kDefaultPrograms[type].lit ? getShaderMacrosForLight() : std::string());
}

void GLProgramCache::reloadDefaultGLPrograms()
{
    for (int type = 0; type < kDefaultProgramCount; ++type) {
        const std::string name = *kDefaultPrograms[type].name;
        // Tested before getGLProgram, which would build the program here only for it to be reset
        // and built a second time.
        if (m_unbuiltDefaults.count(name))
            continue;
        GLProgram* program = getGLProgram(name);
        if (!program)
            continue;
        program->reset();
        loadDefaultGLProgram(program, type);
    }
}

GLProgram* GLProgramCache::getGLProgram(const std::string& key) const
{
    const auto found = m_programs.find(key);
    if (found == m_programs.end())
        return nullptr;
    const auto unbuilt = m_unbuiltDefaults.find(key);
    if (unbuilt != m_unbuiltDefaults.end()) {
        // Copied out first, because the erase invalidates the iterator. The mark goes whatever the
        // build yields, so sources that fail are not compiled again on each fetch.
        const int type = unbuilt->second;
        m_unbuiltDefaults.erase(unbuilt);
        if (found->second)
            buildDefaultProgram(found->second, type,
                                kDefaultPrograms[type].lit ? getShaderMacrosForLight() : std::string());
    }
    return found->second;
}

bool GLProgramCache::isBuiltInProgram(unsigned int programId)
{
    // An unbuilt program also reports 0, so a search for 0 would match it.
    if (!s_sharedProgramCache || programId == 0)
        return false;
    for (const auto& entry : s_sharedProgramCache->m_programs) {
        // A built-in one not built yet has no GL program: its name is 0.
        if (!entry.second || entry.second->getProgram() != programId)
            continue;
        // A match under a custom name does not end the search: the same program may also be
        // registered under a built-in one.
        for (const DefaultProgram& builtIn : kDefaultPrograms) {
            if (entry.first == *builtIn.name)
                return true;
        }
    }
    return false;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key)
{
    // When another program takes the name of an unbuilt built-in, the mark must go, or the next
    // fetch would compile the built-in sources into the newcomer. Registering the same object
    // again keeps the mark, so it is still built on first fetch.
    const auto unbuilt = m_unbuiltDefaults.find(key);
    if (unbuilt != m_unbuiltDefaults.end() && m_programs[key] != program)
        m_unbuiltDefaults.erase(unbuilt);
    const auto found = m_programs.find(key);
    if (found != m_programs.end()) {
        if (found->second == program)
            return;
        GLProgram* previous = found->second;
        m_programs.erase(found);
        if (program)
            program->retain();
        if (previous)
            previous->release();
    } else if (program) {
        program->retain();
    }
    m_programs[key] = program;
}

std::string GLProgramCache::getShaderMacrosForLight() const
{
    const Configuration* configuration = Configuration::getInstance();
    char buffer[255];
    // The fixed text is 98 characters and a 32-bit number prints in at most 11, so the longest
    // result is 131 characters plus the terminator and is not cut short.
    std::snprintf(buffer, sizeof(buffer),
                  "\n#define MAX_DIRECTIONAL_LIGHT_NUM %d \n\n#define MAX_POINT_LIGHT_NUM %d \n\n#define "
                  "MAX_SPOT_LIGHT_NUM %d \n",
                  configuration->getMaxSupportDirLightInShader(), configuration->getMaxSupportPointLightInShader(),
                  configuration->getMaxSupportSpotLightInShader());
    return buffer;
}

} // namespace mica
