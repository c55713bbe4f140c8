// The "gl" module: OpenGL ES 2.0 called directly from scripts, typically from a GL node's draw
// handler. Every native array handed to GL is sized from the call's other arguments (counts,
// formats, alignments) and refused when the script's data is shorter; offsets are taken only
// while a buffer is bound to read them from.
#include <array>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <GLES2/gl2.h>

#include "core/base/Log.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/opengl/lua_opengl.h"

namespace {

/// Checks the arguments against sig (n number, s string or nil, b boolean or nil, t table, T
/// table or nothing) and that nothing follows them.
bool checkArgs(lua_State* L, const char* sig, lbind_Error* err)
{
    // Each letter of sig stands for one stack slot, and the slot after the last letter must be
    // empty. An absent "T" still uses up its slot: "nnnnT" with four arguments finds slot 5 empty,
    // then checks slot 6, which is empty too. On failure err describes the offending slot for
    // argError.
    int i = 1;
    for (const char* c = sig; *c; ++c, ++i) {
        bool ok = false;
        switch (*c) {
        case 'n': ok = lbind_isnumber(L, i, 0, err); break;
        case 's': ok = lbind_isstring(L, i, 0, err); break;
        case 'b': ok = lbind_isboolean(L, i, 0, err); break;
        case 't': ok = lbind_istable(L, i, 0, err); break;
        case 'T': ok = lbind_isnoobj(L, i, err) || lbind_istable(L, i, 0, err); break;
        default: ok = false;
        }
        if (!ok)
            return false;
    }
    return lbind_isnoobj(L, i, err);
}

// Raises the error for the argument recorded in err, naming the GL function instead of the Lua
// one. Its int result lets callers write "return argError(...)".
int argError(lua_State* L, const char* glName, lbind_Error* err)
{
    const std::string message = std::string("#ferror in function '") + glName + "'.";
    return lbind_error(L, message.c_str(), err);
}

/// The argument error for an array argument too short (or a negative count) for what GL would
/// read or write.
int sizeError(lua_State* L, const char* glName, int index, long long needed)
{
    // err.type just points at the text, so the string is static to stay valid after this function
    // is left; the next size error on the same thread replaces it. A needed value of 12 reads
    // "count of at least 12", and any negative value reads "non-negative count".
    static thread_local std::string expected;
    expected = needed < 0 ? "non-negative count" : "count of at least " + std::to_string(needed);
    lbind_Error err;
    err.index = index;
    err.type = expected.c_str();
    return argError(L, glName, &err);
}

/// A usage error that is no argument type: names the GL function and the reason.
int stateError(lua_State* L, const char* glName, const char* reason)
{
    return luaL_error(L, "error in function '%s': %s", glName, reason);
}

// Checks the arguments and, on a mismatch, returns from the function that uses it, so it fits only
// functions that return int and have L in scope. The do/while wrapper makes it a single statement,
// and err_ ends in an underscore to stay apart from a caller's own err.
#define GL_ARGS(sig, name)                                                                                             \
    do {                                                                                                               \
        lbind_Error err_;                                                                                              \
        if (!checkArgs(L, sig, &err_))                                                                                 \
            return argError(L, name, &err_);                                                                           \
    } while (0)

double num(lua_State* L, int i) { return lua_tonumber(L, i); }

// Reads an unsigned GL value, saturating instead of wrapping, because casting a double outside the
// target's range is undefined in C++. 3.9 gives 3, -1 gives 0 and anything from 4294967295 up
// gives 0xFFFFFFFF.
GLuint u(lua_State* L, int i)
{
    const double v = num(L, i);
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // ends as 0.
    if (!(v > 0))
        return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<GLuint>(v);
}

// The signed counterpart of u: NaN becomes 0, values beyond either end stop at that end, and
// fractions are cut toward zero, so -1.5 gives -1.
GLint s(lua_State* L, int i)
{
    const double v = num(L, i);
    // NaN is the one value that differs from itself; it would pass both range tests below and
    // reach the cast.
    if (v != v)
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<GLint>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<GLint>::min();
    return static_cast<GLint>(v);
}

GLfloat f(lua_State* L, int i) { return static_cast<GLfloat>(num(L, i)); }
// A number as a GL boolean, true when its integer part is not 0: 1 is true, 0 and 0.5 are false.
GLboolean b(lua_State* L, int i) { return static_cast<GLboolean>(s(L, i) != 0); }
// Lua's own truth rule, for arguments declared as booleans: nil and false are false, everything
// else is true. That includes the number 0, which b reads as false, so the two are not
// interchangeable.
GLboolean flag(lua_State* L, int i) { return static_cast<GLboolean>(lua_toboolean(L, i) != 0); }
// Nil becomes the empty string. The text is taken as a C string and therefore ends at its first
// zero byte.
std::string str(lua_State* L, int i) { return lua_isstring(L, i) ? lua_tostring(L, i) : ""; }

/// Entry k (1-based) of the table at index as a number; 0 when missing or no number.
double entry(lua_State* L, int index, int k)
{
    if (!lua_istable(L, index))
        return 0;
    // A raw read runs no metamethod, so no script code can run in the middle of filling a native
    // array. The pop below leaves the stack as it was found, which the loops calling this rely on.
    lua_rawgeti(L, index, k);
    const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
    return v;
}

// Builds an array of exactly count values, filling with 0 where the table has no number: {1, 2}
// read with count 4 gives 1, 2, 0, 0. count must already have passed countOk, because a negative
// one would turn into a huge size in the cast.
std::vector<GLfloat> floats(lua_State* L, int index, GLint count)
{
    std::vector<GLfloat> out(static_cast<std::size_t>(count));
    for (GLint k = 0; k < count; ++k)
        out[static_cast<std::size_t>(k)] = static_cast<GLfloat>(entry(L, index, k + 1));
    return out;
}

std::vector<GLint> ints(lua_State* L, int index, GLint count)
{
    std::vector<GLint> out(static_cast<std::size_t>(count));
    for (GLint k = 0; k < count; ++k) {
        // NaN and out-of-range numbers are dealt with while still a double, since the cast to
        // GLint is undefined for them. As with floats, the caller has to check count first.
        double v = entry(L, index, k + 1);
        if (v != v)
            v = 0;
        v = v >= 2147483647.0 ? 2147483647.0 : (v <= -2147483648.0 ? -2147483648.0 : v);
        out[static_cast<std::size_t>(k)] = static_cast<GLint>(v);
    }
    return out;
}

/// Each number's integer part, low 8 bits.
std::vector<GLubyte> bytes(lua_State* L, int index, GLint count)
{
    std::vector<GLubyte> out(static_cast<std::size_t>(count));
    for (GLint k = 0; k < count; ++k) {
        // The bounds lie just inside the range of long long, so the cast is defined; numbers
        // beyond them and NaN give 0. Masking wraps the rest: 300 gives 44, 256 gives 0 and -1
        // gives 255.
        const double v = entry(L, index, k + 1);
        out[static_cast<std::size_t>(k)] =
            v != v || v >= 9.2e18 || v <= -9.2e18 ? 0 : static_cast<GLubyte>(static_cast<long long>(v) & 0xFF);
    }
    return out;
}

/// The largest count an array argument may give: what one Lua table could hold of numbers.
constexpr long long kMaxCount = 1LL << 28;

// Asks GL for the binding itself, so the answer is what the next GL call will really use. 0 means
// that no buffer is bound.
GLint boundBuffer(GLenum binding)
{
    GLint name = 0;
    glGetIntegerv(binding, &name);
    return name;
}

/// Bytes per pixel of a format and type pair (the largest a pixel of GL can take for pairs GL
/// does not know, so that an unknown pair never makes an array too short).
long long bytesPerPixel(GLenum format, GLenum type)
{
    long long components = 4;
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE: components = 1; break;
    case GL_LUMINANCE_ALPHA: components = 2; break;
    case GL_RGB: components = 3; break;
    case GL_RGBA: components = 4; break;
    // An unknown format is taken as four components of four bytes each.
    default: return 16;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE: return components;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    // A packed type stores a whole pixel in one 16-bit value, so the number of components no
    // longer matters: RGB as 5_6_5 takes 2 bytes, whereas RGB as unsigned bytes takes 3.
    case GL_UNSIGNED_SHORT_5_5_5_1: return 2;
    default: return 16;
    }
}

/// Bytes GL reads or writes for a width x height image with the pack or unpack alignment.
long long imageBytes(GLint width, GLint height, GLenum format, GLenum type, GLenum alignmentName)
{
    // An empty or negative image needs no bytes; the refusal of a negative size is left to GL.
    if (width <= 0 || height <= 0)
        return 0;
    // 4 is GL's initial alignment and remains in place if the query writes nothing. The test below
    // keeps the division from ever using 0.
    GLint alignment = 4;
    glGetIntegerv(alignmentName, &alignment);
    if (alignment < 1)
        alignment = 1;
    // Calculated in long long, because width times pixel size can exceed 32 bits.
    const long long row = static_cast<long long>(width) * bytesPerPixel(format, type);
    // Rows start at multiples of the alignment, but the last one needs no padding after it. For 3
    // x 2 RGB bytes at alignment 4, a row is 9 bytes, the stride 12, and the total 12 + 9 = 21
    // rather than 24.
    const long long stride = (row + alignment - 1) / alignment * alignment;
    return stride * (height - 1) + row;
}

