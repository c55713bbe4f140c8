/*
 * Builds a GL program from two shader texts and then feeds it uniform values. The path is
 * initWithByteArrays, link and updateUniforms, which createProgram runs in that order; link fills
 * the attribute and uniform maps, and updateUniforms fills the slot table and the flags that
 * setUniformsForBuiltins reads. The typed setters pass through updateUniformLocation, which
 * compares the bytes with those last sent and lets only changes reach GL. That cache is shared by
 * the setters and is dropped when the state cache's uniform generation moves. Setters act on the
 * current program, so use() has to come first.
 */
#include "renderer/GLProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"

namespace mica {

// These texts are plain string keys; nothing below parses them. The older names further down point
// at the same characters, so changing a text here changes it under both names.
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV = "ShaderPositionTextureColorAlphaTest_NoMV";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR = "ShaderPositionTexture_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_U_COLOR = "ShaderPositionTextureColor_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
const char* const GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTextureColor";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL = "ShaderLabelDFNormal";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW = "ShaderLabelDFGlow";
const char* const GLProgram::SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";
const char* const GLProgram::SHADER_NAME_LABEL_OUTLINE = "ShaderLabelOutline";
const char* const GLProgram::SHADER_3D_POSITION = "Shader3DPosition";
const char* const GLProgram::SHADER_3D_POSITION_TEXTURE = "Shader3DPositionTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_TEXTURE = "Shader3DSkinPositionTexture";
const char* const GLProgram::SHADER_3D_POSITION_NORMAL = "Shader3DPositionNormal";
const char* const GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE = "Shader3DPositionNormalTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE = "Shader3DSkinPositionNormalTexture";

// updateUniforms looks these up by spelling, so a text must match the declaration in the shader
// exactly. The matrix, time, random and texture names are declared by kBuiltInUniforms;
// MC_AmbientColor is not, so a source that reads it must declare it itself.
const char* const GLProgram::UNIFORM_NAME_AMBIENT_COLOR = "MC_AmbientColor";
const char* const GLProgram::UNIFORM_NAME_P_MATRIX = "MC_PMatrix";
const char* const GLProgram::UNIFORM_NAME_MV_MATRIX = "MC_MVMatrix";
const char* const GLProgram::UNIFORM_NAME_MVP_MATRIX = "MC_MVPMatrix";
const char* const GLProgram::UNIFORM_NAME_NORMAL_MATRIX = "MC_NormalMatrix";
const char* const GLProgram::UNIFORM_NAME_TIME = "MC_Time";
const char* const GLProgram::UNIFORM_NAME_SIN_TIME = "MC_SinTime";
const char* const GLProgram::UNIFORM_NAME_COS_TIME = "MC_CosTime";
const char* const GLProgram::UNIFORM_NAME_RANDOM01 = "MC_Random01";
const char* const GLProgram::UNIFORM_NAME_SAMPLER0 = "MC_Texture0";
const char* const GLProgram::UNIFORM_NAME_SAMPLER1 = "MC_Texture1";
const char* const GLProgram::UNIFORM_NAME_SAMPLER2 = "MC_Texture2";
const char* const GLProgram::UNIFORM_NAME_SAMPLER3 = "MC_Texture3";
// This name starts with "MC_", so parseUniforms leaves it out and getUniform does not find it. Its
// location has to come from getUniformLocation or getUniformLocationForName.
const char* const GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "MC_alpha_value";

// The position of a name in this list has no effect on its location; the table in
// bindPredefinedVertexAttribs pairs names with indices.
const char* const GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* const GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD1 = "a_texCoord1";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD2 = "a_texCoord2";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD3 = "a_texCoord3";
const char* const GLProgram::ATTRIBUTE_NAME_NORMAL = "a_normal";
const char* const GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT = "a_blendWeight";
const char* const GLProgram::ATTRIBUTE_NAME_BLEND_INDEX = "a_blendIndex";

// Defined after the names above in this file, so they are initialised after them.
const char* const kMCShader_PositionTextureColor = GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR;
const char* const kMCShader_PositionTextureColorAlphaTest = GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
const char* const kMCShader_PositionColor = GLProgram::SHADER_NAME_POSITION_COLOR;
const char* const kMCShader_PositionTexture = GLProgram::SHADER_NAME_POSITION_TEXTURE;
const char* const kMCShader_PositionTexture_uColor = GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR;
const char* const kMCShader_PositionTextureA8Color = GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
const char* const kMCShader_Position_uColor = GLProgram::SHADER_NAME_POSITION_U_COLOR;
const char* const kMCShader_PositionLengthTexureColor = GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
const char* const kMCUniformPMatrix_s = GLProgram::UNIFORM_NAME_P_MATRIX;
const char* const kMCUniformMVMatrix_s = GLProgram::UNIFORM_NAME_MV_MATRIX;
const char* const kMCUniformMVPMatrix_s = GLProgram::UNIFORM_NAME_MVP_MATRIX;
const char* const kMCUniformTime_s = GLProgram::UNIFORM_NAME_TIME;
const char* const kMCUniformSinTime_s = GLProgram::UNIFORM_NAME_SIN_TIME;
const char* const kMCUniformCosTime_s = GLProgram::UNIFORM_NAME_COS_TIME;
const char* const kMCUniformRandom01_s = GLProgram::UNIFORM_NAME_RANDOM01;
const char* const kMCUniformSampler_s = GLProgram::UNIFORM_NAME_SAMPLER0;
const char* const kMCUniformAlphaTestValue = GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE;
const char* const kMCAttributeNameColor = GLProgram::ATTRIBUTE_NAME_COLOR;
const char* const kMCAttributeNamePosition = GLProgram::ATTRIBUTE_NAME_POSITION;
const char* const kMCAttributeNameTexCoord = GLProgram::ATTRIBUTE_NAME_TEX_COORD;

namespace {

// In GLSL ES a fragment shader has no default float precision, so one must be stated before the
// first float declaration. That is why compileShader puts these lines ahead of the uniform block
// and the source.
constexpr const char* kVertexPrecision = "precision highp float;\n precision highp int;\n";
constexpr const char* kFragmentPrecision = "precision mediump float;\n precision mediump int;\n";

// Prepended to both stages. A source must not declare these names again, and one it never reads is
// normally dropped by the linker, which gives it location -1 and clears its flag in
// updateUniforms. The types must agree with the setters in setUniformsForBuiltins: mat4 with
// Matrix4fv, mat3 with Matrix3fv, vec4 with 4f.
constexpr const char* kBuiltInUniforms = "uniform mat4 MC_PMatrix;\n"
                                         "uniform mat4 MC_MVMatrix;\n"
                                         "uniform mat4 MC_MVPMatrix;\n"
                                         "uniform mat3 MC_NormalMatrix;\n"
                                         "uniform vec4 MC_Time;\n"
                                         "uniform vec4 MC_SinTime;\n"
                                         "uniform vec4 MC_CosTime;\n"
                                         "uniform vec4 MC_Random01;\n"
                                         "uniform sampler2D MC_Texture0;\n"
                                         "uniform sampler2D MC_Texture1;\n"
                                         "uniform sampler2D MC_Texture2;\n"
                                         "uniform sampler2D MC_Texture3;\n"
                                         "//MC INCLUDES END\n\n";

// Info logs end with a newline; the log call adds its own.
std::string trimmed(std::string text)
{
    // Zero bytes are stripped along with line ends and spaces, so "error\n" followed by a
    // terminator comes out as "error". An empty text, or one made only of such characters, ends as
    // "".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// Shared by both factories, which differ only in the init step they pass in. The init callable
// runs before this returns, so it may capture the factory's arguments by reference.
template <class Init>
GLProgram* createProgram(Init init)
{
    auto* program = new (std::nothrow) GLProgram();
    if (!program)
        return nullptr;
    // The && order matters: link() runs only after a successful init. On failure the object has
    // not been autoreleased yet, so a plain delete is right, and it also deletes whatever GL
    // objects were made so far.
    if (!init(program) || !program->link()) {
        delete program;
        return nullptr;
    }
    // The locations exist only once the program has linked, so this must follow link(). It also
    // leaves the new program current.
    program->updateUniforms();
    // The caller gets a pointer it does not own and must retain it to keep it beyond the
    // autorelease pool's next drain.
    program->autorelease();
    return program;
}

} // namespace

GLProgram* GLProgram::createWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    return createProgram(
        [&](GLProgram* program) { return program->initWithByteArrays(vShaderByteArray, fShaderByteArray); });
}

GLProgram* GLProgram::createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    return createProgram(
        [&](GLProgram* program) { return program->initWithFilenames(vShaderFilename, fShaderFilename); });
}

