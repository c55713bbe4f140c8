/*
 * Does the arithmetic behind the matrix and vector types on bare float arrays, without state or
 * size checks, so callers must pass arrays of full length. Results that mix several inputs are
 * held in locals until the inputs have been read.
 */
#include "core/math/MathUtil.h"

namespace mica {

void MathUtil::multiplyMatrix(const float* m, float scalar, float* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = m[i] * scalar;
}

void MathUtil::multiplyMatrix(const float* a, const float* b, float* dst)
{
    // Into a temporary first: dst may be a or b.
    float p[16];
    // Column c of the product is the sum of a's columns weighted by column c of b. If b is a
    // translation, its last column (x, y, z, 1) adds a's moved axes to a's own translation.
    for (int c = 0; c < 4; ++c) {
        const float b0 = b[c * 4 + 0];
        const float b1 = b[c * 4 + 1];
        const float b2 = b[c * 4 + 2];
        const float b3 = b[c * 4 + 3];
        p[c * 4 + 0] = a[0] * b0 + a[4] * b1 + a[8] * b2 + a[12] * b3;
        p[c * 4 + 1] = a[1] * b0 + a[5] * b1 + a[9] * b2 + a[13] * b3;
        p[c * 4 + 2] = a[2] * b0 + a[6] * b1 + a[10] * b2 + a[14] * b3;
        p[c * 4 + 3] = a[3] * b0 + a[7] * b1 + a[11] * b2 + a[15] * b3;
    }
    for (int i = 0; i < 16; ++i)
        dst[i] = p[i];
}

// Swaps row and column: m[1], row 1 of column 0, moves to index 4, row 0 of column 1.
void MathUtil::transposeMatrix(const float* m, float* dst)
{
    const float t[16] = {m[0], m[4], m[8],  m[12], m[1], m[5], m[9],  m[13],
                         m[2], m[6], m[10], m[14], m[3], m[7], m[11], m[15]};
    for (int i = 0; i < 16; ++i)
        dst[i] = t[i];
}

// The components arrive by value, so dst may point at the vector they came from.
void MathUtil::transformVec4(const float* m, float x, float y, float z, float w, float* dst)
{
    dst[0] = x * m[0] + y * m[4] + z * m[8] + w * m[12];
    dst[1] = x * m[1] + y * m[5] + z * m[9] + w * m[13];
    dst[2] = x * m[2] + y * m[6] + z * m[10] + w * m[14];
}

void MathUtil::transformVec4(const float* m, const float* v, float* dst)
{
    const float x = v[0], y = v[1], z = v[2], w = v[3];
    dst[0] = x * m[0] + y * m[4] + z * m[8] + w * m[12];
    dst[1] = x * m[1] + y * m[5] + z * m[9] + w * m[13];
    dst[2] = x * m[2] + y * m[6] + z * m[10] + w * m[14];
    dst[3] = x * m[3] + y * m[7] + z * m[11] + w * m[15];
}

// Right-handed: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1).
void MathUtil::crossVec3(const float* a, const float* b, float* dst)
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

} // namespace mica