/// A count argument: non-negative and within what a table can hold, else the size error.
bool countOk(lua_State* L, int index, GLint count, const char* glName)
{
    // Has to run before a count is used to size a vector. When it returns false the error has been
    // handed to Lua already, and the caller just leaves.
    if (count < 0 || count > kMaxCount) {
        sizeError(L, glName, index, -1);
        return false;
    }
    return true;
}

/// Argument i read the way GL's parameter type takes it.
template <class T>
T arg(lua_State* L, int i)
{
    // GLenum and GLbitfield are the same type as GLuint, and GLsizei the same as GLint, so four
    // cases cover the number parameters. A function with a pointer parameter does not compile here
    // and needs a wrapper of its own.
    if constexpr (std::is_same_v<T, GLfloat>) {
        return f(L, i);
    } else if constexpr (std::is_same_v<T, GLboolean>) {
        return b(L, i);
    } else if constexpr (std::is_same_v<T, GLint>) {
        return s(L, i);
    } else {
        static_assert(std::is_same_v<T, GLuint>, "a GL parameter read from a number");
        return u(L, i);
    }
}

template <auto glCall, class R, class... A, std::size_t... I>
int callWith(lua_State* L, R (*)(A...), std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        glCall(arg<A>(L, static_cast<int>(I) + 1)...);
        return 0;
    } else if constexpr (std::is_same_v<R, GLboolean>) {
        // Pushed as a Lua boolean because a numeric 0 would count as true in a script's condition.
        lua_pushboolean(L, glCall(arg<A>(L, static_cast<int>(I) + 1)...) != GL_FALSE);
        return 1;
    } else {
        // Other results, such as a framebuffer status, an error code or a new shader's name, go
        // back as plain numbers.
        lua_pushnumber(L, glCall(arg<A>(L, static_cast<int>(I) + 1)...));
        return 1;
    }
}

// Deduces the number of parameters from the function's type, so the signature check in callGL
// follows the GL prototype by itself.
template <class R, class... A>
constexpr std::size_t arity(R (*)(A...))
{
    return sizeof...(A);
}

/// The common call: one number argument per GL parameter; a result is pushed (GLboolean as a boolean).
template <auto glCall>
int callGL(lua_State* L, const char* glName)
{
    // The signature is the tail of a string of ten "n": for three parameters the offset is 10 - 3
    // = 7, which leaves "nnn", and for none it is the empty string. The static_assert stops
    // functions with more than ten parameters from reading before the string.
    constexpr std::size_t kArity = arity(glCall);
    static constexpr char kNumbers[] = "nnnnnnnnnn";
    static_assert(kArity < sizeof(kNumbers));
    GL_ARGS(kNumbers + (sizeof(kNumbers) - 1 - kArity), glName);
    return callWith<glCall>(L, glCall, std::make_index_sequence<kArity>());
}

/// One new object name; sig allows the count argument scripts may pass (one name is made anyway).
template <void (*gen)(GLsizei, GLuint*)>
int genName(lua_State* L, const char* sig, const char* glName)
{
    // With sig "n" the count has to be passed but its value is not used. If GL makes no name, the
    // script receives 0.
    GL_ARGS(sig, glName);
    GLuint name = 0;
    gen(1, &name);
    lua_pushnumber(L, name);
    return 1;
}

// GL deletes arrays of names, scripts delete one at a time: the single name is passed as an array
// of length 1. The script deleters used as del rely on this and look at element 0 alone.
template <void (*del)(GLsizei, const GLuint*)>
int deleteName(lua_State* L, const char* glName)
{
    GL_ARGS("n", glName);
    const GLuint name = u(L, 1);
    del(1, &name);
    return 0;
}

// --- names the scripts made ---

// The names of one kind of GL object scripts made through this module. Only those may a script
// delete: the engine's own objects use their names until they let go of them. A uniform or
// texture parameter a script sets on an engine object is put back after its direct use.
struct OwnedNames {
    // kind and deleteName serve the log line. inUse is GL's own test for whether a name is a live
    // object of this kind.
    const char* kind;
    const char* deleteName;
    GLboolean (*inUse)(GLuint);
    std::unordered_set<GLuint> owned;
    // Names a refusal was logged for, so that a handler refusing every frame logs once.
    std::unordered_set<GLuint> logged;

    /// Whether a script may delete the name: 0 and unused names (nothing to do) and names it did
    /// not make are refused, the last with a log line.
    bool mayDelete(GLuint name)
    {
        // GL ignores deletion of the name 0, so it is refused without a log line.
        if (name == 0)
            return false;
        // A positive answer also removes the name, so the caller must go on to delete the object.
        // A second delete of the same name is refused, which matters once GL has given the freed
        // number to an object of the engine.
        if (owned.erase(name) != 0)
            return true;
        // An unused name is refused silently. insert reports whether the name was new to the set,
        // which limits the log to one line per name.
        if (inUse(name) != GL_FALSE && logged.insert(name).second)
            mica::log("gl: %s of %s %u refused: the engine made it, not a script", deleteName, kind, name);
        return false;
    }
    // Only looks, unlike mayDelete, and so suits the uniform and texture checks that must leave
    // ownership unchanged.
    bool owns(GLuint name) const { return owned.count(name) != 0; }
};

// One record per kind, because GL numbers the kinds separately: buffer 3 and texture 3 are
// unrelated objects. scriptGen picks a record through a pointer to one of these members.
struct ScriptNames {
    OwnedNames buffers{"buffer", "glDeleteBuffers", glIsBuffer, {}, {}};
    OwnedNames textures{"texture", "glDeleteTextures", glIsTexture, {}, {}};
    OwnedNames programs{"program", "glDeleteProgram", glIsProgram, {}, {}};
    OwnedNames framebuffers{"framebuffer", "glDeleteFramebuffers", glIsFramebuffer, {}, {}};
    OwnedNames renderbuffers{"renderbuffer", "glDeleteRenderbuffers", glIsRenderbuffer, {}, {}};
};

ScriptNames& scriptNames()
{
    // Created on first use and shared by the whole process, not kept per Lua state.
    static ScriptNames names;
    return names;
}

/// Before a uniform of the current program is set to `values` (null: GL refuses the call). A
/// built-in program, which every node of its kind shares, gets it back afterwards; on any other
/// program of the engine's (a game's own) the value stays, the engine sends again what it sets
/// itself at its next draw, and states that never gave the uniform a value send the script's.
void noteUniform(GLint location, int components, bool integer, bool matrix, const void* values)
{
    // GL ignores a uniform call for location -1, which is what a lookup of an unknown name
    // returns, so there is nothing to record.
    if (location < 0)
        return;
    const GLuint program = mica::GL::currentProgram();
    // Without a current program GL refuses the call, and a program made by a script has no engine
    // value that would need to come back.
    if (program == 0 || scriptNames().programs.owns(program))
        return;
    // The built-in case passes on which uniform changes but not the new value; the other case
    // passes the values as well, since they are meant to stay.
    if (mica::GLProgramCache::isBuiltInProgram(program))
        mica::GL::noteUniformChange(program, location, components, integer, matrix);
    else
        mica::GL::noteUniformKept(program, location, components, integer, matrix, values);
}

// --- functions ---

// Inside a target the pair takes the target's alpha, as the engine's own blends do: a handler's
// straight-alpha triangles into a render texture show as they do on screen.
void GL_APIENTRY scriptBlendFunc(GLenum sfactor, GLenum dfactor) { mica::GL::directBlendFunc(sfactor, dfactor); }

// Scripts never see the engine's vertex-array objects: what they bind and point goes to the
// default one, and their buffer bindings and deletions go through the state cache, which the
// engine's own draws trust.
void GL_APIENTRY scriptBindBuffer(GLenum target, GLuint buffer)
{
    // The two buffer targets of ES 2.0 go through the cache. Any other target is handed to GL as
    // it is, so that GL reports the error to the script.
    if (target == GL_ARRAY_BUFFER)
        mica::GL::bindArrayBuffer(buffer);
    else if (target == GL_ELEMENT_ARRAY_BUFFER)
        mica::GL::bindElementArrayBuffer(buffer);
    else
        glBindBuffer(target, buffer);
}

// Has the signature of glDeleteBuffers so that it fits deleteName. The count goes unused because
// exactly one name arrives.
void GL_APIENTRY scriptDeleteBuffers(GLsizei, const GLuint* buffers)
{
    if (scriptNames().buffers.mayDelete(buffers[0]))
        mica::GL::deleteBuffer(buffers[0]);
}

void GL_APIENTRY scriptDeleteTextures(GLsizei, const GLuint* textures)
{
    // Ownership is settled first; the deletion then goes through the cache, which can drop its
    // record of the texture.
    if (scriptNames().textures.mayDelete(textures[0]))
        mica::GL::deleteTexture(textures[0]);
}

void GL_APIENTRY scriptDeleteFramebuffers(GLsizei, const GLuint* framebuffers)
{
    // Deleted directly on GL, which falls back to framebuffer 0 if the deleted one was bound. This
    // is why the table entry for this function lists the framebuffer kind as changed.
    if (scriptNames().framebuffers.mayDelete(framebuffers[0]))
        glDeleteFramebuffers(1, framebuffers);
}

