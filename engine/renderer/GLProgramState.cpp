/*
 * Stores uniform values and vertex attribute settings for one GL program and sends them to GL on
 * apply. Setters only record a value, or a callback that does the upload itself; nothing reaches
 * GL until then. init creates a record for each uniform and attribute the program lists, uniforms
 * being kept by location with a name index beside them. apply first refreshes the records if the
 * program was linked again, makes the program current and sends its built-in uniforms, then sets
 * up the attributes and last the stored uniforms.
 */
#include "renderer/GLProgramState.h"

#include <cassert>
#include <new>

#include <xxhash.h>

#include "core/math/Mat4.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

namespace mica {

// UniformValue

void UniformValue::apply()
{
    // A record the program no longer has (after a relink without it): nothing to upload to.
    if (!m_uniform)
        return;
    // A callback replaces the stored value altogether; an empty one makes this uniform send
    // nothing.
    if (m_useCallback) {
        if (m_callback)
            m_callback(m_program, m_uniform);
        return;
    }
    const GLint location = m_uniform->location;
    if (!m_given) {
        // A value never given is the script's, whatever other states of the program sent there.
        const GL::ScriptUniform* script = GL::scriptUniform(m_program->getProgram(), location);
        // A script value of another shape is turned down, and the uniform is then treated as if
        // the script had given none.
        if (script && applyScriptValue(*script))
            return;
        // Else GL's own zeros after linking: sent only over a value the engine sent.
        if (!m_program->hasSentUniform(location))
            return;
    }
    // The program's type for the uniform picks the field to read, not the setter that was called,
    // so the setter has to match the type. Types not listed are skipped.
    switch (m_uniform->type) {
    case GL_INT:
        m_program->setUniformLocationWith1i(location, m_value.intValue);
        break;
    case GL_FLOAT:
        m_program->setUniformLocationWith1f(location, m_value.floatValue);
        break;
    case GL_FLOAT_VEC2:
        m_program->setUniformLocationWith2f(location, m_value.v2Value[0], m_value.v2Value[1]);
        break;
    case GL_FLOAT_VEC3:
        m_program->setUniformLocationWith3f(location, m_value.v3Value[0], m_value.v3Value[1], m_value.v3Value[2]);
        break;
    case GL_FLOAT_VEC4:
        m_program->setUniformLocationWith4f(location, m_value.v4Value[0], m_value.v4Value[1], m_value.v4Value[2],
                                            m_value.v4Value[3]);
        break;
    case GL_FLOAT_MAT4:
        m_program->setUniformLocationWithMatrix4fv(location, m_value.matrixValue, 1);
        break;
    case GL_SAMPLER_2D:
        // A sampler uniform holds a unit number, not a texture, so the texture must also be bound
        // to that same unit.
        m_program->setUniformLocationWith1i(location, static_cast<GLint>(m_value.texture.textureUnit));
        GL::bindTexture2DN(m_value.texture.textureUnit, m_value.texture.textureId);
        break;
    default:
        break;
    }
}

bool UniformValue::applyScriptValue(const GL::ScriptUniform& script)
{
    // Only a value of the uniform's own shape: GL refused any other the script gave.
    const GLint location = m_uniform->location;
    const float* f = script.value.floats;
    const int32_t* i = script.value.ints;
    // The count alone is not enough: the integer flag separates an int from a float, and the
    // matrix flag separates a vector from a matrix with as many components.
    const auto is = [&](int components, bool integer, bool matrix) {
        return script.components == components && script.integer == integer && script.matrix == matrix;
    };
    switch (m_uniform->type) {
    case GL_INT:
    case GL_SAMPLER_2D:
        if (!is(1, true, false))
            return false;
        // For a sampler this sends only the unit number; which texture is bound there is left as
        // it is.
        m_program->setUniformLocationWith1i(location, i[0]);
        return true;
    case GL_FLOAT:
        if (!is(1, false, false))
            return false;
        m_program->setUniformLocationWith1f(location, f[0]);
        return true;
    case GL_FLOAT_VEC2:
        if (!is(2, false, false))
            return false;
        m_program->setUniformLocationWith2f(location, f[0], f[1]);
        return true;
    case GL_FLOAT_VEC3:
        if (!is(3, false, false))
            return false;
        m_program->setUniformLocationWith3f(location, f[0], f[1], f[2]);
        return true;
    case GL_FLOAT_VEC4:
        if (!is(4, false, false))
            return false;
        m_program->setUniformLocationWith4f(location, f[0], f[1], f[2], f[3]);
        return true;
    case GL_FLOAT_MAT4:
        if (!is(16, false, true))
            return false;
        m_program->setUniformLocationWithMatrix4fv(location, f, 1);
        return true;
    default:
        return false;
    }
}

// Hashes just the bytes that the uniform's type uses, with the location as the seed, so that the
// same value at locations 2 and 3 hashes differently. A missing record or a callback gives 0.
uint32_t UniformValue::hashValue() const
{
    if (!m_uniform || m_useCallback)
        return 0;
    std::size_t size = 0;
    switch (m_uniform->type) {
    case GL_INT:
    case GL_FLOAT:
        size = 4;
        break;
    case GL_FLOAT_VEC2:
    case GL_SAMPLER_2D:
        // Two 4-byte fields for a sampler, the texture and its unit, so a change of either changes
        // the hash.
        size = 8;
        break;
    case GL_FLOAT_VEC3:
        size = 12;
        break;
    case GL_FLOAT_VEC4:
        size = 16;
        break;
    case GL_FLOAT_MAT4:
        size = 64;
        break;
    default:
        // With size 0 no value bytes are read, and the hash depends on the location alone.
        break;
    }
    return XXH32(&m_value, size, static_cast<uint32_t>(m_uniform->location));
}

void UniformValue::clearCallback()
{
    m_useCallback = false;
    m_callback = nullptr;
}

// Marks the uniform as given and leaves the stored value alone; the next plain setter removes the
// callback.
void UniformValue::setCallback(const Callback& callback)
{
    m_callback = callback;
    m_useCallback = true;
    m_given = true;
}

// As in the other value setters, the callback is dropped first, since apply would otherwise keep
// calling it and ignore the value. m_given stops apply from falling back to the script's value.
void UniformValue::setFloat(float value)
{
    clearCallback();
    m_given = true;
    m_value.floatValue = value;
}

void UniformValue::setInt(int value)
{
    clearCallback();
    m_given = true;
    m_value.intValue = value;
}

void UniformValue::setVec2(const Vec2& value)
{
    clearCallback();
    m_given = true;
    m_value.v2Value[0] = value.x;
    m_value.v2Value[1] = value.y;
}

void UniformValue::setVec3(const Vec3& value)
{
    clearCallback();
    m_given = true;
    m_value.v3Value[0] = value.x;
    m_value.v3Value[1] = value.y;
    m_value.v3Value[2] = value.z;
}

void UniformValue::setVec4(const Vec4& value)
{
    clearCallback();
    m_given = true;
    m_value.v4Value[0] = value.x;
    m_value.v4Value[1] = value.y;
    m_value.v4Value[2] = value.z;
    m_value.v4Value[3] = value.w;
}

void UniformValue::setMat4(const Mat4& value)
{
    clearCallback();
    m_given = true;
    // The numbers are copied, so the caller's matrix may change or go away before apply.
    for (int i = 0; i < 16; ++i)
        m_value.matrixValue[i] = value.m[i];
}

// Only the GL name is kept, with no reference to a texture object: the caller must keep the
// texture alive while this value is in use.
void UniformValue::setTexture(GLuint textureId, GLuint textureUnit)
{
    clearCallback();
    m_given = true;
    m_value.texture.textureId = textureId;
    m_value.texture.textureUnit = textureUnit;
}

// VertexAttribValue

void VertexAttribValue::apply()
{
    // The record can be null after a relink that dropped the attribute; the setting stays stored
    // but is not sent.
    if (!m_enabled || !m_vertexAttrib)
        return;
    if (m_useCallback) {
        if (m_callback)
            m_callback(m_vertexAttrib);
        return;
    }
    // GL reads the pointer as an offset when a vertex buffer is bound and as a client memory
    // address otherwise, so the right buffer has to be bound before this call.
    glCheck(glVertexAttribPointer(m_vertexAttrib->index, m_pointer.size, m_pointer.type, m_pointer.normalized,
                                  m_pointer.stride, m_pointer.pointer));
}

void VertexAttribValue::setCallback(const Callback& callback)
{
    m_callback = callback;
    m_useCallback = true;
    m_enabled = true;
}

// The pointer is stored, not the data behind it, so client memory must stay valid until the draws
// that use it are done.
void VertexAttribValue::setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                   const GLvoid* pointer)
{
    m_callback = nullptr;
    m_useCallback = false;
    m_pointer.size = size;
    m_pointer.type = type;
    m_pointer.normalized = normalized;
    m_pointer.stride = stride;
    m_pointer.pointer = pointer;
    m_enabled = true;
}

