#include "widgets/VideoDecoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "core/base/Log.h"
#include "core/base/Settings.h"

namespace mica::experimental::ui {

namespace {

constexpr const char* kFileProtocols = "file";
constexpr const char* kNetworkProtocols = "http,https,tcp,tls";
constexpr double kMaxSeekSeconds = 1e9;
constexpr double kMaxTicks = 4e18;

int maxFramePixels()
{
    return std::max(1, Settings::getInstance()->getInt(VideoDecoder::kMaxFramePixelsSetting,
                                                        VideoDecoder::kDefaultMaxFramePixels));
}

} // namespace

VideoDecoder::~VideoDecoder() { close(); }

void VideoDecoder::close()
{
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
    m_stream = -1;
    m_width = m_height = 0;
    m_draining = false;
}

AVFormatContext* VideoDecoder::openContainer(const std::string& source, bool isURL, int (*interrupt)(void*),
                                             void* opaque)
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;

    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr)
        return nullptr;
    if (interrupt != nullptr) {
        format->interrupt_callback.callback = interrupt;
        format->interrupt_callback.opaque = opaque;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", isURL ? kNetworkProtocols : kFileProtocols, 0);
    const std::string url = isURL ? source : "file:" + source;
    // Frees the context itself when it fails.
    const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return nullptr;
    }
    return format;
}

void VideoDecoder::closeContainer(AVFormatContext* format) { avformat_close_input(&format); }

bool VideoDecoder::open(const std::string& source, bool isURL)
{
    close();
    return open(openContainer(source, isURL, nullptr, nullptr));
}

bool VideoDecoder::open(AVFormatContext* format)
{
    close();
    if (format == nullptr)
        return false;
    m_format = format;
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream < 0 || codec == nullptr) {
        close();
        return false;
    }
    AVStream* stream = m_format->streams[m_stream];
    m_codec = avcodec_alloc_context3(codec);
    if (m_codec == nullptr || avcodec_parameters_to_context(m_codec, stream->codecpar) < 0) {
        close();
        return false;
    }
    // One thread: frames come out in the same order and timing on every run.
    m_codec->thread_count = 1;
    if (avcodec_open2(m_codec, codec, nullptr) < 0) {
        close();
        return false;
    }
    m_width = m_codec->width;
    m_height = m_codec->height;
    if (m_width <= 0 || m_height <= 0 || static_cast<int64_t>(m_width) * m_height > maxFramePixels()) {
        log("VideoDecoder: a frame of %d x %d is refused (setting \"%s\")", m_width, m_height, kMaxFramePixelsSetting);
        close();
        return false;
    }
    m_timeBase = av_q2d(stream->time_base);
    if (!(m_timeBase > 0))
        m_timeBase = 1.0 / AV_TIME_BASE;
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    m_frameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 25;
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_frame == nullptr || m_packet == nullptr) {
        close();
        return false;
    }
    return true;
}

VideoDecoder::Result VideoDecoder::receive(std::vector<uint8_t>& rgba, double& seconds)
{
    // The stream's size may change between frames: the scaler follows the frame, the output keeps
    // the size the stream opened with.
    const AVFrame* f = m_frame;
    if (f->width <= 0 || f->height <= 0 || static_cast<int64_t>(f->width) * f->height > maxFramePixels())
        return Result::ERROR;
    m_scaler = sws_getCachedContext(m_scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), m_width,
                                    m_height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (m_scaler == nullptr)
        return Result::ERROR;
    rgba.resize(static_cast<size_t>(m_width) * m_height * 4);
    uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {m_width * 4, 0, 0, 0};
    if (sws_scale(m_scaler, f->data, f->linesize, 0, f->height, planes, strides) <= 0)
        return Result::ERROR;
    const int64_t pts = f->best_effort_timestamp;
    const int64_t start = m_format->streams[m_stream]->start_time;
    // In double: a hostile file's times may be anything.
    seconds = pts == AV_NOPTS_VALUE
                  ? 0.0
                  : (static_cast<double>(pts) - (start == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(start))) * m_timeBase;
    av_frame_unref(m_frame);
    return Result::FRAME;
}

VideoDecoder::Result VideoDecoder::nextFrame(std::vector<uint8_t>& rgba, double& seconds)
{
    if (!isOpen())
        return Result::ERROR;
    for (;;) {
        const int got = avcodec_receive_frame(m_codec, m_frame);
        if (got == 0)
            return receive(rgba, seconds);
        if (got == AVERROR_EOF)
            return Result::END;
        if (got != AVERROR(EAGAIN))
            return Result::ERROR;
        if (m_draining)
            return Result::END;
        const int read = av_read_frame(m_format, m_packet);
        if (read < 0) {
            // The end of the container (or what is left of it): drain the decoder.
            m_draining = true;
            if (avcodec_send_packet(m_codec, nullptr) < 0)
                return Result::END;
            continue;
        }
        if (m_packet->stream_index == m_stream) {
            const int sent = avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                return Result::ERROR;
        } else {
            av_packet_unref(m_packet);
        }
    }
}

bool VideoDecoder::seek(double seconds)
{
    if (!isOpen())
        return false;
    const int64_t start = m_format->streams[m_stream]->start_time;
    double ticks = std::clamp(seconds, 0.0, kMaxSeekSeconds) / m_timeBase;
    if (start != AV_NOPTS_VALUE)
        ticks += static_cast<double>(start);
    const int64_t target = static_cast<int64_t>(std::clamp(ticks, -kMaxTicks, kMaxTicks));
    if (av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m_codec);
    m_draining = false;
    return true;
}

} // namespace mica::experimental::ui
