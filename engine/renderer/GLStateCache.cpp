#include "renderer/GLStateCache.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/base/Log.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"

namespace mica::GL {

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFF;
// Attribute arrays above this location are left to whoever enables them.
constexpr int kMaxManagedAttribs = 16;

// A recorded value and whether it is known; an unknown one is read from GL when asked for.
template <class T>
struct Slot {
    T value{};
    bool known{false};
};

struct StencilFunc {
    GLenum func;
    GLint ref;
    GLuint mask;
    bool operator==(const StencilFunc& o) const { return func == o.func && ref == o.ref && mask == o.mask; }
};

struct StencilOps {
    GLenum fail;
    GLenum depthFail;
    GLenum depthPass;
    bool operator==(const StencilOps& o) const
    {
        return fail == o.fail && depthFail == o.depthFail && depthPass == o.depthPass;
    }
};

// The fixed-function state the engine owns.
struct FixedState {
    Slot<bool> depthTest;
    Slot<bool> depthMask;
    Slot<GLenum> depthFunc;
    Slot<bool> stencilTest;
    Slot<StencilFunc> stencilFunc;
    Slot<StencilOps> stencilOps;
    Slot<GLuint> stencilMask;
    Slot<bool> scissorTest;
    Slot<Box> scissorBox;
    // Red, green, blue and alpha writes as bits 0 to 3.
    Slot<unsigned int> colorMask;
    Slot<bool> cullFace;
    Slot<GLenum> cullFaceMode;
    Slot<float> lineWidth;
    Slot<Box> viewport;
};

// A uniform of an engine program as GL had it before a script changed it.
struct UniformRecord {
    GLuint program;
    GLint location;
    int components;
    bool integer;
    bool matrix;
    union {
        GLfloat floats[16];
        GLint ints[16];
    } value;
};

// What direct GL use changed since the last restore, and what the record does not hold of it:
// read when its kind is first noted.
struct DirectUse {
    uint32_t kinds{0};
    GLint framebuffer{0};
    GLint renderbuffer{0};
    GLint packAlignment{4};
    GLint unpackAlignment{4};
    GLfloat clearColor[4]{0, 0, 0, 0};
    GLfloat clearDepth{1};
    GLint clearStencil{0};
    std::vector<UniformRecord> uniforms;
    bool active() const { return kinds != 0 || !uniforms.empty(); }
};

struct StateCache {
    uint32_t currentProgram{kUnknown};
    uint32_t blendSource{kUnknown};
    uint32_t blendDestination{kUnknown};
    uint32_t activeTexture{kUnknown};
    uint32_t boundTextures[kMaxTextureUnits]{kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown,
                                              kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown,
                                              kUnknown, kUnknown, kUnknown, kUnknown};
    uint32_t attributeFlags{0};
    uint32_t boundVAO{0};
    uint32_t arrayBuffer{kUnknown};
    // The element binding of the default vertex-array object; another object keeps its own.
    uint32_t defaultElementBuffer{kUnknown};
    FixedState fixed;
};

StateCache s_state;
DirectUse s_directUse;
// What scripts set on games' own programs, by program and location.
std::unordered_map<uint64_t, ScriptUniform> s_scriptUniforms;

// The types of the uniforms of those programs, by location: a call GL refuses (no such
// uniform, or another shape) is not kept, and what is kept stays within what the program has.
std::unordered_map<unsigned int, std::unordered_map<int, unsigned int>> s_scriptUniformTypes;

uint64_t scriptUniformKey(unsigned int program, int location)
{
    return (static_cast<uint64_t>(program) << 32) | static_cast<uint32_t>(location);
}

const std::unordered_map<int, unsigned int>& uniformTypes(unsigned int program)
{
    const auto found = s_scriptUniformTypes.find(program);
    if (found != s_scriptUniformTypes.end())
        return found->second;
    std::unordered_map<int, unsigned int>& types = s_scriptUniformTypes[program];
    GLint count = 0;
    GLint longest = 0;
    glCheck(glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count));
    glCheck(glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest));
    std::vector<char> name(static_cast<std::size_t>(std::max(longest, 1)) + 1);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        glCheck(glGetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), nullptr, &size,
                                   &type, name.data()));
        const GLint location = glCheck(glGetUniformLocation(program, name.data()));
        if (location >= 0)
            types[location] = type;
    }
    return types;
}

