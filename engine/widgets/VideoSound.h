#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace mica::experimental::ui {

class VideoDecoder;

/**
 * @brief The sound track of a playing video on the engine's audio device, and the clock its picture
 * follows. A little of it is decoded ahead into a few short buffers queued on one OpenAL source,
 * topped up by `refill` from the frame update; the track is never decoded whole. The clock is the
 * time of the sample being played: the queue's start time plus the samples the source has played.
 *
 * Main thread only. Made only while the device is held: a device nobody hears (the null output or
 * the silent fallback) gives no sound, and the picture keeps time by the frames.
 */
class VideoSound {
public:
    static constexpr int kBufferCount = 4;
    static constexpr double kBufferSeconds = 0.05;
    /// Silence put before a track that starts after the picture, or in a gap of it, at most
    /// (it is put a buffer at a time, never held whole).
    static constexpr double kMaxSilence = 1e6;

    VideoSound() = default;
    ~VideoSound();
    VideoSound(const VideoSound&) = delete;
    VideoSound& operator=(const VideoSound&) = delete;

    /// Acquires the shared device and makes the source; false (holding nothing) without a device
    /// that is heard.
    bool open();
    /// The device's rate, at which the track is to be given.
    int rate() const { return m_rate; }

    /// Drops what is queued and counts from `seconds` (after opening, rewinding or seeking); the
    /// source stands still until `play`.
    void reset(double seconds);
    /// Takes back the buffers played and queues new ones from `decoder`; plays on when playing was
    /// asked for (also after the queue ran dry).
    void refill(VideoDecoder& decoder);
    void play();
    void pause();

    /// Before the first sound has come: counts from `seconds` instead.
    void follow(double seconds);
    /// The track's first sound has come (and the silence before it is counted).
    bool begun() const { return m_begun; }

    /// Seconds of the video at the sample being played.
    double clock() const;
    /// No more sound to decode and all of it played.
    bool finished() const;

    unsigned source() const { return m_source; }

private:
    /// Unqueues the buffers the source has played.
    void reclaim();
    /// Gathers one buffer's worth of samples into m_pending; false when there is none left.
    bool gather(VideoDecoder& decoder, std::size_t frames);
    /// Whole sample frames in `seconds` (0 below one).
    int64_t framesOf(double seconds) const;

    bool m_held{false};
    unsigned m_source{0};
    unsigned m_buffers[kBufferCount]{};
    std::vector<unsigned> m_free;
    struct Queued {
        unsigned buffer;
        int64_t frames;
    };
    std::deque<Queued> m_queued;
    int m_rate{0};
    int m_channels{0};
    double m_start{0};
    int64_t m_played{0};
    bool m_begun{false};
    bool m_ended{false};
    bool m_playing{false};
    std::vector<int16_t> m_pending;
    // Silence still to put before m_after (sample frames), and the decoded sound waiting behind it.
    int64_t m_silence{0};
    std::vector<int16_t> m_after;
    // Seconds of the track just after the last sound decoded.
    double m_next{0};
    std::vector<int16_t> m_chunk;
    std::vector<int16_t> m_stereo;
};

} // namespace mica::experimental::ui
