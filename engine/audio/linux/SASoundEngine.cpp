/*
 * Decodes sound files into OpenAL buffers and plays them on a fixed pool of sources. A sound id is
 * an index into the buffer table; playSound takes a source from a group in rotation, attaches the
 * buffer and returns an effect id that names both the source and that one play. A SASoundSource
 * reserves a source for longer, through a lock bit that the rotation skips. The recursive
 * m_mutexBufferLoad guards the buffer table against loader threads, which decode outside it. init
 * must succeed before sounds can load or play, and the destructor joins the loaders before it
 * frees anything.
 */
#include "audio/linux/SASoundEngine.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <strings.h>

#include "audio/linux/AudioDecoder.h"
#include "audio/linux/AudioDevice.h"
#include "audio/linux/SANotificationCenter.h"
#include "core/base/Log.h"
#include "core/files/FileUtils.h"

namespace SimpleAudio {
namespace {

// Read by init when it acquires the device, so a rate set later has no effect on an engine that is
// already running.
float g_mixerRate = 44100.0f;
bool g_mixerRateSet = false;

// An effect id keeps the source index in its low 5 bits and the play's generation in the 27 bits
// above. Raising the number of sources past 32 needs a wider index here, or indices would spill
// into the generation.
constexpr int kIndexBits = 5; // 32 sources
constexpr ALuint kIndexMask = (1u << kIndexBits) - 1;
constexpr std::uint32_t kGenerationMask = 0xFFFFFFFFu >> kIndexBits;

// Generation 3 on source 2 gives 3 * 32 + 2 = 98. Generations wrap after 27 bits, so ids have to
// be compared through this function and not by the raw generation counter.
ALuint makeEffectId(std::uint32_t generation, int index)
{
    return ((generation & kGenerationMask) << kIndexBits) | static_cast<ALuint>(index);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Loaders

std::vector<unsigned char> CDloadWaveAudioData(const std::string& path, int& size, ALenum& format, int& freq)
{
    // On failure the caller gets an empty vector and size 0; format and freq are written only on
    // success.
    size = 0;
    mica::audio::AudioDecoder decoder;
    if (!decoder.open(path))
        return {};
    const int channels = decoder.channels();
    const int bytesPerSample = decoder.pcmBytesPerSample();
    const int encoding = decoder.encoding();
    const bool pcm8 = encoding == SF_FORMAT_PCM_U8 || encoding == SF_FORMAT_PCM_S8;
    const bool wave = decoder.container() == SF_FORMAT_WAV || decoder.container() == SF_FORMAT_WAVEX ||
                      decoder.container() == SF_FORMAT_RF64;
    // The samples go to OpenAL without conversion of depth or channel count, so only layouts that
    // match one of the four AL formats chosen below are accepted.
    if (!wave || decoder.endian() == SF_ENDIAN_BIG || channels > 2 || !(pcm8 || encoding == SF_FORMAT_PCM_16)) {
        mica::log("SASoundEngine: %s is not 8 or 16-bit little-endian PCM of at most two channels", path.c_str());
        return {};
    }
    const std::int64_t bytes = decoder.claimedBytes(channels * bytesPerSample);
    // The header's claim is checked before memory is allocated for it, so a damaged header cannot
    // ask for a huge block. The INT32_MAX limit also keeps the later cast of the size to int
    // exact.
    if (bytes <= 0 || bytes > INT32_MAX || bytes > decoder.fileBytes()) {
        mica::log("SASoundEngine: %s claims more audio data than the file holds", path.c_str());
        return {};
    }
    if (bytes > mica::audio::maxDecodedBytes()) {
        mica::log("SASoundEngine: %s is longer than %s allows", path.c_str(), mica::audio::kMaxDecodedBytesSetting);
        return {};
    }
    std::vector<unsigned char> data(static_cast<std::size_t>(bytes), 0);
    std::int64_t got = 0;
    if (pcm8) {
        // WAV 8-bit is unsigned, as OpenAL wants it; a signed variant is shifted into that range.
        got = decoder.readRaw(data.data(), bytes);
        if (encoding == SF_FORMAT_PCM_S8)
            for (std::int64_t i = 0; i < got; ++i)
                data[static_cast<std::size_t>(i)] ^= 0x80;
    } else {
        // readFrames counts frames, so the result is turned into bytes: 1000 stereo frames become
        // 1000 * 2 * 2 = 4000. A negative result stays negative and is caught by the check below.
        got = decoder.readFrames(reinterpret_cast<int16_t*>(data.data()), decoder.frames()) * channels * 2;
    }
    if (got <= 0)
        return {};
    // A short read leaves zeros at the end of the block; cutting them off keeps them from being
    // played as trailing silence.
    data.resize(static_cast<std::size_t>(got));
    size = static_cast<int>(got);
    format = channels > 1 ? (pcm8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16) : (pcm8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16);
    freq = decoder.sampleRate();
    return data;
}

std::vector<unsigned char> CDloadCafAudioData(const std::string& path, int& size, ALenum& format, int& freq)
{
    // Unlike the wave loader, this one has the decoder deliver 16-bit samples whatever the file
    // stores, so compressed files come through here too.
    size = 0;
    mica::audio::AudioDecoder decoder;
    if (!decoder.open(path))
        return {};
    const int channels = decoder.channels();
    if (channels > 2) {
        mica::log("SASoundEngine: %s has more than two channels", path.c_str());
        return {};
    }
    const int bytesPerFrame = channels * 2;
    const std::int64_t cap = std::min<std::int64_t>(mica::audio::maxDecodedBytes(), INT32_MAX);
    const std::int64_t claimed = decoder.claimedBytes(bytesPerFrame);
    // Linear PCM cannot hold more sample bytes than the file is long, so its claim can be tested
    // against the file size. Compressed audio normally decodes to more than its file size and is
    // excused from that test.
    const std::int64_t fileSamples = decoder.claimedBytes(channels * decoder.pcmBytesPerSample());
    if (decoder.framesKnown() &&
        (claimed <= 0 || (decoder.isLinearPcm() && (fileSamples < 0 || fileSamples > decoder.fileBytes())))) {
        mica::log("SASoundEngine: %s claims more audio data than the file holds", path.c_str());
        return {};
    }
    if (claimed > cap) {
        mica::log("SASoundEngine: %s is longer than %s allows", path.c_str(), mica::audio::kMaxDecodedBytesSetting);
        return {};
    }
    // The header's length is only a claim (or unknown, in a stream cut short): grow with what
    // actually decodes, up to the cap.
    std::vector<unsigned char> data;
    const std::int64_t chunkFrames = 16384;
    std::int64_t framesRead = 0;
    for (;;) {
        // Take a cap of 100000 bytes and 4-byte stereo frames. The first pass wants 16384 frames,
        // the second min(16384, 34464 / 4 + 1) = 8617. If both are filled, 25001 frames make
        // 100004 bytes and the sound is rejected, while one of exactly 25000 frames passes.
        const std::int64_t used = framesRead * bytesPerFrame;
        // One frame past the cap is enough to tell the sound is too long.
        const std::int64_t want = std::min(chunkFrames, (cap - used) / bytesPerFrame + 1);
        data.resize(static_cast<std::size_t>(used + want * bytesPerFrame));
        const std::int64_t got = decoder.readFrames(reinterpret_cast<int16_t*>(data.data() + used), want);
        // End of data and a decoding error both end the loop, and what was decoded up to then is
        // kept as the sound.
        if (got <= 0)
            break;
        framesRead += got;
        if (framesRead * bytesPerFrame > cap) {
            mica::log("SASoundEngine: %s decodes to more than %s allows", path.c_str(),
                      mica::audio::kMaxDecodedBytesSetting);
            return {};
        }
    }
    // The last pass made room for frames that never arrived, so the block is cut back to the
    // frames actually read.
    data.resize(static_cast<std::size_t>(framesRead * bytesPerFrame));
    if (data.empty())
        return {};
    size = static_cast<int>(data.size());
    format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    freq = decoder.sampleRate();
    return data;
}

std::vector<unsigned char> SAGetOpenALAudioData(const std::string& path, int& size, ALenum& format, int& freq)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot counts only after the last slash: "fx.v2/hit" has no extension and goes to the wave
    // loader, as does "hit.WAV", because the comparison ignores case. Other extensions go to the
    // general decoder.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension || strcasecmp(path.c_str() + dot + 1, "wav") == 0)
        return CDloadWaveAudioData(path, size, format, freq);
    return CDloadCafAudioData(path, size, format, freq);
}

// An absolute path is returned untouched, without a check that the file exists. Others are
// resolved by FileUtils, and loadBuffer takes an empty result as not found.
std::string SAUtilities::fullPathFromRelativePath(const std::string& relPath)
{
    if (!relPath.empty() && relPath[0] == '/')
        return relPath;
    return mica::FileUtils::getInstance()->fullPathForFilename(relPath);
}

// ---------------------------------------------------------------------------------------------
// SASoundEngine

void SASoundEngine::setMixerSampleRate(float rate)
{
    g_mixerRate = rate;
    g_mixerRateSet = true;
}

float SASoundEngine::mixerSampleRate() { return g_mixerRate; }

SASoundEngine::SASoundEngine() = default;

// Loader threads use this object and its buffer table, so they are joined before anything is torn
// down. OpenAL names are deleted while the device is still held, because those calls need its
// context.
SASoundEngine::~SASoundEngine()
{
    for (auto& loader : m_asynchLoaders)
        if (loader.joinable())
            loader.join();
    if (!m_functioning) {
        // Release must pair with a successful acquire, so a device this engine never got is not
        // given back.
        if (m_deviceAcquired)
            mica::audio::AudioDevice::release();
        return;
    }
    stopAllSounds();
    m_sourceGroups.clear();
    // Sources let go of their buffers and are deleted first, since OpenAL refuses to delete a
    // buffer that is still attached to a source.
    for (int i = 0; i < m_sourceTotal; ++i) {
        alSourcei(m_sources[static_cast<std::size_t>(i)].sourceId, AL_BUFFER, 0);
        alDeleteSources(1, &m_sources[static_cast<std::size_t>(i)].sourceId);
        m_lastErrorCode = alGetError();
    }
    for (auto& buffer : m_buffers)
        alDeleteBuffers(1, &buffer.alBufferName);
    m_buffers.clear();
    mica::audio::AudioDevice::release();
}

// The order matters: OpenAL calls need the context that the device brings, and the group
// definition divides up m_sourceTotal, which generateSources sets. Without a device it returns
// false and m_functioning stays false, which makes the loading and playing calls refuse.
bool SASoundEngine::init()
{
    m_asynchLoadProgress.store(0.0f);
    m_bufferTotal = kInitialBuffers;
    m_buffers.assign(static_cast<std::size_t>(m_bufferTotal), BufferInfo{});

    if (!g_mixerRateSet)
        g_mixerRate = 44100.0f;
    m_context = nullptr;
    if (!mica::audio::AudioDevice::acquire(static_cast<int>(g_mixerRate))) {
        m_functioning = false;
        return false;
    }
    m_deviceAcquired = true;
    m_context = mica::audio::AudioDevice::context();
    generateBuffers(0, m_bufferTotal - 1);
    generateSources();
    alGetError();

    // The sources start out as one group with id 0; callers wanting separate groups call
    // defineSourceGroups afterwards.
    const int counts[1] = {m_sourceTotal};
    defineSourceGroups(counts, 1);
    m_functioning = true;
    m_preMuteGain = masterGain();
    m_mute = false;
    m_enabled = true;

    // Gain probe: some implementations cannot read a source's gain back.
    if (m_sourceTotal > 0) {
        // The probe leaves this source at a gain of 0.7, which does no harm because playSound and
        // soundSourceForSound both set the gain before the source is used.
        const ALuint probe = m_sources[0].sourceId;
        alSourcef(probe, AL_GAIN, 0.0f);
        alSourcef(probe, AL_GAIN, 0.7f);
        float value = 0.0f;
        alGetSourcef(probe, AL_GAIN, &value);
        m_getGainWorks = value == 0.7f;
    }
    return true;
}

// Fills slots first to last, both included. OpenAL holds an error until it is read, so a stale one
// is cleared before each call; otherwise a good slot would be marked failed. A slot that fails
// does not stop the rest.
void SASoundEngine::generateBuffers(int first, int last)
{
    for (int i = first; i <= last; ++i) {
        BufferInfo& info = m_buffers[static_cast<std::size_t>(i)];
        alGetError();
        alGenBuffers(1, &info.alBufferName);
        info.data = nullptr;
        info.state = alGetError() == AL_NO_ERROR ? kBufferEmpty : kBufferFailed;
    }
}

// Existing slots keep their index, so sound ids stay valid, but the vector may move and references
// into it do not survive. The caller has to hold m_mutexBufferLoad, as loadBufferFromData does.
bool SASoundEngine::resizeBuffers(int increment)
{
    const int total = m_bufferTotal + increment;
    m_buffers.resize(static_cast<std::size_t>(total));
    generateBuffers(m_bufferTotal, total - 1);
    m_bufferTotal = total;
    return true;
}

// Stops at the first source the implementation will not give, so the usable ones are exactly
// indices 0 to m_sourceTotal - 1. Other loops rely on that and do not test the usable flag.
void SASoundEngine::generateSources()
{
    m_sources.assign(kMaxSources, SourceInfo{});
    m_sourceTotal = 0;
    alGetError();
    int i = 0;
    for (; i < kMaxSources; ++i) {
        SourceInfo& info = m_sources[static_cast<std::size_t>(i)];
        alGenSources(1, &info.sourceId);
        if (alGetError() != AL_NO_ERROR)
            break;
        alSourcei(info.sourceId, AL_BUFFER, 0);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &info.sourceId);
            break;
        }
        info.usable = true;
        ++m_sourceTotal;
    }
    for (; i < kMaxSources; ++i)
        m_sources[static_cast<std::size_t>(i)].usable = false;
}

