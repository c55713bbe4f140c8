#pragma once

// What the fuzz targets that read their input through the GL and file layers share.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/AudioEngine.h"
#include "audio/SimpleAudioEngine.h"
#include "core/files/FileUtils.h"
#include "platform/linux/HeadlessGLContext.h"

namespace mica::fuzz {

/// Ends both audio engines, as the game does on its way out: an input may start one (a scene's
/// sound component), and a sound device still open when the process exits aborts the exit.
inline void endAudio()
{
    SimpleAudio::SimpleAudioEngine::end();
    mica::experimental::AudioEngine::end();
}

/// The process's headless GL context, made on first use (by the fuzzer's initializer, or on the
/// first input of a plain replay). Resource names resolve to nothing in its empty search path.
/// The audio engines end at exit.
inline HeadlessGLContext* sharedContext()
{
    static HeadlessGLContext* context = [] {
        auto* c = new HeadlessGLContext();
        HeadlessGLContext::Attributes attributes;
        if (!c->create(attributes))
            std::abort();
        FileUtils::getInstance()->setSearchPaths({"/nonexistent-fuzz-root/"});
        std::atexit(endAudio);
        return c;
    }();
    return context;
}

/// Writes the input as the file `name` in a folder of the process's own (made on first use and
/// removed at exit, once the caller has removed its files); the file's path, or empty when it
/// cannot be written.
inline std::string writeInput(const char* name, const uint8_t* data, size_t size)
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/mica-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        return std::string(made);
    }();
    static const int cleanup = std::atexit([] { rmdir(dir.c_str()); });
    (void)cleanup;
    const std::string path = dir + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return std::string();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}

} // namespace mica::fuzz