// Whether GL takes a value of that shape for a uniform of the type.
bool uniformTakes(unsigned int type, int components, bool integer, bool matrix)
{
    const auto vector = [&](int n, bool ints) { return !matrix && components == n && integer == ints; };
    switch (type) {
    case GL_FLOAT: return vector(1, false);
    case GL_FLOAT_VEC2: return vector(2, false);
    case GL_FLOAT_VEC3: return vector(3, false);
    case GL_FLOAT_VEC4: return vector(4, false);
    case GL_INT:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_CUBE: return vector(1, true);
    case GL_INT_VEC2: return vector(2, true);
    case GL_INT_VEC3: return vector(3, true);
    case GL_INT_VEC4: return vector(4, true);
    case GL_BOOL: return !matrix && components == 1;
    case GL_BOOL_VEC2: return !matrix && components == 2;
    case GL_BOOL_VEC3: return !matrix && components == 3;
    case GL_BOOL_VEC4: return !matrix && components == 4;
    case GL_FLOAT_MAT2: return matrix && components == 4;
    case GL_FLOAT_MAT3: return matrix && components == 9;
    case GL_FLOAT_MAT4: return matrix && components == 16;
    default: return false;
    }
}
uint32_t s_uniformGeneration = 0;
uint32_t s_textureParameterGeneration = 0;

// What the bound framebuffer's alpha stands for.
TargetAlpha s_targetAlpha = TargetAlpha::Screen;
void (*s_depthTestHook)() = nullptr;

// The alpha factors of a colour pair inside an off-screen target, so that the target shown as a
// premultiplied picture looks as its content does drawn on screen. Zero factors when GL's own
// (the colour pair) serve.
struct AlphaFactors {
    GLenum source;
    GLenum destination;
};

// A blend whose result is the destination scaled (multiply and its kin) works on what is there
// and covers nothing of its own.
bool scalesDestination(GLenum sfactor, GLenum dfactor)
{
    return sfactor == GL_DST_COLOR
        || (sfactor == GL_ZERO && (dfactor == GL_SRC_COLOR || dfactor == GL_ONE_MINUS_SRC_COLOR));
}

// A game's canvas: its alpha is the coverage of a layer the game paints, erases and masks.
AlphaFactors canvasAlphaFactors(GLenum sfactor, GLenum dfactor)
{
    // Drawing behind (ONE_MINUS_DST_ALPHA, ONE) covers what the target leaves uncovered: GL's
    // own alpha, a × (1 − α) + α, is that coverage.
    if (sfactor == GL_ONE_MINUS_DST_ALPHA && dfactor == GL_ONE)
        return {GL_ZERO, GL_ZERO};
    if (scalesDestination(sfactor, dfactor) || dfactor == GL_ONE)
        return {GL_ZERO, GL_ONE};
    // The source covers as much as its factor lets through (an eraser's ZERO nothing, a mask's
    // DST_ALPHA only inside the shape) and what is there stays as much as its colour does: GL's
    // own alpha, but for SRC_ALPHA, which would count the source's alpha twice.
    if (sfactor == GL_SRC_ALPHA)
        return {GL_ONE, dfactor};
    return {GL_ZERO, GL_ZERO};
}