void GL_APIENTRY scriptDeleteRenderbuffers(GLsizei, const GLuint* renderbuffers)
{
    // Like the framebuffer version, this goes directly to GL, and its table entry announces the
    // change of framebuffer state.
    if (scriptNames().renderbuffers.mayDelete(renderbuffers[0]))
        glDeleteRenderbuffers(1, renderbuffers);
}

// Wraps one of GL's name makers so that the new name is recorded as the script's in the set that
// kind selects. Without the record a script could not delete its own object later, and
// noteTextureParameter would take its textures for the engine's.
template <void (*gen)(GLsizei, GLuint*), OwnedNames ScriptNames::*kind>
void GL_APIENTRY scriptGen(GLsizei, GLuint* names)
{
    gen(1, names);
    if (names[0] != 0)
        (scriptNames().*kind).owned.insert(names[0]);
}

// Plain functions with the signature of the glGen calls, which is what genName expects as its
// template argument.
constexpr auto scriptGenBuffers = scriptGen<glGenBuffers, &ScriptNames::buffers>;
constexpr auto scriptGenTextures = scriptGen<glGenTextures, &ScriptNames::textures>;
constexpr auto scriptGenFramebuffers = scriptGen<glGenFramebuffers, &ScriptNames::framebuffers>;
constexpr auto scriptGenRenderbuffers = scriptGen<glGenRenderbuffers, &ScriptNames::renderbuffers>;

GLuint GL_APIENTRY scriptCreateProgram()
{
    // Programs are made singly and returned rather than written to an array, so scriptGen does not
    // fit. A failed creation returns 0, which is not recorded.
    const GLuint program = glCreateProgram();
    if (program != 0)
        scriptNames().programs.owned.insert(program);
    return program;
}

// Programs go through the state cache, which then knows the current one for the uniform calls.
void GL_APIENTRY scriptUseProgram(GLuint program) { mica::GL::useProgram(program); }

// Linking sets every uniform back to zero: what a script had set on the program is gone.
void GL_APIENTRY scriptLinkProgram(GLuint program)
{
    glLinkProgram(program);
    mica::GL::forgetScriptUniforms(program);
}

void GL_APIENTRY scriptDeleteProgram(GLuint program)
{
    // Takes one name by value like glDeleteProgram, so it is reached through callGL and not
    // through deleteName.
    if (scriptNames().programs.mayDelete(program))
        mica::GL::deleteProgram(program);
}

/// The kind of state a capability belongs to; every kind for one GL does not know.
uint32_t capabilityKind(GLenum cap)
{
    switch (cap) {
    case GL_BLEND: return mica::GL::kDirectBlend;
    case GL_DEPTH_TEST: return mica::GL::kDirectDepth;
    case GL_STENCIL_TEST: return mica::GL::kDirectStencil;
    case GL_SCISSOR_TEST: return mica::GL::kDirectScissor;
    case GL_CULL_FACE: return mica::GL::kDirectCulling;
    case GL_POLYGON_OFFSET_FILL:
    case GL_SAMPLE_ALPHA_TO_COVERAGE:
    case GL_SAMPLE_COVERAGE:
    // These capabilities share one kind, so touching any of them has the whole group put back.
    case GL_DITHER: return mica::GL::kDirectRasterExtras;
    default: return mica::GL::kDirectAll;
    }
}

// The state touched depends on the argument, so the kind is noted here and the function's table
// entry lists 0.
void GL_APIENTRY scriptEnable(GLenum cap)
{
    mica::GL::noteDirectUse(capabilityKind(cap));
    // A target that makes its depth buffer when its content first needs one makes it now.
    if (cap == GL_DEPTH_TEST)
        mica::GL::runDepthTestHook();
    glEnable(cap);
}

// Notes the kind before the change, as scriptEnable does; switching a test off needs no depth
// buffer, so the hook is not run.
void GL_APIENTRY scriptDisable(GLenum cap)
{
    mica::GL::noteDirectUse(capabilityKind(cap));
    glDisable(cap);
}

/// Before a texture parameter is set: on an engine texture it stays, as one set through the
/// texture's own functions does, and the textures forget the filters they last set.
void noteTextureParameter(GLenum target, GLenum name)
{
    // Stays 0 for targets other than the two texture targets of ES 2.0, which makes the function
    // return below without asking GL.
    GLenum binding = 0;
    if (target == GL_TEXTURE_2D)
        binding = GL_TEXTURE_BINDING_2D;
    else if (target == GL_TEXTURE_CUBE_MAP)
        binding = GL_TEXTURE_BINDING_CUBE_MAP;
    // Only filters and wrap modes are tracked; another parameter name passes through to GL without
    // a note.
    const bool known = name == GL_TEXTURE_MIN_FILTER || name == GL_TEXTURE_MAG_FILTER || name == GL_TEXTURE_WRAP_S
                       || name == GL_TEXTURE_WRAP_T;
    if (binding == 0 || !known)
        return;
    // Reads the texture bound to the active unit, the one the coming glTexParameter call will
    // change.
    GLint texture = 0;
    glGetIntegerv(binding, &texture);
    // Texture 0 and textures made by scripts are left out, because no engine texture object holds
    // a record of their filters.
    if (texture != 0 && !scriptNames().textures.owns(static_cast<GLuint>(texture)))
        mica::GL::noteTextureParameterChange();
}

void GL_APIENTRY scriptTexParameterf(GLenum target, GLenum name, GLfloat value)
{
    // Noted first and then set, for both the float and the integer form.
    noteTextureParameter(target, name);
    glTexParameterf(target, name, value);
}

void GL_APIENTRY scriptTexParameteri(GLenum target, GLenum name, GLint value)
{
    noteTextureParameter(target, name);
    glTexParameteri(target, name, value);
}

// This and the seven functions after it follow one pattern: gather the arguments in an array,
// since noteUniform takes a pointer, report the change, then call GL. The report goes first, while
// the uniform still has its earlier value.
void GL_APIENTRY scriptUniform1f(GLint at, GLfloat x)
{
    const GLfloat values[] = {x};
    noteUniform(at, 1, false, false, values);
    glUniform1f(at, x);
}
void GL_APIENTRY scriptUniform2f(GLint at, GLfloat x, GLfloat y)
{
    const GLfloat values[] = {x, y};
    noteUniform(at, 2, false, false, values);
    glUniform2f(at, x, y);
}
void GL_APIENTRY scriptUniform3f(GLint at, GLfloat x, GLfloat y, GLfloat z)
{
    const GLfloat values[] = {x, y, z};
    noteUniform(at, 3, false, false, values);
    glUniform3f(at, x, y, z);
}
void GL_APIENTRY scriptUniform4f(GLint at, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    const GLfloat values[] = {x, y, z, w};
    noteUniform(at, 4, false, false, values);
    glUniform4f(at, x, y, z, w);
}
// The integer versions pass true for the integer flag, which also covers samplers: their value is
// the number of a texture unit.
void GL_APIENTRY scriptUniform1i(GLint at, GLint x)
{
    const GLint values[] = {x};
    noteUniform(at, 1, true, false, values);
    glUniform1i(at, x);
}
void GL_APIENTRY scriptUniform2i(GLint at, GLint x, GLint y)
{
    const GLint values[] = {x, y};
    noteUniform(at, 2, true, false, values);
    glUniform2i(at, x, y);
}
void GL_APIENTRY scriptUniform3i(GLint at, GLint x, GLint y, GLint z)
{
    const GLint values[] = {x, y, z};
    noteUniform(at, 3, true, false, values);
    glUniform3i(at, x, y, z);
}
void GL_APIENTRY scriptUniform4i(GLint at, GLint x, GLint y, GLint z, GLint w)
{
    const GLint values[] = {x, y, z, w};
    noteUniform(at, 4, true, false, values);
    glUniform4i(at, x, y, z, w);
}

// The arrays the cache manages change through its record, which the engine's draws trust.
void GL_APIENTRY scriptEnableVertexAttribArray(GLuint index)
{
    // The cache tracks the first 16 arrays as a bit mask. Enabling array 3 while 0 and 1 are on
    // turns binary 0011 into 1011, and the cache is given the complete new mask.
    if (index < 16) {
        mica::GL::enableVertexAttribs(mica::GL::enabledVertexAttribs() | (1u << index));
        return;
    }
    // Arrays from 16 up are outside the mask and are switched directly on GL, so the default
    // vertex-array object has to be bound first or the change would land in one of the engine's.
    mica::GL::bindVAO(0);
    glEnableVertexAttribArray(index);
}

void GL_APIENTRY scriptDisableVertexAttribArray(GLuint index)
{
    if (index < 16) {
        // Clears a single bit and keeps the others: with arrays 0, 1 and 3 on, disabling 3 turns
        // binary 1011 into 0011.
        mica::GL::enableVertexAttribs(mica::GL::enabledVertexAttribs() & ~(1u << index));
        return;
    }
    mica::GL::bindVAO(0);
    glDisableVertexAttribArray(index);
}

