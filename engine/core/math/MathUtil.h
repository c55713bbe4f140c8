#pragma once

namespace mica {

/**
 * @brief Raw float-array routines under the matrix and vector types.
 *
 * Matrices are 16 floats, column-major (row r, column c at index c·4 + r). Every routine reads
 * all of its inputs before it writes, so a destination may alias an input.
 */
class MathUtil {
public:
    /// dst[i] = m[i] × scalar for all 16 elements.
    static void multiplyMatrix(const float* m, float scalar, float* dst);
    /// dst = a × b.
    static void multiplyMatrix(const float* a, const float* b, float* dst);
    static void transposeMatrix(const float* m, float* dst);
    /// The x, y and z (three outputs only) of m × (x, y, z, w).
    static void transformVec4(const float* m, float x, float y, float z, float w, float* dst);
    /// All four components of m × v.
    static void transformVec4(const float* m, const float* v, float* dst);
    static void crossVec3(const float* a, const float* b, float* dst);
};

} // namespace mica