// The shaders, declared after the program, are deleted before it.
GLProgram::~GLProgram() = default;

// May be called again on a used object: assigning the new handle deletes the previous program, and
// the two resets delete leftover shaders. A null source just leaves that stage unattached. After a
// failure the program object and the failed shader stay in the members until the next init, a
// reset or destruction.
bool GLProgram::initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    m_program = GLProgramHandle::generate();
    m_vertShader.reset();
    m_fragShader.reset();

    if (vShaderByteArray && !compileShader(m_vertShader, GL_VERTEX_SHADER, vShaderByteArray)) {
        // The log is read from the shader object itself, which compileShader leaves in the member
        // even when it fails.
        log("GLProgram: the vertex shader does not compile: %s", trimmed(getVertexShaderLog()).c_str());
        return false;
    }
    if (fShaderByteArray && !compileShader(m_fragShader, GL_FRAGMENT_SHADER, fShaderByteArray)) {
        log("GLProgram: the fragment shader does not compile: %s", trimmed(getFragmentShaderLog()).c_str());
        return false;
    }

    if (m_vertShader)
        glCheck(glAttachShader(m_program.id(), m_vertShader.id()));
    if (m_fragShader)
        glCheck(glAttachShader(m_program.id(), m_fragShader.id()));
    // Cached bytes belong to locations of the former program. If they were kept, a setter could
    // find an equal value and skip an upload that the new program needs.
    clearHashUniforms();
    return true;
}