// Hands out consecutive, non-overlapping ranges of sources. With 32 usable sources, counts of 8
// and 40 give the groups sources 0 to 7 and 8 to 31. A slot status is the source index shifted
// left by one, with the low bit as the lock, so source 8 starts as 16. Defining groups again stops
// the sounds and resets locks and group flags.
void SASoundEngine::defineSourceGroups(const int* counts, int total)
{
    if (!m_sourceGroups.empty())
        stopAllSounds();
    m_sourceGroups.assign(static_cast<std::size_t>(std::max(total, 0)), SourceGroup{});
    int base = 0;
    for (int g = 0; g < total; ++g) {
        SourceGroup& group = m_sourceGroups[static_cast<std::size_t>(g)];
        // A definition larger than the usable sources gets only what is left.
        const int count = std::max(0, std::min(counts[g], m_sourceTotal - base));
        group.totalSources = count;
        for (int j = 0; j < count; ++j)
            group.slotStatuses.push_back((base + j) << 1);
        base += count;
    }
}

void SASoundEngine::defineSourceGroups(const std::vector<int>& counts)
{
    defineSourceGroups(counts.data(), static_cast<int>(counts.size()));
}

// Picks in rotation from nextSlot and gives up with -1 after one full circle. With three slots,
// nextSlot 1 and slot 1 locked, it returns the source of slot 2 and wraps nextSlot to 0. In an
// ordinary group a playing source may be returned, which cuts off its sound; a non-interruptible
// group passes over it.
int SASoundEngine::getSourceIndexForSourceGroup(int sourceGroupId)
{
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(m_sourceGroups.size()))
        return -1;
    SourceGroup& group = m_sourceGroups[static_cast<std::size_t>(sourceGroupId)];
    if (group.totalSources == 0)
        return -1;
    group.scanSlot = group.nextSlot;
    do {
        const int status = group.slotStatuses[static_cast<std::size_t>(group.scanSlot)];
        if ((status & 1) == 0) {
            const int index = status >> 1;
            bool take = true;
            if (group.nonInterruptible) {
                ALint state = 0;
                alGetSourcei(m_sources[static_cast<std::size_t>(index)].sourceId, AL_SOURCE_STATE, &state);
                take = state != AL_PLAYING;
            }
            if (take) {
                group.nextSlot = group.scanSlot + 1 >= group.totalSources ? 0 : group.scanSlot + 1;
                return index;
            }
        }
        group.scanSlot = group.scanSlot + 1 >= group.totalSources ? 0 : group.scanSlot + 1;
    } while (group.scanSlot != group.nextSlot);
    return -1;
}

