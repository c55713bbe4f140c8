/*
 * Keeps one OpenAL device and context for the process behind a user count, and tells streaming
 * threads when samples have been mixed. The first acquire opens a real output, a loopback device
 * mixed on request, or a loopback device that a thread here mixes at real-time pace; the last
 * release joins that thread and closes the device. g_mutex guards the device state and is held
 * while mixing, g_streamMutex guards the stream table and the wake-ups. The two are not nested: a
 * mix ends under g_mutex, and only then is the render count raised under g_streamMutex.
 */
#include "audio/linux/AudioDevice.h"

#include <AL/alext.h>
#include <AL/efx.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/base/Log.h"

namespace mica::audio {
namespace {

constexpr int kDefaultRate = 44100;
constexpr int kSilentChunkFrames = 512;

std::mutex g_mutex; // device state and mixing
int g_users = 0;
ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;
bool g_deviceIsLoopback = false;
bool g_loopbackWanted = false;
int g_loopbackRate = kDefaultRate;

// Atomic because the mixer thread tests it without holding g_mutex.
std::atomic<bool> g_silentStop{false};
bool g_silent = false;

std::mutex g_streamMutex;
// Both counters change only under g_streamMutex, so a waiter cannot miss a change between testing
// its condition and going to sleep. Being atomic, they can also be read without the lock.
std::atomic<std::uint64_t> g_renders{0};
std::atomic<std::uint64_t> g_wakes{0};
int g_nextStream = 1;

// Never destroyed: the game's application object may release audio from its own static
// destructor, after this file's statics would be gone.
struct Leaked {
    std::thread silentMixer;
    std::condition_variable streamCondition;
    std::map<int, std::uint64_t> streams; // guarded by g_streamMutex
};
Leaked& leaked()
{
    static Leaked* state = new Leaked();
    return *state;
}

LPALCLOOPBACKOPENDEVICESOFT loopbackOpen()
{
    return reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
}

// Looked up once and kept. openLoopback refuses to open a device when this is null, which is why
// mixLocked calls the result without a check.
LPALCRENDERSAMPLESSOFT renderSamples()
{
    static const auto fn =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    return fn;
}

// Called without g_mutex, after a mix. The notification follows the unlock so that woken threads
// do not run straight into a held mutex.
void notifyStreams()
{
    {
        std::lock_guard<std::mutex> lock(g_streamMutex);
        g_renders.fetch_add(1);
    }
    leaked().streamCondition.notify_all();
}

// Caller holds g_mutex.
bool mixLocked(int frames, std::vector<int16_t>* out)
{
    if (!g_device || !g_deviceIsLoopback || frames <= 0)
        return false;
    std::vector<int16_t> scratch;
    std::vector<int16_t>& buffer = out ? *out : scratch;
    // Two samples per frame, as the context is created stereo: 512 frames take 1024 values. A
    // caller that passes the same vector again reuses its storage.
    buffer.assign(static_cast<std::size_t>(frames) * 2, 0);
    renderSamples()(g_device, buffer.data(), frames);
    return true;
}

// Stands in for a sound card: mixes the loopback device at real-time pace into nothing.
void silentMixerLoop(int rate)
{
    // Playing time of one chunk: 512 frames at 44100 Hz last about 11.6 ms.
    const auto chunk = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(kSilentChunkFrames) / rate));
    auto next = std::chrono::steady_clock::now();
    std::vector<int16_t> buffer;
    while (!g_silentStop.load()) {
        {
            // Held for the mix alone, not for the sleep, so the other device calls wait one
            // chunk's mixing at most.
            std::lock_guard<std::mutex> lock(g_mutex);
            mixLocked(kSilentChunkFrames, &buffer);
        }
        notifyStreams();
        // The deadline advances from the previous deadline, not from the present time, so mixing
        // time and late wake-ups do not add up to drift. After a delay the loop runs without
        // sleeping until it has caught up.
        next += chunk;
        std::this_thread::sleep_until(next);
    }
}

/// Set and not empty.
bool environmentNames(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

/**
 * @brief Keeps the probes of the sound libraries off the output: a machine without sound says so
 * in the engine's one line. OpenAL Soft's own messages are off unless ALSOFT_LOGLEVEL asks for
 * them; ALSA's (loaded by OpenAL's backend, which shares the library's one error handler) go
 * nowhere. Before the first OpenAL call, which reads the log level; once.
 */
void quietSoundLibraries()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The last argument keeps a value the user has already set.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        // Kept loaded for the process: OpenAL's backend opens the same library.
        if (auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
            setHandler(ignoreAlsaError);
    }
}

