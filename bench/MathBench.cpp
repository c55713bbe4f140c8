#include <benchmark/benchmark.h>

#include "core/math/Mat4.h"

namespace {

mica::Mat4 sampleMatrix()
{
    mica::Mat4 m;
    m.translate(3, -2, 5);
    m.rotate(mica::Quaternion(0.2f, 0.4f, 0.1f, 0.8888194f));
    m.scale(mica::Vec3(2, 3, 0.5f));
    return m;
}

// The per-node cost of composing a parent's model-view with a node's transform.
void BM_Mat4Multiply(benchmark::State& state)
{
    const mica::Mat4 a = sampleMatrix();
    const mica::Mat4 b = a.getInversed();
    mica::Mat4 dst;
    for (auto _ : state) {
        mica::Mat4::multiply(a, b, &dst);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mat4Multiply);

// In place, as the matrix stacks and the transforms accumulate.
void BM_Mat4MultiplyInPlace(benchmark::State& state)
{
    // A pure rotation keeps the accumulated product bounded however long it runs.
    mica::Mat4 b;
    mica::Mat4::createRotation(mica::Quaternion(0.2f, 0.4f, 0.1f, 0.8888194f), &b);
    mica::Mat4 acc;
    for (auto _ : state) {
        acc.multiply(b);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mat4MultiplyInPlace);

} // namespace