int getSupportedExtensions(lua_State* L)
{
    // Splits GL's extension string at blanks and commas into a Lua list. For "A B" the separator
    // at position 1 yields "A" and sets start to 2; the loop then ends and the remainder "B" is
    // added last.
    GL_ARGS("", "glGetSupportedExtensions");
    const char* raw = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // GL returns null when it has no string to give, for example without a current context, and
    // that is treated as empty text.
    const std::string text = raw ? raw : "";
    lua_newtable(L);
    int key = 1;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == ',') {
            lua_pushlstring(L, text.data() + start, i - start);
            lua_rawseti(L, -2, key++);
            start = i + 1;
            // The character after a separator always belongs to the next piece.
            i += 2;
            continue;
        }
        ++i;
    }
    // A separator at the very end leaves start at the text's size, so no empty last entry is
    // added. An empty text on the other hand gives a list with one empty string.
    if (start < text.size() || text.empty()) {
        lua_pushlstring(L, text.data() + start, text.size() - start);
        lua_rawseti(L, -2, key);
    }
    return 1;
}

int bindAttribLocation(lua_State* L)
{
    GL_ARGS("nns", "glBindAttribLocation");
    const std::string name = str(L, 3);
    // GL applies the binding at the program's next link, so scripts call this before linking.
    glBindAttribLocation(u(L, 1), u(L, 2), name.c_str());
    return 0;
}

int bufferData(lua_State* L)
{
    GL_ARGS("nntn", "glBufferData");
    // The count is a number of values, not of bytes, and the values are stored as 32-bit floats:
    // three entries make a 12-byte buffer. Table entries missing below the count are stored as 0.
    const GLint count = s(L, 2);
    if (!countOk(L, 2, count, "glBufferData"))
        return 0;
    const std::vector<GLfloat> data = floats(L, 3, count);
    glBufferData(u(L, 1), static_cast<GLsizeiptr>(4) * count, data.data(), u(L, 4));
    return 0;
}

int bufferSubData(lua_State* L)
{
    GL_ARGS("nnnt", "glBufferSubData");
    // The offset counts floats like the count does: offset 2 with count 3 writes 12 bytes from
    // byte 8 on. GL refuses a negative offset or a range past the buffer's end.
    const GLint offset = s(L, 2);
    const GLint count = s(L, 3);
    if (!countOk(L, 3, count, "glBufferSubData"))
        return 0;
    const std::vector<GLfloat> data = floats(L, 4, count);
    // The factor 4 is widened before multiplying, so that on 64-bit systems large counts do not
    // overflow a 32-bit int.
    glBufferSubData(u(L, 1), static_cast<GLintptr>(4) * offset, static_cast<GLsizeiptr>(4) * count, data.data());
    return 0;
}

int clearStencil(lua_State* L)
{
    GL_ARGS("n", "glClearStencil");
    // Read as unsigned and then cast, so a mask-like value such as 0xFFFFFFFF keeps all its bits;
    // reading it with s would stop at 2147483647.
    glClearStencil(static_cast<GLint>(u(L, 1)));
    return 0;
}

/// The compressed image's bytes: imageSize of them must lie within the count given.
bool compressedData(lua_State* L, int sizeIndex, int countIndex, int tableIndex, const char* glName,
                    std::vector<GLubyte>& data, GLint& imageSize)
{
    imageSize = s(L, sizeIndex);
    const GLint count = s(L, countIndex);
    if (!countOk(L, countIndex, count, glName))
        return false;
    // imageSize is what GL will read and count is how much the script supplies. A size of 16 with
    // a count of 8 is refused as "count of at least 16", while 8 with 16 passes and the surplus is
    // not read.
    if (imageSize < 0 || imageSize > count) {
        sizeError(L, glName, countIndex, imageSize < 0 ? -1 : imageSize);
        return false;
    }
    // Reads count entries rather than imageSize, so the vector is at least as long as what GL is
    // told to read.
    data = bytes(L, tableIndex, count);
    return true;
}

int compressedTexImage2D(lua_State* L)
{
    GL_ARGS("nnnnnnnnt", "glCompressedTexImage2D");
    std::vector<GLubyte> data;
    GLint imageSize = 0;
    // The Lua arguments follow GL's order with the count inserted before the table, hence slots 7,
    // 8 and 9. Whether the size suits the format and dimensions is checked by GL itself.
    if (!compressedData(L, 7, 8, 9, "glCompressedTexImage2D", data, imageSize))
        return 0;
    glCompressedTexImage2D(u(L, 1), s(L, 2), u(L, 3), s(L, 4), s(L, 5), s(L, 6), imageSize, data.data());
    return 0;
}

int compressedTexSubImage2D(lua_State* L)
{
    GL_ARGS("nnnnnnnnnt", "glCompressedTexSubImage2D");
    std::vector<GLubyte> data;
    GLint imageSize = 0;
    // One slot further than in compressedTexImage2D, because two offsets replace the single border
    // argument and the internal format.
    if (!compressedData(L, 8, 9, 10, "glCompressedTexSubImage2D", data, imageSize))
        return 0;
    glCompressedTexSubImage2D(u(L, 1), s(L, 2), s(L, 3), s(L, 4), s(L, 5), s(L, 6), u(L, 7), imageSize, data.data());
    return 0;
}

int drawArrays(lua_State* L)
{
    GL_ARGS("nnn", "glDrawArrays");
    // What scripts point and enable belongs to the default vertex-array object, so it must be the
    // one bound when drawing.
    mica::GL::bindVAO(0);
    // Reading through u turns a negative first or count into 0, so such a call draws nothing
    // instead of raising a GL error.
    glDrawArrays(u(L, 1), static_cast<GLint>(u(L, 2)), static_cast<GLsizei>(u(L, 3)));
    return 0;
}

// Converts n entries of the table in slot 5 and draws from that native array. Index has to be the
// C++ type that matches the GL type, and count must not exceed n, both of which drawElements
// arranges before calling.
template <class Index>
void drawIndices(lua_State* L, GLenum mode, GLsizei count, GLenum type, GLint n)
{
    std::vector<Index> indices(static_cast<std::size_t>(n));
    for (GLint k = 0; k < n; ++k) {
        const double v = entry(L, 5, k + 1);
        // Negative numbers, NaN and values from 2^32 up select vertex 0. The narrowing below then
        // keeps the low bits: 65537 as an unsigned short becomes 1.
        const uint32_t index = v > 0 && v < 4294967296.0 ? static_cast<uint32_t>(v) : 0;
        indices[static_cast<std::size_t>(k)] = static_cast<Index>(index);
    }
    // GL reads client memory here, which works only while no element array buffer is bound.
    glDrawElements(mode, count, type, indices.data());
}

// Draws in one of two ways, chosen by n, the length of the index table: 0 takes the indices from
// the bound element buffer, anything larger takes them from the table. The two exclude each other,
// since GL reads the last parameter as an offset or as an address depending on that binding.
int drawElements(lua_State* L)
{
    GL_ARGS("nnnnT", "glDrawElements");
    const GLenum mode = u(L, 1);
    const GLint count = s(L, 2);
    const GLenum type = u(L, 3);
    const GLint n = s(L, 4);
    // Another index type has no known element size, so the call returns without drawing and
    // without an error.
    if (type != GL_UNSIGNED_INT && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_BYTE)
        return 0;
    if (!countOk(L, 4, n, "glDrawElements"))
        return 0;
    // The element buffer binding belongs to the vertex-array object, so the default one has to be
    // bound before the binding is queried.
    mica::GL::bindVAO(0);
    const bool elementBuffer = boundBuffer(GL_ELEMENT_ARRAY_BUFFER_BINDING) != 0;
    if (n == 0) {
        // The indices come from the bound element buffer; without one GL would read address 0.
        if (!elementBuffer)
            return stateError(L, "glDrawElements", "no element array buffer is bound");
        glDrawElements(mode, count, type, nullptr);
        return 0;
    }
    // With a buffer bound GL would take the table's address as an offset into it.
    if (elementBuffer)
        return stateError(L, "glDrawElements", "indices from a table need no element array buffer bound");
    // GL reads count indices, so the table must supply at least that many; a longer table is fine.
    if (count > n)
        return sizeError(L, "glDrawElements", 4, count);
    // The signature allows the table to be absent, which is valid only for n equal to 0.
    if (!lua_istable(L, 5))
        return sizeError(L, "glDrawElements", 4, -1);
    if (type == GL_UNSIGNED_INT)
        drawIndices<GLuint>(L, mode, count, type, n);
    else if (type == GL_UNSIGNED_SHORT)
        drawIndices<GLushort>(L, mode, count, type, n);
    else
        drawIndices<GLubyte>(L, mode, count, type, n);
    return 0;
}

// Serves attributes and uniforms alike: maxLengthName names the program parameter that holds the
// longest name of the kind. The script gets three results: size, type and name.
template <void (*get)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>
int getActive(lua_State* L, const char* glName, GLenum maxLengthName)
{
    GL_ARGS("nn", glName);
    const GLuint program = u(L, 1);
    GLint maxLength = 0;
    glGetProgramiv(program, maxLengthName, &maxLength);
    // The extra zero byte keeps the name terminated even if GL reports a length of 0 or writes
    // nothing.
    std::vector<GLchar> name(static_cast<std::size_t>(maxLength > 0 ? maxLength : 0) + 1, 0);
    // These starting values reach the script when GL refuses the program or index: size -1, type
    // 4294967295 and an empty name.
    GLint size = -1;
    GLenum type = static_cast<GLenum>(-1);
    GLsizei length = 0;
    get(program, u(L, 2), maxLength > 0 ? maxLength : 0, &length, &size, &type, name.data());
    lua_pushnumber(L, size);
    lua_pushnumber(L, type);
    lua_pushstring(L, name.data());
    return 3;
}

