/*
 * Builds and runs the single audio manager, which turns a mode into a session category and a
 * decision whether music may play. Music requests go through the manager to a channel, which keeps
 * its own flags and settings and passes them to its stream player; the end of a track travels back
 * through the channel's delegate to the completion listener. Effect files get their buffer ids
 * from a separate path table. Losing the foreground or the session stops channels or detaches the
 * OpenAL context, and the matching return call undoes that.
 */
#include "audio/linux/SAAudioManager.h"

#include <cassert>
#include <mutex>
#include <thread>

#include "audio/linux/SANotificationCenter.h"
#include "core/base/Log.h"

namespace SimpleAudio {
namespace {

// Recursive because initAsynchronously calls configure, and sharedManager runs the constructor,
// while already holding it.
std::recursive_mutex g_managerMutex;
SAAudioManager* g_sharedManager = nullptr;
int g_sharedManagerState = kCDManagerStateUninitialised;
int g_configuredMode = kCDAudioModeMusicUnlessOtherAudio;
bool g_configured = false;
// Allocated on first use and never freed, so it stays usable during start-up and exit.
std::shared_ptr<SAAudioSession>& sessionSetting()
{
    static auto* session = new std::shared_ptr<SAAudioSession>();
    return *session;
}

// Never destroyed, so an unfinished creation at exit does not end the process.
std::thread& asynchInitialiser()
{
    static auto* thread = new std::thread();
    return *thread;
}

constexpr int kResumeRetries = 10;
constexpr double kResumeRetryPause = 0.5;

const char* const kWillResignActive = "UIApplicationWillResignActiveNotification";
const char* const kDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
const char* const kWillTerminate = "UIApplicationWillTerminateNotification";

} // namespace

// ---------------------------------------------------------------------------------------------
// SALongAudioSource

void SALongAudioSource::load(const std::string& path)
{
    // State 1 means a load was made, even one that could not open its file, so loading that same
    // path again does not retry it.
    const bool sameFile = m_state == 1 && path == m_filePath;
    if (sameFile) {
        pause();
        rewind();
    } else {
        // The old player goes first, so the channel never holds two streams.
        m_player.reset();
        m_filePath = path;
        m_player = SAStreamPlayer::create(SAUtilities::fullPathFromRelativePath(path));
        if (m_player) {
            m_player->prepareToPlay();
            m_player->setFinishCallback([this] { audioPlayerDidFinishPlaying(true); });
            // The delegate hears of a new file only when a player could be created.
            if (m_delegate)
                m_delegate->cdAudioSourceFileDidChange(this);
        } else {
            mica::log("SALongAudioSource: cannot play %s", path.c_str());
        }
    }
    if (m_player) {
        // A new player knows nothing of the channel's settings, so they are applied after every
        // load.
        m_player->setVolume(m_mute ? 0.0f : m_volume);
        m_player->setNumberOfLoops(m_numberOfLoops);
    }
    m_state = 1;
}

void SALongAudioSource::play()
{
    if (!m_enabled)
        return;
    // Clearing this mark keeps applicationDidBecomeActive from starting the channel a second time
    // after an explicit play.
    m_systemPaused = false;
    m_paused = false;
    m_stopped = false;
    if (m_player)
        m_player->play();
}

void SALongAudioSource::stop()
{
    // Once stopped, the channel ignores resume() until play() or rewind() clears the stopped flag.
    m_paused = false;
    m_stopped = true;
    if (m_player)
        m_player->stop();
}

void SALongAudioSource::pause()
{
    m_paused = true;
    if (m_player)
        m_player->pause();
}

void SALongAudioSource::resume()
{
    if (m_stopped)
        return;
    m_paused = false;
    if (m_player)
        m_player->play();
}

void SALongAudioSource::rewind()
{
    // Rewinding also starts the player, so it lifts both the paused and the stopped flag.
    m_paused = false;
    if (m_player) {
        m_player->setCurrentTime(0.0);
        m_player->play();
    }
    m_stopped = false;
}

bool SALongAudioSource::isPlaying()
{
    if (m_state == 0 || !m_player)
        return false;
    return m_player->isPlaying();
}

void SALongAudioSource::setVolume(float volume)
{
    // The value is remembered even while muted. Setting 0.4 under mute leaves the player at 0, and
    // unmuting then applies 0.4.
    m_volume = volume;
    if (m_state == 1 && !m_mute && m_player)
        m_player->setVolume(volume);
}

void SALongAudioSource::setNumberOfLoops(std::int64_t loops)
{
    if (m_player)
        m_player->setNumberOfLoops(loops);
    // Kept for players created by later loads, and stored even when there is no player yet.
    m_numberOfLoops = loops;
}

void SALongAudioSource::setMute(bool mute)
{
    if (mute == m_mute)
        return;
    m_mute = mute;
    if (m_player)
        m_player->setVolume(mute ? 0.0f : m_volume);
}

void SALongAudioSource::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Disabling parks the player at the start of the file. Enabling only lifts the block in
    // play(), so sound returns with the next call that starts the player.
    m_enabled = enabled;
    if (!enabled && m_player) {
        m_player->pause();
        m_player->setCurrentTime(0.0);
    }
}

