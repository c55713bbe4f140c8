#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace mica::experimental::ui {

/**
 * @brief Reads the video stream of a container and decodes it, frame after frame, into RGBA8
 * pixels (rows top first). Files are read through the file protocol only, URLs through HTTP(S)
 * only, so that a source cannot name other protocols (pipes, lists of further sources).
 *
 * The sound track that goes with the picture, once opened with openAudio, comes out as signed 16-bit
 * samples (mono or stereo) at the rate asked for. Both streams are read from one demuxer: packets
 * read for one wait in a queue for the other, at most "video.max_queued_bytes" of them (default
 * 16,777,216); a file interleaved worse than that plays without its sound (one log line).
 *
 * Frames larger than the setting "video.max_frame_pixels" (default 16,777,216) are refused.
 *
 * A container opened from the network is read by a worker thread once startReading is called:
 * it reads ahead into a queue of at most "video.max_queued_bytes", and the decoder takes packets
 * from there without waiting (WAIT when none has come yet). A read that gets no byte for
 * "video.read_timeout_ms" (default 15,000) ends the reading: the decoder reports ERROR.
 * Otherwise main thread only.
 */
class VideoDecoder {
public:
    /// WAIT: nothing has come from the network yet; ask again later.
    enum class Result { FRAME, END, ERROR, WAIT };

    static constexpr int kDefaultMaxFramePixels = 16777216;
    static constexpr const char* kMaxFramePixelsSetting = "video.max_frame_pixels";
    static constexpr int kDefaultMaxQueuedBytes = 16777216;
    static constexpr const char* kMaxQueuedBytesSetting = "video.max_queued_bytes";
    static constexpr int kDefaultReadTimeoutMs = 15000;
    static constexpr const char* kReadTimeoutSetting = "video.read_timeout_ms";
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    /// Sound packets later than the samples before them by more than this start a new stretch at
    /// their own time (a gap in the track); nearer ones follow on.
    static constexpr double kMaxSoundJitter = 0.1;

    /// What a container's network waits check: its owner cancelling, or a deadline passing (in
    /// engine-clock (Clock) milliseconds). FFmpeg keeps a pointer to it, so it lives as long as the container.
    struct Interrupt {
        std::atomic<bool> cancelled{false};
        std::atomic<int64_t> deadlineMs{kNever};
        /// A deadline passed: every wait is cut short from then on.
        std::atomic<bool> expired{false};
        /// Set by the reading worker only: a deadline counted from the last byte read.
        AVFormatContext* watched{nullptr};
        int64_t watchedBytes{-1};
        int64_t timeoutMs{0};
        /// The callback for openContainer, with the Interrupt as its `opaque`.
        static int check(void* opaque);
    };

    VideoDecoder() = default;
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    /// Opens a local file (`isURL` false) or a network URL; false when it holds no video it can decode.
    bool open(const std::string& source, bool isURL);
    /// Opens and probes a container; may block on the network, so it runs on any thread. A non-zero
    /// `interrupt(opaque)` aborts it (and later reads of the container). Null when it cannot be opened.
    static AVFormatContext* openContainer(const std::string& source, bool isURL, int (*interrupt)(void*),
                                          void* opaque);
    static void closeContainer(AVFormatContext* format);
    /// Takes a container from openContainer (owned from now on, freed on failure) and opens its video.
    bool open(AVFormatContext* format);
    void close();
    bool isOpen() const { return m_codec != nullptr; }

    /// Reads the container on a worker from now on (after openAudio, which reads what the worker
    /// changes). `interrupt` is the one the container was opened with; kept until close.
    /// False when no thread could be started (the decoder then reads in place).
    bool startReading(std::shared_ptr<Interrupt> interrupt);
    /// The worker's read got nothing within the setting: the source is lost.
    bool readStalled() const;

    int width() const { return m_width; }
    int height() const { return m_height; }
    /// Seconds one frame lasts by the stream's frame rate (1/25 when it gives none).
    double frameDuration() const { return m_frameDuration; }