int getActiveAttrib(lua_State* L)
{
    return getActive<glGetActiveAttrib>(L, "glGetActiveAttrib", GL_ACTIVE_ATTRIBUTE_MAX_LENGTH);
}
int getActiveUniform(lua_State* L)
{
    return getActive<glGetActiveUniform>(L, "glGetActiveUniform", GL_ACTIVE_UNIFORM_MAX_LENGTH);
}

int getAttachedShaders(lua_State* L)
{
    GL_ARGS("n", "glGetAttachedShaders");
    const GLuint program = u(L, 1);
    GLint count = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
    // With no shaders attached, or a program GL does not know, count is 0, the query is skipped
    // and the script gets an empty table.
    std::vector<GLuint> names(static_cast<std::size_t>(count > 0 ? count : 0), 0);
    if (!names.empty())
        glGetAttachedShaders(program, count, nullptr, names.data());
    lua_newtable(L);
    for (std::size_t k = 0; k < names.size(); ++k) {
        lua_pushnumber(L, names[k]);
        lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
    return 1;
}

/// The location of a program's attribute or uniform by name.
template <GLint (*get)(GLuint, const GLchar*)>
int getLocation(lua_State* L, const char* glName)
{
    GL_ARGS("ns", glName);
    // An unknown name is no error: GL answers -1, which is pushed as it is, and uniform calls made
    // with -1 are ignored.
    const std::string name = str(L, 2);
    lua_pushnumber(L, get(u(L, 1), name.c_str()));
    return 1;
}

int getAttribLocation(lua_State* L) { return getLocation<glGetAttribLocation>(L, "glGetAttribLocation"); }

/// A string GL writes after telling its length through `lengthOf`.
template <class Length, class Fill>
int lengthString(lua_State* L, Length lengthOf, Fill fill)
{
    // Starts at 0 so that a program or shader GL refuses gives an empty string instead of an
    // undefined length.
    GLint length = 0;
    lengthOf(&length);
    if (length <= 0) {
        lua_pushstring(L, "");
        return 1;
    }
    // One byte more than GL asks for and zero-filled, so the text is terminated even if fill
    // writes nothing.
    std::vector<GLchar> text(static_cast<std::size_t>(length) + 1, 0);
    fill(length, text.data());
    lua_pushstring(L, text.data());
    return 1;
}

int getProgramInfoLog(lua_State* L)
{
    GL_ARGS("n", "glGetProgramInfoLog");
    const GLuint program = u(L, 1);
    // The first function asks for the length, the second writes the text. Both capture the name by
    // value, so the argument is converted just once.
    return lengthString(
        L, [program](GLint* n) { glGetProgramiv(program, GL_INFO_LOG_LENGTH, n); },
        [program](GLint n, GLchar* out) { glGetProgramInfoLog(program, n, nullptr, out); });
}

/// One integer parameter of a program or shader.
template <void (*get)(GLuint, GLenum, GLint*)>
int getParameter(lua_State* L, const char* glName)
{
    GL_ARGS("nn", glName);
    // GL writes nothing on an error, so the script then sees 0 and can learn the reason from
    // getError.
    GLint value = 0;
    get(u(L, 1), u(L, 2), &value);
    lua_pushnumber(L, value);
    return 1;
}

int getProgramParameter(lua_State* L) { return getParameter<glGetProgramiv>(L, "glGetProgramiv"); }

int getShaderInfoLog(lua_State* L)
{
    GL_ARGS("n", "glGetShaderInfoLog");
    const GLuint shader = u(L, 1);
    return lengthString(
        L, [shader](GLint* n) { glGetShaderiv(shader, GL_INFO_LOG_LENGTH, n); },
        [shader](GLint n, GLchar* out) { glGetShaderInfoLog(shader, n, nullptr, out); });
}

int getShaderSource(lua_State* L)
{
    GL_ARGS("n", "glGetShaderSource");
    const GLuint shader = u(L, 1);
    return lengthString(
        L, [shader](GLint* n) { glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, n); },
        [shader](GLint n, GLchar* out) { glGetShaderSource(shader, n, nullptr, out); });
}

int getShaderParameter(lua_State* L) { return getParameter<glGetShaderiv>(L, "glGetShaderiv"); }

int getTexParameter(lua_State* L)
{
    GL_ARGS("nn", "glGetTexParameterfv");
    // Room for the widest answer a parameter may give.
    GLfloat value[4] = {};
    // Values are returned as floats, including those that are GL constants: a linear filter comes
    // back as 9729.
    glGetTexParameterfv(u(L, 1), u(L, 2), value);
    lua_pushnumber(L, value[0]);
    return 1;
}

int getUniformLocation(lua_State* L) { return getLocation<glGetUniformLocation>(L, "glGetUniformLocation"); }

/// Components of a uniform type and whether GL reads them as integers; 0 for types not read.
int uniformComponents(GLenum type, bool& integer)
{
    integer = true;
    switch (type) {
    case GL_INT:
    case GL_BOOL:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_CUBE: return 1;
    case GL_INT_VEC2:
    case GL_BOOL_VEC2: return 2;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3: return 3;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4: return 4;
    default: break;
    }
    integer = false;
    switch (type) {
    case GL_FLOAT: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4:
    case GL_FLOAT_MAT2: return 4;
    case GL_FLOAT_MAT3: return 9;
    case GL_FLOAT_MAT4: return 16;
    default: return 0;
    }
}

/// The type of the active uniform (or array element) at location; false when none is there.
bool uniformTypeAt(GLuint program, GLint location, GLenum& type)
{
    if (location < 0)
        return false;
    GLint active = 0, maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &active);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    std::vector<GLchar> name(static_cast<std::size_t>(maxLength > 0 ? maxLength : 0) + 1, 0);
    for (GLint i = 0; i < active; ++i) {
        GLint size = 0;
        GLenum found = 0;
        // Clears the previous uniform's name, so that a query that writes nothing is not mistaken
        // for that uniform.
        name[0] = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), maxLength, nullptr, &size, &found, name.data());
        std::string base = name.data();
        // GL may report an array by its first element, as in "lights[0]". Without the suffix the
        // base can be given any element number.
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0)
            base.resize(base.size() - 3);
        for (GLint k = 0; k < size; ++k) {
            // For "lights" with size 3 the names tried are "lights[0]", "lights[1]" and
            // "lights[2]"; a uniform of size 1 is looked up by its base name.
            const std::string element = size > 1 ? base + "[" + std::to_string(k) + "]" : base;
            if (glGetUniformLocation(program, element.c_str()) == location) {
                type = found;
                return true;
            }
        }
    }
    return false;
}

int getUniform(lua_State* L)
{
    GL_ARGS("nn", "glGetUniformfv");
    const GLuint program = u(L, 1);
    const GLint location = s(L, 2);
    GLenum type = 0;
    bool integer = false;
    // The type has to be known before the value is read, because GL writes as many numbers as the
    // type has and takes no buffer size. No uniform at the location and an unreadable type both
    // end as 0 components.
    const int components = uniformTypeAt(program, location, type) ? uniformComponents(type, integer) : 0;
    if (components == 0) {
        lbind_Error err;
        err.index = 2;
        err.type = "location of a uniform of a readable type";
        return argError(L, "glGetUniformfv", &err);
    }
    lua_newtable(L);
    if (integer) {
        // Four is the widest integer type, a vector of four.
        GLint values[4] = {};
        glGetUniformiv(program, location, values);
        for (int k = 0; k < components; ++k) {
            lua_pushnumber(L, values[k]);
            lua_rawseti(L, -2, k + 1);
        }
    } else {
        // Sixteen is the widest float type, a 4 x 4 matrix; its elements go to the table column by
        // column, as GL keeps them.
        GLfloat values[16] = {};
        glGetUniformfv(program, location, values);
        for (int k = 0; k < components; ++k) {
            lua_pushnumber(L, values[k]);
            lua_rawseti(L, -2, k + 1);
        }
    }
    return 1;
}

int pixelStorei(lua_State* L)
{
    GL_ARGS("nn", "glPixelStorei");
    const GLenum name = u(L, 1);
    // Only the two ES 2.0 parameters: the row and skip parameters of later versions would make GL
    // read or write outside the arrays sized here.
    if (name != GL_PACK_ALIGNMENT && name != GL_UNPACK_ALIGNMENT) {
        lbind_Error err;
        err.index = 1;
        err.type = "GL_PACK_ALIGNMENT or GL_UNPACK_ALIGNMENT";
        return argError(L, "glPixelStorei", &err);
    }
    // imageBytes asks GL for the alignment again at each upload or read, so a change made here
    // enters the size checks by itself. GL refuses values other than 1, 2, 4 and 8.
    glPixelStorei(name, s(L, 2));
    return 0;
}