void SALongAudioSource::audioPlayerDidFinishPlaying(bool)
{
    if (m_delegate)
        m_delegate->cdAudioSourceDidFinishPlaying(this);
}

void SALongAudioSource::audioPlayerEndInterruption()
{
    // The music channel stays silent after an interruption if the current mode does not allow
    // music; other channels continue.
    if (m_backgroundMusic && !SAAudioManager::sharedManager()->willPlayBackgroundMusic())
        return;
    if (m_player)
        m_player->play();
}

// ---------------------------------------------------------------------------------------------
// SABufferManager

int SABufferManager::bufferForFile(const std::string& filePath, bool create)
{
    auto it = m_loadedBuffers.find(filePath);
    if (it != m_loadedBuffers.end())
        return it->second;
    // With create false this is a plain lookup that loads nothing.
    if (!create || m_failedFiles.count(filePath) != 0)
        return kCDBufferNone;
    int soundId = 0;
    // If files got ids 0 and 1 and were released in that order, the next load takes 1, the one
    // after it 0, and only then does the counter go on with 2.
    if (!m_freedBuffers.empty()) {
        soundId = m_freedBuffers.back();
        m_freedBuffers.pop_back();
    } else {
        soundId = m_nextBufferId++;
    }
    if (m_soundEngine->loadBuffer(soundId, filePath)) {
        m_loadedBuffers[filePath] = soundId;
        return soundId;
    }
    m_freedBuffers.push_back(soundId);
    m_failedFiles.insert(filePath);
    return kCDBufferNone;
}

void SABufferManager::releaseBufferForFile(const std::string& filePath)
{
    // Must come before the early return below: a failed file has no buffer id, so its failure mark
    // would otherwise stay.
    m_failedFiles.erase(filePath);
    const int soundId = bufferForFile(filePath, false);
    if (soundId == kCDBufferNone)
        return;
    m_soundEngine->unloadBuffer(soundId);
    m_loadedBuffers.erase(filePath);
    m_freedBuffers.push_back(soundId);
}

// ---------------------------------------------------------------------------------------------
// SAAudioManager: the shared instance

void SAAudioManager::configure(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(g_managerMutex);
    // Read only when a manager is created; one that already exists keeps its mode until setMode is
    // called.
    g_configuredMode = mode;
    g_configured = true;
}