// Ranges of different groups do not overlap, so a source has at most one slot and the search can
// end at the first match.
void SASoundEngine::lockSource(int sourceIndex, bool lock)
{
    for (auto& group : m_sourceGroups) {
        for (int& status : group.slotStatuses) {
            if ((status >> 1) == sourceIndex) {
                status = lock ? (status | 1) : (status & ~1);
                return;
            }
        }
    }
}

// kCDPlayRefused means the sound was not allowed or not loaded: engine not functioning or
// disabled, invalid sound id, or silenced group. kCDSourceUnavailable means no source could play
// it, which includes a group id out of range.
ALuint SASoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop)
{
    // An asynchronous load may be growing the buffer table meanwhile.
    std::lock_guard<std::recursive_mutex> bufferLock(m_mutexBufferLoad);
    if (!m_functioning || !m_enabled)
        return kCDPlayRefused;
    if (!validateBufferId(soundId))
        return kCDPlayRefused;
    if (sourceGroupId >= 0 && sourceGroupId < static_cast<int>(m_sourceGroups.size()) &&
        m_sourceGroups[static_cast<std::size_t>(sourceGroupId)].silenced)
        return kCDPlayRefused;
    const int index = getSourceIndexForSourceGroup(sourceGroupId);
    if (index < 0)
        return kCDSourceUnavailable;

    SourceInfo& source = m_sources[static_cast<std::size_t>(index)];
    const ALuint bufferName = m_buffers[static_cast<std::size_t>(soundId)].alBufferName;
    alGetError();
    ALint state = 0;
    alGetSourcei(source.sourceId, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        alSourceStop(source.sourceId);
    alSourcei(source.sourceId, AL_BUFFER, static_cast<ALint>(bufferName));
    alSourcef(source.sourceId, AL_PITCH, pitch);
    alSourcei(source.sourceId, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(source.sourceId, AL_GAIN, gain);
    // Pan is the source's place on the x axis. OpenAL positions mono buffers only, so pan does not
    // move a stereo sound.
    alSource3f(source.sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    alGetError();
    alSourcePlay(source.sourceId);
    m_lastErrorCode = alGetError();
    if (m_lastErrorCode != AL_NO_ERROR) {
        // A play that fails without a current context is announced, so observers can tell it from
        // an ordinary shortage. They run on this thread while bufferLock is still held.
        if (!alcGetCurrentContext())
            SANotificationCenter::getInstance()->post(kCDN_BadAlContext);
        return kCDSourceUnavailable;
    }
    source.attachedBufferId = bufferName;
    // A new generation: ids of earlier plays on this source stop acting on it.
    ALuint id = 0;
    // The first play on source 2 gets id 1 * 32 + 2 = 34 and the next one 66. The loop goes on to
    // the next generation if an id would equal one of the two failure codes, which callers could
    // not tell apart from a real play.
    do {
        ++source.generation;
        id = makeEffectId(source.generation, index);
    } while (id == kCDPlayRefused || id == kCDSourceUnavailable);
    return id;
}

// Returns the source index only while the id belongs to the latest use of that source, otherwise
// -1. For id 66 the low bits give source 2, and the id must match the one rebuilt from its current
// generation. Generation 0 marks a source that has not been used yet.
int SASoundEngine::effectIndex(ALuint effectId) const
{
    const int index = static_cast<int>(effectId & kIndexMask);
    if (index >= m_sourceTotal)
        return -1;
    const SourceInfo& source = m_sources[static_cast<std::size_t>(index)];
    if (source.generation == 0 || makeEffectId(source.generation, index) != effectId)
        return -1;
    return index;
}

ALuint SASoundEngine::sourceForEffect(ALuint effectId) const
{
    const int index = effectIndex(effectId);
    return index < 0 ? 0 : m_sources[static_cast<std::size_t>(index)].sourceId;
}

SASoundSource* SASoundEngine::soundSourceForSound(int soundId, int sourceGroupId)
{
    if (!m_functioning)
        return nullptr;
    const int index = getSourceIndexForSourceGroup(sourceGroupId);
    if (index < 0)
        return nullptr;
    auto* result = new SASoundSource(m_sources[static_cast<std::size_t>(index)].sourceId, index, this);
    // From here the rotation skips this source, until the SASoundSource destructor unlocks it.
    // That is also how the failure path below gives the source back, by releasing the object.
    lockSource(index, true);
    if (!_soundSourceAttachToBuffer(result, soundId)) {
        result->release();
        return nullptr;
    }
    result->setPitch(1.0f);
    result->setPan(0.0f);
    result->setGain(1.0f);
    result->setLooping(false);
    // Ownership passes to the autorelease mechanism, so a caller that wants to keep the source
    // reserved has to retain it.
    result->autorelease();
    return result;
}

bool SASoundEngine::_soundSourceAttachToBuffer(SASoundSource* soundSource, int soundId)
{
    std::lock_guard<std::recursive_mutex> bufferLock(m_mutexBufferLoad);
    if (soundId < 0 || soundId >= m_bufferTotal)
        return false;
    SourceInfo& source = m_sources[static_cast<std::size_t>(soundSource->m_sourceIndex)];
    ALint state = 0;
    alGetSourcei(source.sourceId, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        alSourceStop(source.sourceId);
    alGetError();
    const ALuint bufferName = m_buffers[static_cast<std::size_t>(soundId)].alBufferName;
    alSourcei(source.sourceId, AL_BUFFER, static_cast<ALint>(bufferName));
    m_lastErrorCode = alGetError();
    if (m_lastErrorCode != AL_NO_ERROR)
        return false;
    // unloadBuffer finds the sources using a buffer through this field, so it has to follow each
    // successful attach.
    source.attachedBufferId = bufferName;
    ++source.generation; // effect ids that played here before are stale now
    // Set last, so a failed attach leaves the object with its former sound id.
    soundSource->m_soundId = soundId;
    return true;
}

// Clears only the lock bit. The source is not stopped here and may play on until the rotation
// hands it out again.
void SASoundEngine::_soundSourcePreRelease(SASoundSource* soundSource) { lockSource(soundSource->m_sourceIndex, false); }

bool SASoundEngine::loadBufferFromData(int soundId, const void* soundData, ALenum format, int size, int freq)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutexBufferLoad);
    if (!m_functioning || soundId < 0)
        return false;
    // The table grows in steps of 16 until the id fits: with 16 slots and sound id 40, the
    // increment goes from 16 to 32 and the table ends at 48 slots.
    if (soundId >= m_bufferTotal) {
        int increment = 16;
        while (m_bufferTotal + increment <= soundId)
            increment += 16;
        if (!resizeBuffers(increment))
            return false;
    }
    // Taken only after the resize, which may move the table and leave an earlier reference
    // dangling.
    BufferInfo& info = m_buffers[static_cast<std::size_t>(soundId)];
    // Missing data marks the slot as failed, so validateBufferId turns the sound down. loadBuffer
    // passes null on purpose when decoding gave nothing.
    if (!soundData || size <= 0) {
        info.state = kBufferFailed;
        return false;
    }
    // A slot that is loaded or failed is first emptied, which detaches it from its sources and
    // gives it a new buffer name.
    if (info.state != kBufferEmpty && !unloadBuffer(soundId))
        return false;
    alGetError();
    // OpenAL copies the samples, so the caller may free its data as soon as this returns.
    alBufferData(info.alBufferName, format, soundData, size, freq);
    m_lastErrorCode = alGetError();
    if (m_lastErrorCode != AL_NO_ERROR) {
        info.state = kBufferFailed;
        return false;
    }
    info.format = format;
    info.sizeInBytes = size;
    info.frequency = freq;
    info.state = kBufferLoaded;
    return true;
}

bool SASoundEngine::loadBuffer(int soundId, const std::string& filePath)
{
    const std::string path = SAUtilities::fullPathFromRelativePath(filePath);
    if (path.empty())
        return false;
    int size = 0;
    ALenum format = 0;
    int freq = 0;
    // Decoding runs without m_mutexBufferLoad, which is taken only for the upload, so a long file
    // loading on another thread does not hold up playSound.
    const std::vector<unsigned char> data = SAGetOpenALAudioData(path, size, format, freq);
    if (data.empty())
        mica::log("SASoundEngine: cannot decode %s", path.c_str());
    return loadBufferFromData(soundId, data.empty() ? nullptr : data.data(), format, size, freq);
}

void SASoundEngine::loadBuffersAsynchronously(const std::vector<SABufferLoadRequest>& requests)
{
    std::lock_guard<std::mutex> lock(m_asynchMutex);
    m_asynchLoadProgress.store(0.0f);
    // The requests are copied into the thread, but the engine is used through a plain pointer,
    // which is why the destructor joins the loaders. An empty list still completes and posts its
    // notification.
    m_asynchLoaders.emplace_back([this, requests] {
        setAsynchLoadProgress(0.0f);
        const float step = requests.empty() ? 0.0f : 1.0f / static_cast<float>(requests.size());
        for (const auto& request : requests) {
            loadBuffer(request.soundId, request.filePath);
            // Progress counts requests handled, whether or not they loaded: with four of them it
            // rises by 0.25 each. Rounding can leave the sum beside 1, hence the explicit final
            // value.
            setAsynchLoadProgress(asynchLoadProgress() + step);
        }
        setAsynchLoadProgress(1.0f);
        // Observers run on this loader thread and not on the one that asked for the load.
        SANotificationCenter::getInstance()->post(kCDN_AsynchLoadComplete);
    });
}

bool SASoundEngine::unloadBuffer(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutexBufferLoad);
    if (soundId < 0 || soundId >= m_bufferTotal)
        return false;
    BufferInfo& info = m_buffers[static_cast<std::size_t>(soundId)];
    // OpenAL will not delete a buffer that a source still holds, so the sources using it are
    // stopped and detached first. Sounds playing from it end here.
    for (int i = 0; i < m_sourceTotal; ++i) {
        SourceInfo& source = m_sources[static_cast<std::size_t>(i)];
        if (source.attachedBufferId == info.alBufferName) {
            alSourceStop(source.sourceId);
            alGetError();
            alSourcei(source.sourceId, AL_BUFFER, 0);
            m_lastErrorCode = alGetError();
            if (m_lastErrorCode == AL_NO_ERROR)
                source.attachedBufferId = 0;
        }
    }
    alGetError();
    alDeleteBuffers(1, &info.alBufferName);
    if ((m_lastErrorCode = alGetError()) != AL_NO_ERROR) {
        info.state = kBufferFailed;
        return false;
    }
    // A new name is created at once, so an empty slot has a buffer ready for loadBufferFromData.
    alGenBuffers(1, &info.alBufferName);
    if ((m_lastErrorCode = alGetError()) != AL_NO_ERROR) {
        info.state = kBufferFailed;
        return false;
    }
    info.state = kBufferEmpty;
    return true;
}

bool SASoundEngine::validateBufferId(int soundId)
{
    // The mutex has to be recursive, because playSound and the buffer getters call this while
    // already holding it.
    std::lock_guard<std::recursive_mutex> bufferLock(m_mutexBufferLoad);
    return soundId >= 0 && soundId < m_bufferTotal &&
           m_buffers[static_cast<std::size_t>(soundId)].state == kBufferLoaded;
}

float SASoundEngine::bufferDurationInSeconds(int soundId)
{
    std::lock_guard<std::recursive_mutex> bufferLock(m_mutexBufferLoad);
    if (!validateBufferId(soundId))
        return -1.0f;
    const BufferInfo& info = m_buffers[static_cast<std::size_t>(soundId)];
    // The factor is one over the bytes per frame. For 176400 bytes of 16-bit stereo at 44100 Hz,
    // 0.25 * 176400 / 44100 gives 1 second. A sound that is not loaded gives -1.
    float factor = 0.0f;
    switch (info.format) {
    case AL_FORMAT_MONO8: factor = 1.0f; break;
    case AL_FORMAT_MONO16: factor = 0.5f; break;
    case AL_FORMAT_STEREO8: factor = 0.5f; break;
    case AL_FORMAT_STEREO16: factor = 0.25f; break;
    default: break;
    }
    return factor * static_cast<float>(info.sizeInBytes) / static_cast<float>(info.frequency);
}

int SASoundEngine::bufferSizeInBytes(int soundId)
{
    std::lock_guard<std::recursive_mutex> bufferLock(m_mutexBufferLoad);
    return validateBufferId(soundId) ? m_buffers[static_cast<std::size_t>(soundId)].sizeInBytes : -1;
}

int SASoundEngine::bufferFrequencyInHertz(int soundId)
{
    std::lock_guard<std::recursive_mutex> bufferLock(m_mutexBufferLoad);
    return validateBufferId(soundId) ? m_buffers[static_cast<std::size_t>(soundId)].frequency : -1;
}

// A stale id gives index -1, so stopping an old effect cannot cut off a newer sound on the same
// source. pauseSound and resumeSound work the same way.
void SASoundEngine::stopSound(ALuint effectId)
{
    const int index = effectIndex(effectId);
    if (!m_functioning || index < 0)
        return;
    alSourceStop(m_sources[static_cast<std::size_t>(index)].sourceId);
    alGetError();
}

void SASoundEngine::pauseSound(ALuint effectId)
{
    const int index = effectIndex(effectId);
    if (!m_functioning || index < 0)
        return;
    alSourcePause(m_sources[static_cast<std::size_t>(index)].sourceId);
    alGetError();
}

void SASoundEngine::resumeSound(ALuint effectId)
{
    const int index = effectIndex(effectId);
    if (!m_functioning || index < 0)
        return;
    const ALuint source = m_sources[static_cast<std::size_t>(index)].sourceId;
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // Only a paused source is started: alSourcePlay would restart a playing one from the beginning
    // and bring a stopped one back.
    if (state == AL_PAUSED)
        alSourcePlay(source);
    alGetError();
}

void SASoundEngine::stopAllSounds()
{
    for (int i = 0; i < m_sourceTotal; ++i)
        alSourceStop(m_sources[static_cast<std::size_t>(i)].sourceId);
    alGetError();
}

// Covers reserved sources as well as those in rotation. OpenAL ignores a pause on a source that is
// not playing, so resumeAllSounds does not start stopped ones later.
void SASoundEngine::pauseAllSounds()
{
    if (!m_functioning)
        return;
    for (int i = 0; i < m_sourceTotal; ++i)
        alSourcePause(m_sources[static_cast<std::size_t>(i)].sourceId);
    alGetError();
}

// Goes by the source state alone, so effects paused one by one through pauseSound are resumed too.
void SASoundEngine::resumeAllSounds()
{
    if (!m_functioning)
        return;
    for (int i = 0; i < m_sourceTotal; ++i) {
        const ALuint source = m_sources[static_cast<std::size_t>(i)].sourceId;
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state == AL_PAUSED)
            alSourcePlay(source);
    }
    alGetError();
}