    /// The next frame into `rgba` with its time in seconds.
    Result nextFrame(std::vector<uint8_t>& rgba, double& seconds);
    /// Restarts at the key frame at or before `seconds`; false when the container cannot seek.
    /// The sound restarts at `seconds` itself.
    bool seek(double seconds);

    /// The container has a sound track that could go with the picture.
    bool hasAudioStream() const;
    /// Opens that sound track, resampled to `rate` Hz; false when it cannot be decoded.
    bool openAudio(int rate);
    /// Leaves the sound track out from now on.
    void closeAudio();
    bool hasAudio() const { return m_audioCodec != nullptr; }
    /// 1 or 2 (more channels are mixed down to two).
    int audioChannels() const { return m_audioChannels; }
    int audioRate() const { return m_audioRate; }
    /// The next stretch of sound into `pcm` (interleaved) with the time of its first sample.
    /// END also when the sound track was left out; WAIT while the network has not brought it.
    /// Sound stored after the picture is read up to, with the picture's packets on the way
    /// queued (at most "video.max_queued_bytes" with the sound's). After a gap in the track,
    /// `seconds` jumps to the time of the sound that follows it.
    Result nextAudio(std::vector<int16_t>& pcm, double& seconds);

private:
    /// Packets of one stream read ahead of their decoder, oldest first.
    struct PacketQueue {
        std::deque<AVPacket*> packets;
        int64_t bytes{0};
        void push(AVPacket* packet);
        AVPacket* pop();
        void clear();
    };

    Result receive(std::vector<uint8_t>& rgba, double& seconds);
    /// Converts the decoded sound frame; FRAME with samples, END when all of it lies before the seek target.
    Result receiveAudio(std::vector<int16_t>& pcm, double& seconds);
    enum class Read { PACKET, END, WAIT, STALLED };
    /// Reads one packet into its stream's queue (or takes one from the worker).
    Read readPacket();
    /// The worker: reads packets into m_reader's queue while there is room, and seeks when asked.
    void readLoop();
    void stopReading();
    /// Seconds from the container's origin of a time in a stream's `timeBase`.
    double secondsOf(int64_t pts, double timeBase) const;

    AVFormatContext* m_format{nullptr};
    AVCodecContext* m_codec{nullptr};
    AVFrame* m_frame{nullptr};
    AVPacket* m_packet{nullptr};
    SwsContext* m_scaler{nullptr};
    int m_stream{-1};
    int m_width{0};
    int m_height{0};
    double m_timeBase{0};
    double m_frameDuration{1.0 / 25};
    bool m_draining{false};
    // Seconds of the container's first packet: both streams count from it.
    double m_origin{0};
    bool m_endOfInput{false};
    PacketQueue m_videoPackets;
    PacketQueue m_audioPackets;

    /// What the main thread and the reading worker share, under `mutex`.
    struct Reader {
        std::mutex mutex;
        std::condition_variable wake;
        PacketQueue packets;
        int64_t maxBytes{0};
        bool stop{false};
        bool end{false};
        bool stalled{false};
        bool seekAsked{false};
        int64_t seekTarget{0};
        // Streams whose packets are kept; the others are dropped as they come.
        int videoStream{-1};
        int audioStream{-1};
    };
    std::unique_ptr<Reader> m_reader;
    std::shared_ptr<Interrupt> m_interrupt;
    std::thread m_readThread;

    AVCodecContext* m_audioCodec{nullptr};
    AVFrame* m_audioFrame{nullptr};
    SwrContext* m_resampler{nullptr};
    int m_audioStream{-1};
    double m_audioTimeBase{0};
    int m_audioRate{0};
    int m_audioChannels{0};
    bool m_audioDraining{false};
    // What the resampler was made for, to remake it when a frame differs.
    int m_resamplerFormat{-1};
    int m_resamplerRate{0};
    int m_resamplerChannels{0};
    // Time of the next sample out; sound before the seek target is dropped.
    double m_audioNext{0};
    bool m_audioNextKnown{false};
    double m_audioFrom{0};
};

} // namespace mica::experimental::ui
