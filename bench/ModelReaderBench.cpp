// The model readers on one mesh of 100,000 vertices (position, normal, texture coordinate; 33,333
// triangles) in each format: MB/s of file read and decoded into the model records, and the peak
// resident growth of one load (counter peak_MB, measured in a forked child from its high-water mark). The ".obj" file holds
// 100,000 of each vertex line; its faces use the first 65,535, what 16-bit indices can address.
//
//   taskset -c 2-7 ./build/release/bench/mica_bench --benchmark_filter=BM_ModelRead --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "../tests/3d/ModelBytes.h"
#include "3d/Bundle3D.h"

namespace {

// A vertex is 8 floats (3 position, 3 normal, 2 texture coordinate), so the mesh holds 800,000 of
// them.
constexpr int kVertices = 100000;
constexpr int kTriangles = 33333;
// Indices are taken modulo this, so they run from 0 to 65,534 and then start again at 0: corner
// 65,535 of the mesh uses vertex 0.
constexpr int kAddressable = 65535;

// A repeatable value from 0 to 9.99 in steps of 0.01: i = 150, k = 2 gives 1,076 % 1,000 = 76, so
// 0.76. The three formats thus describe the same numbers.
float coordinate(int i, int k)
{
    return static_cast<float>((i * 7 + k * 13) % 1000) * 0.01f;
}

std::string c3bModel()
{
    mica::test::ByteWriter mesh;
    mesh.u32(1).u32(3);
    mesh.u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION");
    mesh.u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_NORMAL");
    mesh.u32(2).str("GL_FLOAT").str("VERTEX_ATTRIB_TEX_COORD");
    // The length counts floats, not vertices or bytes, and must match what the loop below writes.
    mesh.u32(kVertices * 8);
    for (int i = 0; i < kVertices; ++i) {
        for (int k = 0; k < 8; ++k)
            mesh.f32(coordinate(i, k));
    }
    mesh.u32(1).str("part").u32(kTriangles * 3);
    // The modulo comes before the cast, so no index is cut off by the narrowing to 16 bits.
    for (int i = 0; i < kTriangles * 3; ++i)
        mesh.u16(static_cast<std::uint16_t>(i % kAddressable));
    return mica::test::c3bFile(0, 3, {{"mesh", 34, mesh.data()}});
}

std::string c3tModel()
{
    std::string text = R"({"version": "0.3", "meshes": [{"attributes": [
        {"size": 3, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_POSITION"},
        {"size": 3, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_NORMAL"},
        {"size": 2, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_TEX_COORD"}], "vertices": [)";
    char number[32];
    for (int i = 0; i < kVertices; ++i) {
        for (int k = 0; k < 8; ++k) {
            // The comma goes before a number, except at i = 0, k = 0, because JSON allows none
            // after the last element.
            std::snprintf(number, sizeof number, "%s%g", i + k == 0 ? "" : ",", static_cast<double>(coordinate(i, k)));
            text += number;
        }
    }
    text += R"(], "parts": [{"id": "part", "indices": [)";
    for (int i = 0; i < kTriangles * 3; ++i)
        text += (i ? "," : "") + std::to_string(i % kAddressable);
    return text + "]}]}]}";
}

std::string objModel()
{
    std::string text;
    char line[160];
    for (int i = 0; i < kVertices; ++i) {
        std::snprintf(line, sizeof line, "v %g %g %g\nvn %g %g %g\nvt %g %g\n", static_cast<double>(coordinate(i, 0)),
                      static_cast<double>(coordinate(i, 1)), static_cast<double>(coordinate(i, 2)),
                      static_cast<double>(coordinate(i, 3)), static_cast<double>(coordinate(i, 4)),
                      static_cast<double>(coordinate(i, 5)), static_cast<double>(coordinate(i, 6)),
                      static_cast<double>(coordinate(i, 7)));
        text += line;
    }
    for (int t = 0; t < kTriangles; ++t) {
        // OBJ indices count from 1, hence the + 1 after the modulo. Since 65,535 divides by 3, the
        // wrap falls between triangles: t = 21,844 gives 65,533, 65,534, 65,535 and t = 21,845
        // gives 1, 2, 3.
        const int a = (t * 3) % kAddressable + 1;
        const int b = (t * 3 + 1) % kAddressable + 1;
        const int c = (t * 3 + 2) % kAddressable + 1;
        std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c);
        text += line;
    }
    return text;
}

class ModelFile {
public:
    ModelFile(const std::string& extension, const std::string& bytes)
    {
        // A writable array, since mkdtemp replaces the X's in place.
        char dir[] = "/tmp/mica-model-bench-XXXXXX";
        if (mkdtemp(dir))
            m_dir = dir;
        path = m_dir + "/model" + extension;
        // The temporary stream is closed at the end of this statement, so the bytes are flushed
        // before a reader opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
        size = bytes.size();
    }
    ~ModelFile()
    {
        // The file goes first: rmdir removes only an empty directory.
        std::remove(path.c_str());
        rmdir(m_dir.c_str());
    }

    std::string path;
    size_t size{0};

private:
    std::string m_dir;
};

// Starts from a fresh bundle and empty records on each call, so no run reuses the work of an
// earlier one. The counts make a load that yields another mesh layout count as failed.
bool loadBundle(const std::string& path)
{
    mica::Bundle3D bundle;
    mica::MeshDatas meshes;
    return bundle.load(path) && bundle.loadMeshDatas(meshes) && meshes.meshes.size() == 1
        && meshes.meshes[0]->partIndices.size() == 1;
}

bool loadObj(const std::string& path)
{
    mica::MeshDatas meshes;
    mica::MaterialDatas materials;
    mica::NodeDatas nodes;
    return mica::Bundle3D::loadObj(meshes, materials, nodes, path) && meshes.meshes.size() == 1
        && meshes.meshes[0]->partIndices.size() == 1 && meshes.meshes[0]->partIndices[0].size() == kTriangles * 3;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
long statusKiB(const char* field)
{
    long value = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
                // The colon test rejects a longer field name that merely begins with the one asked
                // for. atol skips the padding and stops at the unit.
                value = std::atol(line + length + 1);
                break;
            }
        }
        std::fclose(status);
    }
    return value;
}

// Peak resident growth of one load, in a child whose high-water mark is reset first, so that the
// benchmark's own heap does not hide it.
double peakMegabytes(const std::function<bool()>& load)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        // Free heap pages the parent left resident would be reused without showing as growth.
        malloc_trim(0);
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            // Resets the high-water mark to the current resident size. It has to follow the trim
            // and precede the load, or the peak would include pages the load never needed.
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const long before = statusKiB("VmRSS");
        load();
        // Peak minus starting size, in KiB: 50,000 before and a mark of 82,768 give 32,768,
        // reported as 32 MB.
        const long growth = statusKiB("VmHWM") - before;
        if (write(fds[1], &growth, sizeof growth) != sizeof growth)
            _exit(1);
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which would otherwise run twice.
        _exit(0);
    }
    // With the parent's write end closed, read returns end of file if the child dies without
    // writing, instead of blocking forever. A failed fork ends the same way.
    close(fds[1]);
    // -1,024 KiB becomes -1 MB, the same failure value as when the pipe cannot be made.
    long growth = -1024;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1024;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return static_cast<double>(growth) / 1024.0;
}