// GLProgramState

GLProgramState* GLProgramState::create(GLProgram* program)
{
    auto* state = new (std::nothrow) GLProgramState();
    if (!state)
        return nullptr;
    if (!state->init(program)) {
        delete state;
        return nullptr;
    }
    // The caller gets no reference of its own and must retain the state to keep it beyond the
    // current autorelease pool.
    state->autorelease();
    return state;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* program)
{
    return GLProgramStateCache::getInstance()->getGLProgramState(program);
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& programName)
{
    // This fetch builds a built-in program on first use, so the state made from it finds the
    // uniforms of a linked program.
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(programName);
    return program ? getOrCreateWithGLProgram(program) : nullptr;
}

GLProgramState::~GLProgramState()
{
    if (m_program)
        m_program->release();
}

bool GLProgramState::init(GLProgram* program)
{
    assert(program && "GLProgramState::init: a program is required");
    if (!program)
        return false;
    m_program = program;
    m_program->retain();
    // Remembered so that refreshIfRelinked can tell when the records taken below are out of date.
    m_programLinkCount = m_program->getLinkCount();

    for (auto& entry : m_program->getVertexAttribs()) {
        auto* attribute = m_program->getVertexAttrib(entry.first);
        m_attributes[entry.first] = VertexAttribValue(attribute);
    }
    for (auto& entry : m_program->getUniforms()) {
        auto* uniform = m_program->getUniform(entry.first);
        // The location is the key and the name leads to it, so both kinds of setter reach the same
        // record.
        m_uniforms[uniform->location] = UniformValue(uniform, m_program);
        m_uniformsByName[entry.first] = uniform->location;
    }
    return true;
}