// A picture of what the screen shows: its alpha is how much of what lies under the picture the
// screen hides. Whatever a pair does to the colours, what was covered stays covered and the
// source adds its own coverage, so a shadow darkening what is there never cuts a hole.
AlphaFactors captureAlphaFactors(GLenum sfactor, GLenum dfactor)
{
    if (sfactor == GL_ONE_MINUS_DST_ALPHA && dfactor == GL_ONE)
        return {GL_ZERO, GL_ZERO};
    if (scalesDestination(sfactor, dfactor) || dfactor == GL_ONE)
        return {GL_ZERO, GL_ONE};
    return {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
}

AlphaFactors targetAlphaFactors(GLenum sfactor, GLenum dfactor)
{
    switch (s_targetAlpha) {
    case TargetAlpha::Canvas: return canvasAlphaFactors(sfactor, dfactor);
    case TargetAlpha::Capture: return captureAlphaFactors(sfactor, dfactor);
    case TargetAlpha::Screen: break;
    }
    return {GL_ZERO, GL_ZERO};
}

// The factors alone; whether blending is on is the caller's.
void setBlendFactors(GLenum sfactor, GLenum dfactor)
{
    const AlphaFactors alpha = targetAlphaFactors(sfactor, dfactor);
    if (alpha.source == GL_ZERO && alpha.destination == GL_ZERO)
        glCheck(glBlendFunc(sfactor, dfactor));
    else
        glCheck(glBlendFuncSeparate(sfactor, dfactor, alpha.source, alpha.destination));
}

void setBlending(GLenum sfactor, GLenum dfactor)
{
    // In a capture even a replacing draw leaves covered what was: its colour is the source's, as
    // with blending off, its alpha blended.
    if (sfactor == GL_ONE && dfactor == GL_ZERO && s_targetAlpha != TargetAlpha::Capture) {
        glCheck(glDisable(GL_BLEND));
        return;
    }
    glCheck(glEnable(GL_BLEND));
    setBlendFactors(sfactor, dfactor);
}

void setCapability(GLenum cap, bool on)
{
    if (on)
        glCheck(glEnable(cap));
    else
        glCheck(glDisable(cap));
}

GLint integerState(GLenum name)
{
    GLint value = 0;
    glCheck(glGetIntegerv(name, &value));
    return value;
}

Box boxState(GLenum name)
{
    GLint v[4] = {};
    glCheck(glGetIntegerv(name, v));
    return {v[0], v[1], v[2], v[3]};
}

// Sets GL only when the request differs from a known record.
template <class T, class Write>
void setSlot(Slot<T>& slot, const T& value, Write write)
{
    if (slot.known && slot.value == value)
        return;
    slot = {value, true};
    write(value);
}

template <class T, class Read>
const T& getSlot(Slot<T>& slot, Read read)
{
    if (!slot.known)
        slot = {read(), true};
    return slot.value;
}

// How each piece of fixed-function state is read from GL and written to it.
struct Access {
    static bool depthTest() { return glCheck(glIsEnabled(GL_DEPTH_TEST)) != GL_FALSE; }
    static void depthTest(bool on) { setCapability(GL_DEPTH_TEST, on); }
    static bool depthMask()
    {
        GLboolean writes = GL_TRUE;
        glCheck(glGetBooleanv(GL_DEPTH_WRITEMASK, &writes));
        return writes != GL_FALSE;
    }
    static void depthMask(bool on) { glCheck(glDepthMask(on ? GL_TRUE : GL_FALSE)); }
    static GLenum depthFunc() { return static_cast<GLenum>(integerState(GL_DEPTH_FUNC)); }
    static void depthFunc(GLenum func) { glCheck(glDepthFunc(func)); }
    static bool stencilTest() { return glCheck(glIsEnabled(GL_STENCIL_TEST)) != GL_FALSE; }
    static void stencilTest(bool on) { setCapability(GL_STENCIL_TEST, on); }
    static StencilFunc stencilFunc()
    {
        return {static_cast<GLenum>(integerState(GL_STENCIL_FUNC)), integerState(GL_STENCIL_REF),
                static_cast<GLuint>(integerState(GL_STENCIL_VALUE_MASK))};
    }
    static void stencilFunc(const StencilFunc& f) { glCheck(glStencilFunc(f.func, f.ref, f.mask)); }
    static StencilOps stencilOps()
    {
        return {static_cast<GLenum>(integerState(GL_STENCIL_FAIL)),
                static_cast<GLenum>(integerState(GL_STENCIL_PASS_DEPTH_FAIL)),
                static_cast<GLenum>(integerState(GL_STENCIL_PASS_DEPTH_PASS))};
    }
    static void stencilOps(const StencilOps& o) { glCheck(glStencilOp(o.fail, o.depthFail, o.depthPass)); }
    static GLuint stencilMask() { return static_cast<GLuint>(integerState(GL_STENCIL_WRITEMASK)); }
    static void stencilMask(GLuint mask) { glCheck(glStencilMask(mask)); }
    static bool scissorTest() { return glCheck(glIsEnabled(GL_SCISSOR_TEST)) != GL_FALSE; }
    static void scissorTest(bool on) { setCapability(GL_SCISSOR_TEST, on); }
    static Box scissorBox() { return boxState(GL_SCISSOR_BOX); }
    static void scissorBox(const Box& b) { glCheck(glScissor(b.x, b.y, b.width, b.height)); }
    static unsigned int colorMask()
    {
        GLboolean m[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        glCheck(glGetBooleanv(GL_COLOR_WRITEMASK, m));
        return (m[0] ? 1u : 0u) | (m[1] ? 2u : 0u) | (m[2] ? 4u : 0u) | (m[3] ? 8u : 0u);
    }
    static void colorMask(unsigned int bits)
    {
        glCheck(glColorMask((bits & 1) ? GL_TRUE : GL_FALSE, (bits & 2) ? GL_TRUE : GL_FALSE,
                            (bits & 4) ? GL_TRUE : GL_FALSE, (bits & 8) ? GL_TRUE : GL_FALSE));
    }
    static bool cullFace() { return glCheck(glIsEnabled(GL_CULL_FACE)) != GL_FALSE; }
    static void cullFace(bool on) { setCapability(GL_CULL_FACE, on); }
    static GLenum cullFaceMode() { return static_cast<GLenum>(integerState(GL_CULL_FACE_MODE)); }
    static void cullFaceMode(GLenum mode) { glCheck(glCullFace(mode)); }
    static float lineWidth()
    {
        GLfloat width = 1;
        glCheck(glGetFloatv(GL_LINE_WIDTH, &width));
        return width;
    }
    static void lineWidth(float width) { glCheck(glLineWidth(width)); }
    static Box viewport() { return boxState(GL_VIEWPORT); }
    static void viewport(const Box& b) { glCheck(glViewport(b.x, b.y, b.width, b.height)); }
};

// Applies fn(slot, read, write) to every piece of fixed-function state of the kinds given.
template <class Fn>
void forEachFixed(uint32_t kinds, Fn fn)
{
    FixedState& f = s_state.fixed;
    if (kinds & kDirectDepth) {
        fn(f.depthTest, [] { return Access::depthTest(); }, [](bool v) { Access::depthTest(v); });
        fn(f.depthMask, [] { return Access::depthMask(); }, [](bool v) { Access::depthMask(v); });
        fn(f.depthFunc, [] { return Access::depthFunc(); }, [](GLenum v) { Access::depthFunc(v); });
    }
    if (kinds & kDirectStencil) {
        fn(f.stencilTest, [] { return Access::stencilTest(); }, [](bool v) { Access::stencilTest(v); });
        fn(f.stencilFunc, [] { return Access::stencilFunc(); },
           [](const StencilFunc& v) { Access::stencilFunc(v); });
        fn(f.stencilOps, [] { return Access::stencilOps(); }, [](const StencilOps& v) { Access::stencilOps(v); });
        fn(f.stencilMask, [] { return Access::stencilMask(); }, [](GLuint v) { Access::stencilMask(v); });
    }
    if (kinds & kDirectScissor) {
        fn(f.scissorTest, [] { return Access::scissorTest(); }, [](bool v) { Access::scissorTest(v); });
        fn(f.scissorBox, [] { return Access::scissorBox(); }, [](const Box& v) { Access::scissorBox(v); });
    }
    if (kinds & kDirectColorMask)
        fn(f.colorMask, [] { return Access::colorMask(); }, [](unsigned int v) { Access::colorMask(v); });
    if (kinds & kDirectCulling) {
        fn(f.cullFace, [] { return Access::cullFace(); }, [](bool v) { Access::cullFace(v); });
        fn(f.cullFaceMode, [] { return Access::cullFaceMode(); }, [](GLenum v) { Access::cullFaceMode(v); });
    }
    if (kinds & kDirectLineWidth)
        fn(f.lineWidth, [] { return Access::lineWidth(); }, [](float v) { Access::lineWidth(v); });
    if (kinds & kDirectViewport)
        fn(f.viewport, [] { return Access::viewport(); }, [](const Box& v) { Access::viewport(v); });
}

void putUniformBack(const UniformRecord& r)
{
    const GLint at = r.location;
    if (r.matrix) {
        if (r.components == 4)
            glCheck(glUniformMatrix2fv(at, 1, GL_FALSE, r.value.floats));
        else if (r.components == 9)
            glCheck(glUniformMatrix3fv(at, 1, GL_FALSE, r.value.floats));
        else
            glCheck(glUniformMatrix4fv(at, 1, GL_FALSE, r.value.floats));
        return;
    }
    if (r.integer) {
        switch (r.components) {
        case 1: glCheck(glUniform1iv(at, 1, r.value.ints)); break;
        case 2: glCheck(glUniform2iv(at, 1, r.value.ints)); break;
        case 3: glCheck(glUniform3iv(at, 1, r.value.ints)); break;
        default: glCheck(glUniform4iv(at, 1, r.value.ints)); break;
        }
        return;
    }
    switch (r.components) {
    case 1: glCheck(glUniform1fv(at, 1, r.value.floats)); break;
    case 2: glCheck(glUniform2fv(at, 1, r.value.floats)); break;
    case 3: glCheck(glUniform3fv(at, 1, r.value.floats)); break;
    default: glCheck(glUniform4fv(at, 1, r.value.floats)); break;
    }
}

} // namespace

void invalidateStateCache()
{
    Director::getInstance()->resetMatrixStack();
    // The active unit is forgotten too: after a context loss or direct GL use it is as unknown
    // as the bindings, and a stale record would bind the next texture on the wrong unit.
    s_state = StateCache{};
    s_directUse = DirectUse{};
    s_scriptUniforms.clear();
    s_scriptUniformTypes.clear();
}

void deleteProgram(unsigned int program)
{
    if (program == s_state.currentProgram)
        s_state.currentProgram = kUnknown;
    // GL may give the name to the next program made.
    forgetScriptUniforms(program);
    glCheck(glDeleteProgram(program));
}

void useProgram(unsigned int program)
{
    if (program == s_state.currentProgram)
        return;
    s_state.currentProgram = program;
    glCheck(glUseProgram(program));
}

unsigned int currentProgram()
{
    if (s_state.currentProgram == kUnknown)
        s_state.currentProgram = static_cast<uint32_t>(integerState(GL_CURRENT_PROGRAM));
    return s_state.currentProgram;
}

void setProjectionMatrixDirty() {}

void enableVertexAttribs(uint32_t flags)
{
    bindVAO(0);
    const uint32_t changed = flags ^ s_state.attributeFlags;
    for (int i = 0; changed != 0 && i < kMaxManagedAttribs; ++i) {
        const uint32_t bit = 1u << i;
        if (!(changed & bit))
            continue;
        if (flags & bit)
            glCheck(glEnableVertexAttribArray(static_cast<GLuint>(i)));
        else
            glCheck(glDisableVertexAttribArray(static_cast<GLuint>(i)));
    }
    s_state.attributeFlags = flags;
}

uint32_t enabledVertexAttribs() { return s_state.attributeFlags; }

void bindTexture2D(unsigned int textureId) { bindTexture2DN(0, textureId); }

void bindTexture2DN(unsigned int textureUnit, unsigned int textureId)
{
    if (textureUnit >= kMaxTextureUnits) {
        log("GL: texture unit %u is out of range (0 to %u), texture %u not bound", textureUnit,
            kMaxTextureUnits - 1, textureId);
        return;
    }
    if (s_state.boundTextures[textureUnit] == textureId)
        return;
    s_state.boundTextures[textureUnit] = textureId;
    const uint32_t unit = GL_TEXTURE0 + textureUnit;
    if (s_state.activeTexture != unit) {
        s_state.activeTexture = unit;
        glCheck(glActiveTexture(unit));
    }
    glCheck(glBindTexture(GL_TEXTURE_2D, textureId));
}

void deleteTexture(unsigned int textureId)
{
    for (auto& bound : s_state.boundTextures) {
        if (bound == textureId)
            bound = kUnknown;
    }
    glCheck(glDeleteTextures(1, &textureId));
}

void bindVAO(unsigned int vaoId)
{
    if (!Configuration::getInstance()->supportsShareableVAO())
        return;
    if (s_state.boundVAO == vaoId)
        return;
    s_state.boundVAO = vaoId;
    glCheck(glBindVertexArrayOES(vaoId));
}

void bindArrayBuffer(unsigned int buffer)
{
    if (s_state.arrayBuffer == buffer)
        return;
    s_state.arrayBuffer = buffer;
    glCheck(glBindBuffer(GL_ARRAY_BUFFER, buffer));
}

void bindElementArrayBuffer(unsigned int buffer) { bindVAOElementArrayBuffer(0, buffer); }

void bindVAOElementArrayBuffer(unsigned int vaoId, unsigned int buffer)
{
    bindVAO(vaoId);
    if (s_state.boundVAO != 0) {
        // Not recorded: each object keeps its own, set once when it is built.
        glCheck(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer));
        return;
    }
    if (s_state.defaultElementBuffer == buffer)
        return;
    s_state.defaultElementBuffer = buffer;
    glCheck(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer));
}

