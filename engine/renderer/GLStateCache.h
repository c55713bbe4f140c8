#pragma once

#include <cstdint>

namespace mica::GL {

/// Texture units the cache keeps a record of; a unit at or above it is refused with a log line.
constexpr unsigned int kMaxTextureUnits = 16;

/**
 * @brief The process-wide record of the GL state that drawing code changes most often (current
 * program, blend factors, bound 2D texture per unit, active texture unit, enabled vertex
 * attribute arrays, bound vertex-array object). Each function calls GL only when the request
 * differs from the record.
 *
 * The record is trusted without querying GL: state changed directly on GL is not seen until
 * `invalidateStateCache`. Main thread only, with the GL context current.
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

/// `bindTexture2DN` on unit 0.
void bindTexture2D(unsigned int textureId);
/// Binds the texture on the unit, activating the unit first when needed.
void bindTexture2DN(unsigned int textureUnit, unsigned int textureId);
/// Forgets the texture on every unit it is recorded on, then deletes it.
void deleteTexture(unsigned int textureId);

/// Binds the vertex-array object; does nothing at all when the driver has no shareable VAOs.
void bindVAO(unsigned int vaoId);

/// (GL_ONE, GL_ZERO) switches blending off; any other pair switches it on with these factors.
void blendFunc(unsigned int sfactor, unsigned int dfactor);

} // namespace mica::GL