bool GLProgram::initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    // The two strings are locals, which is enough because GL copies the source text during
    // glShaderSource. Since c_str() is never null, an empty text is handed on for compiling and
    // not skipped as a null source would be.
    const std::string vertexSource = fileUtils->getStringFromFile(fileUtils->fullPathForFilename(vShaderFilename));
    const std::string fragmentSource = fileUtils->getStringFromFile(fileUtils->fullPathForFilename(fShaderFilename));
    return initWithByteArrays(vertexSource.c_str(), fragmentSource.c_str());
}

// Compiles one stage into the given handle, replacing and deleting any shader it held. False means
// either a null source, with the handle untouched, or a compile error, with the new shader left in
// the handle.
bool GLProgram::compileShader(GLShader& shader, GLenum type, const GLchar* source)
{
    if (!source)
        return false;
    // GL joins the three strings in this order. As the source comes last, it cannot open with its
    // own #version directive, which GLSL wants ahead of everything but comments and white space.
    const GLchar* sources[] = {type == GL_VERTEX_SHADER ? kVertexPrecision : kFragmentPrecision, kBuiltInUniforms,
                               source};
    shader = GLShader::generate(type);
    // The count must equal the number of entries in sources. The null length array tells GL that
    // each string ends at its terminator.
    glCheck(glShaderSource(shader.id(), 3, sources, nullptr));
    glCheck(glCompileShader(shader.id()));

    GLint status = 0;
    glCheck(glGetShaderiv(shader.id(), GL_COMPILE_STATUS, &status));
    // A failed shader object stays in `shader` for its log.
    return status == GL_TRUE;
}

// Fixed locations let one vertex layout serve different programs. GL applies a binding only at the
// next link, so link() calls this first; binding a name that no shader uses is allowed.
void GLProgram::bindPredefinedVertexAttribs()
{
    static const struct {
        const char* name;
        GLuint index;
    } attributes[] = {
        {ATTRIBUTE_NAME_POSITION, VERTEX_ATTRIB_POSITION},   {ATTRIBUTE_NAME_COLOR, VERTEX_ATTRIB_COLOR},
        {ATTRIBUTE_NAME_TEX_COORD, VERTEX_ATTRIB_TEX_COORD}, {ATTRIBUTE_NAME_TEX_COORD1, VERTEX_ATTRIB_TEX_COORD1},
        {ATTRIBUTE_NAME_TEX_COORD2, VERTEX_ATTRIB_TEX_COORD2}, {ATTRIBUTE_NAME_TEX_COORD3, VERTEX_ATTRIB_TEX_COORD3},
        {ATTRIBUTE_NAME_NORMAL, VERTEX_ATTRIB_NORMAL},
    };
    for (const auto& attribute : attributes)
        glCheck(glBindAttribLocation(m_program.id(), attribute.index, attribute.name));
}