// Forgets the values, callbacks and attribute settings along with the program. Pointers obtained
// from getUniformValue or getVertexAttribValue are invalid afterwards.
void GLProgramState::resetGLProgram()
{
    if (m_program)
        m_program->release();
    m_program = nullptr;
    m_uniforms.clear();
    m_uniformsByName.clear();
    m_attributes.clear();
    m_vertexAttribsFlags = 0;
    m_textureUnitIndex = 1;
}

void GLProgramState::setGLProgram(GLProgram* program)
{
    // Setting the same program again keeps all values; switching to another discards them.
    if (program == m_program)
        return;
    resetGLProgram();
    init(program);
}

// Looks each record up again by name after a relink and keeps the stored values. The map keys stay
// those from init, while apply takes the location from the new record: a uniform first at 3 and
// now at 5 remains under key 3 and is sent to 5.
void GLProgramState::updateUniformsAndAttributes()
{
    for (const auto& entry : m_uniformsByName) {
        const auto value = m_uniforms.find(entry.second);
        if (value != m_uniforms.end())
            value->second.setUniform(m_program->getUniform(entry.first));
    }
    // Attribute indices may have moved, so the mask is built afresh. Enabled attributes at indices
    // 0 and 2 give 1 + 4 = 5.
    m_vertexAttribsFlags = 0;
    for (auto& entry : m_attributes) {
        VertexAttrib* attribute = m_program->getVertexAttrib(entry.first);
        entry.second.setVertexAttrib(attribute);
        if (attribute && entry.second.isEnabled())
            m_vertexAttribsFlags |= 1u << attribute->index;
    }
    // Without this the next apply would see the old count and refresh again.
    m_programLinkCount = m_program->getLinkCount();
    m_uniformAttributeValueDirty = false;
}

