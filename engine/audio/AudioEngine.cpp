/*
 * Plays sounds through one lazily created implementation and keeps the books on them: volume, loop
 * flag, state, path and profile by audio id. play2d checks the limits, starts the sound and
 * registers its id in the id map, the path map and the profile's list; remove, stopAll and uncache
 * take it out of all three again. The implementation's recursive mutex guards these tables, and it
 * is needed because some methods call others that lock again. An id is registered only after an
 * implementation exists, so a method that finds one can use the pointer without testing it.
 */
#include "audio/AudioEngine.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "audio/linux/AudioEngineImpl.h"
#include "core/base/Clock.h"
#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/files/FileUtils.h"

namespace mica::experimental {

const int AudioEngine::INVAILD_AUDIO_ID = -1;
const float AudioEngine::TIME_UNKNOWN = -1.0f;

// The three maps are allocated and never freed, so they stay usable while other static objects are
// destroyed at exit.
std::unordered_map<int, AudioEngine::AudioInfo>& AudioEngine::_audioIDInfoMap =
    *new std::unordered_map<int, AudioEngine::AudioInfo>();
std::unordered_map<std::string, std::list<int>>& AudioEngine::_audioPathIDMap =
    *new std::unordered_map<std::string, std::list<int>>();
std::unordered_map<std::string, AudioEngine::ProfileHelper>& AudioEngine::_audioPathProfileHelperMap =
    *new std::unordered_map<std::string, AudioEngine::ProfileHelper>();
// Null until getDefaultProfile is first called; until then, plays without a profile have no
// profile limits.
AudioEngine::ProfileHelper* AudioEngine::_defaultProfileHelper = nullptr;
AudioEngineImpl* AudioEngine::_audioEngineImpl = nullptr;
int AudioEngine::_maxInstances = 32;

namespace {

/// The implementation's lock, or nothing when there is no implementation yet.
std::unique_lock<std::recursive_mutex> lockTables(AudioEngineImpl* impl)
{
    // Without an implementation the returned lock owns nothing and its destructor does nothing, so
    // callers need no test of their own.
    return impl ? std::unique_lock<std::recursive_mutex>(impl->engineMutex())
                : std::unique_lock<std::recursive_mutex>();
}

/// The start clock of the profiles' minimum delay (settable in tests).
double now() { return Clock::seconds(); }

// 1.7 becomes 1.0 and -0.2 becomes 0.0. The argument order of max also turns a NaN into 0.
float clampVolume(float volume) { return std::min(1.0f, std::max(0.0f, volume)); }

} // namespace

// After a failed init the pointer goes back to null, so the next play2d tries again from the
// start.
bool AudioEngine::lazyInit()
{
    if (!_audioEngineImpl) {
        _audioEngineImpl = new (std::nothrow) AudioEngineImpl();
        if (_audioEngineImpl && !_audioEngineImpl->init()) {
            _audioEngineImpl->release();
            _audioEngineImpl = nullptr;
        }
    }
    return _audioEngineImpl != nullptr;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile* profile)
{
    if (!lazyInit())
        return INVAILD_AUDIO_ID;
    if (!FileUtils::getInstance()->isFileExist(filePath)) {
        // Said once per name: a game that plays a missing click on every tap would fill the log.
        static std::unordered_set<std::string> reported;
        // The set stops growing at 1024 names; after that, new missing files are no longer
        // reported.
        if (reported.size() < 1024 && reported.insert(filePath).second)
            mica::log("AudioEngine: cannot play %s, no such file", filePath.c_str());
        return INVAILD_AUDIO_ID;
    }

    ProfileHelper* helper = _defaultProfileHelper;
    // Profiles are told apart by name: two objects with the same name share one helper, with its
    // id list and last play time, and the values passed last apply. The default profile is
    // recognised by its address and keeps its own helper. The pointer into the map stays valid
    // when the map grows, as unordered_map does not move its elements.
    if (profile && (!_defaultProfileHelper || profile != &_defaultProfileHelper->profile)) {
        helper = &_audioPathProfileHelperMap[profile->name];
        helper->profile.name = profile->name;
        helper->profile.maxInstances = profile->maxInstances;
        helper->profile.minDelay = profile->minDelay;
    }

    {
        auto lock = lockTables(_audioEngineImpl);
        if (static_cast<int>(_audioIDInfoMap.size()) >= _maxInstances) {
            mica::log("Fail to play %s cause by limited max instance of AudioEngine", filePath.c_str());
            return INVAILD_AUDIO_ID;
        }
    }
    if (helper) {
        // A maxInstances of 0 means no limit for the profile; the engine-wide limit above still
        // holds.
        if (helper->profile.maxInstances != 0 && helper->audioIDs.size() >= helper->profile.maxInstances) {
            mica::log("Fail to play %s cause by limited max instance of AudioProfile", filePath.c_str());
            return INVAILD_AUDIO_ID;
        }
        // With a minDelay of 0.5 and a last play at 10.0, a call at 10.4 is refused and one at
        // 10.6 goes through. A last play time near zero counts as not played yet.
        if (helper->profile.minDelay > 0.0001 && helper->lastPlayTime > 0.0001 &&
            now() - helper->lastPlayTime <= helper->profile.minDelay) {
            mica::log("Fail to play %s cause by limited minimum delay", filePath.c_str());
            return INVAILD_AUDIO_ID;
        }
    }

    volume = clampVolume(volume);
    // Not under the lock: a file already decoded starts at once, from this call, under it.
    const int audioID = _audioEngineImpl->play2d(filePath, loop, volume);
    // A failed start leaves no trace: nothing is registered, and the profile's last play time
    // stays as it was.
    if (audioID == INVAILD_AUDIO_ID)
        return INVAILD_AUDIO_ID;

    auto lock = lockTables(_audioEngineImpl);
    _audioPathIDMap[filePath].push_back(audioID);
    AudioInfo& info = _audioIDInfoMap[audioID]; // may already hold the started state
    // The state is left out of these assignments on purpose: setting it here could overwrite a
    // start that onInstanceStarted has already recorded.
    info.filePath = filePath;
    info.volume = volume;
    info.loop = loop;
    info.profileHelper = helper;
    if (helper) {
        helper->lastPlayTime = now();
        helper->audioIDs.push_back(audioID);
    }
    return audioID;
}

// Uses operator[] so that a start reported before play2d has registered the id creates the entry
// instead of being lost; play2d then fills in the rest. Takes no lock itself.
void AudioEngine::onInstanceStarted(int audioID) { _audioIDInfoMap[audioID].state = kAudioStatePlaying; }

// Gives an empty string for an unknown id. Like onInstanceStarted, it takes no lock itself.
std::string AudioEngine::pathOf(int audioID)
{
    auto it = _audioIDInfoMap.find(audioID);
    return it == _audioIDInfoMap.end() ? std::string() : it->second.filePath;
}

void AudioEngine::setLoop(int audioID, bool loop)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    // The implementation is called only on a real change, and the table is updated with it so that
    // isLoop can answer from the table alone.
    if (it != _audioIDInfoMap.end() && it->second.loop != loop) {
        _audioEngineImpl->setLoop(audioID, loop);
        it->second.loop = loop;
    }
}