void SASoundEngine::stopSourceGroup(int sourceGroupId)
{
    if (!m_functioning || sourceGroupId < 0 || sourceGroupId >= static_cast<int>(m_sourceGroups.size()))
        return;
    // The shift drops the lock bit, so sources reserved by a SASoundSource are stopped along with
    // the others.
    for (int status : m_sourceGroups[static_cast<std::size_t>(sourceGroupId)].slotStatuses)
        alSourceStop(m_sources[static_cast<std::size_t>(status >> 1)].sourceId);
    alGetError();
}

void SASoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool nonInterruptible)
{
    if (sourceGroupId >= 0 && sourceGroupId < static_cast<int>(m_sourceGroups.size()))
        m_sourceGroups[static_cast<std::size_t>(sourceGroupId)].nonInterruptible = nonInterruptible;
}

void SASoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled)
{
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(m_sourceGroups.size()))
        return;
    m_sourceGroups[static_cast<std::size_t>(sourceGroupId)].silenced = enabled;
    if (enabled)
        stopSourceGroup(sourceGroupId);
}

bool SASoundEngine::sourceGroupEnabled(int sourceGroupId)
{
    if (sourceGroupId < 0 || sourceGroupId >= static_cast<int>(m_sourceGroups.size()))
        return false;
    return m_sourceGroups[static_cast<std::size_t>(sourceGroupId)].silenced;
}