SAAudioManager* SAAudioManager::sharedManager()
{
    bool created = false;
    SAAudioManager* manager = nullptr;
    {
        // Creation happens under the lock, so two threads asking at once get the same manager.
        std::lock_guard<std::recursive_mutex> lock(g_managerMutex);
        if (!g_sharedManager) {
            g_sharedManager = new SAAudioManager(g_configured ? g_configuredMode : kCDAudioModeMusicUnlessOtherAudio);
            g_sharedManagerState = kCDManagerStateInitialised;
            created = true;
        }
        manager = g_sharedManager;
    }
    // Posted by the creating call alone and after the lock is released, so observers do not run
    // inside the locked block.
    if (created)
        SANotificationCenter::getInstance()->post(kCDN_AudioManagerInitialised);
    return manager;
}

int SAAudioManager::sharedManagerState()
{
    std::lock_guard<std::recursive_mutex> lock(g_managerMutex);
    return g_sharedManagerState;
}

void SAAudioManager::initAsynchronously(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(g_managerMutex);
    // The state never returns to uninitialised, so the thread object is assigned at most once.
    // Assigning over a joinable std::thread would end the process.
    if (g_sharedManagerState != kCDManagerStateUninitialised)
        return;
    g_sharedManagerState = kCDManagerStateInitialising;
    configure(mode);
    // The new thread waits for the lock held here, so creation begins only after this assignment
    // is complete.
    asynchInitialiser() = std::thread([] { sharedManager(); });
}

void SAAudioManager::end()
{
    // An asynchronous creation still running finishes first, so it cannot outlive the end.
    if (asynchInitialiser().joinable() && asynchInitialiser().get_id() != std::this_thread::get_id())
        asynchInitialiser().join();
    // The join above is done without the lock, since the creating thread needs it to finish.
    SAAudioManager* manager = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_managerMutex);
        manager = g_sharedManager;
        g_sharedManager = nullptr;
    }
    // Runs outside the lock, and does nothing if no manager was created.
    delete manager;
}

void SAAudioManager::setAudioSession(const std::shared_ptr<SAAudioSession>& session)
{
    std::lock_guard<std::recursive_mutex> lock(g_managerMutex);
    sessionSetting() = session;
}

// ---------------------------------------------------------------------------------------------
// SAAudioManager: instance

SAAudioManager::SAAudioManager(int mode)
{
    {
        std::lock_guard<std::recursive_mutex> lock(g_managerMutex);
        m_session = sessionSetting() ? sessionSetting() : std::make_shared<SALinuxAudioSession>();
    }
    // The session has to be in place before setMode, which may ask it about other audio and sets
    // its category.
    m_session->setInterruptionListener([this](bool began) { began ? beginInterruption() : endInterruption(); });
    m_mode = mode;
    setMode(mode);
    m_soundEngine = std::make_unique<SASoundEngine>();
    m_soundEngine->init();
    for (int i = 0; i < 2; ++i) {
        m_channels[i] = std::make_unique<SALongAudioSource>();
        m_channels[i]->setBackgroundMusic(i == 0);
    }
    // Only the music channel reports to the manager, so the end of a track on channel 1 does not
    // call the completion listener.
    m_channels[0]->setDelegate(this);
    SANotificationCenter::getInstance()->addObserver(kCDN_BadAlContext, this, [this] { badAlContextHandler(); });
}

SAAudioManager::~SAAudioManager()
{
    // Music is stopped while its channel still exists.
    stopBackgroundMusic();
    m_soundEngine.reset();
    SANotificationCenter::getInstance()->removeObserver(this);
    // The session is shared and can outlive the manager, so the listener holding this pointer is
    // removed, and before the deactivation that follows.
    m_session->setInterruptionListener(nullptr);
    m_session->setActive(false);
    m_channels[0].reset();
    m_channels[1].reset();
}

