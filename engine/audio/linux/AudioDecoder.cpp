#include "audio/linux/AudioDecoder.h"

#include <sndfile.h>
#include <sys/stat.h>

namespace mica::audio {

AudioDecoder::~AudioDecoder() { close(); }

bool AudioDecoder::open(const std::string& path)
{
    close();
    struct stat st {};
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
    m_file = file;
    m_channels = info.channels;
    m_sampleRate = info.samplerate;
    m_frames = info.frames;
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
    m_container = m_encoding = m_endian = 0;
}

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
        return pcmBytesPerSample() != 0;
    default:
        return false;
    }
}

std::int64_t AudioDecoder::readFrames(int16_t* out, std::int64_t frames)
{
    if (!m_file || frames <= 0)
        return 0;
    const sf_count_t n = sf_readf_short(static_cast<SNDFILE*>(m_file), out, frames);
    return n > 0 ? n : 0;
}

std::int64_t AudioDecoder::readRaw(void* out, std::int64_t bytes)
{
    if (!m_file || bytes <= 0)
        return 0;
    const sf_count_t n = sf_read_raw(static_cast<SNDFILE*>(m_file), out, bytes);
    return n > 0 ? n : 0;
}

bool AudioDecoder::seek(std::int64_t frame)
{
    if (!m_file || frame < 0)
        return false;
    return sf_seek(static_cast<SNDFILE*>(m_file), frame, SEEK_SET) >= 0;
}

} // namespace mica::audio
