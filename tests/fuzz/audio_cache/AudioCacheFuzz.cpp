// Plays arbitrary bytes as a sound file through the newer audio engine's cache and, for a long
// sound, its streaming player, on a loopback device that mixes only when asked.
// Watched: AudioCache AudioPlayer
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "audio/linux/AudioCache.h"
#include "audio/linux/AudioDevice.h"
#include "audio/linux/AudioPlayer.h"

#include "../LibraryLeaks.h"


namespace {

struct Loopback {
    ALuint source{0};
    std::string path;
    Loopback()
    {
        mica::audio::AudioDevice::setLoopback(true, 44100);
        if (mica::audio::AudioDevice::acquire())
            alGenSources(1, &source);
        char pattern[] = "/tmp/mica-fuzz-audio-cache-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        path = pattern;
    }
    ~Loopback()
    {
        unlink(path.c_str());
        if (source != 0) {
            alDeleteSources(1, &source);
            mica::audio::AudioDevice::release();
        }
    }
};

/// Mixes 0.1 s and lets the streaming thread refill it (bounded: a stuck thread is a finding).
void renderAndWait()
{
    mica::audio::AudioDevice::render(4410);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mica::audio::AudioDevice::streamsCaughtUp()) {
        if (std::chrono::steady_clock::now() > deadline)
            __builtin_trap();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Loopback loopback;
    if (loopback.source == 0)
        return 0;
    FILE* file = std::fopen(loopback.path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    auto cache = std::make_shared<mica::experimental::AudioCache>();
    cache->setFileFullPath(loopback.path);
    cache->readDataTask();
    if (!cache->isReady())
        return 0;
    if (cache->duration() < 0.0f || (!cache->isStreamed() && cache->dataSize() > (1 << 20)))
        __builtin_trap();
    {
        mica::experimental::AudioPlayer player;
        player.m_alSource = loopback.source;
        if (player.play2d(cache) && cache->isStreamed()) {
            for (int i = 0; i < 8; ++i) {
                if (i == 4)
                    player.setTime(cache->duration() / 2.0f);
                renderAndWait();
            }
        }
    }
    alSourceStop(loopback.source);
    alSourcei(loopback.source, AL_BUFFER, 0);
    return 0;
}
