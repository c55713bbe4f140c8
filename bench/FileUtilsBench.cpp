// Resource lookups (cache hit against a miss that walks every search path) and container
// deciphering throughput.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "../tests/core/legacy/ContainerMaker.h"
#include "core/files/FileUtils.h"
#include "core/files/ResourceContainer.h"
#include "platform/linux/FileUtilsLinux.h"

namespace {

// A resource root with the start-up search paths ("", "src/", "res/") and one file under "res".
class ResourceRoot {
public:
    ResourceRoot()
    {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array; afterwards
        // it holds the real path.
        char dir[] = "/tmp/mica-bench-XXXXXX";
        if (mkdtemp(dir))
            m_dir = dir;
        mkdir((m_dir + "/res").c_str(), 0700);
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before a lookup can look for it.
        std::ofstream(m_dir + "/res/hero.png") << "png";
        mica::FileUtilsLinux::setResourceRoot(m_dir);
        auto* files = mica::FileUtils::getInstance();
        files->addSearchPath("src");
        files->addSearchPath("res");
    }
    ~ResourceRoot()
    {
        // The constructor adds its search paths to the shared instance, so the instance goes with
        // the root; otherwise they would carry over into the next benchmark.
        mica::FileUtils::destroyInstance();
        mica::FileUtilsLinux::setResourceRoot("");
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

private:
    std::string m_dir;
};

void BM_FullPathForFilenameHit(benchmark::State& state)
{
    ResourceRoot root;
    auto* files = mica::FileUtils::getInstance();
    // Looked up once before timing starts, so the first resolution is not counted among the hits.
    files->fullPathForFilename("hero.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(files->fullPathForFilename("hero.png"));
}
BENCHMARK(BM_FullPathForFilenameHit);

void BM_FullPathForFilenameMiss(benchmark::State& state)
{
    ResourceRoot root;
    auto* files = mica::FileUtils::getInstance();
    for (auto _ : state)
        benchmark::DoNotOptimize(files->fullPathForFilename("missing.png"));
}
BENCHMARK(BM_FullPathForFilenameMiss);

void BM_ContainerDecrypt(benchmark::State& state)
{
    auto& maker = mica::test::ContainerMaker::shared();
    maker.install();
    const std::string container = maker.make(std::string(static_cast<size_t>(state.range(0)), 'x'));
    for (auto _ : state) {
        ssize_t length = static_cast<ssize_t>(container.size());
        // Deciphering gets the addresses of both pointer and length and can change either, so each
        // pass works on a fresh heap copy and the container stays enciphered. The allocation and
        // copy are part of the measured time.
        auto* buffer = static_cast<unsigned char*>(std::malloc(container.size() + 1));
        std::memcpy(buffer, container.data(), container.size());
        mica::tryDecrypt(&buffer, &length, true);
        // Only the length is checked: for the argument 1 << 10 it must come back as 1024, the size
        // of the plain text. The pass still runs on to the free below.
        if (length != state.range(0))
            state.SkipWithError("container did not decipher");
        std::free(buffer);
    }
    // Throughput counts plain bytes, not the container's size: 10 passes at 1024 give 10240.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ContainerDecrypt)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

} // namespace