/// Whether anything here could play sound: a sound server's socket, an ALSA or OSS playback device,
/// or a driver list or configuration the user gave OpenAL. Without any, OpenAL's backends would
/// each fail in turn for nothing.
bool soundOutputMayExist()
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const char* name : {"ALSOFT_DRIVERS", "PULSE_SERVER"})
        if (environmentNames(name))
            return true;
    if (environmentNames("ALSOFT_CONF") && fs::exists(std::getenv("ALSOFT_CONF"), error))
        return true;
    // A missing /dev/snd sets the error and the loop body does not run. ALSA names playback nodes
    // like pcmC0D0p and capture nodes like pcmC0D0c, so a machine with only a microphone does not
    // count.
    for (fs::directory_iterator it("/dev/snd", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p')
            return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path user = runtime && *runtime ? fs::path(runtime) : fs::path("/run/user") / std::to_string(getuid());
    for (const fs::path& path : {fs::path("/dev/dsp"), user / "pulse" / "native", user / "pipewire-0",
                                 fs::path("/run/pulse/native")})
        if (fs::exists(path, error))
            return true;
    return false;
}

// Returns null, leaving attrs alone, when OpenAL lacks the loopback extension. The format written
// here must match the interleaved 16-bit stereo buffer of mixLocked; seven entries are used, the
// terminator included.
ALCdevice* openLoopback(int rate, ALCint* attrs)
{
    const auto open = loopbackOpen();
    if (!open || !renderSamples())
        return nullptr;
    ALCdevice* device = open(nullptr);
    attrs[0] = ALC_FREQUENCY;
    attrs[1] = rate;
    attrs[2] = ALC_FORMAT_CHANNELS_SOFT;
    attrs[3] = ALC_STEREO_SOFT;
    attrs[4] = ALC_FORMAT_TYPE_SOFT;
    attrs[5] = ALC_SHORT_SOFT;
    attrs[6] = 0;
    return device;
}

} // namespace

bool AudioDevice::acquire(int mixerRate)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_users > 0) {
        ++g_users;
        return true;
    }
    quietSoundLibraries();
    const int rate = mixerRate > 0 ? mixerRate : kDefaultRate;
    // Room for the longest list: three loopback pairs, the sends pair and the closing zero make
    // nine.
    ALCint attrs[9] = {ALC_FREQUENCY, rate, 0, 0, 0, 0, 0, 0, 0};
    ALCdevice* device = nullptr;
    bool loopback = false;
    bool silent = false;
    if (g_loopbackWanted) {
        device = openLoopback(g_loopbackRate, attrs);
        loopback = true;
    } else {
        if (soundOutputMayExist()) {
            device = alcOpenDevice(nullptr);
            if (!device)
                device = alcOpenDevice("No Output");
        }
        if (!device) {
            device = openLoopback(rate, attrs);
            // Only this fallback sets silent. A loopback device asked for through setLoopback gets
            // no mixer thread and waits for render.
            loopback = silent = device != nullptr;
            if (silent)
                mica::log("AudioDevice: no sound output device, audio runs silent");
        }
    }
    if (!device)
        return false;
    // No effect sends: nothing uses them, and each costs every one of the mixer's voices memory.
    int end = 0;
    // Finds the terminator to append after it: index 2 for an ordinary device, which has only the
    // frequency pair, and index 6 for a loopback one, whose new terminator then lands in the last
    // slot, 8.
    while (attrs[end] != 0)
        end += 2;
    attrs[end] = ALC_MAX_AUXILIARY_SENDS;
    attrs[end + 1] = 0;
    attrs[end + 2] = 0;
    ALCcontext* context = alcCreateContext(device, attrs);
    // g_users is still 0 here, so a later acquire starts over.
    if (!context) {
        alcCloseDevice(device);
        return false;
    }
    alcMakeContextCurrent(context);
    g_device = device;
    g_context = context;
    g_deviceIsLoopback = loopback;
    g_silent = silent;
    g_users = 1;
    if (silent) {
        // Cleared before the thread starts, because an earlier release leaves it set. The thread's
        // first mix waits until this function gives up g_mutex.
        g_silentStop.store(false);
        leaked().silentMixer = std::thread(silentMixerLoop, rate);
    }
    return true;
}