bool AudioEngine::isLoop(int audioID)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end())
        return it->second.loop;
    mica::log("AudioEngine::isLoop-->The audio instance %d is non-existent", audioID);
    return false;
}

void AudioEngine::setVolume(int audioID, float volume)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end())
        return;
    volume = clampVolume(volume);
    // Compared after clamping, so asking for 1.5 on a sound already at 1.0 does nothing.
    if (it->second.volume != volume) {
        _audioEngineImpl->setVolume(audioID, volume);
        it->second.volume = volume;
    }
}

float AudioEngine::getVolume(int audioID)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    if (it != _audioIDInfoMap.end())
        return it->second.volume;
    mica::log("AudioEngine::getVolume-->The audio instance %d is non-existent", audioID);
    return 0.0f;
}

void AudioEngine::pause(int audioID)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    // Only a playing sound can be paused; one that is still initialising or already paused is left
    // as it is.
    if (it != _audioIDInfoMap.end() && it->second.state == kAudioStatePlaying) {
        _audioEngineImpl->pause(audioID);
        it->second.state = kAudioStatePaused;
    }
}

void AudioEngine::pauseAll()
{
    auto lock = lockTables(_audioEngineImpl);
    for (auto& entry : _audioIDInfoMap) {
        if (entry.second.state == kAudioStatePlaying) {
            _audioEngineImpl->pause(entry.first);
            entry.second.state = kAudioStatePaused;
        }
    }
}