// Needs a program made by one of the init methods. It can be called again to apply a new
// bindAttribLocation, but the built-in slots are not refreshed here, so updateUniforms has to
// follow each link.
bool GLProgram::link()
{
    bindPredefinedVertexAttribs();
    glCheck(glLinkProgram(m_program.id()));
    // Counted before the status is known, because a failed link empties the two maps as well.
    // Whoever keeps a Uniform or VertexAttrib pointer can compare this count to learn that it is
    // stale.
    ++m_linkCount;
    // Linking sets every uniform back to zero: what a script had set is gone.
    GL::forgetScriptUniforms(m_program.id());

    GLint status = GL_FALSE;
    glCheck(glGetProgramiv(m_program.id(), GL_LINK_STATUS, &status));
    if (status == GL_TRUE) {
        parseVertexAttribs();
        parseUniforms();
    } else {
        // Records of an earlier successful link would otherwise outlive it and offer locations
        // that no longer hold.
        m_vertexAttribs.clear();
        m_userUniforms.clear();
        log("GLProgram: the program does not link: %s", trimmed(getProgramLog()).c_str());
    }

    // Done on success and failure alike. GL keeps a deleted shader alive while it is attached to a
    // program, so the program can still be linked again, but from here on the shader logs return
    // "".
    m_vertShader.reset();
    m_fragShader.reset();
    return status == GL_TRUE;
}

// Rebuilds the map from what the linker kept: attributes that the shaders declare but do not use
// are missing. The map is cleared first, so it ends empty when there are none.
void GLProgram::parseVertexAttribs()
{
    m_vertexAttribs.clear();
    GLint activeAttributes = 0;
    glCheck(glGetProgramiv(m_program.id(), GL_ACTIVE_ATTRIBUTES, &activeAttributes));
    if (activeAttributes <= 0)
        return;
    GLint length = 0;
    glCheck(glGetProgramiv(m_program.id(), GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &length));
    if (length <= 0)
        return;

    // The reported maximum already counts the terminator, so for "a_position" it is 11 and the
    // buffer holds 12. The spare character lets the line after the query force an end to the text
    // at index 11.
    std::vector<GLchar> name(static_cast<std::size_t>(length) + 1);
    for (GLint i = 0; i < activeAttributes; ++i) {
        VertexAttrib attribute{};
        GLsizei written = 0;
        glCheck(glGetActiveAttrib(m_program.id(), static_cast<GLuint>(i), length + 1, &written, &attribute.size,
                                  &attribute.type, name.data()));
        name[static_cast<std::size_t>(length)] = '\0';
        attribute.name = std::string(name.data());
        // The loop number i is only a position in GL's list of active attributes and not the
        // location to use with vertex pointers, so the location is asked for by name.
        attribute.index = static_cast<GLuint>(glCheck(glGetAttribLocation(m_program.id(), attribute.name.c_str())));
        m_vertexAttribs[attribute.name] = attribute;
    }
}

