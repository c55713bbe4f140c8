#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/Ref.h"
#include "renderer/GLHandle.h"

namespace mica {

class Mat4;

/// A vertex attribute of a linked program.
struct VertexAttrib {
    GLuint index;
    GLint size;
    GLenum type;
    std::string name;
};

/// A uniform of a linked program (arrays under their bare name, `size` their length).
struct Uniform {
    GLint location;
    GLint size;
    GLenum type;
    std::string name;
};

/**
 * @brief One linked OpenGL ES 2.0 program. Every source gets a precision header and the block of
 * built-in uniforms ("MC_PMatrix", "MC_MVPMatrix", "MC_Time", "MC_Texture0", ...) prepended;
 * the common attributes are bound to fixed locations before linking; uniform values are uploaded
 * only when they differ from the last value sent to their location.
 *
 * Order of use: init, `link`, `updateUniforms`; then `use` (or a program state), the built-ins
 * and the setters, and draw. Compile and link failures are logged with the driver's info log.
 * Main thread only, with the GL context current; destruction deletes the GL objects.
 */
class GLProgram : public Ref {
public:
    enum {
        VERTEX_ATTRIB_POSITION,
        VERTEX_ATTRIB_COLOR,
        VERTEX_ATTRIB_TEX_COORD,
        VERTEX_ATTRIB_TEX_COORD1,
        VERTEX_ATTRIB_TEX_COORD2,
        VERTEX_ATTRIB_TEX_COORD3,
        VERTEX_ATTRIB_NORMAL,
        VERTEX_ATTRIB_BLEND_WEIGHT,
        VERTEX_ATTRIB_BLEND_INDEX,
        VERTEX_ATTRIB_MAX,
    };

    enum {
        UNIFORM_AMBIENT_COLOR,
        UNIFORM_P_MATRIX,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_NORMAL_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER0,
        UNIFORM_SAMPLER1,
        UNIFORM_SAMPLER2,
        UNIFORM_SAMPLER3,
        UNIFORM_MAX,
    };

    // Names of the built-in programs (see GLProgramCache).
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    static const char* const SHADER_NAME_POSITION_COLOR;
    static const char* const SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE;
    static const char* const SHADER_NAME_POSITION_TEXTURE_U_COLOR;
    /// The vertices' colours times the uniform "u_color".
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR_U_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
    static const char* const SHADER_NAME_POSITION_U_COLOR;
    static const char* const SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
    static const char* const SHADER_NAME_LABEL_NORMAL;
    static const char* const SHADER_NAME_LABEL_OUTLINE;
    static const char* const SHADER_3D_POSITION;
    static const char* const SHADER_3D_POSITION_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_TEXTURE;
    static const char* const SHADER_3D_POSITION_NORMAL;
    static const char* const SHADER_3D_POSITION_NORMAL_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_NORMAL_TEXTURE;

    // Built-in uniforms, in slot order.
    static const char* const UNIFORM_NAME_AMBIENT_COLOR;
    static const char* const UNIFORM_NAME_P_MATRIX;
    static const char* const UNIFORM_NAME_MV_MATRIX;
    static const char* const UNIFORM_NAME_MVP_MATRIX;
    static const char* const UNIFORM_NAME_NORMAL_MATRIX;
    static const char* const UNIFORM_NAME_TIME;
    static const char* const UNIFORM_NAME_SIN_TIME;
    static const char* const UNIFORM_NAME_COS_TIME;
    static const char* const UNIFORM_NAME_RANDOM01;
    static const char* const UNIFORM_NAME_SAMPLER0;
    static const char* const UNIFORM_NAME_SAMPLER1;
    static const char* const UNIFORM_NAME_SAMPLER2;
    static const char* const UNIFORM_NAME_SAMPLER3;
    /// Declared by the alpha-test fragment source itself, not a built-in slot.
    static const char* const UNIFORM_NAME_ALPHA_TEST_VALUE;

    // Attributes, in location order.
    static const char* const ATTRIBUTE_NAME_COLOR;
    static const char* const ATTRIBUTE_NAME_POSITION;
    static const char* const ATTRIBUTE_NAME_TEX_COORD;
    static const char* const ATTRIBUTE_NAME_TEX_COORD1;
    static const char* const ATTRIBUTE_NAME_TEX_COORD2;
    static const char* const ATTRIBUTE_NAME_TEX_COORD3;
    static const char* const ATTRIBUTE_NAME_NORMAL;
    static const char* const ATTRIBUTE_NAME_BLEND_WEIGHT;
    static const char* const ATTRIBUTE_NAME_BLEND_INDEX;