void AudioEngine::resume(int audioID)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    // The counterpart of pause: only the paused state is accepted, so resuming a playing sound has
    // no effect.
    if (it != _audioIDInfoMap.end() && it->second.state == kAudioStatePaused) {
        _audioEngineImpl->resume(audioID);
        it->second.state = kAudioStatePlaying;
    }
}

void AudioEngine::resumeAll()
{
    auto lock = lockTables(_audioEngineImpl);
    for (auto& entry : _audioIDInfoMap) {
        // Resumes all paused sounds, including those paused one by one before a pauseAll, since
        // the state does not record who paused them.
        if (entry.second.state == kAudioStatePaused) {
            _audioEngineImpl->resume(entry.first);
            entry.second.state = kAudioStatePlaying;
        }
    }
}

void AudioEngine::stop(int audioID)
{
    auto lock = lockTables(_audioEngineImpl);
    if (_audioIDInfoMap.find(audioID) == _audioIDInfoMap.end())
        return;
    // The implementation is stopped while the id is still in the tables; remove then takes the
    // lock a second time, which the recursive mutex allows.
    _audioEngineImpl->stop(audioID);
    remove(audioID);
}

// Only drops the bookkeeping and does not stop the sound. Unknown ids are ignored, so a second
// call for the same id is harmless.
void AudioEngine::remove(int audioID)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end())
        return;
    if (it->second.profileHelper)
        it->second.profileHelper->audioIDs.remove(audioID);
    auto path = _audioPathIDMap.find(it->second.filePath);
    if (path != _audioPathIDMap.end()) {
        path->second.remove(audioID);
        // An empty list is erased so that the path map holds only files with a registered sound.
        // The info entry goes last because its filePath is the key used here.
        if (path->second.empty())
            _audioPathIDMap.erase(path);
    }
    _audioIDInfoMap.erase(it);
}

void AudioEngine::stopAll()
{
    if (!_audioEngineImpl)
        return;
    auto lock = lockTables(_audioEngineImpl);
    _audioEngineImpl->stopAll();
    // The profiles outlive the sounds, so their lists must be emptied by hand; an id left behind
    // would count against maxInstances for good.
    for (auto& entry : _audioIDInfoMap)
        if (entry.second.profileHelper)
            entry.second.profileHelper->audioIDs.remove(entry.first);
    _audioPathIDMap.clear();
    _audioIDInfoMap.clear();
}

void AudioEngine::uncache(const std::string& filePath)
{
    {
        auto lock = lockTables(_audioEngineImpl);
        auto path = _audioPathIDMap.find(filePath);
        if (path != _audioPathIDMap.end()) {
            // The entries are taken apart here instead of through remove, which would change the
            // very list this loop is walking.
            for (int audioID : path->second) {
                _audioEngineImpl->stop(audioID);
                auto it = _audioIDInfoMap.find(audioID);
                if (it != _audioIDInfoMap.end()) {
                    if (it->second.profileHelper)
                        it->second.profileHelper->audioIDs.remove(audioID);
                    _audioIDInfoMap.erase(it);
                }
            }
            _audioPathIDMap.erase(path);
        }
    }
    // Runs after the lock is released and even if no sound uses the file, since decoded data can
    // be cached without one.
    if (_audioEngineImpl)
        _audioEngineImpl->uncache(filePath);
}