// While muted the listener's gain is 0, so the kept value is reported instead.
float SASoundEngine::masterGain()
{
    if (m_mute)
        return m_preMuteGain;
    float gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void SASoundEngine::setMasterGain(float gain)
{
    if (m_mute)
        m_preMuteGain = gain;
    else
        alListenerf(AL_GAIN, gain);
}

// The gain is read before m_mute is set, because masterGain returns the kept value once muted.
// Unmuting clears the flag first, or setMasterGain would just store the value. With gain 0.8,
// muting, setting 0.5 and unmuting leaves 0.5.
void SASoundEngine::setMute(bool mute)
{
    if (mute == m_mute)
        return;
    if (mute) {
        m_preMuteGain = masterGain();
        m_mute = true;
        alListenerf(AL_GAIN, 0.0f);
    } else {
        m_mute = false;
        setMasterGain(m_preMuteGain);
    }
}

void SASoundEngine::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled)
        stopAllSounds();
}

// ---------------------------------------------------------------------------------------------
// SASoundSource

SASoundSource::SASoundSource(ALuint sourceId, int sourceIndex, SASoundEngine* engine)
    : m_sourceId(sourceId), m_sourceIndex(sourceIndex), m_engine(engine)
{
    m_preMuteGain = gain();
}

// Calls back into the engine to unlock the source, so the object must be destroyed before its
// engine.
SASoundSource::~SASoundSource() { m_engine->_soundSourcePreRelease(this); }

