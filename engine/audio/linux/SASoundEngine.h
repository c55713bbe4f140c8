#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Ref.h"

namespace SimpleAudio {

/// Effect-id space sentinels: playback refused (engine off, buffer not loaded, group silenced) and
/// no source available (or OpenAL refused to start it).
constexpr ALuint kCDPlayRefused = 0xFEEDBAB;
constexpr ALuint kCDSourceUnavailable = 0xFEEDFAC;

/// Mute and enable, shared by everything that takes part in audio interruptions.
class SAAudioInterruptProtocol {
public:
    virtual ~SAAudioInterruptProtocol() = default;
    virtual bool mute() const = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class SAAudioTransportProtocol {
public:
    virtual ~SAAudioTransportProtocol() = default;
    virtual bool play() = 0;
    virtual bool pause() = 0;
    virtual bool stop() = 0;
    virtual bool rewind() = 0;
};

class SASoundEngine;

/**
 * @brief One source reserved for a caller: no group search takes it over until it is released.
 * Made only by `SASoundEngine::soundSourceForSound` (autoreleased); the engine must outlive it.
 */
class SASoundSource : public mica::Ref, public SAAudioInterruptProtocol, public SAAudioTransportProtocol {
public:
    SASoundSource(ALuint sourceId, int sourceIndex, SASoundEngine* engine);
    ~SASoundSource() override;

    bool play() override;
    bool pause() override;
    bool stop() override;
    bool rewind() override;
    bool isPlaying();

    float pitch();
    void setPitch(float pitch);
    float gain();
    void setGain(float gain);
    float pan();
    void setPan(float pan);
    bool looping();
    void setLooping(bool looping);
    int soundId() const { return m_soundId; }
    /// Attaches another loaded sound.
    void setSoundId(int soundId);
    float durationInSeconds();
    ALenum lastError() const { return m_lastError; }

    bool mute() const override { return m_mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;

    ALuint sourceId() const { return m_sourceId; }
    int sourceIndex() const { return m_sourceIndex; }

private:
    friend class SASoundEngine;
    ALenum check();

    ALenum m_lastError{AL_NO_ERROR};
    ALuint m_sourceId{0};
    int m_sourceIndex{0};
    SASoundEngine* m_engine{nullptr};
    int m_soundId{-1};
    float m_preMuteGain{1.0f};
    bool m_enabled{true};
    bool m_mute{false};
};

/// Fans mute and enable out to a list of targets (not owned).
class SAAudioInterruptTargetGroup : public SAAudioInterruptProtocol {
public:
    void addAudioInterruptTarget(SAAudioInterruptProtocol* target);
    void removeAudioInterruptTarget(SAAudioInterruptProtocol* target);
    bool mute() const override { return m_mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;

private:
    bool m_mute{false};
    bool m_enabled{true};
    std::vector<SAAudioInterruptProtocol*> m_children;
};

struct SABufferLoadRequest {
    SABufferLoadRequest(int soundId, const std::string& filePath) : soundId(soundId), filePath(filePath) {}
    int soundId;
    std::string filePath;
};

/**
 * @brief The effects half of the simple audio engine: a growable table of OpenAL buffers (one
 * decoded sound each, addressed by sound id) and up to 32 sources on the shared device, divided
 * into source groups. A play takes a source from its group in rotation and returns an effect id
 * that names that source and that one play: once a later play takes the source over, the old id
 * no longer acts on it.
 *
 * Main thread, except buffer uploads, which the asynchronous loader makes from its thread; the
 * buffer table (which such an upload may grow) is only read and changed under the buffer-load lock.
 */
class SASoundEngine : public SAAudioInterruptProtocol {
public:
    enum BufferState { kBufferEmpty = 0, kBufferLoaded = 1, kBufferFailed = 2 };
    static constexpr int kMaxSources = 32;
    static constexpr int kInitialBuffers = 64;

    struct BufferInfo {
        ALuint alBufferName{0};
        int state{kBufferEmpty};
        void* data{nullptr};
        ALenum format{0};
        std::int32_t sizeInBytes{0};
        std::int32_t frequency{0};
    };
    struct SourceInfo {
        bool usable{false};
        ALuint sourceId{0};
        ALuint attachedBufferId{0};
        std::uint32_t generation{0};
    };
    struct SourceGroup {
        int nextSlot{0};
        int scanSlot{0};
        int totalSources{0};
        bool silenced{false};
        bool nonInterruptible{false};
        std::vector<int> slotStatuses;
    };

