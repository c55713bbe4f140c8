#pragma once

#include <cstdint>

namespace mica::GL {

/// Texture units the cache keeps a record of; a unit at or above it is refused with a log line.
constexpr unsigned int kMaxTextureUnits = 16;

/**
 * @brief The process-wide record of the GL state that drawing code changes most often (current
 * program, blend factors, bound 2D texture per unit, active texture unit, enabled vertex
 * attribute arrays, bound vertex-array object, array and element array buffers). Each function
 * calls GL only when the request differs from the record.
 *
 * The record is trusted without querying GL: state changed directly on GL is not seen until
 * `invalidateStateCache`. Main thread only, with the GL context current.
 *
 * It is the one owner of vertex-array and buffer bindings: the engine binds them only through
 * these functions. A draw binds what it reads and an upload the buffer it writes, whatever the
 * previous command left bound. The element array buffer binding and the attribute arrays are
 * state of the bound vertex-array object, so `bindElementArrayBuffer` and `enableVertexAttribs`
 * switch to the default object first: only the code that builds a vertex-array object changes
 * it, with `bindVAOElementArrayBuffer`.
 *
 * It is also the one owner of the fixed-function state a draw relies on: blending, the depth
 * test with its mask and function, the stencil test with its function, operations and write
 * mask, the scissor test and box, the colour mask, face culling, the line width and the
 * viewport. The engine changes them only through these functions; a pass that changes one reads
 * it here first and puts it back when it ends. A value the engine has not set since the record
 * was last forgotten is read from GL once, when it is asked for.
 *
 * Code that calls GL directly (the scripts' "gl" module) reports it with `noteDirectUse`;
 * `restoreAfterDirectUse` then puts GL back as the record has it, so that the engine's next
 * draw draws as if that code had not run.
 */

/// Forgets everything recorded (and resets the Director's matrix stacks), so that the next
/// request of each kind reaches GL.
void invalidateStateCache();

/// Forgets the program when it is the current one, then deletes it.
void deleteProgram(unsigned int program);
void useProgram(unsigned int program);
/// The current program, read from GL when the record does not know it.
unsigned int currentProgram();

/// Kept for the callers that report a projection change; there is nothing to do.
void setProjectionMatrixDirty();

/// Enables the attribute arrays whose bit (1 << location) is set and disables the others
/// (locations 0 to 15), touching only those that change. Unbinds the vertex-array object first.
void enableVertexAttribs(uint32_t flags);
/// The mask last requested with `enableVertexAttribs`.
uint32_t enabledVertexAttribs();

/// `bindTexture2DN` on unit 0.
void bindTexture2D(unsigned int textureId);
/// Binds the texture on the unit, activating the unit first when needed.
void bindTexture2DN(unsigned int textureUnit, unsigned int textureId);
/// Forgets the texture on every unit it is recorded on, then deletes it.
void deleteTexture(unsigned int textureId);

/// Binds the vertex-array object; does nothing at all when the driver has no shareable VAOs.
void bindVAO(unsigned int vaoId);

/// Binds the buffer to GL_ARRAY_BUFFER (context state, not part of any vertex-array object).
void bindArrayBuffer(unsigned int buffer);
/// Binds the buffer to GL_ELEMENT_ARRAY_BUFFER of the default vertex-array object, which it binds
/// first: for uploads and for draws without a vertex-array object of their own.
void bindElementArrayBuffer(unsigned int buffer);
/// Binds the vertex-array object and makes the buffer its index buffer, leaving the object bound.
/// For the code that builds the object; without shareable VAOs it is `bindElementArrayBuffer`.
void bindVAOElementArrayBuffer(unsigned int vaoId, unsigned int buffer);
/// Forgets the buffer wherever it is recorded as bound, then deletes it.
void deleteBuffer(unsigned int buffer);

/// glClear of the mask; a depth clear writes the depth even when the last draw (a 3D mesh) left
/// depth writes off, and leaves the depth write mask as it was.
void clear(unsigned int mask);

/// (GL_ONE, GL_ZERO) switches blending off; any other pair switches it on with these factors.
void blendFunc(unsigned int sfactor, unsigned int dfactor);

/// A rectangle of the framebuffer in pixels, as glViewport and glScissor take it.
struct Box {
    int x{0};
    int y{0};
    int width{0};
    int height{0};

