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

} // namespace mica::GL
