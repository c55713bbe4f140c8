#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/base/Ref.h"

namespace mica {

class GLProgram;
class Mat4;
class Vec2;
class Vec3;
class Vec4;
struct Uniform;
struct VertexAttrib;
class Texture2D;
namespace GL {
struct ScriptUniform;
}

/**
 * @brief A value (or a callback) for one uniform of a program. Plain value type; the uniform
 * record and the program are the program's and are not owned.
 */
class UniformValue {
public:
    using Callback = std::function<void(GLProgram*, Uniform*)>;

    // The whole storage starts zeroed (an unset mat4 uploads zeros, not stale bytes).
    UniformValue() { std::memset(&m_value, 0, sizeof(m_value)); }
    UniformValue(Uniform* uniform, GLProgram* program) : m_uniform(uniform), m_program(program)
    {
        std::memset(&m_value, 0, sizeof(m_value));
    }

    /// Uploads through the program's value cache according to the uniform's GL type (a sampler
    /// also binds its texture on its unit), or runs the callback instead.
    void apply();

    void setCallback(const Callback& callback);
    // The setters store without checking the uniform's type: the uniform's own type decides how
    // the shared storage is read (a float set on a vec4 fills its first component).
    void setFloat(float value);
    void setInt(int value);
    void setVec2(const Vec2& value);
    void setVec3(const Vec3& value);
    void setVec4(const Vec4& value);
    void setMat4(const Mat4& value);
    void setTexture(GLuint textureId, GLuint textureUnit);

    const Uniform* getUniform() const { return m_uniform; }
    void setUniform(Uniform* uniform) { m_uniform = uniform; }
    bool usesCallback() const { return m_useCallback; }
    /// A hash of the location and of what `apply` uploads (0 for a callback or no record).
    uint32_t hashValue() const;

private:
    void clearCallback();
    // Sends what a script set at the uniform's location, when it fits the uniform's type (GL
    // refused any other): whether it did.
    bool applyScriptValue(const GL::ScriptUniform& script);

    Uniform* m_uniform{nullptr};
    GLProgram* m_program{nullptr};
    bool m_useCallback{false};
    // A value or callback was given; until then the storage holds zeros.
    bool m_given{false};
    union {
        float floatValue;
        int intValue;
        float v2Value[2];
        float v3Value[3];
        float v4Value[4];
        float matrixValue[16];
        struct {
            GLuint textureId;
            GLuint textureUnit;
        } texture;
    } m_value;
    Callback m_callback;
};

/**
 * @brief A pointer description (or a callback) for one vertex attribute of a program. Plain value
 * type; the attribute record is the program's.
 */
class VertexAttribValue {
public:
    using Callback = std::function<void(VertexAttrib*)>;

    VertexAttribValue() = default;
    explicit VertexAttribValue(VertexAttrib* vertexAttrib) : m_vertexAttrib(vertexAttrib) {}

    /// Nothing unless enabled; else the callback, or glVertexAttribPointer with the description.
    void apply();

    void setCallback(const Callback& callback);
    void setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, const GLvoid* pointer);

    const VertexAttrib* getVertexAttrib() const { return m_vertexAttrib; }
    void setVertexAttrib(VertexAttrib* vertexAttrib) { m_vertexAttrib = vertexAttrib; }
    bool isEnabled() const { return m_enabled; }

private:
    VertexAttrib* m_vertexAttrib{nullptr};
    bool m_useCallback{false};
    bool m_enabled{false};
    struct {
        GLint size;
        GLenum type;
        GLboolean normalized;
        GLsizei stride;
        const GLvoid* pointer;
    } m_pointer{};
    Callback m_callback;
};

/**
 * @brief A program with the values a draw needs beyond the built-in uniforms: a value or a
 * callback per uniform of the program, a pointer description or a callback per vertex attribute.
 *
 * Setters store; nothing reaches GL before the next `apply`, and unchanged uniform values cost no
 * GL call. Names and locations the program does not have are ignored. The state retains its
 * program. `getOrCreateWithGLProgram` gives the shared state of a program (GLProgramStateCache),
 * `create` a private one. Main thread only.
 */