void SAAudioManager::setMode(int mode)
{
    m_mode = mode;
    switch (mode) {
    case kCDAudioModeEffectsOnly:
        m_audioSessionCategory = kSAAudioSessionCategoryAmbient;
        m_willPlayBackgroundMusic = false;
        break;
    case kCDAudioModeEffectsAndMusic:
        m_audioSessionCategory = kSAAudioSessionCategorySoloAmbient;
        m_willPlayBackgroundMusic = true;
        break;
    case kCDAudioModeMediaPlayback:
        m_audioSessionCategory = kSAAudioSessionCategoryPlayback;
        m_willPlayBackgroundMusic = true;
        break;
    case kCDAudioModePlayAndRecord:
        m_audioSessionCategory = kSAAudioSessionCategoryPlayAndRecord;
        m_willPlayBackgroundMusic = true;
        break;
    // Decided afresh at each call: with other audio playing, the session becomes ambient and music
    // is withheld; otherwise this equals the effects-and-music mode.
    default: // kCDAudioModeMusicUnlessOtherAudio and unknown modes
        if (isOtherAudioPlaying()) {
            m_audioSessionCategory = kSAAudioSessionCategoryAmbient;
            m_willPlayBackgroundMusic = false;
        } else {
            m_audioSessionCategory = kSAAudioSessionCategorySoloAmbient;
            m_willPlayBackgroundMusic = true;
        }
        break;
    }
    audioSessionSetCategory(m_audioSessionCategory);
}

bool SAAudioManager::isOtherAudioPlaying() { return m_session->isOtherAudioPlaying(); }

bool SAAudioManager::isDeviceMuted() { return m_session->route().empty(); }

bool SAAudioManager::audioSessionSetActive(bool active) { return m_session->setActive(active); }

bool SAAudioManager::audioSessionSetCategory(const std::string& category) { return m_session->setCategory(category); }

SALongAudioSource* SAAudioManager::audioSourceForChannel(int channel)
{
    // Only channels 0 and 1 exist. audioSourceLoad passes the null for other numbers on to its
    // caller.
    if (channel < 0 || channel > 1)
        return nullptr;
    return m_channels[channel].get();
}

SALongAudioSource* SAAudioManager::audioSourceLoad(const std::string& path, int channel)
{
    SALongAudioSource* source = audioSourceForChannel(channel);
    if (source)
        source->load(path);
    return source;
}

void SAAudioManager::preloadBackgroundMusic(const std::string& path) { m_channels[0]->load(path); }

void SAAudioManager::playBackgroundMusic(const std::string& path, bool loop)
{
    m_channels[0]->load(path);
    // Set after the load so that it reaches the new player: -1 for looping, 0 for a single pass.
    m_channels[0]->setNumberOfLoops(loop ? -1 : 0);
    if (m_willPlayBackgroundMusic && !m_mute)
        m_channels[0]->play();
}

void SAAudioManager::stopBackgroundMusic() { m_channels[0]->stop(); }

void SAAudioManager::pauseBackgroundMusic() { m_channels[0]->pause(); }

void SAAudioManager::resumeBackgroundMusic()
{
    if (!m_willPlayBackgroundMusic || m_mute)
        return;
    // stop() clears the paused flag, so stopped music is not revived here.
    if (m_channels[0]->paused())
        m_channels[0]->resume();
}

void SAAudioManager::rewindBackgroundMusic() { m_channels[0]->rewind(); }

bool SAAudioManager::isBackgroundMusicPlaying() { return m_channels[0]->isPlaying(); }

void SAAudioManager::setResignBehavior(int behavior, bool autoHandle)
{
    // Observers are added once. A later call with autoHandle false changes the behaviour but
    // leaves them registered.
    if (autoHandle && !m_isObservingAppEvents) {
        auto* center = SANotificationCenter::getInstance();
        center->addObserver(kWillResignActive, this, [this] { applicationWillResignActive(); });
        center->addObserver(kDidBecomeActive, this, [this] { applicationDidBecomeActive(); });
        center->addObserver(kWillTerminate, this, [this] { applicationWillTerminate(); });
        m_isObservingAppEvents = true;
    }
    m_resignBehavior = behavior;
}