    bool operator==(const Box& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const Box& other) const { return !(*this == other); }
};

void setDepthTest(bool on);
bool depthTest();
/// Called each time the depth test is switched on, for an off-screen target that makes its depth
/// buffer when its content first needs one; null for none. Returns the hook it replaces.
void (*setDepthTestHook(void (*hook)()))();
/// Runs the hook as switching the test on does, for code that switches it on directly on GL (the
/// scripts' "gl" module), so that what a target makes lazily is made on that road too.
void runDepthTestHook();
/// What the alpha of the bound framebuffer stands for, which decides how blending computes it.
enum class TargetAlpha {
    /// GL's own factors: the screen.
    Screen,
    /**
     * A game's canvas (a render texture): its alpha is the coverage of the layer the game paints,
     * so that the picture shown premultiplied looks as its content does on screen. Blends that
     * only scale the destination (source factor DST_COLOR, or ZERO with a destination factor of
     * SRC_COLOR or ONE_MINUS_SRC_COLOR) and additive ones (destination factor ONE, but for the
     * draw-behind pair ONE_MINUS_DST_ALPHA, ONE) keep the target's alpha; every other pair takes
     * GL's own factors for alpha, a SRC_ALPHA source counting its alpha once (ONE): an eraser
     * (ZERO, ONE_MINUS_SRC_ALPHA) clears, a mask (DST_ALPHA, ...) covers only inside the shape.
     */
    Canvas,
    /**
     * A picture of what the screen shows (a grid's capture, a transition's snapshot): its alpha is
     * how much of what lies under the picture the screen hides. Additive, multiply-like and
     * draw-behind pairs as for a canvas; every other pair covers as an alpha blend does (ONE,
     * ONE_MINUS_SRC_ALPHA), the replacing pair (ONE, ZERO) too, with blending on for it: what was
     * covered stays covered, so an opaque ground stays opaque whatever is drawn on it, and a
     * shadow (ZERO, ONE_MINUS_SRC_ALPHA) darkens what it lies on.
     */
    Capture,
};
/// Sets what the bound target is, applying the recorded blend again; returns the kind it replaces.
/// Each target sets its kind for its pass and gives back the one it found.
TargetAlpha setTargetAlpha(TargetAlpha kind);
TargetAlpha targetAlpha();
/// Sets GL's blend factors as glBlendFunc does, with the alpha the bound target's kind gives the
/// pair: a script's own blend inside a target covers as the engine's does. Blending on or off and
/// the record are left as they are (the direct use is put back afterwards).
void directBlendFunc(unsigned int sfactor, unsigned int dfactor);
void depthMask(bool writes);
bool depthMaskEnabled();
void depthFunc(unsigned int func);
unsigned int depthFunction();

/// Front and back faces alike, as glStencilFunc, glStencilOp and glStencilMask set them.
struct StencilState {
    bool test{false};
    unsigned int func{0x0207}; // GL_ALWAYS
    int ref{0};
    unsigned int valueMask{0xFFFFFFFFu};
    unsigned int fail{0x1E00}; // GL_KEEP
    unsigned int depthFail{0x1E00};
    unsigned int depthPass{0x1E00};
    unsigned int writeMask{0xFFFFFFFFu};
};

void setStencilTest(bool on);
void stencilFunc(unsigned int func, int ref, unsigned int valueMask);
void stencilOp(unsigned int fail, unsigned int depthFail, unsigned int depthPass);
void stencilMask(unsigned int writeMask);
StencilState stencilState();
/// Sets every part of the stencil state, each only when it differs.
void setStencilState(const StencilState& state);

void setScissorTest(bool on);
bool scissorTest();
void scissor(const Box& box);
Box scissorBox();

void colorMask(bool red, bool green, bool blue, bool alpha);

void setCullFace(bool on);
bool cullFaceEnabled();
/// The faces culled while culling is on (GL_BACK, GL_FRONT or GL_FRONT_AND_BACK).
void cullFace(unsigned int mode);
unsigned int cullFaceMode();

void lineWidth(float width);
float currentLineWidth();

void viewport(const Box& box);
Box viewportBox();

/// The kinds of state direct GL use may change, one bit each, for `noteDirectUse`.
enum DirectState : uint32_t {
    kDirectBlend = 1u << 0,        ///< blending on or off, its factors, equation and colour
    kDirectDepth = 1u << 1,        ///< depth test, write mask, function and range
    kDirectStencil = 1u << 2,      ///< stencil test, function, operations and write mask
    kDirectScissor = 1u << 3,      ///< scissor test and box
    kDirectColorMask = 1u << 4,    ///< colour write mask
    kDirectCulling = 1u << 5,      ///< face culling, the culled faces and the front face
    kDirectLineWidth = 1u << 6,    ///< line width
    kDirectViewport = 1u << 7,     ///< viewport
    kDirectRasterExtras = 1u << 8, ///< polygon offset, sample coverage and dithering
    kDirectFramebuffer = 1u << 9,  ///< framebuffer and renderbuffer bindings
    kDirectPixelStore = 1u << 10,  ///< pack and unpack alignments
    kDirectClearValues = 1u << 11, ///< clear depth and stencil
    kDirectProgram = 1u << 12,     ///< the current program
    kDirectTextures = 1u << 13,    ///< the active unit and the textures bound on each unit
    kDirectClearColour = 1u << 14, ///< clear colour
    kDirectAll = (1u << 15) - 1,
};

/// Called before GL is used directly, with the kinds of state the use may change: the first
/// notice of a kind since the last restore reads what of it the record does not know yet (while
/// GL still holds the engine's values), so that it can be put back.
void noteDirectUse(uint32_t kinds = kDirectAll);
/// Before direct GL sets a uniform of a program the engine shares among its nodes (a built-in
/// one): keeps the value GL has at the location, read as `components` integers or floats (a 2x2,
/// 3x3 or 4x4 matrix with `matrix`), so that the restore puts it back, and makes the programs
/// forget the values they last sent. The program is current.
void noteUniformChange(unsigned int program, int location, int components, bool integer, bool matrix);
/// Before direct GL sets a uniform of any other program the engine made (a game's own): the value
/// stays, and the programs forget the values they last sent, so that the engine's next draw sends
/// again the ones it sets itself. The value is the script's from then on: `components` integers or
/// floats (a 2x2, 3x3 or 4x4 matrix's with `matrix`) at `values`, the first element's of an array.
void noteUniformKept(unsigned int program, int location, int components, bool integer, bool matrix,
                     const void* values);
/// A value a script set on a game's own program through direct GL.
struct ScriptUniform {
    int components;
    bool integer;
    bool matrix;
    union {
        float floats[16];
        int32_t ints[16];
    } value;
};
/// What a script last set at the location of the program, or null: a program state that never
/// gave the uniform a value sends this one, whatever other states sent there since.
const ScriptUniform* scriptUniform(unsigned int program, int location);
/// Forgets what scripts set on the program: GL deleted it, or linking it again reset its values.
void forgetScriptUniforms(unsigned int program);
/// Counts the notices of `noteUniformChange` and `noteUniformKept`: a program whose value cache
/// was filled under another count forgets it.
uint32_t uniformGeneration();
/// Before direct GL sets a filter or wrap mode of a texture the engine made: the value stays (as
/// one set through the texture's own functions does), and the textures forget which filter they
/// last set.
void noteTextureParameterChange();
/// Counts the notices of `noteTextureParameterChange`.
uint32_t textureParameterGeneration();
/// After direct GL use (nothing to do otherwise): puts back only the kinds of state noted since
/// the last restore. The fixed-function state the record holds goes back as recorded; the
/// framebuffer and renderbuffer bindings, pixel alignments and clear values as `noteDirectUse`
/// found them; the blend equation, front face, depth range, polygon offset, coverage and
/// dithering the engine never changes at GL's initial values. Program and texture bindings are
/// forgotten, so that the next draw binds its own, with texture unit 0 active. Uniforms of the
/// engine's built-in programs go back to the values found before their change.
/// With `keepClearColour` (outside a draw handler) a clear colour the script set stays: it is the
/// game's background, the one way a script has to choose it.
void restoreAfterDirectUse(bool keepClearColour = false);

} // namespace mica::GL