    /// Init, link and find the uniforms; null (and a log line) when a source does not compile or
    /// the program does not link. Autoreleased.
    static GLProgram* createWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray);
    /// As createWithByteArrays with the texts of two files found through FileUtils.
    static GLProgram* createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);

    GLProgram() = default;
    ~GLProgram() override;

    /// Creates the program object, compiles the sources that are not null and attaches them.
    /// False (logged) when a source does not compile.
    [[nodiscard]] bool initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray);
    [[nodiscard]] bool initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);

    /// Binds the fixed attribute locations, links, lists the attributes and uniforms and deletes
    /// the shader objects. False, with the driver's info log logged, when linking fails.
    bool link();
    /// Looks the built-in uniforms up (-1 where unused, all -1 for a program that did not link)
    /// and sets the samplers "MC_Texture0".."MC_Texture3" to units 0 to 3.
    void updateUniforms();
    /// Back to the empty state without touching GL, for a fresh init and link (context loss).
    void reset();
    /// Makes the program current through the GL state cache.
    void use();

    bool compileShader(GLShader& shader, GLenum type, const GLchar* source);
    void bindPredefinedVertexAttribs();
    void parseVertexAttribs();
    void parseUniforms();

    /// The program's own uniform of that name (not a built-in), or null.
    Uniform* getUniform(const std::string& name);
    VertexAttrib* getVertexAttrib(const std::string& name);
    const std::unordered_map<std::string, Uniform>& getUniforms() const { return m_userUniforms; }
    const std::unordered_map<std::string, VertexAttrib>& getVertexAttribs() const { return m_vertexAttribs; }

    GLint getUniformLocation(const char* attributeName) const;
    GLint getUniformLocationForName(const char* name) const;
    GLint getAttribLocation(const char* attributeName) const;
    /// Takes effect at the next link.
    void bindAttribLocation(const char* attributeName, GLuint index);

    // Each setter uploads only when the bytes differ from those last sent to the location; a
    // negative location is a no-op.
    void setUniformLocationWith1i(GLint location, GLint i1);
    void setUniformLocationWith2iv(GLint location, const GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith3iv(GLint location, const GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith4iv(GLint location, const GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith1f(GLint location, GLfloat f1);
    void setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2);
    void setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3);
    void setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniformLocationWith1fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith3fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWithMatrix2fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);

    /// The cache test behind every setter: true when the bytes differ from the cached ones (or
    /// nothing is cached), which are then replaced. A different byte count counts as a change.
    bool updateUniformLocation(GLint location, const void* data, std::size_t bytes);
    /// Whether the cache holds a value this program sent to the location (none since a script
    /// set a uniform through GL directly: see `GL::uniformGeneration`).
    bool hasSentUniform(GLint location);

    /// The built-in uniforms the program uses, with the Director's current model-view matrix.
    void setUniformsForBuiltins();
    void setUniformsForBuiltins(const Mat4& modelView);

    /// Logs of the shaders, available between init and link; "" without one.
    std::string getVertexShaderLog() const;
    std::string getFragmentShaderLog() const;

    using GLInfoFunction = void(GL_APIENTRY*)(GLuint object, GLenum pname, GLint* params);
    using GLLogFunction = void(GL_APIENTRY*)(GLuint object, GLsizei bufSize, GLsizei* length, GLchar* infoLog);
    std::string logForOpenGLObject(GLuint object, GLInfoFunction infoFunc, GLLogFunction logFunc) const;

    GLuint getProgram() const { return m_program.id(); }
    /// Whether the program reads the model-view matrix (alone, with the projection or as the
    /// normal matrix): commands drawn in one run all see the first one's.
    bool usesModelView() const { return m_flags.usesMV || m_flags.usesMVP || m_flags.usesNormal; }
    /// Counts the links: each one rebuilds the uniform and attribute records.
    unsigned int getLinkCount() const { return m_linkCount; }
    virtual std::string getDescription() const;

private:
    // Drops the value cache when a script has set uniforms through GL since it was filled.
    void forgetUniformsSetDirectly();
    void clearHashUniforms() { m_hashForUniforms.clear(); }
    std::string getProgramLog() const;

    struct Flags {
        bool usesTime{false};
        bool usesNormal{false};
        bool usesMVP{false};
        bool usesMV{false};
        bool usesP{false};
        bool usesRandom{false};
    };

    GLProgramHandle m_program;
    GLShader m_vertShader;
    GLShader m_fragShader;
    GLint m_builtInUniforms[UNIFORM_MAX]{};
    Flags m_flags;
    unsigned int m_linkCount{0};
    std::unordered_map<std::string, Uniform> m_userUniforms;
    std::unordered_map<std::string, VertexAttrib> m_vertexAttribs;
    // The bytes last uploaded to each location; their size is kept with them, so a call with a
    // different count never reads past what was stored.
    std::unordered_map<GLint, std::vector<uint8_t>> m_hashForUniforms;
    // The state cache's uniform generation the values above were sent under: direct GL use may
    // have changed them since.
    uint32_t m_uniformGeneration{0};
};

// Older names of the shader, uniform and attribute names above (the same text pointers).
extern const char* const kMCShader_PositionTextureColor;
extern const char* const kMCShader_PositionTextureColorAlphaTest;
extern const char* const kMCShader_PositionColor;
extern const char* const kMCShader_PositionTexture;
extern const char* const kMCShader_PositionTexture_uColor;
extern const char* const kMCShader_PositionTextureA8Color;
extern const char* const kMCShader_Position_uColor;
extern const char* const kMCShader_PositionLengthTexureColor;
extern const char* const kMCUniformPMatrix_s;
extern const char* const kMCUniformMVMatrix_s;
extern const char* const kMCUniformMVPMatrix_s;
extern const char* const kMCUniformTime_s;
extern const char* const kMCUniformSinTime_s;
extern const char* const kMCUniformCosTime_s;
extern const char* const kMCUniformRandom01_s;
extern const char* const kMCUniformSampler_s;
extern const char* const kMCUniformAlphaTestValue;
extern const char* const kMCAttributeNameColor;
extern const char* const kMCAttributeNamePosition;
extern const char* const kMCAttributeNameTexCoord;

} // namespace mica