int readPixels(lua_State* L)
{
    GL_ARGS("nnnnnnn", "glReadPixels");
    const GLint width = s(L, 3), height = s(L, 4);
    const GLenum format = u(L, 5), type = u(L, 6);
    const GLint length = s(L, 7);
    if (!countOk(L, 7, length, "glReadPixels"))
        return 0;
    // Worked out with the pack alignment, which governs reading; uploads use the unpack alignment.
    // An RGBA read of 2 x 2 bytes needs 16.
    const long long needed = imageBytes(width, height, format, type, GL_PACK_ALIGNMENT);
    if (needed > length)
        return sizeError(L, "glReadPixels", 7, needed);
    // The script gets length entries, zero where GL wrote nothing: a length of 20 for those 16
    // bytes ends in four zeros.
    std::vector<GLubyte> pixels(static_cast<std::size_t>(length), 0);
    if (needed > 0)
        glReadPixels(s(L, 1), s(L, 2), width, height, format, type, pixels.data());
    lua_createtable(L, length, 0);
    for (GLint k = 0; k < length; ++k) {
        lua_pushnumber(L, pixels[static_cast<std::size_t>(k)]);
        lua_rawseti(L, -2, k + 1);
    }
    return 1;
}

int shaderSource(lua_State* L)
{
    GL_ARGS("ns", "glShaderSource");
    const std::string source = str(L, 2);
    // Null lengths tell GL to read up to the terminating zero. GL copies the source during the
    // call, so the string may end with this function.
    const GLchar* text = source.c_str();
    glShaderSource(u(L, 1), 1, &text, nullptr);
    return 0;
}

/// The pixel bytes of an image upload: count of them, at least what GL reads for the size,
/// format, type and unpack alignment.
bool pixelData(lua_State* L, GLint width, GLint height, GLenum format, GLenum type, int countIndex, const char* glName,
               std::vector<GLubyte>& data)
{
    const GLint count = s(L, countIndex);
    if (!countOk(L, countIndex, count, glName))
        return false;
    // Includes the row padding: a 2 x 2 RGB image of bytes at alignment 4 has rows of 6 bytes
    // placed 8 apart, so it needs 8 + 6 = 14 bytes and not 12.
    const long long needed = imageBytes(width, height, format, type, GL_UNPACK_ALIGNMENT);
    if (needed > count) {
        sizeError(L, glName, countIndex, needed);
        return false;
    }
    // The table is expected in the slot right after its count.
    data = bytes(L, countIndex + 1, count);
    return true;
}

int texImage2D(lua_State* L)
{
    GL_ARGS("nnnnnnnnnt", "glTexImage2D");
    const GLint width = s(L, 4), height = s(L, 5);
    const GLenum format = u(L, 7), type = u(L, 8);
    std::vector<GLubyte> data;
    // A count of 0 passes this check only if the width or height is not positive, since any real
    // image needs at least one byte.
    if (!pixelData(L, width, height, format, type, 9, "glTexImage2D", data))
        return 0;
    // No bytes at all: GL reserves the image without reading any.
    glTexImage2D(u(L, 1), s(L, 2), s(L, 3), width, height, s(L, 6), format, type, data.empty() ? nullptr : data.data());
    return 0;
}

int texSubImage2D(lua_State* L)
{
    GL_ARGS("nnnnnnnnnt", "glTexSubImage2D");
    const GLint width = s(L, 5), height = s(L, 6);
    const GLenum format = u(L, 7), type = u(L, 8);
    std::vector<GLubyte> data;
    if (!pixelData(L, width, height, format, type, 9, "glTexSubImage2D", data))
        return 0;
    // Nothing to replace: the data can be empty only for an image without area.
    if (data.empty())
        return 0;
    glTexSubImage2D(u(L, 1), s(L, 2), s(L, 3), s(L, 4), width, height, format, type, data.data());
    return 0;
}

// --- uniforms and vertex attributes ---

/// n values from the table, at least `components` x `count` of them (what GL reads).
template <class Value>
bool uniformValues(lua_State* L, int nIndex, long long components, long long count, const char* glName,
                   std::vector<Value>& out)
{
    // n is the table length the script states, count the number of vectors or matrices GL will
    // read. With 3 components and a count of 2, n must be at least 6; surplus values are converted
    // but not read by GL.
    const GLint n = s(L, nIndex);
    if (!countOk(L, nIndex, n, glName))
        return false;
    if (count < 0) {
        // The count of vectors sits one slot before n in the uniform vector calls, so the error
        // points there. Matrix and attribute calls pass a fixed 1 and do not get here.
        sizeError(L, glName, nIndex - 1, -1);
        return false;
    }
    // components is a long long, so the product cannot overflow for a 32-bit count.
    if (components * count > n) {
        sizeError(L, glName, nIndex, components * count);
        return false;
    }
    if constexpr (std::is_same_v<Value, GLfloat>)
        out = floats(L, nIndex + 1, n);
    else
        out = ints(L, nIndex + 1, n);
    return true;
}

template <class Value, int K, void (*call)(GLint, GLsizei, const Value*)>
int uniformVector(lua_State* L, const char* glName)
{
    GL_ARGS("nnnt", glName);
    const GLint count = s(L, 2);
    std::vector<Value> values;
    if (!uniformValues(L, 3, K, count, glName, values))
        return 0;
    // Reported before the GL call, as in the single-value uniforms. With a count of 0 there is no
    // value to record, so null is passed instead of a pointer to data that may be missing.
    noteUniform(s(L, 1), K, std::is_same_v<Value, GLint>, false, count > 0 ? values.data() : nullptr);
    call(s(L, 1), count, values.data());
    return 0;
}

int uniform1fv(lua_State* L) { return uniformVector<GLfloat, 1, glUniform1fv>(L, "glUniform1fv"); }
int uniform2fv(lua_State* L) { return uniformVector<GLfloat, 2, glUniform2fv>(L, "glUniform2fv"); }
int uniform3fv(lua_State* L) { return uniformVector<GLfloat, 3, glUniform3fv>(L, "glUniform3fv"); }
int uniform4fv(lua_State* L) { return uniformVector<GLfloat, 4, glUniform4fv>(L, "glUniform4fv"); }
int uniform1iv(lua_State* L) { return uniformVector<GLint, 1, glUniform1iv>(L, "glUniform1iv"); }
int uniform2iv(lua_State* L) { return uniformVector<GLint, 2, glUniform2iv>(L, "glUniform2iv"); }
int uniform3iv(lua_State* L) { return uniformVector<GLint, 3, glUniform3iv>(L, "glUniform3iv"); }
int uniform4iv(lua_State* L) { return uniformVector<GLint, 4, glUniform4iv>(L, "glUniform4iv"); }

// K is the number of matrix elements: 4, 9 or 16. The arguments are location, transpose, n and the
// table, and one matrix is set per call.
template <int K, void (*call)(GLint, GLsizei, GLboolean, const GLfloat*)>
int uniformMatrix(lua_State* L, const char* sig, const char* glName, bool booleanTranspose)
{
    GL_ARGS(sig, glName);
    std::vector<GLfloat> values;
    if (!uniformValues(L, 3, K, 1, glName, values))
        return 0;
    // booleanTranspose has to agree with sig: "b" in slot 2 is read by Lua's truth rule, "n" as a
    // number.
    const GLboolean transpose = booleanTranspose ? flag(L, 2) : b(L, 2);
    // GL refuses a transposed matrix: nothing changes then.
    noteUniform(s(L, 1), K, false, true, transpose ? nullptr : values.data());
    call(s(L, 1), 1, transpose, values.data());
    return 0;
}

int uniformMatrix2fv(lua_State* L)
{
    return uniformMatrix<4, glUniformMatrix2fv>(L, "nnnt", "glUniformMatrix2fv", false);
}

int uniformMatrix3fv(lua_State* L)
{
    return uniformMatrix<9, glUniformMatrix3fv>(L, "nnnt", "glUniformMatrix3fv", false);
}

// The 4 x 4 version takes transpose as a boolean or nil, where the two smaller ones take a number.
int uniformMatrix4fv(lua_State* L)
{
    return uniformMatrix<16, glUniformMatrix4fv>(L, "nbnt", "glUniformMatrix4fv", true);
}

// Sets the constant value that a vertex attribute has while its array is disabled. The arguments
// are index, n and the table, with n at least K.
template <int K, void (*call)(GLuint, const GLfloat*)>
int vertexAttribVector(lua_State* L, const char* glName)
{
    GL_ARGS("nnt", glName);
    std::vector<GLfloat> values;
    if (!uniformValues(L, 2, K, 1, glName, values))
        return 0;
    call(u(L, 1), values.data());
    return 0;
}

int vertexAttrib1fv(lua_State* L) { return vertexAttribVector<1, glVertexAttrib1fv>(L, "glVertexAttrib1fv"); }
int vertexAttrib2fv(lua_State* L) { return vertexAttribVector<2, glVertexAttrib2fv>(L, "glVertexAttrib2fv"); }
int vertexAttrib3fv(lua_State* L) { return vertexAttribVector<3, glVertexAttrib3fv>(L, "glVertexAttrib3fv"); }
int vertexAttrib4fv(lua_State* L) { return vertexAttribVector<4, glVertexAttrib4fv>(L, "glVertexAttrib4fv"); }

