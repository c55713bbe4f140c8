#pragma once

#include <functional>
#include <memory>
#include <string>

namespace SimpleAudio {

/// Session categories the audio manager chooses from.
extern const char* const kSAAudioSessionCategoryAmbient;
extern const char* const kSAAudioSessionCategorySoloAmbient;
extern const char* const kSAAudioSessionCategoryPlayback;
extern const char* const kSAAudioSessionCategoryPlayAndRecord;

/**
 * @brief The platform's audio session as the audio manager uses it: category, activation, whether
 * another app plays audio, the output route, and interruptions (a phone call, an alarm), which the
 * session raises to the listener the manager installs. `sleep` is the pause between activation
 * retries (a seam, so tests do not wait).
 */
class SAAudioSession {
public:
    using InterruptionListener = std::function<void(bool began)>;

    virtual ~SAAudioSession() = default;

    void setInterruptionListener(const InterruptionListener& listener) { m_interruptionListener = listener; }
    /// Called by the platform when an interruption begins (true) or ends (false).
    void raiseInterruption(bool began)
    {
        if (m_interruptionListener)
            m_interruptionListener(began);
    }

    virtual bool setCategory(const std::string& category) = 0;
    virtual bool setActive(bool active) = 0;
    virtual bool isOtherAudioPlaying() = 0;
    /// The current output route; empty when there is none.
    virtual std::string route() = 0;
    virtual void sleep(double seconds) = 0;

private:
    InterruptionListener m_interruptionListener;
};

/// The desktop has no session: never interrupted, no other audio, always active.
class SALinuxAudioSession : public SAAudioSession {
public:
    bool setCategory(const std::string& category) override;
    bool setActive(bool active) override;
    bool isOtherAudioPlaying() override { return false; }
    std::string route() override { return "Speaker"; }
    void sleep(double seconds) override;

    const std::string& category() const { return m_category; }
    bool isActive() const { return m_active; }

private:
    std::string m_category;
    bool m_active{false};
};

} // namespace SimpleAudio
