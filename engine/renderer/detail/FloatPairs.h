#pragma once

#include <cstring>

// Four-float vectors for the per-vertex 2D arithmetic (x and y side by side), where the compiler
// has them; callers keep a scalar form for others. Each lane does what the scalar form does, in
// the same order, so the results are the same to the bit.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
#define MICA_FLOAT_PAIRS 1

namespace mica::detail {

using Float4 = float __attribute__((vector_size(16)));
using Float2 = float __attribute__((vector_size(8)));

/// {p[0], p[1], p[0], p[1]}
inline Float4 pairTwice(const float* p)
{
    Float2 pair;
    std::memcpy(&pair, p, sizeof(pair));
    return __builtin_shufflevector(pair, pair, 0, 1, 0, 1);
}

/// {p[0], p[1], q[0], q[1]}
inline Float4 twoPairs(const float* p, const float* q)
{
    Float2 low, high;
    std::memcpy(&low, p, sizeof(low));
    std::memcpy(&high, q, sizeof(high));
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}

} // namespace mica::detail
#endif
