#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/linux/SAAudioSession.h"
#include "audio/linux/SASoundEngine.h"
#include "audio/linux/SAStreamPlayer.h"

namespace SimpleAudio {

enum SAAudioManagerMode {
    kCDAudioModeEffectsOnly = 0,
    kCDAudioModeEffectsAndMusic = 1,
    kCDAudioModeMusicUnlessOtherAudio = 2,
    kCDAudioModeMediaPlayback = 3,
    kCDAudioModePlayAndRecord = 4,
};

enum SAResignBehavior { kCDResignNoAction = 0, kCDResignPausePlaying = 1, kCDResignStopAll = 2 };

enum SAManagerState { kCDManagerStateUninitialised = 0, kCDManagerStateInitialising = 1, kCDManagerStateInitialised = 2 };

/// The buffer id that names no buffer.
constexpr int kCDBufferNone = -1;

class SALongAudioSource;

class SALongAudioSourceDelegate {
public:
    virtual ~SALongAudioSourceDelegate() = default;
    virtual void cdAudioSourceDidFinishPlaying(SALongAudioSource*) {}
    virtual void cdAudioSourceFileDidChange(SALongAudioSource*) {}
};

/**
 * @brief One long-audio channel: a streamed file (music) with its transport flags. Loading the
 * file already loaded rewinds it; a file that cannot be opened leaves the channel loaded without a
 * player, silent.
 */
class SALongAudioSource : public SAAudioInterruptProtocol {
public:
    SALongAudioSource() = default;

    void load(const std::string& path);
    void play();
    void stop();
    void pause();
    void rewind();
    void resume();
    bool isPlaying();

    float volume() const { return m_volume; }
    void setVolume(float volume);
    std::int64_t numberOfLoops() const { return m_numberOfLoops; }
    void setNumberOfLoops(std::int64_t loops);
    SALongAudioSourceDelegate* delegate() const { return m_delegate; }
    void setDelegate(SALongAudioSourceDelegate* delegate) { m_delegate = delegate; }
    bool backgroundMusic() const { return m_backgroundMusic; }
    void setBackgroundMusic(bool backgroundMusic) { m_backgroundMusic = backgroundMusic; }
    bool paused() const { return m_paused; }
    bool stopped() const { return m_stopped; }
    bool systemPaused() const { return m_systemPaused; }
    void setSystemPaused(bool systemPaused) { m_systemPaused = systemPaused; }
    int state() const { return m_state; }
    SAStreamPlayer* audioSourcePlayer() const { return m_player.get(); }
    const std::string& audioSourceFilePath() const { return m_filePath; }

    bool mute() const override { return m_mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;

    /// The player's callbacks.
    void audioPlayerDidFinishPlaying(bool successfully);
    void audioPlayerBeginInterruption() {}
    void audioPlayerEndInterruption();

private:
    std::unique_ptr<SAStreamPlayer> m_player;
    std::string m_filePath;
    std::int64_t m_numberOfLoops{0};
    float m_volume{1.0f};
    SALongAudioSourceDelegate* m_delegate{nullptr};
    bool m_mute{false};
    bool m_enabled{true};
    bool m_backgroundMusic{false};
    bool m_paused{false};
    bool m_stopped{false};
    bool m_systemPaused{false};
    int m_state{0};
};

/// Drives a long-audio channel's volume; stopping pauses the channel. The channel must outlive it.
class SALongAudioSourceFader : public SAPropertyModifier {
public:
    SALongAudioSourceFader(SALongAudioSource* target, int type, float startVal, float endVal)
        : SAPropertyModifier(type, startVal, endVal), m_target(target) {}

protected:
    void _setTargetProperty(float v) override { m_target->setVolume(v); }
    float _getTargetProperty() override { return m_target->volume(); }
    void _stopTarget() override { m_target->pause(); }

private:
    SALongAudioSource* m_target;
};

/**
 * @brief Maps sound-file paths to the effects engine's buffer ids, dense from 0; freed ids are
 * reused last-freed first, and a failed load gives its id back. A file that failed is refused at
 * once, without decoding it again, until `releaseBufferForFile` forgets it.
 */
class SABufferManager {
public:
    explicit SABufferManager(SASoundEngine* engine) : m_soundEngine(engine) {}

    int bufferForFile(const std::string& filePath, bool create);
    void releaseBufferForFile(const std::string& filePath);

private:
    std::map<std::string, int> m_loadedBuffers;
    // Files whose load failed: refused at once until released, instead of decoded on every play.
    std::set<std::string> m_failedFiles;
    std::vector<int> m_freedBuffers;
    SASoundEngine* m_soundEngine;
    int m_nextBufferId{0};
};

/**
 * @brief The process-wide owner of the simple audio engine's platform side: the effects engine, the
 * session category chosen by a mode, two long-audio channels (channel 0 is the background music),
 * interruption recovery and the application's foreground changes. Main thread, except the
 * asynchronous creation.
 */
class SAAudioManager : public SALongAudioSourceDelegate, public SAAudioInterruptProtocol {
public:
    static void configure(int mode);
    static SAAudioManager* sharedManager();
    static int sharedManagerState();
    static void initAsynchronously(int mode);
    static void end();
    /// The session every manager created from now on uses (by default the desktop one).
    static void setAudioSession(const std::shared_ptr<SAAudioSession>& session);

    explicit SAAudioManager(int mode);
    ~SAAudioManager() override;
    SAAudioManager(const SAAudioManager&) = delete;
    SAAudioManager& operator=(const SAAudioManager&) = delete;

    SASoundEngine* soundEngine() const { return m_soundEngine.get(); }
    SALongAudioSource* backgroundMusic() const { return m_channels[0].get(); }
    SAAudioSession* session() const { return m_session.get(); }

    void setMode(int mode);
    int mode() const { return m_mode; }
    bool isOtherAudioPlaying();
    bool isDeviceMuted();
    bool audioSessionSetActive(bool active);
    bool audioSessionSetCategory(const std::string& category);
    const std::string& audioSessionCategory() const { return m_audioSessionCategory; }

    SALongAudioSource* audioSourceForChannel(int channel);
    SALongAudioSource* audioSourceLoad(const std::string& path, int channel);

    void preloadBackgroundMusic(const std::string& path);
    void playBackgroundMusic(const std::string& path, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    bool willPlayBackgroundMusic() const { return m_willPlayBackgroundMusic; }
    void setBackgroundMusicCompletionListener(const std::function<void()>& listener) { m_completion = listener; }

    void setResignBehavior(int behavior, bool autoHandle);
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    void beginInterruption() { audioSessionInterrupted(); }
    void endInterruption() { audioSessionResumed(); }
    void audioSessionInterrupted();
    void audioSessionResumed();
    void badAlContextHandler();
    bool isInterrupted() const { return m_interrupted; }

    void cdAudioSourceDidFinishPlaying(SALongAudioSource* source) override;

    bool mute() const override { return m_mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;

private:
    std::shared_ptr<SAAudioSession> m_session;
    std::unique_ptr<SASoundEngine> m_soundEngine;
    std::unique_ptr<SALongAudioSource> m_channels[2];
    std::string m_audioSessionCategory;
    int m_mode{kCDAudioModeMusicUnlessOtherAudio};
    std::function<void()> m_completion;
    bool m_willPlayBackgroundMusic{false};
    bool m_mute{false};
    bool m_enabled{true};
    bool m_resigned{false};
    bool m_interrupted{false};
    bool m_isObservingAppEvents{false};
    int m_resignBehavior{kCDResignNoAction};
};

} // namespace SimpleAudio
