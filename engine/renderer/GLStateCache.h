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
/**
 * @brief While on, blending into the bound target computes its alpha as the coverage the screen
 * would see (ONE, ONE_MINUS_SRC_ALPHA under an alpha blend; the destination's alpha kept under an
 * additive one), so that the target shown as a premultiplied picture looks as its content does
 * drawn on screen. Render textures and grid captures switch it on for their passes. Returns the
 * value it replaces.
 */
bool setOffscreenAlpha(bool on);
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

/// Called before GL is used directly: the first call since the last restore reads what the
/// record does not know yet, and the framebuffer bindings, so that they can be put back.
void noteDirectUse();
/// After direct GL use (nothing to do otherwise): sets the recorded fixed-function state on GL
/// again, with the framebuffer and renderbuffer bindings and pixel alignments found by
/// `noteDirectUse`, the blend equation, front face, depth range, polygon offset and coverage the
/// engine never changes, and texture unit 0 active; forgets the program and texture bindings so
/// that the next draw binds its own. With `clearValues`, the clear colour, depth and stencil go
/// back too: a script's own drawing puts them back, while a script that sets the clear colour
/// outside a draw chooses the game's background.
void restoreAfterDirectUse(bool clearValues = false);

} // namespace mica::GL