class GLProgramState : public Ref {
public:
    /// A new private state, autoreleased.
    static GLProgramState* create(GLProgram* program);
    /// The shared state of the program.
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* program);
    /// The shared state of the program registered under the name, or null.
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& programName);

    GLProgramState() = default;
    ~GLProgramState() override;

    bool init(GLProgram* program);
    /// Rebuilds the state for another program (nothing when it is the current one).
    void setGLProgram(GLProgram* program);
    /// Releases the program and drops every uniform and attribute value.
    void resetGLProgram();
    GLProgram* getGLProgram() const { return m_program; }

    /// `applyGLProgram`, `applyAttributes(true)`, `applyUniforms`.
    void apply(const Mat4& modelView);
    /// Makes the program current and sets its built-in uniforms.
    void applyGLProgram(const Mat4& modelView);
    /// Enables the state's attribute arrays through the GL state cache (when asked) and points
    /// them; nothing when no attribute is enabled.
    void applyAttributes(bool applyAttribFlags = true);
    void applyUniforms();

    void setUniformInt(const std::string& uniformName, int value);
    void setUniformFloat(const std::string& uniformName, float value);
    void setUniformVec2(const std::string& uniformName, const Vec2& value);
    void setUniformVec3(const std::string& uniformName, const Vec3& value);
    void setUniformVec4(const std::string& uniformName, const Vec4& value);
    void setUniformMat4(const std::string& uniformName, const Mat4& value);
    void setUniformCallback(const std::string& uniformName, const UniformValue::Callback& callback);
    /// The texture is bound on the unit kept for this uniform name (1, 2, 3 ... in order of use).
    void setUniformTexture(const std::string& uniformName, GLuint textureId);
    /// The texture's GL name (0 for null), as above.
    void setUniformTexture(const std::string& uniformName, Texture2D* texture);

    void setUniformInt(GLint uniformLocation, int value);
    void setUniformFloat(GLint uniformLocation, float value);
    void setUniformVec2(GLint uniformLocation, const Vec2& value);
    void setUniformVec3(GLint uniformLocation, const Vec3& value);
    void setUniformVec4(GLint uniformLocation, const Vec4& value);
    void setUniformMat4(GLint uniformLocation, const Mat4& value);
    void setUniformCallback(GLint uniformLocation, const UniformValue::Callback& callback);
    void setUniformTexture(GLint uniformLocation, GLuint textureId);
    void setUniformTexture(GLint uniformLocation, Texture2D* texture);

    UniformValue* getUniformValue(const std::string& uniformName);
    UniformValue* getUniformValue(GLint uniformLocation);

    /// Describes and enables the attribute's array.
    void setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                const GLvoid* pointer);
    /// Enables the attribute's array and lets the callback point it at each apply.
    void setVertexAttribCallback(const std::string& name, const VertexAttribValue::Callback& callback);
    VertexAttribValue* getVertexAttribValue(const std::string& name);

    /// Bit (1 << location) for each enabled attribute.
    /// The attributes of the program as last linked.
    uint32_t getVertexAttribsFlags()
    {
        refreshIfRelinked();
        return m_vertexAttribsFlags;
    }
    long getVertexAttribCount() const { return static_cast<long>(m_attributes.size()); }
    long getUniformCount() const { return static_cast<long>(m_uniforms.size()); }
    /// A key equal for states whose uniforms upload equal values, for batching their draws;
    /// false when a uniform runs a callback, whose upload is not known beforehand.
    [[nodiscard]] bool getUniformsKey(uint32_t* key) const;

private:
    void updateUniformsAndAttributes();
    /// Reads the program's uniform and attribute records again when it was linked since.
    void refreshIfRelinked();
    void setTextureOn(UniformValue* value, const std::string& uniformName, GLuint textureId);

    bool m_uniformAttributeValueDirty{true};
    std::unordered_map<std::string, GLint> m_uniformsByName;
    std::unordered_map<GLint, UniformValue> m_uniforms;
    std::unordered_map<std::string, VertexAttribValue> m_attributes;
    std::unordered_map<std::string, int> m_boundTextureUnits;
    int m_textureUnitIndex{1};
    uint32_t m_vertexAttribsFlags{0};
    GLProgram* m_program{nullptr};
    // The program's link count when the records were last looked up: a relink rebuilds the
    // program's records, so the values must look them up again.
    unsigned int m_programLinkCount{0};
};

} // namespace mica