void AudioEngine::uncacheAll()
{
    if (!_audioEngineImpl)
        return;
    // Sounds are stopped first so that none is still registered when the cached data goes.
    stopAll();
    _audioEngineImpl->uncacheAll();
}

float AudioEngine::getDuration(int audioID)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || it->second.state == kAudioStateInitialising)
        return TIME_UNKNOWN;
    // Asked once and then kept in the entry; as long as the answer is TIME_UNKNOWN, the next call
    // asks again.
    if (it->second.duration == TIME_UNKNOWN)
        it->second.duration = _audioEngineImpl->getDuration(audioID);
    return it->second.duration;
}

bool AudioEngine::setCurrentTime(int audioID, float time)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    // A sound still initialising cannot be moved: the call returns false and the requested time is
    // not kept for later.
    if (it == _audioIDInfoMap.end() || it->second.state == kAudioStateInitialising)
        return false;
    return _audioEngineImpl->setCurrentTime(audioID, time);
}

float AudioEngine::getCurrentTime(int audioID)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    // Unlike getDuration, an unknown or initialising sound gives 0 here, so the result does not
    // tell it from a sound at its beginning.
    if (it == _audioIDInfoMap.end() || it->second.state == kAudioStateInitialising)
        return 0.0f;
    return _audioEngineImpl->getCurrentTime(audioID);
}

void AudioEngine::setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback)
{
    auto lock = lockTables(_audioEngineImpl);
    // For an unknown id the callback is dropped without a message.
    if (_audioIDInfoMap.find(audioID) != _audioIDInfoMap.end())
        _audioEngineImpl->setFinishCallback(audioID, callback);
}

bool AudioEngine::setMaxAudioInstance(int maxInstances)
{
    // Accepts 1 to 32 and otherwise keeps the old limit. Lowering it stops nothing: with six
    // sounds registered and a limit of 4, play2d refuses until only three are left.
    if (maxInstances > 0 && maxInstances <= 32) {
        _maxInstances = maxInstances;
        return true;
    }
    return false;
}

int AudioEngine::getMaxAudioInstance() { return _maxInstances; }

int AudioEngine::getState(int audioID)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    // -1 stands for an unknown id and is not one of the states.
    return it == _audioIDInfoMap.end() ? -1 : it->second.state;
}

AudioProfile* AudioEngine::getProfile(int audioID)
{
    auto lock = lockTables(_audioEngineImpl);
    auto it = _audioIDInfoMap.find(audioID);
    if (it == _audioIDInfoMap.end() || !it->second.profileHelper)
        return nullptr;
    // Points into the live helper, so a change made through it affects the checks of later plays
    // with that profile. Null when the sound was started without one.
    return &it->second.profileHelper->profile;
}

// Finds only profiles that have been passed to play2d before; the default profile is not in this
// map.
AudioProfile* AudioEngine::getProfile(const std::string& profileName)
{
    auto it = _audioPathProfileHelperMap.find(profileName);
    return it == _audioPathProfileHelperMap.end() ? nullptr : &it->second.profile;
}

AudioProfile* AudioEngine::getDefaultProfile()
{
    // Creating the helper has an effect beyond the return value: from now on, play2d applies it to
    // plays that pass no profile.
    if (!_defaultProfileHelper)
        _defaultProfileHelper = new ProfileHelper();
    return &_defaultProfileHelper->profile;
}

void AudioEngine::end()
{
    // Has to come first: the info entries point to the profile helpers, and the default one is
    // deleted below.
    stopAll();
    if (_audioEngineImpl) {
        AudioEngineImpl* impl = _audioEngineImpl;
        // Cleared before the release, so a call back into this class during it finds no
        // implementation. A later play2d creates a new one.
        _audioEngineImpl = nullptr;
        impl->release();
    }
    if (_defaultProfileHelper) {
        // A script may hold the default profile: its box stops working with the profile.
        ScriptEngineManager::removeScriptObjectByAddress(&_defaultProfileHelper->profile);
        delete _defaultProfileHelper;
        _defaultProfileHelper = nullptr;
    }
}

} // namespace mica::experimental
