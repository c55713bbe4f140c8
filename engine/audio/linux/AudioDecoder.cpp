/*
 * Reads one sound file through libsndfile and hands it out as interleaved 16-bit frames or as raw
 * bytes. A successful open() fills in the format fields that the size and format queries answer
 * from, while reads and seeks move the position of the open handle. Header lengths are treated as
 * claims, so sizes derived from them go through an overflow-checked multiplication. Lossy and
 * floating-point encodings take a separate conversion path that saturates.
 */
#include "audio/linux/AudioDecoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/Settings.h"

namespace mica::audio {
namespace {
constexpr std::int64_t kFloatBlockFrames = 1024;
} // namespace

// A setting that is absent, zero or negative selects the default limit, so the limit cannot be
// switched off this way.
std::int64_t maxDecodedBytes()
{
    const int value = Settings::getInstance()->getInt(kMaxDecodedBytesSetting, 0);
    return value > 0 ? value : kDefaultMaxDecodedBytes;
}

// Returns -1 for a negative factor or a product beyond 64 bits, so callers need only test the
// sign.
std::int64_t checkedMultiply(std::int64_t a, std::int64_t b)
{
    std::int64_t product = 0;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &product))
        return -1;
    return product;
}

AudioDecoder::~AudioDecoder() { close(); }

// The members are filled in only after every check has passed, so a failed open leaves the decoder
// closed, even if it held another file before.
bool AudioDecoder::open(const std::string& path)
{
    close();
    struct stat st {};
    // Only regular files get through; a directory or a pipe is refused before libsndfile sees it.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    if (info.channels <= 0 || info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate ||
        info.frames < 0) {
        sf_close(file);
        return false;
    }
    // Float-to-integer conversions saturate instead of wrapping around at full scale.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_file = file;
    m_channels = info.channels;
    m_sampleRate = info.samplerate;
    // libsndfile reports the largest count when it cannot find the end (an Ogg cut short); a count
    // whose sample bytes do not fit 64 bits is no length either.
    m_framesKnown = info.frames != std::numeric_limits<sf_count_t>::max() &&
                    checkedMultiply(info.frames, static_cast<std::int64_t>(info.channels) * 8) >= 0;
    // Zero here stands for an unknown length as well as an empty file; framesKnown() tells them
    // apart.
    m_frames = m_framesKnown ? info.frames : 0;
    m_fileBytes = static_cast<std::int64_t>(st.st_size);
    m_container = info.format & SF_FORMAT_TYPEMASK;
    m_encoding = info.format & SF_FORMAT_SUBMASK;
    m_endian = info.format & SF_FORMAT_ENDMASK;
    return true;
}

void AudioDecoder::close()
{
    if (m_file)
        sf_close(static_cast<SNDFILE*>(m_file));
    m_file = nullptr;
    m_channels = m_sampleRate = 0;
    m_frames = m_fileBytes = 0;
    m_framesKnown = false;
    m_container = m_encoding = m_endian = 0;
}

// 44100 frames at 4 bytes give 176400. The result is -1 both when the length is unknown and when
// the product overflows.
std::int64_t AudioDecoder::claimedBytes(int bytesPerFrame) const
{
    if (!m_framesKnown)
        return -1;
    return checkedMultiply(m_frames, bytesPerFrame);
}

bool AudioDecoder::decodesToFloat() const
{
    switch (m_encoding) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return true;
    default:
        return false;
    }
}

// Zero means the encoding has no fixed sample size in this table, as with Vorbis or ADPCM.
int AudioDecoder::pcmBytesPerSample() const
{
    switch (m_encoding) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

bool AudioDecoder::isLinearPcm() const
{
    // FLAC reports its sample size as PCM too, but compresses it.
    switch (m_container) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_IRCAM:
    case SF_FORMAT_NIST:
        // The container alone is not enough: a WAV may hold ADPCM, which has no size above and so
        // is not linear.
        return pcmBytesPerSample() != 0;
    default:
        return false;
    }
}

// The buffer must hold frames times channels samples. A result below the request means the data
// ended or a read failed; 0 also covers a closed decoder.
std::int64_t AudioDecoder::readFrames(int16_t* out, std::int64_t frames)
{
    if (!m_file || frames <= 0)
        return 0;
    auto* file = static_cast<SNDFILE*>(m_file);
    if (!decodesToFloat()) {
        const sf_count_t n = sf_readf_short(file, out, frames);
        return n > 0 ? n : 0;
    }
    // libsndfile's own short conversion of Vorbis and Opus ignores its clipping setting: samples a
    // lossy encoder pushed past full scale would flip sign. Convert here, saturating.
    m_floatBlock.resize(static_cast<std::size_t>(kFloatBlockFrames * m_channels));
    std::int64_t done = 0;
    while (done < frames) {
        // A request for 2500 frames is read as 1024, 1024 and 452, which keeps the float buffer at
        // a fixed size.
        const std::int64_t want = std::min(kFloatBlockFrames, frames - done);
        const sf_count_t got = sf_readf_float(file, m_floatBlock.data(), want);
        if (got <= 0)
            break;
        const std::size_t samples = static_cast<std::size_t>(got * m_channels);
        int16_t* target = out + done * m_channels;
        for (std::size_t i = 0; i < samples; ++i) {
            const float v = m_floatBlock[i];
            // NaN fails v == v and becomes silence, as it would otherwise reach the integer
            // conversion.
            const float clamped = v >= 1.0f ? 1.0f : v <= -1.0f ? -1.0f : (v == v ? v : 0.0f);
            // Full scale maps to 32767 and -32767, so the result always fits 16 bits.
            target[i] = static_cast<int16_t>(std::lrintf(clamped * 32767.0f));
        }
        done += got;
        // A short block ends the loop without another read.
        if (got < want)
            break;
    }
    return done;
}

// Copies bytes as stored in the file, undecoded, so the caller must interpret them by encoding and
// byte order.
std::int64_t AudioDecoder::readRaw(void* out, std::int64_t bytes)
{
    if (!m_file || bytes <= 0)
        return 0;
    const sf_count_t n = sf_read_raw(static_cast<SNDFILE*>(m_file), out, bytes);
    return n > 0 ? n : 0;
}

// Counts frames from the start of the audio, not samples or bytes.
bool AudioDecoder::seek(std::int64_t frame)
{
    if (!m_file || frame < 0)
        return false;
    return sf_seek(static_cast<SNDFILE*>(m_file), frame, SEEK_SET) >= 0;
}

} // namespace mica::audio