// Reading the error also clears it in OpenAL, so m_lastError is the only place it can be looked up
// afterwards.
ALenum SASoundSource::check()
{
    m_lastError = alGetError();
    return m_lastError;
}

bool SASoundSource::play()
{
    if (!m_enabled)
        return false;
    alGetError();
    alSourcePlay(m_sourceId);
    if (check() != AL_NO_ERROR) {
        if (!alcGetCurrentContext())
            SANotificationCenter::getInstance()->post(kCDN_BadAlContext);
        return false;
    }
    return true;
}

bool SASoundSource::pause()
{
    alGetError();
    alSourcePause(m_sourceId);
    return check() == AL_NO_ERROR;
}

bool SASoundSource::stop()
{
    alGetError();
    alSourceStop(m_sourceId);
    return check() == AL_NO_ERROR;
}

bool SASoundSource::rewind()
{
    alGetError();
    // Rewinding also halts the source and puts it in its initial state, so it stays silent until
    // the next play.
    alSourceRewind(m_sourceId);
    return check() == AL_NO_ERROR;
}

bool SASoundSource::isPlaying()
{
    ALint state = 0;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    check();
    // A paused source counts as not playing.
    return state == AL_PLAYING;
}

float SASoundSource::pitch()
{
    float value = 0.0f;
    alGetSourcef(m_sourceId, AL_PITCH, &value);
    check();
    return value;
}