void GLProgramState::apply(const Mat4& modelView)
{
    // This has to come first: GL uniform calls act on the program in use, and the refresh inside
    // replaces records that the next two steps read.
    applyGLProgram(modelView);
    applyAttributes(true);
    applyUniforms();
}

void GLProgramState::refreshIfRelinked()
{
    if (m_program && (m_uniformAttributeValueDirty || m_programLinkCount != m_program->getLinkCount()))
        updateUniformsAndAttributes();
}

void GLProgramState::applyGLProgram(const Mat4& modelView)
{
    assert(m_program && "GLProgramState::apply: no program");
    refreshIfRelinked();
    m_program->use();
    m_program->setUniformsForBuiltins(modelView);
}

void GLProgramState::applyAttributes(bool applyAttribFlags)
{
    // A vertex array is built from the attributes before the program is applied: a program
    // linked again since (its default programs reloaded) has new attribute records.
    refreshIfRelinked();
    // With no attribute set up, the arrays enabled in GL are left as they are.
    if (m_vertexAttribsFlags == 0)
        return;
    // A caller that passes false enables the arrays itself; the pointers are set either way.
    if (applyAttribFlags)
        GL::enableVertexAttribs(m_vertexAttribsFlags);
    for (auto& entry : m_attributes)
        entry.second.apply();
}

// Gives one number for the current values, for comparing states. With a callback there is no value
// to hash, so it returns false and leaves the key unwritten.
bool GLProgramState::getUniformsKey(uint32_t* key) const
{
    // A sum: the map's order does not matter.
    uint32_t sum = 0;
    for (const auto& entry : m_uniforms) {
        if (entry.second.usesCallback())
            return false;
        // Unsigned addition wraps round: 0xFFFFFFFF + 2 gives 1.
        sum += entry.second.hashValue();
    }
    *key = sum;
    return true;
}

void GLProgramState::applyUniforms()
{
    for (auto& entry : m_uniforms)
        entry.second.apply();
}

UniformValue* GLProgramState::getUniformValue(const std::string& uniformName)
{
    const auto location = m_uniformsByName.find(uniformName);
    if (location == m_uniformsByName.end())
        return nullptr;
    return getUniformValue(location->second);
}

// The pointer leads into the state's own map, so it must not be kept across setGLProgram.
UniformValue* GLProgramState::getUniformValue(GLint uniformLocation)
{
    const auto value = m_uniforms.find(uniformLocation);
    return value == m_uniforms.end() ? nullptr : &value->second;
}

VertexAttribValue* GLProgramState::getVertexAttribValue(const std::string& name)
{
    const auto value = m_attributes.find(name);
    return value == m_attributes.end() ? nullptr : &value->second;
}

void GLProgramState::setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                            GLsizei stride, const GLvoid* pointer)
{
    VertexAttribValue* value = getVertexAttribValue(name);
    // A name the program lacks is ignored, so callers may set attributes that only some shaders
    // use.
    if (!value || !value->getVertexAttrib())
        return;
    value->setPointer(size, type, normalized, stride, pointer);
    // The bit is set at once because applyAttributes returns early while the mask is 0.
    m_vertexAttribsFlags |= 1u << value->getVertexAttrib()->index;
}

