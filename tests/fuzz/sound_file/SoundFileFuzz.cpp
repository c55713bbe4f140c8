// Decodes arbitrary bytes as a sound file the way both audio engines do: whole through the WAV and
// the general loaders, and in 0.1 s blocks with a rewind, as streaming does.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/linux/AudioDecoder.h"
#include "audio/linux/SASoundEngine.h"

#include "../LibraryLeaks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One scratch file per process, removed at exit.
    struct ScratchFile {
        std::string path;
        ScratchFile()
        {
            char pattern[] = "/tmp/mica-fuzz-sound-XXXXXX.wav";
            const int fd = mkstemps(pattern, 4);
            if (fd >= 0)
                close(fd);
            path = pattern;
        }
        ~ScratchFile() { unlink(path.c_str()); }
    };
    static const ScratchFile scratch;
    FILE* file = std::fopen(scratch.path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    int bytes = 0;
    ALenum format = 0;
    int freq = 0;
    for (auto* loader : {&SimpleAudio::CDloadWaveAudioData, &SimpleAudio::CDloadCafAudioData}) {
        const std::vector<unsigned char> pcm = loader(scratch.path, bytes, format, freq);
        if (!pcm.empty() && pcm.size() != static_cast<size_t>(bytes))
            __builtin_trap();
    }

    mica::audio::AudioDecoder decoder;
    if (!decoder.open(scratch.path) || decoder.channels() > 2)
        return 0;
    const std::int64_t block = decoder.sampleRate() / 10;
    std::vector<int16_t> work(static_cast<size_t>(block * decoder.channels()));
    std::int64_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        std::int64_t got = 0;
        while ((got = decoder.readFrames(work.data(), block)) > 0 && total < (1 << 20)) {
            if (got > block)
                __builtin_trap();
            total += got;
        }
        decoder.seek(0);
    }
    return 0;
}