// Same walk as parseVertexAttribs, with two differences: built-in names are left to
// updateUniforms, and array names are shortened before they are stored.
void GLProgram::parseUniforms()
{
    m_userUniforms.clear();
    GLint activeUniforms = 0;
    glCheck(glGetProgramiv(m_program.id(), GL_ACTIVE_UNIFORMS, &activeUniforms));
    if (activeUniforms <= 0)
        return;
    GLint length = 0;
    glCheck(glGetProgramiv(m_program.id(), GL_ACTIVE_UNIFORM_MAX_LENGTH, &length));
    if (length <= 0)
        return;

    std::vector<GLchar> name(static_cast<std::size_t>(length) + 1);
    for (GLint i = 0; i < activeUniforms; ++i) {
        Uniform uniform{};
        GLsizei written = 0;
        glCheck(glGetActiveUniform(m_program.id(), static_cast<GLuint>(i), length + 1, &written, &uniform.size,
                                   &uniform.type, name.data()));
        name[static_cast<std::size_t>(length)] = '\0';
        std::string uniformName(name.data());
        // The first three characters decide, so a shader's own uniform that begins with "MC_" is
        // left out as well. A name shorter than three characters compares unequal and is kept.
        if (uniformName.compare(0, 3, "MC_") == 0)
            continue;
        // Arrays are listed under their bare name, at the location of their first element.
        const auto bracket = uniformName.rfind('[');
        // GL reports an array of four as "u_lights[0]" with size 4. It is stored as "u_lights",
        // still with size 4, and GL accepts the bare name as the place of element 0.
        if (bracket != std::string::npos)
            uniformName.erase(bracket);
        uniform.name = uniformName;
        uniform.location = glCheck(glGetUniformLocation(m_program.id(), uniform.name.c_str()));
        m_userUniforms[uniform.name] = uniform;
    }
}

// Must run after each link, as locations can change. It makes the program current as a side effect
// when the link succeeded.
void GLProgram::updateUniforms()
{
    // The slot number is the index into this table, so its order must follow the UNIFORM_ enum
    // entry by entry. A new slot needs its name at the same position here, or the slots behind it
    // would get each other's locations.
    static const char* const names[UNIFORM_MAX] = {
        UNIFORM_NAME_AMBIENT_COLOR, UNIFORM_NAME_P_MATRIX, UNIFORM_NAME_MV_MATRIX, UNIFORM_NAME_MVP_MATRIX,
        UNIFORM_NAME_NORMAL_MATRIX, UNIFORM_NAME_TIME,     UNIFORM_NAME_SIN_TIME,  UNIFORM_NAME_COS_TIME,
        UNIFORM_NAME_RANDOM01,      UNIFORM_NAME_SAMPLER0, UNIFORM_NAME_SAMPLER1,  UNIFORM_NAME_SAMPLER2,
        UNIFORM_NAME_SAMPLER3,
    };
    GLint linked = GL_FALSE;
    // An empty handle is not queried; linked then stays GL_FALSE and every slot becomes -1.
    if (m_program)
        glCheck(glGetProgramiv(m_program.id(), GL_LINK_STATUS, &linked));
    for (int slot = 0; slot < UNIFORM_MAX; ++slot) {
        // A program that did not link has no uniforms; GL would refuse the query.
        m_builtInUniforms[slot] = linked == GL_TRUE ? glCheck(glGetUniformLocation(m_program.id(), names[slot])) : -1;
    }

    // The flags save setUniformsForBuiltins from computing values nobody reads, such as the
    // inverse for the normal matrix. The time flag covers three uniforms, so some of those may
    // still be -1; the setters skip them.
    m_flags.usesP = m_builtInUniforms[UNIFORM_P_MATRIX] != -1;
    m_flags.usesMV = m_builtInUniforms[UNIFORM_MV_MATRIX] != -1;
    m_flags.usesMVP = m_builtInUniforms[UNIFORM_MVP_MATRIX] != -1;
    m_flags.usesNormal = m_builtInUniforms[UNIFORM_NORMAL_MATRIX] != -1;
    m_flags.usesTime = m_builtInUniforms[UNIFORM_TIME] != -1 || m_builtInUniforms[UNIFORM_SIN_TIME] != -1 ||
                       m_builtInUniforms[UNIFORM_COS_TIME] != -1;
    m_flags.usesRandom = m_builtInUniforms[UNIFORM_RANDOM01] != -1;

    if (linked != GL_TRUE)
        return;
    // glUniform calls write to the current program, so the sampler units must be set after this
    // call.
    use();
    // The four sampler slots must stay next to each other in the enum: UNIFORM_SAMPLER0 is 9, so
    // unit 2 reaches slot 11, UNIFORM_SAMPLER2. Unused samplers have location -1 and are skipped.
    for (int unit = 0; unit < 4; ++unit)
        setUniformLocationWith1i(m_builtInUniforms[UNIFORM_SAMPLER0 + unit], unit);
}