void SAAudioManager::applicationWillResignActive()
{
    m_resigned = true;
    // Only the session changes here; m_mode is kept, so applicationDidBecomeActive can restore the
    // category through setMode.
    audioSessionSetCategory(kSAAudioSessionCategoryAmbient);
    switch (m_resignBehavior) {
    case kCDResignStopAll:
        for (auto& channel : m_channels)
            channel->stop();
        break;
    case kCDResignPausePlaying:
        for (auto& channel : m_channels) {
            // Must be read before stop(), which ends playback. A channel that was silent gets
            // false and is not restarted later.
            channel->setSystemPaused(channel->isPlaying());
            channel->stop();
        }
        break;
    default:
        break;
    }
}

void SAAudioManager::applicationDidBecomeActive()
{
    if (!m_resigned)
        return;
    m_resigned = false;
    // Comes before the music check because, in the mode that yields to other audio, the answer may
    // have changed while the application was away.
    setMode(m_mode);
    if (m_resignBehavior == kCDResignPausePlaying && m_willPlayBackgroundMusic) {
        for (auto& channel : m_channels) {
            // The player is started directly, as the channel's resume() refuses after the stop()
            // made on resigning.
            if (channel->systemPaused()) {
                // Continues from where the resign stopped it.
                if (channel->audioSourcePlayer())
                    channel->audioSourcePlayer()->play();
                channel->setSystemPaused(false);
            }
        }
    }
}

void SAAudioManager::applicationWillTerminate() { stopBackgroundMusic(); }

void SAAudioManager::audioSessionInterrupted()
{
    // Repeated notices are ignored, so each interruption is handled once until audioSessionResumed
    // clears the flag.
    if (m_interrupted)
        return;
    m_interrupted = true;
    audioSessionSetActive(false);
    if (alcGetCurrentContext()) {
        alcMakeContextCurrent(nullptr);
        alGetError();
    }
}

void SAAudioManager::audioSessionResumed()
{
    if (!m_interrupted)
        return;
    // Cleared before the retries, so a bad-context notice arriving meanwhile does not enter this
    // function again.
    m_interrupted = false;
    bool active = audioSessionSetActive(true);
    // One attempt and up to ten retries make eleven at most. The context is restored below even if
    // the session is still inactive.
    for (int retry = 0; !active && retry < kResumeRetries; ++retry) {
        m_session->sleep(kResumeRetryPause);
        active = audioSessionSetActive(true);
    }
    // The engine is checked because the interruption listener is registered in the constructor
    // before m_soundEngine exists.
    if (!alcGetCurrentContext() && m_soundEngine && m_soundEngine->openALContext()) {
        alcMakeContextCurrent(m_soundEngine->openALContext());
        alGetError();
    }
}

void SAAudioManager::badAlContextHandler()
{
    // Handles an interruption whose end has not been reported: a bad-context notice then triggers
    // the recovery itself. Without an interruption, or with a context current, it is ignored.
    if (m_interrupted && !alcGetCurrentContext())
        audioSessionResumed();
}

void SAAudioManager::cdAudioSourceDidFinishPlaying(SALongAudioSource*)
{
    if (m_completion)
        m_completion();
}

void SAAudioManager::setMute(bool mute)
{
    if (mute == m_mute)
        return;
    // Volumes stay stored in the channels, so unmuting brings them back. It does not start music
    // that playBackgroundMusic held back while muted.
    m_mute = mute;
    m_soundEngine->setMute(mute);
    for (auto& channel : m_channels)
        channel->setMute(mute);
}

void SAAudioManager::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Disabling pauses and rewinds both channels; enabling does not start them again.
    m_enabled = enabled;
    m_soundEngine->setEnabled(enabled);
    for (auto& channel : m_channels)
        channel->setEnabled(enabled);
}

} // namespace SimpleAudio
