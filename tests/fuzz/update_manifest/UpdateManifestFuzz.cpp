// Reads arbitrary bytes as an update manifest, as downloaded from an update server, and runs what
// the updater does with one: compare, diff, resume list, record states, save.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/Manifest.h"
#include "network/Downloader.h"

namespace {

std::string scratchFile(const char* pattern)
{
    // mkstemp writes the final name over the XXXXXX in this buffer, so the path must be a writable
    // copy of the pattern. The descriptor is closed at once because callers open the file by name.
    std::string path = pattern;
    const int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    struct Scratch {
        std::string input = scratchFile("/tmp/mica-fuzz-manifest-XXXXXX");
        std::string output = scratchFile("/tmp/mica-fuzz-manifest-out-XXXXXX");
        ~Scratch()
        {
            unlink(input.c_str());
            unlink(output.c_str());
        }
    };
    // One pair of files serves the whole process. Each run overwrites the input through "wb", and
    // the destructor unlinks both at exit.
    static const Scratch scratch;
    FILE* file = std::fopen(scratch.input.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    auto* manifest = new mica::extension::Manifest(scratch.input);
    auto* version = new mica::extension::Manifest();
    version->parseVersion(scratch.input);
    // The constructor's full parse and the separate version object read the same bytes. A manifest
    // that counts as loaded must also have its version part loaded, and the reverse, or the run
    // traps.
    if (manifest->isLoaded() != manifest->isVersionLoaded())
        __builtin_trap();
    (void)manifest->versionEquals(version);
    const auto diff = version->genDiff(manifest);
    mica::extension::Downloader::DownloadUnits units;
    manifest->genResumeAssetsList(&units);
    for (const auto& entry : manifest->getAssets())
        manifest->setAssetDownloadState(entry.first, mica::extension::Manifest::DownloadState::SUCCEEDED);
    manifest->saveToFile(scratch.output);
    manifest->release();
    version->release();
    return 0;
}