// Call this before the object is initialised again in a new context. Running init first would make
// the handle assignments delete the old names, and the new context may have given those numbers to
// other objects.
void GLProgram::reset()
{
    // The context that made the objects is gone: their names are forgotten, not deleted.
    m_vertShader.release();
    m_fragShader.release();
    m_program.release();
    for (auto& location : m_builtInUniforms)
        location = 0;
    // With all flags off, setUniformsForBuiltins sends nothing until updateUniforms has run again.
    // This matters because the zeros just stored are valid locations to GL.
    m_flags = Flags{};
    m_hashForUniforms.clear();
}

void GLProgram::use() { GL::useProgram(m_program.id()); }

// The pointer goes into the map and is valid until the next link or destruction, since parsing
// clears the map. An array is found under its bare name.
Uniform* GLProgram::getUniform(const std::string& name)
{
    const auto found = m_userUniforms.find(name);
    return found == m_userUniforms.end() ? nullptr : &found->second;
}

// As with getUniform, the pointer lasts until the next link. An attribute the linker dropped gives
// null.
VertexAttrib* GLProgram::getVertexAttrib(const std::string& name)
{
    const auto found = m_vertexAttribs.find(name);
    return found == m_vertexAttribs.end() ? nullptr : &found->second;
}

// Asks GL on each call and so also finds built-in uniforms, unlike getUniform. Despite the
// parameter's name it takes the name of a uniform; -1 means that the program does not use it.
GLint GLProgram::getUniformLocation(const char* attributeName) const
{
    return glCheck(glGetUniformLocation(m_program.id(), attributeName));
}

GLint GLProgram::getUniformLocationForName(const char* name) const
{
    return glCheck(glGetUniformLocation(m_program.id(), name));
}

// Returns -1 for an unused attribute, so test the sign before converting the result to an unsigned
// index.
GLint GLProgram::getAttribLocation(const char* attributeName) const
{
    return glCheck(glGetAttribLocation(m_program.id(), attributeName));
}

void GLProgram::bindAttribLocation(const char* attributeName, GLuint index)
{
    glCheck(glBindAttribLocation(m_program.id(), index, attributeName));
}

// The generation is a shared number, and each program remembers the one it last saw. A program
// therefore notices a change at its next check, and the cost is one extra upload per value.
void GLProgram::forgetUniformsSetDirectly()
{
    if (m_uniformGeneration != GL::uniformGeneration()) {
        m_uniformGeneration = GL::uniformGeneration();
        m_hashForUniforms.clear();
    }
}

// The generation check comes first, so a value that direct GL calls may have overwritten no longer
// counts as sent.
bool GLProgram::hasSentUniform(GLint location)
{
    forgetUniformsSetDirectly();
    return m_hashForUniforms.count(location) != 0;
}

// The new bytes are stored before anything is uploaded, so a caller that gets true must do the
// upload; otherwise later calls with the same value are skipped wrongly. Sending 3, 3 and 4 to one
// location gives true, false and true.
bool GLProgram::updateUniformLocation(GLint location, const void* data, std::size_t bytes)
{
    if (location < 0)
        return false;
    forgetUniformsSetDirectly();
    const auto* begin = static_cast<const uint8_t*>(data);
    const auto found = m_hashForUniforms.find(location);
    if (found == m_hashForUniforms.end()) {
        m_hashForUniforms.emplace(location, std::vector<uint8_t>(begin, begin + bytes));
        return true;
    }
    std::vector<uint8_t>& cached = found->second;
    // The size is tested first so that memcmp stays within the stored bytes. Comparing bytes and
    // not numbers means that 0.0f and -0.0f count as different, while a NaN with the same bits
    // counts as equal.
    if (cached.size() == bytes && std::memcmp(cached.data(), data, bytes) == 0)
        return false;
    cached.assign(begin, begin + bytes);
    return true;
}

// The pattern of all the setters: ask the cache, then upload. None of them makes the program
// current, so a call while another program is in use would record a value that this program never
// received.
void GLProgram::setUniformLocationWith1i(GLint location, GLint i1)
{
    if (updateUniformLocation(location, &i1, sizeof(i1)))
        glCheck(glUniform1i(location, i1));
}