void SASoundSource::setPitch(float pitch)
{
    alSourcef(m_sourceId, AL_PITCH, pitch);
    check();
}

float SASoundSource::gain()
{
    if (m_mute)
        return m_preMuteGain;
    float value = 0.0f;
    alGetSourcef(m_sourceId, AL_GAIN, &value);
    check();
    return value;
}

void SASoundSource::setGain(float gain)
{
    if (m_mute) {
        m_preMuteGain = gain;
        return;
    }
    alSourcef(m_sourceId, AL_GAIN, gain);
    check();
}

float SASoundSource::pan()
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    alGetSource3f(m_sourceId, AL_POSITION, &x, &y, &z);
    check();
    return x;
}

void SASoundSource::setPan(float pan)
{
    alSource3f(m_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    check();
}

bool SASoundSource::looping()
{
    ALint value = 0;
    alGetSourcei(m_sourceId, AL_LOOPING, &value);
    check();
    return value != 0;
}

void SASoundSource::setLooping(bool looping)
{
    alSourcei(m_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    check();
}

void SASoundSource::setSoundId(int soundId) { m_engine->_soundSourceAttachToBuffer(this, soundId); }

float SASoundSource::durationInSeconds() { return m_engine->bufferDurationInSeconds(m_soundId); }

void SASoundSource::setMute(bool mute)
{
    if (mute == m_mute)
        return;
    if (mute) {
        m_preMuteGain = gain();
        // The gain is set to 0 before m_mute is true; the other way round, setGain would overwrite
        // the kept gain with 0 and unmuting would stay silent.
        setGain(0.0f);
        m_mute = true;
    } else {
        m_mute = false;
        setGain(m_preMuteGain);
    }
}

void SASoundSource::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Enabling again does not restart the sound; the caller has to call play.
    if (!enabled)
        stop();
}

// ---------------------------------------------------------------------------------------------
// Interrupt target group, interpolation, modifiers

void SAAudioInterruptTargetGroup::addAudioInterruptTarget(SAAudioInterruptProtocol* target)
{
    // A new member first takes on the group's state, because later setters return early when the
    // group's own value does not change. Only the pointer is stored, so a target has to be removed
    // before it is destroyed.
    target->setMute(m_mute);
    target->setEnabled(m_enabled);
    m_children.push_back(target);
}

void SAAudioInterruptTargetGroup::removeAudioInterruptTarget(SAAudioInterruptProtocol* target)
{
    // Drops each entry of this target, so one that was added twice is gone after a single call.
    m_children.erase(std::remove(m_children.begin(), m_children.end(), target), m_children.end());
}

void SAAudioInterruptTargetGroup::setMute(bool mute)
{
    if (mute == m_mute)
        return;
    m_mute = mute;
    for (auto* child : m_children)
        child->setMute(mute);
}

void SAAudioInterruptTargetGroup::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    for (auto* child : m_children)
        child->setEnabled(enabled);
}