    /// Mixer rate (Hz) of devices opened afterwards.
    static void setMixerSampleRate(float rate);
    static float mixerSampleRate();

    SASoundEngine();
    ~SASoundEngine() override;
    SASoundEngine(const SASoundEngine&) = delete;
    SASoundEngine& operator=(const SASoundEngine&) = delete;

    /// Opens the shared device and builds the tables; on failure the engine exists, not functioning.
    bool init();

    bool loadBuffer(int soundId, const std::string& filePath);
    bool loadBufferFromData(int soundId, const void* soundData, ALenum format, int size, int freq);
    /// Loads on a worker thread; "kCDN_AsynchLoadComplete" is posted from it when done.
    void loadBuffersAsynchronously(const std::vector<SABufferLoadRequest>& requests);
    bool unloadBuffer(int soundId);
    bool validateBufferId(int soundId);
    float bufferDurationInSeconds(int soundId);
    int bufferSizeInBytes(int soundId);
    int bufferFrequencyInHertz(int soundId);

    void defineSourceGroups(const int* counts, int total);
    void defineSourceGroups(const std::vector<int>& counts);

    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    /// A source of the group reserved for the caller (autoreleased; retain to keep it), or null.
    SASoundSource* soundSourceForSound(int soundId, int sourceGroupId);

    void stopSound(ALuint effectId);
    void pauseSound(ALuint effectId);
    void resumeSound(ALuint effectId);
    void stopAllSounds();
    void pauseAllSounds();
    void resumeAllSounds();
    void stopSourceGroup(int sourceGroupId);
    void setSourceGroupNonInterruptible(int sourceGroupId, bool nonInterruptible);
    /// true silences the group (and stops its sources); false lets it play again.
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    bool sourceGroupEnabled(int sourceGroupId);

    float masterGain();
    void setMasterGain(float gain);
    bool mute() const override { return m_mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;

    ALenum lastErrorCode() const { return m_lastErrorCode; }
    bool functioning() const { return m_functioning; }
    float asynchLoadProgress() const { return m_asynchLoadProgress.load(); }
    void setAsynchLoadProgress(float progress) { m_asynchLoadProgress.store(progress); }
    bool getGainWorks() const { return m_getGainWorks; }
    int sourceTotal() const { return m_sourceTotal; }
    int sourceGroupTotal() const { return static_cast<int>(m_sourceGroups.size()); }
    ALCcontext* openALContext() const { return m_context; }
    int bufferTotal() const { return m_bufferTotal; }

    /// The OpenAL source an effect id plays on while the id is current, else 0.
    ALuint sourceForEffect(ALuint effectId) const;

    bool _soundSourceAttachToBuffer(SASoundSource* source, int soundId);
    void _soundSourcePreRelease(SASoundSource* source);

private:
    int getSourceIndexForSourceGroup(int sourceGroupId);
    void lockSource(int sourceIndex, bool lock);
    void generateBuffers(int first, int last);
    bool resizeBuffers(int increment);
    void generateSources();
    int effectIndex(ALuint effectId) const;

    std::vector<BufferInfo> m_buffers;
    std::vector<SourceInfo> m_sources;
    std::vector<SourceGroup> m_sourceGroups;
    ALCcontext* m_context{nullptr};
    bool m_deviceAcquired{false};
    float m_preMuteGain{1.0f};
    std::recursive_mutex m_mutexBufferLoad;
    std::mutex m_asynchMutex;
    std::vector<std::thread> m_asynchLoaders;
    bool m_mute{false};
    bool m_enabled{true};
    ALenum m_lastErrorCode{AL_NO_ERROR};
    bool m_functioning{false};
    std::atomic<float> m_asynchLoadProgress{0.0f};
    bool m_getGainWorks{false};
    int m_sourceTotal{0};
    int m_bufferTotal{kInitialBuffers};
};

/// How a property modifier moves from its start to its end value.
enum SAInterpolationType { kCDInterpolationLinear = 0, kCDInterpolationSCurve = 1, kCDInterpolationExponential = 2 };

class SAFloatInterpolator {
public:
    SAFloatInterpolator(int type, float startVal, float endVal) : start(startVal), end(endVal), interpolationType(type) {}
    /// The value at progress t (t >= 1 gives the end value; t below 0 is not clamped).
    float interpolate(float t) const;