// In the vector setters the count is in vectors, not in numbers: with numberOfArrays at 3 this
// reads 6 ints, or 24 bytes, from the pointer.
void GLProgram::setUniformLocationWith2iv(GLint location, const GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 2 * numberOfArrays))
        glCheck(glUniform2iv(location, static_cast<GLsizei>(numberOfArrays), ints));
}

void GLProgram::setUniformLocationWith3iv(GLint location, const GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 3 * numberOfArrays))
        glCheck(glUniform3iv(location, static_cast<GLsizei>(numberOfArrays), ints));
}

void GLProgram::setUniformLocationWith4iv(GLint location, const GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 4 * numberOfArrays))
        glCheck(glUniform4iv(location, static_cast<GLsizei>(numberOfArrays), ints));
}

void GLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    if (updateUniformLocation(location, &f1, sizeof(f1)))
        glCheck(glUniform1f(location, f1));
}

// The separate arguments are gathered into an array so that the cache can compare them as one
// block. The bytes equal those of a single vector sent through an fv setter.
void GLProgram::setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2)
{
    const GLfloat floats[2] = {f1, f2};
    if (updateUniformLocation(location, floats, sizeof(floats)))
        glCheck(glUniform2f(location, f1, f2));
}

void GLProgram::setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3)
{
    const GLfloat floats[3] = {f1, f2, f3};
    if (updateUniformLocation(location, floats, sizeof(floats)))
        glCheck(glUniform3f(location, f1, f2, f3));
}

void GLProgram::setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat floats[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, floats, sizeof(floats)))
        glCheck(glUniform4f(location, f1, f2, f3, f4));
}

// Here one element is one float, so the count is also the number of floats read.
void GLProgram::setUniformLocationWith1fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * numberOfArrays))
        glCheck(glUniform1fv(location, static_cast<GLsizei>(numberOfArrays), floats));
}

void GLProgram::setUniformLocationWith3fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 3 * numberOfArrays))
        glCheck(glUniform3fv(location, static_cast<GLsizei>(numberOfArrays), floats));
}

void GLProgram::setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 4 * numberOfArrays))
        glCheck(glUniform4fv(location, static_cast<GLsizei>(numberOfArrays), floats));
}

// The matrix setters multiply by the floats in one matrix: 4, 9 and 16. The cache covers the whole
// array, so a change in one matrix uploads all of them.
void GLProgram::setUniformLocationWithMatrix2fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 4 * numberOfMatrices))
        glCheck(glUniformMatrix2fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray));
}

// Expects nine tightly packed floats per matrix, column by column. OpenGL ES 2.0 accepts only
// GL_FALSE for the transpose argument, so the data must already be in column order.
void GLProgram::setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 9 * numberOfMatrices))
        glCheck(glUniformMatrix3fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray));
}

void GLProgram::setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 16 * numberOfMatrices))
        glCheck(glUniformMatrix4fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray));
}

