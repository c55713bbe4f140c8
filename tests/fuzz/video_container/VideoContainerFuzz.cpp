// Opens arbitrary bytes as a video file the way the video player does (container probe, demuxing,
// decoding into RGBA, the sound track resampled to 16-bit samples), plays a few frames with their
// sound, seeks back to the start and plays again.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "widgets/VideoDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One scratch file per process, removed at exit.
    struct ScratchFile {
        std::string path;
        ScratchFile()
        {
            char pattern[] = "/tmp/mica-fuzz-video-XXXXXX";
            const int fd = mkstemp(pattern);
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

    using mica::experimental::ui::VideoDecoder;
    VideoDecoder decoder;
    if (!decoder.open(scratch.path, false))
        return 0;
    const bool sound = decoder.openAudio(44100);
    std::vector<uint8_t> rgba;
    std::vector<int16_t> pcm;
    for (int pass = 0; pass < 2; ++pass) {
        double seconds = 0;
        bool soundLeft = sound;
        for (int frame = 0; frame < 16; ++frame) {
            if (soundLeft) {
                soundLeft = decoder.nextAudio(pcm, seconds) == VideoDecoder::Result::FRAME;
                if (soundLeft && pcm.size() % static_cast<size_t>(decoder.audioChannels()) != 0)
                    __builtin_trap();
            }
            if (decoder.nextFrame(rgba, seconds) != VideoDecoder::Result::FRAME)
                break;
            if (rgba.size() != static_cast<size_t>(decoder.width()) * decoder.height() * 4)
                __builtin_trap();
        }
        if (!decoder.seek(0))
            break;
    }
    return 0;
}