void deleteBuffer(unsigned int buffer)
{
    // GL unbinds a deleted buffer only from the bound vertex-array object; the default object may
    // still hold it, and a new buffer may get its name: the next bind must reach GL either way.
    if (s_state.arrayBuffer == buffer)
        s_state.arrayBuffer = kUnknown;
    if (s_state.defaultElementBuffer == buffer)
        s_state.defaultElementBuffer = kUnknown;
    glCheck(glDeleteBuffers(1, &buffer));
}

void clear(unsigned int mask)
{
    restoreAfterDirectUse(true);
    const bool depthWrites = !(mask & GL_DEPTH_BUFFER_BIT) || depthMaskEnabled();
    if (!depthWrites)
        depthMask(true);
    glCheck(glClear(mask));
    if (!depthWrites)
        depthMask(false);
}

void blendFunc(unsigned int sfactor, unsigned int dfactor)
{
    if (sfactor == s_state.blendSource && dfactor == s_state.blendDestination)
        return;
    s_state.blendSource = sfactor;
    s_state.blendDestination = dfactor;
    setBlending(sfactor, dfactor);
}

} // namespace mica::GL

namespace mica::GL {

void setDepthTest(bool on)
{
    setSlot(s_state.fixed.depthTest, on, [](bool v) {
        Access::depthTest(v);
        if (v && s_depthTestHook)
            s_depthTestHook();
    });
}

void (*setDepthTestHook(void (*hook)()))()
{
    void (*previous)() = s_depthTestHook;
    s_depthTestHook = hook;
    return previous;
}

void runDepthTestHook()
{
    if (s_depthTestHook)
        s_depthTestHook();
}

TargetAlpha setTargetAlpha(TargetAlpha kind)
{
    const TargetAlpha previous = s_targetAlpha;
    if (previous == kind)
        return previous;
    s_targetAlpha = kind;
    if (s_state.blendSource != kUnknown && s_state.blendDestination != kUnknown)
        setBlending(s_state.blendSource, s_state.blendDestination);
    return previous;
}

TargetAlpha targetAlpha() { return s_targetAlpha; }

void directBlendFunc(unsigned int sfactor, unsigned int dfactor)
{
    // Unchecked, as the script's other GL calls: a factor GL refuses is the script's to find.
    const AlphaFactors alpha = targetAlphaFactors(static_cast<GLenum>(sfactor), static_cast<GLenum>(dfactor));
    if (alpha.source == GL_ZERO && alpha.destination == GL_ZERO)
        glBlendFunc(sfactor, dfactor);
    else
        glBlendFuncSeparate(sfactor, dfactor, alpha.source, alpha.destination);
}
bool depthTest() { return getSlot(s_state.fixed.depthTest, [] { return Access::depthTest(); }); }

void depthMask(bool writes) { setSlot(s_state.fixed.depthMask, writes, [](bool v) { Access::depthMask(v); }); }
bool depthMaskEnabled() { return getSlot(s_state.fixed.depthMask, [] { return Access::depthMask(); }); }

void depthFunc(unsigned int func)
{
    setSlot(s_state.fixed.depthFunc, static_cast<GLenum>(func), [](GLenum v) { Access::depthFunc(v); });
}
unsigned int depthFunction() { return getSlot(s_state.fixed.depthFunc, [] { return Access::depthFunc(); }); }

void setStencilTest(bool on) { setSlot(s_state.fixed.stencilTest, on, [](bool v) { Access::stencilTest(v); }); }

void stencilFunc(unsigned int func, int ref, unsigned int valueMask)
{
    setSlot(s_state.fixed.stencilFunc, StencilFunc{func, ref, valueMask},
            [](const StencilFunc& v) { Access::stencilFunc(v); });
}

void stencilOp(unsigned int fail, unsigned int depthFail, unsigned int depthPass)
{
    setSlot(s_state.fixed.stencilOps, StencilOps{fail, depthFail, depthPass},
            [](const StencilOps& v) { Access::stencilOps(v); });
}

void stencilMask(unsigned int writeMask)
{
    setSlot(s_state.fixed.stencilMask, static_cast<GLuint>(writeMask), [](GLuint v) { Access::stencilMask(v); });
}

StencilState stencilState()
{
    FixedState& f = s_state.fixed;
    const StencilFunc& func = getSlot(f.stencilFunc, [] { return Access::stencilFunc(); });
    const StencilOps& ops = getSlot(f.stencilOps, [] { return Access::stencilOps(); });
    StencilState state;
    state.test = getSlot(f.stencilTest, [] { return Access::stencilTest(); });
    state.func = func.func;
    state.ref = func.ref;
    state.valueMask = func.mask;
    state.fail = ops.fail;
    state.depthFail = ops.depthFail;
    state.depthPass = ops.depthPass;
    state.writeMask = getSlot(f.stencilMask, [] { return Access::stencilMask(); });
    return state;
}

void setStencilState(const StencilState& state)
{
    stencilFunc(state.func, state.ref, state.valueMask);
    stencilOp(state.fail, state.depthFail, state.depthPass);
    stencilMask(state.writeMask);
    setStencilTest(state.test);
}

void setScissorTest(bool on) { setSlot(s_state.fixed.scissorTest, on, [](bool v) { Access::scissorTest(v); }); }
bool scissorTest() { return getSlot(s_state.fixed.scissorTest, [] { return Access::scissorTest(); }); }

void scissor(const Box& box) { setSlot(s_state.fixed.scissorBox, box, [](const Box& v) { Access::scissorBox(v); }); }
Box scissorBox() { return getSlot(s_state.fixed.scissorBox, [] { return Access::scissorBox(); }); }

void colorMask(bool red, bool green, bool blue, bool alpha)
{
    const unsigned int bits = (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u);
    setSlot(s_state.fixed.colorMask, bits, [](unsigned int v) { Access::colorMask(v); });
}

void setCullFace(bool on) { setSlot(s_state.fixed.cullFace, on, [](bool v) { Access::cullFace(v); }); }
bool cullFaceEnabled() { return getSlot(s_state.fixed.cullFace, [] { return Access::cullFace(); }); }

void cullFace(unsigned int mode)
{
    setSlot(s_state.fixed.cullFaceMode, static_cast<GLenum>(mode), [](GLenum v) { Access::cullFaceMode(v); });
}
unsigned int cullFaceMode() { return getSlot(s_state.fixed.cullFaceMode, [] { return Access::cullFaceMode(); }); }

void lineWidth(float width) { setSlot(s_state.fixed.lineWidth, width, [](float v) { Access::lineWidth(v); }); }
float currentLineWidth() { return getSlot(s_state.fixed.lineWidth, [] { return Access::lineWidth(); }); }

void viewport(const Box& box) { setSlot(s_state.fixed.viewport, box, [](const Box& v) { Access::viewport(v); }); }
Box viewportBox() { return getSlot(s_state.fixed.viewport, [] { return Access::viewport(); }); }

void noteDirectUse(uint32_t kinds)
{
    const uint32_t fresh = kinds & ~s_directUse.kinds;
    if (fresh == 0)
        return;
    s_directUse.kinds |= fresh;
    // What is not known yet is read now, while GL still holds the engine's values.
    forEachFixed(fresh, [](auto& slot, auto read, auto) {
        if (!slot.known)
            slot = {read(), true};
    });
    if ((fresh & kDirectBlend) && (s_state.blendSource == kUnknown || s_state.blendDestination == kUnknown)) {
        if (glCheck(glIsEnabled(GL_BLEND)) != GL_FALSE) {
            s_state.blendSource = static_cast<uint32_t>(integerState(GL_BLEND_SRC_RGB));
            s_state.blendDestination = static_cast<uint32_t>(integerState(GL_BLEND_DST_RGB));
        } else {
            s_state.blendSource = GL_ONE;
            s_state.blendDestination = GL_ZERO;
        }
    }
    if (fresh & kDirectFramebuffer) {
        s_directUse.framebuffer = integerState(GL_FRAMEBUFFER_BINDING);
        s_directUse.renderbuffer = integerState(GL_RENDERBUFFER_BINDING);
    }
    if (fresh & kDirectPixelStore) {
        s_directUse.packAlignment = integerState(GL_PACK_ALIGNMENT);
        s_directUse.unpackAlignment = integerState(GL_UNPACK_ALIGNMENT);
    }
    if (fresh & kDirectClearColour)
        glCheck(glGetFloatv(GL_COLOR_CLEAR_VALUE, s_directUse.clearColor));
    if (fresh & kDirectClearValues) {
        glCheck(glGetFloatv(GL_DEPTH_CLEAR_VALUE, &s_directUse.clearDepth));
        s_directUse.clearStencil = integerState(GL_STENCIL_CLEAR_VALUE);
    }
}

void noteUniformChange(unsigned int program, int location, int components, bool integer, bool matrix)
{
    if (program == 0 || location < 0 || components < 1 || components > 16)
        return;
    // Every program forgets what it sent: an array's later elements are not put back.
    ++s_uniformGeneration;
    for (const UniformRecord& r : s_directUse.uniforms) {
        if (r.program == program && r.location == location)
            return;
    }
    UniformRecord r{program, location, components, integer, matrix, {}};
    if (integer)
        glCheck(glGetUniformiv(program, location, r.value.ints));
    else
        glCheck(glGetUniformfv(program, location, r.value.floats));
    s_directUse.uniforms.push_back(r);
}

void noteUniformKept(unsigned int program, int location, int components, bool integer, bool matrix,
                     const void* values)
{
    ++s_uniformGeneration;
    if (program == 0 || location < 0 || components < 1 || components > 16 || values == nullptr)
        return;
    const auto& types = uniformTypes(program);
    const auto type = types.find(location);
    if (type == types.end() || !uniformTakes(type->second, components, integer, matrix))
        return;
    ScriptUniform kept{components, integer, matrix, {}};
    std::memcpy(kept.value.floats, values, sizeof(float) * static_cast<std::size_t>(components));
    s_scriptUniforms[scriptUniformKey(program, location)] = kept;
}

const ScriptUniform* scriptUniform(unsigned int program, int location)
{
    // Most games never set one: the draw path pays a size test.
    if (s_scriptUniforms.empty())
        return nullptr;
    const auto found = s_scriptUniforms.find(scriptUniformKey(program, location));
    return found == s_scriptUniforms.end() ? nullptr : &found->second;
}

void forgetScriptUniforms(unsigned int program)
{
    s_scriptUniformTypes.erase(program);
    if (s_scriptUniforms.empty())
        return;
    for (auto it = s_scriptUniforms.begin(); it != s_scriptUniforms.end();) {
        if (static_cast<unsigned int>(it->first >> 32) == program)
            it = s_scriptUniforms.erase(it);
        else
            ++it;
    }
}

void noteTextureParameterChange() { ++s_textureParameterGeneration; }

uint32_t textureParameterGeneration() { return s_textureParameterGeneration; }

uint32_t uniformGeneration() { return s_uniformGeneration; }

void restoreAfterDirectUse(bool keepClearColour)
{
    if (!s_directUse.active())
        return;
    const uint32_t kinds = s_directUse.kinds;
    if ((kinds & kDirectClearColour) && !keepClearColour) {
        const GLfloat* c = s_directUse.clearColor;
        glCheck(glClearColor(c[0], c[1], c[2], c[3]));
    }
    if (kinds & kDirectClearValues) {
        glCheck(glClearDepthf(s_directUse.clearDepth));
        glCheck(glClearStencil(s_directUse.clearStencil));
    }
    forEachFixed(kinds, [](auto& slot, auto, auto write) {
        if (slot.known)
            write(slot.value);
    });
    // State the engine never changes goes back to GL's initial values.
    if (kinds & kDirectBlend) {
        if (s_state.blendSource != kUnknown && s_state.blendDestination != kUnknown)
            setBlending(s_state.blendSource, s_state.blendDestination);
        glCheck(glBlendEquation(GL_FUNC_ADD));
    }
    if (kinds & kDirectCulling)
        glCheck(glFrontFace(GL_CCW));
    if (kinds & kDirectDepth)
        glCheck(glDepthRangef(0, 1));
    if (kinds & kDirectRasterExtras) {
        glCheck(glDisable(GL_POLYGON_OFFSET_FILL));
        glCheck(glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE));
        glCheck(glDisable(GL_SAMPLE_COVERAGE));
        glCheck(glEnable(GL_DITHER));
    }
    if (kinds & kDirectPixelStore) {
        glCheck(glPixelStorei(GL_PACK_ALIGNMENT, s_directUse.packAlignment));
        glCheck(glPixelStorei(GL_UNPACK_ALIGNMENT, s_directUse.unpackAlignment));
    }
    if (kinds & kDirectFramebuffer) {
        glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(s_directUse.framebuffer)));
        glCheck(glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(s_directUse.renderbuffer)));
    }
    // The uniforms go back on their own programs, which the next draw replaces with its own.
    for (const UniformRecord& r : s_directUse.uniforms) {
        if (glCheck(glIsProgram(r.program)) == GL_FALSE)
            continue;
        glCheck(glUseProgram(r.program));
        putUniformBack(r);
    }
    if ((kinds & kDirectProgram) || !s_directUse.uniforms.empty())
        s_state.currentProgram = kUnknown;
    // The bindings a draw makes for itself are forgotten, so that it makes them again.
    if (kinds & kDirectTextures) {
        for (auto& bound : s_state.boundTextures)
            bound = kUnknown;
        s_state.activeTexture = GL_TEXTURE0;
        glCheck(glActiveTexture(GL_TEXTURE0));
    }
    s_directUse.kinds = 0;
    s_directUse.uniforms.clear();
}

} // namespace mica::GL