void GLProgram::setUniformsForBuiltins()
{
    setUniformsForBuiltins(Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
}

// The program must be current. Each block is guarded by a flag from updateUniforms, so a program
// pays only for what it reads, and unchanged matrices are stopped by the value cache.
void GLProgram::setUniformsForBuiltins(const Mat4& modelView)
{
    // The Director is looked up on each call rather than kept: a program may outlive the Director
    // it was built under (a purge followed by a new Director).
    Director* director = Director::getInstance();
    const Mat4& projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    if (m_flags.usesP)
        setUniformLocationWithMatrix4fv(m_builtInUniforms[UNIFORM_P_MATRIX], projection.m, 1);
    if (m_flags.usesMV)
        setUniformLocationWithMatrix4fv(m_builtInUniforms[UNIFORM_MV_MATRIX], modelView.m, 1);
    if (m_flags.usesMVP) {
        // The order is fixed: with column vectors the model-view matrix on the right is applied to
        // the vertex first, then the projection.
        const Mat4 modelViewProjection = projection * modelView;
        setUniformLocationWithMatrix4fv(m_builtInUniforms[UNIFORM_MVP_MATRIX], modelViewProjection.m, 1);
    }
    if (m_flags.usesNormal) {
        Mat4 normal = modelView;
        // Normals are directions, so the translation, held in elements 12 to 14, is removed before
        // inverting. The inverse transpose keeps normals at right angles to surfaces under uneven
        // scaling: a scale of 2 along x becomes 0.5 in the normal matrix.
        normal.m[12] = normal.m[13] = normal.m[14] = 0.0f;
        normal.inverse();
        normal.transpose();
        // Takes the upper-left 3x3 part of the column-ordered 4x4 matrix, so elements 3, 7 and 11,
        // the fourth of each column, are passed over.
        const GLfloat normalMatrix[9] = {normal.m[0], normal.m[1], normal.m[2], normal.m[4], normal.m[5],
                                         normal.m[6], normal.m[8], normal.m[9], normal.m[10]};
        setUniformLocationWithMatrix3fv(m_builtInUniforms[UNIFORM_NORMAL_MATRIX], normalMatrix, 1);
    }
    if (m_flags.usesTime) {
        // Time here is the frame count times the frame interval, not a clock reading. After 120
        // frames at 1/60 it is 2, and MC_Time receives (0.2, 2, 4, 8).
        const float time = static_cast<float>(director->getTotalFrames() * director->getAnimationInterval());
        setUniformLocationWith4f(m_builtInUniforms[UNIFORM_TIME], time / 10.0f, time, time * 2, time * 4);
        setUniformLocationWith4f(m_builtInUniforms[UNIFORM_SIN_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                                 std::sin(time));
        setUniformLocationWith4f(m_builtInUniforms[UNIFORM_COS_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                                 std::cos(time));
    }
    if (m_flags.usesRandom) {
        // The factor is 1 / 2^31, so a draw of 1073741824 gives 0.5. The draws are new on each
        // call, so two draws with the same program normally see different values, and the shared
        // std::rand sequence moves on by four.
        constexpr double kScale = 1.0 / 2147483648.0;
        const float r0 = static_cast<float>(std::rand() * kScale);
        const float r1 = static_cast<float>(std::rand() * kScale);
        const float r2 = static_cast<float>(std::rand() * kScale);
        const float r3 = static_cast<float>(std::rand() * kScale);
        setUniformLocationWith4f(m_builtInUniforms[UNIFORM_RANDOM01], r0, r1, r2, r3);
    }
}

// Shader and program queries have the same signatures, so passing the two functions in lets one
// body serve both. An empty handle or an empty log gives "".
std::string GLProgram::logForOpenGLObject(GLuint object, GLInfoFunction infoFunc, GLLogFunction logFunc) const
{
    if (object == 0)
        return "";
    GLint length = 0;
    infoFunc(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return "";
    std::vector<GLchar> text(static_cast<std::size_t>(length) + 1);
    GLsizei written = 0;
    logFunc(object, length, &written, text.data());
    // GL reports the characters written without the terminator, so a log length of 11 normally
    // gives 10 here. The clamp keeps the string inside the buffer whatever the driver reports.
    written = std::max<GLsizei>(0, std::min<GLsizei>(written, length));
    return std::string(text.data(), static_cast<std::size_t>(written));
}

std::string GLProgram::getVertexShaderLog() const
{
    return logForOpenGLObject(m_vertShader.id(), detail::glFunctions.glGetShaderiv,
                              detail::glFunctions.glGetShaderInfoLog);
}

std::string GLProgram::getFragmentShaderLog() const
{
    return logForOpenGLObject(m_fragShader.id(), detail::glFunctions.glGetShaderiv,
                              detail::glFunctions.glGetShaderInfoLog);
}

// Must be read after glLinkProgram, which writes this log. Unlike the shader logs it stays
// readable after link(), as the program object lives on.
std::string GLProgram::getProgramLog() const
{
    return logForOpenGLObject(m_program.id(), detail::glFunctions.glGetProgramiv,
                              detail::glFunctions.glGetProgramInfoLog);
}

// Both shader numbers are 0 once link() has run, because it deletes the shader objects.
std::string GLProgram::getDescription() const
{
    return StringUtils::format("<GLProgram = %08zX | Program = %i, VertexShader = %i, FragmentShader = %i>",
                               reinterpret_cast<std::size_t>(this), static_cast<int>(m_program.id()),
                               static_cast<int>(m_vertShader.id()), static_cast<int>(m_fragShader.id()));
}

} // namespace mica