int vertexAttribPointer(lua_State* L)
{
    GL_ARGS("nnnbnn", "glVertexAttribPointer");
    // The pointer is stored in the vertex-array object, so the default one is bound before it is
    // set.
    mica::GL::bindVAO(0);
    const GLint offset = s(L, 6);
    // Without a bound array buffer GL takes the offset for an address in the process.
    if (boundBuffer(GL_ARRAY_BUFFER_BINDING) == 0)
        return stateError(L, "glVertexAttribPointer", "an offset needs a bound array buffer");
    // Unlike in bufferSubData, this offset counts bytes; GL takes it in the form of a pointer,
    // hence the cast below.
    if (offset < 0)
        return sizeError(L, "glVertexAttribPointer", 6, -1);
    glVertexAttribPointer(u(L, 1), s(L, 2), u(L, 3), flag(L, 4), s(L, 5),
                          reinterpret_cast<const GLvoid*>(static_cast<intptr_t>(offset)));
    return 0;
}

int enableVertexAttribs(lua_State* L)
{
    GL_ARGS("n", "glEnableVertexAttribs");
    // The mask replaces the whole set of enabled arrays: 3 leaves arrays 0 and 1 on and the rest
    // off. Going through a 64-bit integer lets -1 become a mask of all ones, where a direct cast
    // of a negative double would be undefined.
    mica::GL::enableVertexAttribs(static_cast<uint32_t>(static_cast<int64_t>(num(L, 1))));
    return 0;
}

namespace GL = mica::GL;

// One row of the module's table. kinds is a bit set that noted reports before it calls func.
struct Function {
    const char* name;
    lua_CFunction func;
    // The kinds of state the function changes directly on GL (mica::GL::DirectState).
    uint32_t kinds;
};

// The rows are constexpr so that noted can decide at compile time whether there is anything to
// report. Lambdas without captures convert to lua_CFunction and give each GL function its name for
// error messages. Functions that work through the state cache, or that note their own use as
// enable and disable do, list 0. A new function that changes GL state directly must list its
// kinds, or the engine will not put that state back.
constexpr Function kFunctions[] = {
    {"getSupportedExtensions", getSupportedExtensions, 0},
    {"activeTexture", [](lua_State* L) { return callGL<glActiveTexture>(L, "glActiveTexture"); }, GL::kDirectTextures},
    {"_attachShader", [](lua_State* L) { return callGL<glAttachShader>(L, "glAttachShader"); }, 0},
    {"_bindAttribLocation", bindAttribLocation, 0},
    {"_bindBuffer", [](lua_State* L) { return callGL<scriptBindBuffer>(L, "glBindBuffer"); }, 0},
    {"_bindFramebuffer",
     [](lua_State* L) { return callGL<glBindFramebuffer>(L, "glBindFramebuffer"); }, GL::kDirectFramebuffer},
    {"_bindRenderbuffer",
     [](lua_State* L) { return callGL<glBindRenderbuffer>(L, "glBindRenderbuffer"); }, GL::kDirectFramebuffer},
    {"_bindTexture", [](lua_State* L) { return callGL<glBindTexture>(L, "glBindTexture"); }, GL::kDirectTextures},
    {"blendColor", [](lua_State* L) { return callGL<glBlendColor>(L, "glBlendColor"); }, GL::kDirectBlend},
    {"blendEquation", [](lua_State* L) { return callGL<glBlendEquation>(L, "glBlendEquation"); }, GL::kDirectBlend},
    {"blendEquationSeparate",
     [](lua_State* L) { return callGL<glBlendEquationSeparate>(L, "glBlendEquationSeparate"); }, GL::kDirectBlend},
    {"blendFunc", [](lua_State* L) { return callGL<scriptBlendFunc>(L, "glBlendFunc"); }, GL::kDirectBlend},
    {"blendFuncSeparate",
     [](lua_State* L) { return callGL<glBlendFuncSeparate>(L, "glBlendFuncSeparate"); }, GL::kDirectBlend},
    {"bufferData", bufferData, 0},
    {"bufferSubData", bufferSubData, 0},
    {"checkFramebufferStatus",
     [](lua_State* L) { return callGL<glCheckFramebufferStatus>(L, "glCheckFramebufferStatus"); }, 0},
    {"clear", [](lua_State* L) { return callGL<glClear>(L, "glClear"); }, 0},
    {"clearColor", [](lua_State* L) { return callGL<glClearColor>(L, "glClearColor"); }, GL::kDirectClearColour},
    {"clearDepthf", [](lua_State* L) { return callGL<glClearDepthf>(L, "glClearDepthf"); }, GL::kDirectClearValues},
    {"clearStencil", clearStencil, GL::kDirectClearValues},
    {"colorMask", [](lua_State* L) { return callGL<glColorMask>(L, "glColorMask"); }, GL::kDirectColorMask},
    {"_compileShader", [](lua_State* L) { return callGL<glCompileShader>(L, "glCompileShader"); }, 0},
    {"compressedTexImage2D", compressedTexImage2D, 0},
    {"compressedTexSubImage2D", compressedTexSubImage2D, 0},
    {"copyTexImage2D", [](lua_State* L) { return callGL<glCopyTexImage2D>(L, "glCopyTexImage2D"); }, 0},
    {"copyTexSubImage2D", [](lua_State* L) { return callGL<glCopyTexSubImage2D>(L, "glCopyTexSubImage2D"); }, 0},
    {"_createProgram", [](lua_State* L) { return callGL<scriptCreateProgram>(L, "glCreateProgram"); }, 0},
    {"_createShader", [](lua_State* L) { return callGL<glCreateShader>(L, "glCreateShader"); }, 0},
    {"cullFace", [](lua_State* L) { return callGL<glCullFace>(L, "glCullFace"); }, GL::kDirectCulling},
    {"_deleteBuffer", [](lua_State* L) { return deleteName<scriptDeleteBuffers>(L, "glDeleteBuffers"); }, 0},
    {"_deleteFramebuffer",
     [](lua_State* L) { return deleteName<scriptDeleteFramebuffers>(L, "glDeleteFramebuffers"); },
     GL::kDirectFramebuffer},
    {"_deleteProgram", [](lua_State* L) { return callGL<scriptDeleteProgram>(L, "glDeleteProgram"); }, 0},
    {"_deleteRenderbuffer",
     [](lua_State* L) { return deleteName<scriptDeleteRenderbuffers>(L, "glDeleteRenderbuffers"); },
     GL::kDirectFramebuffer},
    {"_deleteShader", [](lua_State* L) { return callGL<glDeleteShader>(L, "glDeleteShader"); }, 0},
    {"_deleteTexture",
     [](lua_State* L) { return deleteName<scriptDeleteTextures>(L, "glDeleteTextures"); }, GL::kDirectTextures},
    {"depthFunc", [](lua_State* L) { return callGL<glDepthFunc>(L, "glDepthFunc"); }, GL::kDirectDepth},
    {"depthMask", [](lua_State* L) { return callGL<glDepthMask>(L, "glDepthMask"); }, GL::kDirectDepth},
    {"depthRangef", [](lua_State* L) { return callGL<glDepthRangef>(L, "glDepthRangef"); }, GL::kDirectDepth},
    {"detachShader", [](lua_State* L) { return callGL<glDetachShader>(L, "glDetachShader"); }, 0},
    {"disable", [](lua_State* L) { return callGL<scriptDisable>(L, "glDisable"); }, 0},
    {"disableVertexAttribArray",
     [](lua_State* L) { return callGL<scriptDisableVertexAttribArray>(L, "glDisableVertexAttribArray"); }, 0},
    {"drawArrays", drawArrays, 0},
    {"drawElements", drawElements, 0},
    {"enable", [](lua_State* L) { return callGL<scriptEnable>(L, "glEnable"); }, 0},
    {"enableVertexAttribArray",
     [](lua_State* L) { return callGL<scriptEnableVertexAttribArray>(L, "glEnableVertexAttribArray"); }, 0},
    {"finish", [](lua_State* L) { return callGL<glFinish>(L, "glFinish"); }, 0},
    {"flush", [](lua_State* L) { return callGL<glFlush>(L, "glFlush"); }, 0},
    {"framebufferRenderbuffer",
     [](lua_State* L) { return callGL<glFramebufferRenderbuffer>(L, "glFramebufferRenderbuffer"); }, 0},
    {"framebufferTexture2D",
     [](lua_State* L) { return callGL<glFramebufferTexture2D>(L, "glFramebufferTexture2D"); }, 0},
    {"frontFace", [](lua_State* L) { return callGL<glFrontFace>(L, "glFrontFace"); }, GL::kDirectCulling},
    {"_createBuffer", [](lua_State* L) { return genName<scriptGenBuffers>(L, "", "glGenBuffers"); }, 0},
    {"_createFramebuffer", [](lua_State* L) { return genName<scriptGenFramebuffers>(L, "n", "glGenFramebuffers"); }, 0},
    {"_createRenderbuffer",
     [](lua_State* L) { return genName<scriptGenRenderbuffers>(L, "n", "glGenRenderbuffers"); }, 0},
    {"_createTexture", [](lua_State* L) { return genName<scriptGenTextures>(L, "", "glGenTextures"); }, 0},
    {"generateMipmap", [](lua_State* L) { return callGL<glGenerateMipmap>(L, "glGenerateMipmap"); }, 0},
    {"_getActiveAttrib", getActiveAttrib, 0},
    {"_getActiveUniform", getActiveUniform, 0},
    {"_getAttachedShaders", getAttachedShaders, 0},
    {"_getAttribLocation", getAttribLocation, 0},
    {"getError", [](lua_State* L) { return callGL<glGetError>(L, "glGetError"); }, 0},
    {"_getProgramInfoLog", getProgramInfoLog, 0},
    {"_getProgramParameter", getProgramParameter, 0},
    {"_getShaderInfoLog", getShaderInfoLog, 0},
    {"_getShaderSource", getShaderSource, 0},
    {"_getShaderParameter", getShaderParameter, 0},
    {"getTexParameter", getTexParameter, 0},
    {"_getUniformLocation", getUniformLocation, 0},
    {"_getUniform", getUniform, 0},
    {"hint", [](lua_State* L) { return callGL<glHint>(L, "glHint"); }, 0},
    {"isBuffer", [](lua_State* L) { return callGL<glIsBuffer>(L, "glIsBuffer"); }, 0},
    {"isEnabled", [](lua_State* L) { return callGL<glIsEnabled>(L, "glIsEnabled"); }, 0},
    {"isFramebuffer", [](lua_State* L) { return callGL<glIsFramebuffer>(L, "glIsFramebuffer"); }, 0},
    {"isProgram", [](lua_State* L) { return callGL<glIsProgram>(L, "glIsProgram"); }, 0},
    {"isRenderbuffer", [](lua_State* L) { return callGL<glIsRenderbuffer>(L, "glIsRenderbuffer"); }, 0},
    {"isShader", [](lua_State* L) { return callGL<glIsShader>(L, "glIsShader"); }, 0},
    {"isTexture", [](lua_State* L) { return callGL<glIsTexture>(L, "glIsTexture"); }, 0},
    {"lineWidth", [](lua_State* L) { return callGL<glLineWidth>(L, "glLineWidth"); }, GL::kDirectLineWidth},
    {"_linkProgram", [](lua_State* L) { return callGL<scriptLinkProgram>(L, "glLinkProgram"); }, GL::kDirectProgram},
    {"pixelStorei", pixelStorei, GL::kDirectPixelStore},
    {"polygonOffset",
     [](lua_State* L) { return callGL<glPolygonOffset>(L, "glPolygonOffset"); }, GL::kDirectRasterExtras},
    {"readPixels", readPixels, 0},
    {"releaseShaderCompiler",
     [](lua_State* L) { return callGL<glReleaseShaderCompiler>(L, "glReleaseShaderCompiler"); }, 0},
    {"renderbufferStorage", [](lua_State* L) { return callGL<glRenderbufferStorage>(L, "glRenderbufferStorage"); }, 0},
    {"sampleCoverage",
     [](lua_State* L) { return callGL<glSampleCoverage>(L, "glSampleCoverage"); }, GL::kDirectRasterExtras},
    {"scissor", [](lua_State* L) { return callGL<glScissor>(L, "glScissor"); }, GL::kDirectScissor},
    {"_shaderSource", shaderSource, 0},
    {"stencilFunc", [](lua_State* L) { return callGL<glStencilFunc>(L, "glStencilFunc"); }, GL::kDirectStencil},
    {"stencilFuncSeparate",
     [](lua_State* L) { return callGL<glStencilFuncSeparate>(L, "glStencilFuncSeparate"); }, GL::kDirectStencil},
    {"stencilMask", [](lua_State* L) { return callGL<glStencilMask>(L, "glStencilMask"); }, GL::kDirectStencil},
    {"stencilMaskSeparate",
     [](lua_State* L) { return callGL<glStencilMaskSeparate>(L, "glStencilMaskSeparate"); }, GL::kDirectStencil},
    {"stencilOp", [](lua_State* L) { return callGL<glStencilOp>(L, "glStencilOp"); }, GL::kDirectStencil},
    {"stencilOpSeparate",
     [](lua_State* L) { return callGL<glStencilOpSeparate>(L, "glStencilOpSeparate"); }, GL::kDirectStencil},
    {"_texImage2D", texImage2D, 0},
    {"texParameterf", [](lua_State* L) { return callGL<scriptTexParameterf>(L, "glTexParameterf"); }, 0},
    {"texParameteri", [](lua_State* L) { return callGL<scriptTexParameteri>(L, "glTexParameteri"); }, 0},
    {"_texSubImage2D", texSubImage2D, 0},
    {"uniform1f", [](lua_State* L) { return callGL<scriptUniform1f>(L, "glUniform1f"); }, 0},
    {"uniform1fv", uniform1fv, 0},
    {"uniform1i", [](lua_State* L) { return callGL<scriptUniform1i>(L, "glUniform1i"); }, 0},
    {"uniform1iv", uniform1iv, 0},
    {"uniform2f", [](lua_State* L) { return callGL<scriptUniform2f>(L, "glUniform2f"); }, 0},
    {"uniform2fv", uniform2fv, 0},
    {"uniform2i", [](lua_State* L) { return callGL<scriptUniform2i>(L, "glUniform2i"); }, 0},
    {"uniform2iv", uniform2iv, 0},
    {"uniform3f", [](lua_State* L) { return callGL<scriptUniform3f>(L, "glUniform3f"); }, 0},
    {"uniform3fv", uniform3fv, 0},
    {"uniform3i", [](lua_State* L) { return callGL<scriptUniform3i>(L, "glUniform3i"); }, 0},
    {"uniform3iv", uniform3iv, 0},
    {"uniform4f", [](lua_State* L) { return callGL<scriptUniform4f>(L, "glUniform4f"); }, 0},
    {"uniform4fv", uniform4fv, 0},
    {"uniform4i", [](lua_State* L) { return callGL<scriptUniform4i>(L, "glUniform4i"); }, 0},
    {"uniform4iv", uniform4iv, 0},
    {"uniformMatrix2fv", uniformMatrix2fv, 0},
    {"uniformMatrix3fv", uniformMatrix3fv, 0},
    {"uniformMatrix4fv", uniformMatrix4fv, 0},
    {"_useProgram", [](lua_State* L) { return callGL<scriptUseProgram>(L, "glUseProgram"); }, 0},
    {"_validateProgram", [](lua_State* L) { return callGL<glValidateProgram>(L, "glValidateProgram"); }, 0},
    {"vertexAttrib1f", [](lua_State* L) { return callGL<glVertexAttrib1f>(L, "glVertexAttrib1f"); }, 0},
    {"vertexAttrib1fv", vertexAttrib1fv, 0},
    {"vertexAttrib2f", [](lua_State* L) { return callGL<glVertexAttrib2f>(L, "glVertexAttrib2f"); }, 0},
    {"vertexAttrib2fv", vertexAttrib2fv, 0},
    {"vertexAttrib3f", [](lua_State* L) { return callGL<glVertexAttrib3f>(L, "glVertexAttrib3f"); }, 0},
    {"vertexAttrib3fv", vertexAttrib3fv, 0},
    {"vertexAttrib4f", [](lua_State* L) { return callGL<glVertexAttrib4f>(L, "glVertexAttrib4f"); }, 0},
    {"vertexAttrib4fv", vertexAttrib4fv, 0},
    {"vertexAttribPointer", vertexAttribPointer, 0},
    {"viewport", [](lua_State* L) { return callGL<glViewport>(L, "glViewport"); }, GL::kDirectViewport},
    {"glEnableVertexAttribs", enableVertexAttribs, 0},
    {nullptr, nullptr, 0},
};

