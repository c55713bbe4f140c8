#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>

namespace mica::experimental {

class AudioEngineImpl;

/// A playback profile shared with the scripts ("name", "maxInstances", "minDelay").
struct AudioProfile {
    std::string name;
    /// Most instances of the profile alive at once; 0 = no limit.
    unsigned int maxInstances{0};
    /// Least seconds between two starts of the profile; up to 0.0001 means none.
    double minDelay{0.0};
};

/**
 * @brief The newer audio engine's static front end: instance ids for played files, their records,
 * the live ids of each path, and named profiles limiting how many instances of a group play and
 * how soon after each other. Main thread only; the work is done by one lazily created
 * implementation whose decode tasks start instances from worker threads (their records are
 * therefore read and changed under the implementation's lock).
 */
class AudioEngine {
public:
    static constexpr int kAudioStateInitialising = 0;
    static constexpr int kAudioStatePlaying = 1;
    static constexpr int kAudioStatePaused = 2;

    static const int INVAILD_AUDIO_ID;
    static const float TIME_UNKNOWN;

    class ProfileHelper {
    public:
        AudioProfile profile;
        std::list<int> audioIDs;
        double lastPlayTime{0.0};
    };

    struct AudioInfo {
        std::string filePath;
        ProfileHelper* profileHelper{nullptr};
        float volume{1.0f};
        bool loop{false};
        float duration{-1.0f};
        int state{kAudioStateInitialising};
    };

    static bool lazyInit();
    /// Plays a file; INVAILD_AUDIO_ID when refused (no device, missing file, limits, no source).
    static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0f,
                      const AudioProfile* profile = nullptr);

    static void setLoop(int audioID, bool loop);
    static bool isLoop(int audioID);
    static void setVolume(int audioID, float volume);
    static float getVolume(int audioID);
    static void pause(int audioID);
    static void pauseAll();
    static void resume(int audioID);
    static void resumeAll();
    static void stop(int audioID);
    static void stopAll();
    static bool setCurrentTime(int audioID, float time);
    static float getCurrentTime(int audioID);
    static float getDuration(int audioID);
    static int getState(int audioID);
    static void setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback);
    static int getMaxAudioInstance();
    static bool setMaxAudioInstance(int maxInstances);
    static void uncache(const std::string& filePath);
    static void uncacheAll();
    static AudioProfile* getProfile(int audioID);
    static AudioProfile* getProfile(const std::string& profileName);
    static AudioProfile* getDefaultProfile();
    /// Stops everything and releases the implementation (and with it the audio device).
    static void end();

    /// Forgets an instance (called by the implementation when it has ended).
    static void remove(int audioID);

private:
    friend class AudioEngineImpl;
    friend class AudioEngineTestAccess;

    /// Called by the implementation, under its lock, when an instance has started.
    static void onInstanceStarted(int audioID);
    /// Under the implementation's lock: the path of an instance ("" when unknown).
    static std::string pathOf(int audioID);

    // Never destroyed (`end` empties them): the engine may end from a static destructor.
    static std::unordered_map<int, AudioInfo>& _audioIDInfoMap;
    static std::unordered_map<std::string, std::list<int>>& _audioPathIDMap;
    static std::unordered_map<std::string, ProfileHelper>& _audioPathProfileHelperMap;
    static ProfileHelper* _defaultProfileHelper;
    static AudioEngineImpl* _audioEngineImpl;
    static int _maxInstances;
};

} // namespace mica::experimental