float SAFloatInterpolator::interpolate(float t) const
{
    // Past the end the exact end value is returned, free of rounding. Values of t below 0 are not
    // clamped.
    if (t >= 1.0f)
        return end;
    const float delta = end - start;
    switch (interpolationType) {
    case kCDInterpolationLinear:
        return start + delta * t;
    case kCDInterpolationSCurve:
        // Slow at both ends: from 0 to 1, t = 0.25 gives 0.0625 * 2.5 = 0.156, and t = 0.5 gives
        // 0.5.
        return start + delta * static_cast<float>(static_cast<double>(t) * t * (3.0 - 2.0 * t));
    case kCDInterpolationExponential:
        if (end > start) {
            // At t = 0 the formula below would give 2^-10 - 0.001, slightly under 0, so the start
            // value is returned directly.
            if (t == 0.0f)
                return start;
            return start + delta * (std::pow(2.0f, 10.0f * (t - 1.0f)) - 0.001f);
        }
        // Falling values drop fast and then level off: from 1 to 0, t = 0.5 gives 1 - (1 - 2^-5) =
        // 0.03125.
        return start + delta * (1.0f - std::pow(2.0f, -10.0f * t));
    default:
        return 0.0f;
    }
}

SAPropertyModifier::SAPropertyModifier(int interpolationType, float startVal, float endVal)
    : m_interpolator(interpolationType, startVal, endVal), m_startValue(startVal), m_endValue(endVal)
{
}

// The end value is written before the target is stopped, so the target is left holding its final
// value.
void SAPropertyModifier::modify(float t)
{
    if (t < 1.0f) {
        _setTargetProperty(m_interpolator.interpolate(t));
        return;
    }
    _setTargetProperty(m_endValue);
    if (stopTargetWhenComplete)
        _stopTarget();
}

// The value is held here and in the interpolator, and both copies must change together or modify
// would work with the old one.
void SAPropertyModifier::setStartValue(float value)
{
    m_startValue = value;
    m_interpolator.start = value;
}

void SAPropertyModifier::setEndValue(float value)
{
    m_endValue = value;
    m_interpolator.end = value;
}

SASoundSourceModifier::SASoundSourceModifier(SASoundSource* target, int type, float startVal, float endVal)
    : SAPropertyModifier(type, startVal, endVal), m_target(target)
{
    // Keeps the target alive, and with it the reserved source, until the modifier is destroyed.
    m_target->retain();
}

SASoundSourceModifier::~SASoundSourceModifier() { m_target->release(); }

} // namespace SimpleAudio