void GLProgramState::setVertexAttribCallback(const std::string& name, const VertexAttribValue::Callback& callback)
{
    VertexAttribValue* value = getVertexAttribValue(name);
    if (!value || !value->getVertexAttrib())
        return;
    value->setCallback(callback);
    m_vertexAttribsFlags |= 1u << value->getVertexAttrib()->index;
}

// Defines a pair of setters, by name and by location, around one UniformValue setter: with Int and
// int it makes two setUniformInt overloads that call setInt. A name or location without a record
// is ignored.
#define MICA_SET_UNIFORM(Setter, Type)                                                   \
    void GLProgramState::setUniform##Setter(const std::string& uniformName, Type value)   \
    {                                                                                     \
        if (UniformValue* uniform = getUniformValue(uniformName))                        \
            uniform->set##Setter(value);                                                  \
    }                                                                                     \
    void GLProgramState::setUniform##Setter(GLint uniformLocation, Type value)            \
    {                                                                                     \
        if (UniformValue* uniform = getUniformValue(uniformLocation))                    \
            uniform->set##Setter(value);                                                  \
    }

MICA_SET_UNIFORM(Int, int)
MICA_SET_UNIFORM(Float, float)
MICA_SET_UNIFORM(Vec2, const Vec2&)
MICA_SET_UNIFORM(Vec3, const Vec3&)
MICA_SET_UNIFORM(Vec4, const Vec4&)
MICA_SET_UNIFORM(Mat4, const Mat4&)
#undef MICA_SET_UNIFORM

void GLProgramState::setUniformCallback(const std::string& uniformName, const UniformValue::Callback& callback)
{
    if (UniformValue* uniform = getUniformValue(uniformName))
        uniform->setCallback(callback);
}

void GLProgramState::setUniformCallback(GLint uniformLocation, const UniformValue::Callback& callback)
{
    if (UniformValue* uniform = getUniformValue(uniformLocation))
        uniform->setCallback(callback);
}

// With m_textureUnitIndex at 1, a first sampler gets unit 1 and a second gets unit 2; a new
// texture for the first goes to unit 1 again.
void GLProgramState::setTextureOn(UniformValue* value, const std::string& uniformName, GLuint textureId)
{
    // A sampler keeps its unit for the life of the state; each new one takes the next unit.
    const auto unit = m_boundTextureUnits.find(uniformName);
    if (unit != m_boundTextureUnits.end()) {
        value->setTexture(textureId, static_cast<GLuint>(unit->second));
    } else {
        m_boundTextureUnits[uniformName] = m_textureUnitIndex;
        value->setTexture(textureId, static_cast<GLuint>(m_textureUnitIndex));
        ++m_textureUnitIndex;
    }
}

void GLProgramState::setUniformTexture(const std::string& uniformName, GLuint textureId)
{
    if (UniformValue* value = getUniformValue(uniformName))
        setTextureOn(value, uniformName, textureId);
}

void GLProgramState::setUniformTexture(GLint uniformLocation, GLuint textureId)
{
    // The unit is looked up by the uniform's name here too, so setting a sampler by location and
    // by name uses the same unit. The record may be null after a relink, hence the second test.
    UniformValue* value = getUniformValue(uniformLocation);
    if (value && value->getUniform())
        setTextureOn(value, value->getUniform()->name, textureId);
}

void GLProgramState::setUniformTexture(const std::string& uniformName, Texture2D* texture)
{
    // A null texture becomes 0, the GL name that stands for no texture object, and the sampler
    // still takes a unit.
    setUniformTexture(uniformName, texture ? texture->getName() : 0);
}

void GLProgramState::setUniformTexture(GLint uniformLocation, Texture2D* texture)
{
    setUniformTexture(uniformLocation, texture ? texture->getName() : 0);
}

} // namespace mica