// The subtraction leaves out the closing null row, which therefore has to remain the last.
constexpr std::size_t kFunctionCount = sizeof(kFunctions) / sizeof(kFunctions[0]) - 1;

// A function that changes GL state behind the state cache's back tells it first which kinds it
// changes: the engine puts back those before it draws again, and only those.
template <std::size_t I>
int noted(lua_State* L)
{
    // A lua_CFunction carries no data of its own, so the row number is a template argument and
    // each row gets its own function. The report comes before func checks its arguments, so a
    // refused call marks its kinds as well.
    if constexpr (kFunctions[I].kinds != 0)
        mica::GL::noteDirectUse(kFunctions[I].kinds);
    return kFunctions[I].func(L);
}

// Builds the wrappers in the order of kFunctions; the registration below pairs names and wrappers
// by that shared index.
template <std::size_t... I>
constexpr std::array<lua_CFunction, sizeof...(I)> notedFunctions(std::index_sequence<I...>)
{
    return {&noted<I>...};
}

// Registered in place of the func members, so that a script's calls pass through noted.
const std::array<lua_CFunction, kFunctionCount> kNotedFunctions =
    notedFunctions(std::make_index_sequence<kFunctionCount>());

} // namespace

// Fills the global table "gl". The ownership record belongs to the process, so opening the module
// for another state empties it for all of them.
void lbind_gl_module_open(lua_State* L)
{
    // The names a closed state's scripts made are no longer theirs to delete: a GL context made
    // since may give them to the engine's objects.
    scriptNames() = ScriptNames{};
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "gl", 0);
    lbind_beginmodule(L, "gl");
    // Takes the name from one table and the wrapper from the other at the same index. The two
    // endmodule calls after the loop match the two beginmodule calls before it.
    for (std::size_t i = 0; i < kFunctionCount; ++i)
        lbind_function(L, kFunctions[i].name, kNotedFunctions[i]);
    lbind_endmodule(L);
    lbind_endmodule(L);
}
