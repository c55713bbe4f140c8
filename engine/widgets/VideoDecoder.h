#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace mica::experimental::ui {

/**
 * @brief Reads the video stream of a container and decodes it, frame after frame, into RGBA8
 * pixels (rows top first). Files are read through the file protocol only, URLs through HTTP(S)
 * only, so that a source cannot name other protocols (pipes, lists of further sources).
 *
 * Frames larger than the setting "video.max_frame_pixels" (default 16,777,216) are refused.
 * Main thread only.
 */
class VideoDecoder {
public:
    enum class Result { FRAME, END, ERROR };

    static constexpr int kDefaultMaxFramePixels = 16777216;
    static constexpr const char* kMaxFramePixelsSetting = "video.max_frame_pixels";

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

    int width() const { return m_width; }
    int height() const { return m_height; }
    /// Seconds one frame lasts by the stream's frame rate (1/25 when it gives none).
    double frameDuration() const { return m_frameDuration; }

    /// The next frame into `rgba` with its time in seconds.
    Result nextFrame(std::vector<uint8_t>& rgba, double& seconds);
    /// Restarts at the key frame at or before `seconds`; false when the container cannot seek.
    bool seek(double seconds);

private:
    Result receive(std::vector<uint8_t>& rgba, double& seconds);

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
};

} // namespace mica::experimental::ui
