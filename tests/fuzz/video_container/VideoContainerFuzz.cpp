// Opens arbitrary bytes as a video file the way the video player does (container probe, demuxing,
// decoding into RGBA, the sound track resampled to 16-bit samples), plays a few frames with their
// sound, seeks back to the start and plays again. Then plays the file through a video player as a
// game does, its sound on a loopback device mixed between frames: frames drawn, a seek forward,
// pause and resume, a seek back, stop and play again.
// Watched: VideoPlayer VideoView VideoSound

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/linux/AudioDevice.h"
#include "core/base/PoolManager.h"
#include "widgets/VideoDecoder.h"
#include "widgets/VideoPlayer.h"

#include "../FuzzSupport.h"

namespace {

constexpr int kPlayerFrames = 24;
constexpr float kPlayerFrameTime = 1.0f / 20;
constexpr int kMixedFramesPerStep = 44100 / 20;

/// What a game does with a player over some frames, the device mixing as the frames go.
void playThroughPlayer(const std::string& path)
{
    using mica::experimental::ui::VideoPlayer;
    mica::fuzz::frameRenderer();
    VideoPlayer* player = VideoPlayer::create();
    player->retain();
    player->ignoreContentAdaptWithSize(false);
    player->setContentSize(mica::Size(16, 12));
    player->setKeepAspectRatioEnabled(true);
    player->addEventListener([](mica::Ref* sender, VideoPlayer::EventType) {
        static_cast<VideoPlayer*>(sender)->isPlaying();
    });
    player->setFileName(path);
    player->play();
    for (int frame = 0; frame < kPlayerFrames; ++frame) {
        switch (frame) {
        case 6: player->seekTo(1.5f); break;
        case 9: player->pause(); break;
        case 11: player->resume(); break;
        case 14: player->seekTo(0); break;
        case 18: player->stop(); break;
        case 19: player->play(); break;
        default: break;
        }
        player->update(kPlayerFrameTime);
        mica::audio::AudioDevice::render(kMixedFramesPerStep);
        if (frame % 4 == 3)
            mica::fuzz::drawFrame(player);
    }
    player->stop();
    player->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
}

/// Decodes through the decoder alone, checking what it hands out; false when it does not open.
bool decodeDirectly(const std::string& path)
{
    using mica::experimental::ui::VideoDecoder;
    VideoDecoder decoder;
    if (!decoder.open(path, false))
        return false;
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
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The player's sound goes to a device that mixes only when asked.
    mica::audio::AudioDevice::setLoopback(true, 44100);
    mica::fuzz::frameRenderer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = mica::fuzz::writeInput("input.video", data, size);
    if (path.empty())
        return 0;

    // Files the decoder cannot open fail the same way in the player: only the others play there.
    if (decodeDirectly(path))
        playThroughPlayer(path);
    std::remove(path.c_str());
    return 0;
}
