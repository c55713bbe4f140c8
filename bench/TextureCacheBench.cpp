/*
 * Times how long a texture cache takes to deliver a batch of PNGs requested asynchronously. The
 * benchmark makes a headless GL context current, gets the image paths, then in each iteration
 * empties the cache, queues the files and steps the scheduler by hand until the callbacks have
 * counted up to the batch size. The context and the file list are function-local statics, so
 * repeated runs in one process share them.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "core/image/Image.h"
#include "platform/linux/HeadlessGLContext.h"
#include "renderer/TextureCache.h"

namespace {

bool makeContextCurrent()
{
    // Allocated once and never deleted, so no destructor runs for it at process exit.
    static mica::HeadlessGLContext& context = *new mica::HeadlessGLContext;
    if (!context.isValid()) {
        mica::HeadlessGLContext::Attributes attributes;
        return context.create(attributes);
    }
    return context.makeCurrent();
}

// 100 distinct 64x64 PNGs in a fresh temporary folder, written once per process.
const std::vector<std::string>& benchImages()
{
    static std::vector<std::string> paths = [] {
        std::vector<std::string> files;
        std::string pattern = (std::filesystem::temp_directory_path() / "mica-bench-textures-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real folder name from here on.
        if (!mkdtemp(pattern.data()))
            return files;
        std::vector<unsigned char> pixels(64 * 64 * 4);
        for (int i = 0; i < 100; ++i) {
            // Values wrap at 256: image 0 starts 0, 7, 14 and image 1 starts 13, 20, 27.
            for (std::size_t p = 0; p < pixels.size(); ++p)
                pixels[p] = static_cast<unsigned char>(p * 7 + static_cast<std::size_t>(i) * 13);
            auto* image = new mica::Image();
            const std::string path = pattern + "/t" + std::to_string(i) + ".png";
            // A file that fails is left out, which leaves the list short of 100 and makes the
            // benchmark skip.
            if (image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 64, 64, 8)
                && image->saveToFile(path, false))
                files.push_back(path);
            image->release();
        }
        return files;
    }();
    return paths;
}

// 100 asynchronous requests, then frames (scheduler step and pool drain) until all are
// delivered: at one upload per frame, the frame count should stay near 100 and the time is
// what decoding on the loader thread leaves for the frames to wait on.
void BM_TextureCache100AsyncRequests(benchmark::State& state)
{
    if (!makeContextCurrent()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const std::vector<std::string>& files = benchImages();
    if (files.size() != 100) {
        state.SkipWithError("could not write the images");
        return;
    }
    mica::Configuration::getInstance()->gatherGPUInfo();
    mica::Director* director = mica::Director::getInstance();
    mica::TextureCache* cache = director->getTextureCache();
    mica::Scheduler* scheduler = director->getScheduler();

    int64_t frames = 0;
    for (auto _ : state) {
        cache->removeAllTextures();
        int delivered = 0;
        // Capturing the local counter by reference relies on the loop below not ending before all
        // 100 callbacks have run.
        for (const std::string& file : files)
            cache->addImageAsync(file, [&delivered](mica::Texture2D*) { ++delivered; });
        while (delivered < 100) {
            scheduler->update(1.0f / 60);
            mica::PoolManager::getInstance()->getCurrentPool()->clear();
            ++frames;
        }
    }
    // kAvgIterations divides by the iteration count: 300 frames over 3 iterations reports 100.
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    cache->removeAllTextures();
}
BENCHMARK(BM_TextureCache100AsyncRequests)->Unit(benchmark::kMillisecond);

} // namespace