void runModelRead(benchmark::State& state, const ModelFile& file, bool (*load)(const std::string&))
{
    // Checked once here, because the timed loop ignores the result and would otherwise measure a
    // failing load.
    if (!load(file.path)) {
        state.SkipWithError("the model did not load");
        return;
    }
    // Measured before the loop, so the fork and the child's load stay out of the timing.
    state.counters["peak_MB"] = peakMegabytes([&] { return load(file.path); });
    for (auto _ : state)
        benchmark::DoNotOptimize(load(file.path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size));
    state.counters["file_MB"] = static_cast<double>(file.size) / (1024.0 * 1024.0);
}

void BM_ModelReadC3b(benchmark::State& state)
{
    const ModelFile file(".c3b", c3bModel());
    runModelRead(state, file, loadBundle);
}
BENCHMARK(BM_ModelReadC3b)->Unit(benchmark::kMillisecond);

void BM_ModelReadC3t(benchmark::State& state)
{
    const ModelFile file(".c3t", c3tModel());
    runModelRead(state, file, loadBundle);
}
BENCHMARK(BM_ModelReadC3t)->Unit(benchmark::kMillisecond);

void BM_ModelReadObj(benchmark::State& state)
{
    const ModelFile file(".obj", objModel());
    runModelRead(state, file, loadObj);
}
BENCHMARK(BM_ModelReadObj)->Unit(benchmark::kMillisecond);

} // namespace
