#pragma once

#include <AL/al.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/linux/AudioDecoder.h"

namespace mica {
class Scheduler;
}

namespace SimpleAudio {

/**
 * @brief Plays one long file (music) on the shared device, streamed through three queued 0.1 s
 * buffers that a thread of its own refills. Stands in for the platform's audio-file player.
 *
 * `play` starts or continues from the current position, `pause` and `stop` keep it, `setCurrentTime`
 * moves it. `numberOfLoops` counts extra plays (-1: for ever). When the file has played out the
 * finish callback runs on the main thread (through the Director's scheduler); a player destroyed
 * before that never calls it. Main thread only.
 */
class SAStreamPlayer {
public:
    /// Null when the file cannot be opened or decoded (more than two channels included).
    static std::unique_ptr<SAStreamPlayer> create(const std::string& path);
    ~SAStreamPlayer();
    SAStreamPlayer(const SAStreamPlayer&) = delete;
    SAStreamPlayer& operator=(const SAStreamPlayer&) = delete;

    bool prepareToPlay();
    bool play();
    void pause();
    void stop();
    bool isPlaying();
    void setCurrentTime(double seconds);
    /// Seconds the file claims; 0 when it does not tell.
    double duration() const;
    void setVolume(float volume);
    float volume() const { return m_volume; }
    void setNumberOfLoops(std::int64_t loops);
    std::int64_t numberOfLoops() const { return m_numberOfLoops; }
    void setFinishCallback(const std::function<void()>& callback) { m_finishCallback = callback; }

    ALuint source() const { return m_source; }

private:
    SAStreamPlayer() = default;
    bool init(const std::string& path);
    void threadLoop();
    // The caller holds m_mutex.
    int fillBuffer(ALuint buffer);
    void primeLocked();
    void finishLocked();

    mica::audio::AudioDecoder m_decoder;
    ALuint m_source{0};
    ALuint m_buffers[3]{};
    bool m_alMade{false};
    ALenum m_format{0};
    int m_framesPerBuffer{0};
    std::vector<int16_t> m_work;

    std::mutex m_mutex;
    bool m_playing{false};    // wanted to play
    bool m_endOfFile{false};  // no more data for this pass
    std::int64_t m_loopsLeft{0};
    std::int64_t m_numberOfLoops{0};
    float m_volume{1.0f};

    std::function<void()> m_finishCallback;
    mica::Scheduler* m_scheduler{nullptr}; // retained: where the finish callback is posted
    std::shared_ptr<bool> m_alive{std::make_shared<bool>(true)};
    std::thread m_thread;
    int m_stream{0};
    std::atomic<bool> m_exit{false};
};

} // namespace SimpleAudio