void AudioDevice::release()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_users == 0 || --g_users > 0)
        return;
    // The mixer takes g_mutex for each chunk, so joining it with the lock held would deadlock. In
    // the unlocked gap the count is already 0 while the device is still open, which is why acquire
    // and release must stay on one thread.
    if (leaked().silentMixer.joinable()) {
        g_silentStop.store(true);
        lock.unlock();
        leaked().silentMixer.join();
        lock.lock();
    }
    // The context has to stop being current before it is destroyed, and be destroyed before its
    // device closes.
    if (alcGetCurrentContext() == g_context)
        alcMakeContextCurrent(nullptr);
    alcDestroyContext(g_context);
    alcCloseDevice(g_device);
    g_context = nullptr;
    g_device = nullptr;
    g_deviceIsLoopback = false;
    g_silent = false;
}

ALCdevice* AudioDevice::device()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_device;
}

ALCcontext* AudioDevice::context()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_context;
}

bool AudioDevice::isSilent()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_silent;
}

bool AudioDevice::isNullOutput()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_device)
        return false;
    if (g_silent)
        return true;
    if (g_deviceIsLoopback)
        return false;
    // Older OpenAL Soft names every device "OpenAL Soft" and keeps the backend's name in the list entry.
    for (const ALCenum which : {ALC_ALL_DEVICES_SPECIFIER, ALC_DEVICE_SPECIFIER}) {
        const ALCchar* name = alcGetString(g_device, which);
        if (name && std::strcmp(name, "No Output") == 0)
            return true;
    }
    return false;
}

int AudioDevice::mixerRate()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_device)
        return 0;
    ALCint rate = 0;
    alcGetIntegerv(g_device, ALC_FREQUENCY, 1, &rate);
    return rate;
}

void AudioDevice::setLoopback(bool loopback, int rate)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loopbackWanted = loopback;
    g_loopbackRate = rate > 0 ? rate : kDefaultRate;
}

bool AudioDevice::isLoopback()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_device && g_deviceIsLoopback && !g_silent;
}

bool AudioDevice::render(int frames, std::vector<int16_t>* out)
{
    bool mixed = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The mixer thread alone advances the silent device; an extra mix here would push its time
        // ahead of the clock.
        if (!g_silent)
            mixed = mixLocked(frames, out);
    }
    if (mixed)
        notifyStreams();
    return mixed;
}

std::uint64_t AudioDevice::renderCount() { return g_renders.load(); }

// Renders are compared with the caller's count, so a mix between two calls is not lost: with 7
// seen and 9 done it returns 9 at once. Wakes are compared with their value on entry, so only one
// during the wait ends it. OpenAL's own mixing on a real output does not raise the count, and
// there the timeout sets the pace.
std::uint64_t AudioDevice::waitForRender(std::uint64_t seenRenders, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(g_streamMutex);
    const std::uint64_t wakes = g_wakes.load();
    leaked().streamCondition.wait_for(lock, timeout,
                               [&] { return g_renders.load() != seenRenders || g_wakes.load() != wakes; });
    return g_renders.load();
}

void AudioDevice::wakeStreams()
{
    {
        std::lock_guard<std::mutex> lock(g_streamMutex);
        g_wakes.fetch_add(1);
    }
    leaked().streamCondition.notify_all();
}

} // namespace mica::audio

namespace mica::audio {

int AudioDevice::registerStream()
{
    std::lock_guard<std::mutex> lock(g_streamMutex);
    const int stream = g_nextStream++;
    // Starting at 0 makes a new stream count as behind once anything has been rendered, until it
    // reports its first pass.
    leaked().streams[stream] = 0;
    return stream;
}

void AudioDevice::unregisterStream(int stream)
{
    std::lock_guard<std::mutex> lock(g_streamMutex);
    leaked().streams.erase(stream);
}

void AudioDevice::streamPassed(int stream, std::uint64_t renders)
{
    std::lock_guard<std::mutex> lock(g_streamMutex);
    // A report arriving after unregisterStream is dropped. Indexing the map instead would bring
    // the entry back, and streamsCaughtUp would then wait for a stream that no longer reports.
    auto it = leaked().streams.find(stream);
    if (it != leaked().streams.end())
        it->second = renders;
}

bool AudioDevice::streamsCaughtUp()
{
    std::lock_guard<std::mutex> lock(g_streamMutex);
    const std::uint64_t renders = g_renders.load();
    // With no registered stream the answer is true.
    for (const auto& entry : leaked().streams)
        if (entry.second < renders)
            return false;
    return true;
}

} // namespace mica::audio
