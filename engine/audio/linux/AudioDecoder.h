#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mica::audio {

/**
 * @brief Reads a sound file (WAV, AIFF, FLAC, Ogg Vorbis/Opus, MP3, ...) as interleaved 16-bit
 * frames. Not copyable; one decoder per thread.
 *
 * The header's numbers are the file's claims: `open` refuses channel counts and rates no player
 * could use, and callers check sizes derived from `frames()` before they allocate. A damaged file
 * may decode fewer frames than it claims, or not know its length at all: callers read until
 * `readFrames` returns 0. Decoders that produce floating-point samples (Vorbis, Opus, MP3, float
 * PCM) are clamped to full scale instead of wrapping around.
 */
class AudioDecoder {
public:
    AudioDecoder() = default;
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    /// Opens the file; false (and nothing open) when it is missing or not a readable sound.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_file != nullptr; }

    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    /// Frames the header claims (0 when unknown).
    std::int64_t frames() const { return m_frames; }
    /// False when the file does not tell its length (a stream cut short, for one).
    bool framesKnown() const { return m_framesKnown; }
    /// Size of the file on disk.
    std::int64_t fileBytes() const { return m_fileBytes; }
    /// `frames() * bytesPerFrame`, or -1 when the length is unknown or the product overflows.
    std::int64_t claimedBytes(int bytesPerFrame) const;

    /// Container and sample encoding as libsndfile names them (SF_FORMAT_TYPEMASK / SUBMASK / ENDMASK).
    int container() const { return m_container; }
    int encoding() const { return m_encoding; }
    int endian() const { return m_endian; }
    /// Uncompressed PCM in a container that stores it as is: its data cannot be larger than the file.
    bool isLinearPcm() const;
    /// Bytes one sample takes for PCM encodings (stored or, in FLAC, compressed), else 0.
    int pcmBytesPerSample() const;

    /// Decodes up to `frames` frames into `out` (channels() samples each); returns the frames
    /// read, 0 at the end or on an error.
    std::int64_t readFrames(int16_t* out, std::int64_t frames);
    /// Reads the file's own sample bytes unconverted (used for unsigned 8-bit PCM).
    std::int64_t readRaw(void* out, std::int64_t bytes);
    bool seek(std::int64_t frame);

private:
    bool decodesToFloat() const;

    void* m_file{nullptr};
    int m_channels{0};
    int m_sampleRate{0};
    std::int64_t m_frames{0};
    bool m_framesKnown{false};
    std::int64_t m_fileBytes{0};
    int m_container{0};
    int m_encoding{0};
    int m_endian{0};
    std::vector<float> m_floatBlock;
};

/// Sample rates a file may claim; beyond them the per-buffer sizes grow without bound.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 384000;

/// Largest sound decoded whole into memory (16-bit PCM bytes); longer ones are refused, or streamed
/// where the player streams.
constexpr const char* kMaxDecodedBytesSetting = "audio.max_decoded_bytes";
constexpr std::int64_t kDefaultMaxDecodedBytes = 256LL * 1024 * 1024;
/// The setting above; values of 0 or below fall back to the default.
std::int64_t maxDecodedBytes();

/// `a * b` for non-negative operands, or -1 when it does not fit 64 bits.
std::int64_t checkedMultiply(std::int64_t a, std::int64_t b);

} // namespace mica::audio