    float start;
    float end;
    int interpolationType;
};

/**
 * @brief Drives one float property of a target along an interpolation curve; `modify(t)` with t at
 * or past 1 sets the end value and, when asked, stops the target. The base drives nothing.
 */
class SAPropertyModifier {
public:
    SAPropertyModifier(int interpolationType, float startVal, float endVal);
    virtual ~SAPropertyModifier() = default;

    void modify(float t);
    float startValue() const { return m_startValue; }
    void setStartValue(float value);
    float endValue() const { return m_endValue; }
    void setEndValue(float value);
    int interpolationType() const { return m_interpolator.interpolationType; }
    void setInterpolationType(int type) { m_interpolator.interpolationType = type; }
    bool stopTargetWhenComplete{false};

protected:
    virtual void _setTargetProperty(float) {}
    virtual float _getTargetProperty() { return 0.0f; }
    virtual void _stopTarget() {}

private:
    SAFloatInterpolator m_interpolator;
    float m_startValue;
    float m_endValue;
};

/// Modifiers of a reserved source (retained while the modifier lives).
class SASoundSourceModifier : public SAPropertyModifier {
public:
    SASoundSourceModifier(SASoundSource* target, int type, float startVal, float endVal);
    ~SASoundSourceModifier() override;

protected:
    void _stopTarget() override { m_target->stop(); }
    SASoundSource* m_target;
};

class SASoundSourceFader : public SASoundSourceModifier {
public:
    using SASoundSourceModifier::SASoundSourceModifier;

protected:
    void _setTargetProperty(float v) override { m_target->setGain(v); }
    float _getTargetProperty() override { return m_target->gain(); }
};

class SASoundSourcePanner : public SASoundSourceModifier {
public:
    using SASoundSourceModifier::SASoundSourceModifier;

protected:
    void _setTargetProperty(float v) override { m_target->setPan(v); }
    float _getTargetProperty() override { return m_target->pan(); }
};

class SASoundSourcePitchBender : public SASoundSourceModifier {
public:
    using SASoundSourceModifier::SASoundSourceModifier;

protected:
    void _setTargetProperty(float v) override { m_target->setPitch(v); }
    float _getTargetProperty() override { return m_target->pitch(); }
};

/// Drives the engine's master gain (the engine must outlive it); stopping stops all sounds.
class SASoundEngineFader : public SAPropertyModifier {
public:
    SASoundEngineFader(SASoundEngine* target, int type, float startVal, float endVal)
        : SAPropertyModifier(type, startVal, endVal), m_target(target) {}

protected:
    void _setTargetProperty(float v) override { m_target->setMasterGain(v); }
    float _getTargetProperty() override { return m_target->masterGain(); }
    void _stopTarget() override { m_target->stopAllSounds(); }

private:
    SASoundEngine* m_target;
};

class SAUtilities {
public:
    /// An absolute path unchanged; otherwise the resource's full path when the resources hold it,
    /// else the input unchanged.
    static std::string fullPathFromRelativePath(const std::string& relPath);
};

/**
 * @brief Decoders into PCM for OpenAL. Each returns the data (empty on any refusal or failure)
 * with its byte count, OpenAL format and sample rate. Sizes the file claims are checked against
 * the file before anything is allocated.
 */
std::vector<unsigned char> SAGetOpenALAudioData(const std::string& path, int& size, ALenum& format, int& freq);
/// WAV: linear little-endian PCM of 8 or 16 bits, at most 2 channels, kept in its own sample size.
std::vector<unsigned char> CDloadWaveAudioData(const std::string& path, int& size, ALenum& format, int& freq);
/// Every other file: decoded to 16-bit, at most 2 channels.
std::vector<unsigned char> CDloadCafAudioData(const std::string& path, int& size, ALenum& format, int& freq);

} // namespace SimpleAudio
