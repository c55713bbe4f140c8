#include "widgets/VideoDecoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <mutex>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/base/LibraryLoader.h"
#include "core/base/Clock.h"
#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/base/WorkerThreads.h"

namespace mica::experimental::ui {

namespace {

// FFmpeg is opened with the first video rather than linked: its libraries and the codec libraries
// they pull in cost megabytes of resident memory in a game that plays no video. The headers still
// give the types, constants and inline helpers; every exported function goes through this table.
#define MICA_FFMPEG_FUNCTIONS(X) \
    X(avutil, av_channel_layout_copy) \
    X(avutil, av_channel_layout_default) \
    X(avutil, av_channel_layout_uninit) \
    X(avutil, av_dict_free) \
    X(avutil, av_dict_set) \
    X(avutil, av_frame_alloc) \
    X(avutil, av_frame_free) \
    X(avutil, av_frame_unref) \
    X(avutil, av_log_set_level) \
    X(avcodec, av_packet_alloc) \
    X(avcodec, av_packet_free) \
    X(avcodec, av_packet_move_ref) \
    X(avcodec, av_packet_unref) \
    X(avcodec, avcodec_alloc_context3) \
    X(avcodec, avcodec_flush_buffers) \
    X(avcodec, avcodec_free_context) \
    X(avcodec, avcodec_open2) \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_receive_frame) \
    X(avcodec, avcodec_send_packet) \
    X(avformat, av_find_best_stream) \
    X(avformat, av_read_frame) \
    X(avformat, av_seek_frame) \
    X(avformat, avformat_alloc_context) \
    X(avformat, avformat_close_input) \
    X(avformat, avformat_find_stream_info) \
    X(avformat, avformat_open_input) \
    X(swresample, swr_alloc_set_opts2) \
    X(swresample, swr_convert) \
    X(swresample, swr_free) \
    X(swresample, swr_get_delay) \
    X(swresample, swr_get_out_samples) \
    X(swresample, swr_init) \
    X(swscale, sws_freeContext) \
    X(swscale, sws_getCachedContext) \
    X(swscale, sws_scale)

struct FFmpeg {
#define MICA_FFMPEG_POINTER(library, name) decltype(&::name) name{};
    MICA_FFMPEG_FUNCTIONS(MICA_FFMPEG_POINTER)
#undef MICA_FFMPEG_POINTER
};

enum FFmpegLibrary { avutil, swresample, swscale, avcodec, avformat, kFFmpegLibraries };

// The exact versions the headers describe: another major version lays its structures out differently.
constexpr const char* kFFmpegSonames[kFFmpegLibraries] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

FFmpeg g_ffmpegTable;
std::atomic<const FFmpeg*> g_ffmpeg{nullptr};

/// The table once FFmpeg is loaded, null while it is not (never loads it).
const FFmpeg* loadedFFmpeg() { return g_ffmpeg.load(std::memory_order_acquire); }

/// Loads FFmpeg on the first call (from any thread); null, after one log line, when it is missing.
const FFmpeg* loadFFmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FFmpeg table;
        const LibraryFunction functions[] = {
#define MICA_FFMPEG_SLOT(library, name) {library, #name, &table.name},
            MICA_FFMPEG_FUNCTIONS(MICA_FFMPEG_SLOT)
#undef MICA_FFMPEG_SLOT
        };
        if (!loadLibraryFunctions("VideoDecoder", "FFmpeg", kFFmpegSonames, kFFmpegLibraries, functions,
                                  std::size(functions)))
            return;
        // The decoder reports its own failures; FFmpeg's messages would only repeat them.
        table.av_log_set_level(AV_LOG_FATAL);
        g_ffmpegTable = table;
        g_ffmpeg.store(&g_ffmpegTable, std::memory_order_release);
    });
    return loadedFFmpeg();
}

/// Only where something FFmpeg made exists, which means it is loaded.
const FFmpeg& ff() { return *loadedFFmpeg(); }

constexpr const char* kFileProtocols = "file";
constexpr const char* kNetworkProtocols = "http,https,tcp,tls";
constexpr double kMaxSeekSeconds = 1e9;
constexpr double kMaxTicks = 4e18;
// What a queued packet costs beyond its bytes, so that empty packets count too.
constexpr int64_t kPacketOverhead = 64;
// Sound frames decoded in one nextAudio call at most (frames cut away by a seek come out empty).
constexpr int kMaxAudioSteps = 4096;

int maxFramePixels()
{
    return std::max(1, Settings::getInstance()->getInt(VideoDecoder::kMaxFramePixelsSetting,
                                                        VideoDecoder::kDefaultMaxFramePixels));
}

int64_t maxQueuedBytes()
{
    return std::max(1, Settings::getInstance()->getInt(VideoDecoder::kMaxQueuedBytesSetting,
                                                        VideoDecoder::kDefaultMaxQueuedBytes));
}

int readTimeoutMs()
{
    return std::max(1, Settings::getInstance()->getInt(VideoDecoder::kReadTimeoutSetting,
                                                        VideoDecoder::kDefaultReadTimeoutMs));
}

int64_t nowMs()
{
    // The engine's clock, so that a test moving time by hand moves the network deadlines too.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

double timeBaseOf(const AVStream* stream)
{
    const double timeBase = av_q2d(stream->time_base);
    return timeBase > 0 ? timeBase : 1.0 / AV_TIME_BASE;
}

double startSeconds(const AVStream* stream)
{
    const double timeBase = av_q2d(stream->time_base);
    if (stream->start_time == AV_NOPTS_VALUE || !(timeBase > 0))
        return 0;
    return static_cast<double>(stream->start_time) * timeBase;
}

} // namespace

void VideoDecoder::PacketQueue::push(AVPacket* packet)
{
    bytes += packet->size + kPacketOverhead;
    packets.push_back(packet);
}

AVPacket* VideoDecoder::PacketQueue::pop()
{
    if (packets.empty())
        return nullptr;
    AVPacket* packet = packets.front();
    packets.pop_front();
    bytes -= packet->size + kPacketOverhead;
    return packet;
}

void VideoDecoder::PacketQueue::clear()
{
    for (AVPacket*& packet : packets)
        ff().av_packet_free(&packet);
    packets.clear();
    bytes = 0;
}

int VideoDecoder::Interrupt::check(void* opaque)
{
    auto* self = static_cast<Interrupt*>(opaque);
    // The engine shuts down: a network open or read ends now, not at its deadline.
    if (self->cancelled.load() || WorkerThreads::stopRequested())
        return 1;
    if (self->expired.load())
        return 1;
    const int64_t deadline = self->deadlineMs.load();
    if (deadline == kNever)
        return 0;
    const int64_t now = nowMs();
    // Bytes coming in, however slowly, put the deadline off: only silence ends the read.
    if (self->watched != nullptr && self->watched->pb != nullptr && self->watched->pb->bytes_read != self->watchedBytes) {
        self->watchedBytes = self->watched->pb->bytes_read;
        self->deadlineMs = now + self->timeoutMs;
        return 0;
    }
    if (now < deadline)
        return 0;
    // Stays interrupted: what FFmpeg tries after the failed read (a reconnect) must not read on.
    self->expired = true;
    return 1;
}

VideoDecoder::~VideoDecoder() { close(); }

void VideoDecoder::close()
{
    stopReading();
    closeAudio();
    m_videoPackets.clear();
    // Nothing to free before FFmpeg was ever loaded.
    if (loadedFFmpeg() != nullptr) {
        ff().sws_freeContext(m_scaler);
        ff().av_packet_free(&m_packet);
        ff().av_frame_free(&m_frame);
        ff().avcodec_free_context(&m_codec);
        ff().avformat_close_input(&m_format);
    }
    // Only now: the container's network layer calls it until it is closed.
    m_interrupt.reset();
    m_scaler = nullptr;
    m_stream = -1;
    m_width = m_height = 0;
    m_draining = false;
    m_endOfInput = false;
    m_origin = 0;
}

void VideoDecoder::closeAudio()
{
    m_audioPackets.clear();
    if (loadedFFmpeg() != nullptr) {
        ff().swr_free(&m_resampler);
        ff().av_frame_free(&m_audioFrame);
        ff().avcodec_free_context(&m_audioCodec);
    }
    m_audioStream = -1;
    m_audioRate = m_audioChannels = 0;
    m_audioDraining = false;
    m_resamplerFormat = -1;
    m_resamplerRate = m_resamplerChannels = 0;
    m_audioNextKnown = false;
    m_audioFrom = 0;
}

AVFormatContext* VideoDecoder::openContainer(const std::string& source, bool isURL, int (*interrupt)(void*),
                                             void* opaque)
{
    if (loadFFmpeg() == nullptr)
        return nullptr;

    AVFormatContext* format = ff().avformat_alloc_context();
    if (format == nullptr)
        return nullptr;
    if (interrupt != nullptr) {
        format->interrupt_callback.callback = interrupt;
        format->interrupt_callback.opaque = opaque;
    }
    AVDictionary* options = nullptr;
    ff().av_dict_set(&options, "protocol_whitelist", isURL ? kNetworkProtocols : kFileProtocols, 0);
    const std::string url = isURL ? source : "file:" + source;
    // Frees the context itself when it fails.
    const int opened = ff().avformat_open_input(&format, url.c_str(), nullptr, &options);
    ff().av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    if (ff().avformat_find_stream_info(format, nullptr) < 0) {
        ff().avformat_close_input(&format);
        return nullptr;
    }
    return format;
}

void VideoDecoder::closeContainer(AVFormatContext* format)
{
    if (format != nullptr)
        ff().avformat_close_input(&format);
}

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
    m_stream = ff().av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream == AVERROR_STREAM_NOT_FOUND)
        log("VideoDecoder: the source has no picture, only %s",
            ff().av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0 ? "sound" : "other tracks");
    else if (m_stream < 0 || codec == nullptr)
        log("VideoDecoder: the source's picture is in a format that cannot be decoded");
    if (m_stream < 0 || codec == nullptr) {
        close();
        return false;
    }
    AVStream* stream = m_format->streams[m_stream];
    m_codec = ff().avcodec_alloc_context3(codec);
    if (m_codec == nullptr || ff().avcodec_parameters_to_context(m_codec, stream->codecpar) < 0) {
        close();
        return false;
    }
    // One thread: frames come out in the same order and timing on every run.
    m_codec->thread_count = 1;
    if (ff().avcodec_open2(m_codec, codec, nullptr) < 0) {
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
    m_timeBase = timeBaseOf(stream);
    m_origin = stream->start_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(stream->start_time) * m_timeBase;
    // A sound track that starts first sets the time both count from, so that they stay together.
    const int audio = ff().av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, m_stream, nullptr, 0);
    if (audio >= 0 && m_format->streams[audio]->start_time != AV_NOPTS_VALUE)
        m_origin = std::min(m_origin, startSeconds(m_format->streams[audio]));
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    m_frameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 25;
    m_frame = ff().av_frame_alloc();
    m_packet = ff().av_packet_alloc();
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
    m_scaler = ff().sws_getCachedContext(m_scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), m_width,
                                    m_height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (m_scaler == nullptr)
        return Result::ERROR;
    rgba.resize(static_cast<size_t>(m_width) * m_height * 4);
    uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {m_width * 4, 0, 0, 0};
    if (ff().sws_scale(m_scaler, f->data, f->linesize, 0, f->height, planes, strides) <= 0)
        return Result::ERROR;
    const int64_t pts = f->best_effort_timestamp;
    seconds = pts == AV_NOPTS_VALUE ? 0.0 : secondsOf(pts, m_timeBase);
    ff().av_frame_unref(m_frame);
    return Result::FRAME;
}

double VideoDecoder::secondsOf(int64_t pts, double timeBase) const
{
    // In double: a hostile file's times may be anything.
    return static_cast<double>(pts) * timeBase - m_origin;
}

VideoDecoder::Read VideoDecoder::readPacket()
{
    if (m_endOfInput)
        return Read::END;
    if (m_reader) {
        Reader& r = *m_reader;
        const std::lock_guard<std::mutex> lock(r.mutex);
        AVPacket* packet = r.packets.pop();
        if (packet == nullptr) {
            if (r.stalled)
                return Read::STALLED;
            if (!r.end)
                return Read::WAIT;
            m_endOfInput = true;
            return Read::END;
        }
        ff().av_packet_move_ref(m_packet, packet);
        ff().av_packet_free(&packet);
        r.wake.notify_one(); // room again
    } else if (ff().av_read_frame(m_format, m_packet) < 0) {
        // The end of the container (or what is left of it).
        m_endOfInput = true;
        return Read::END;
    }
    PacketQueue* queue = m_packet->stream_index == m_stream                 ? &m_videoPackets
                         : hasAudio() && m_packet->stream_index == m_audioStream ? &m_audioPackets
                                                                                : nullptr;
    AVPacket* kept = queue != nullptr ? ff().av_packet_alloc() : nullptr;
    if (kept == nullptr) {
        ff().av_packet_unref(m_packet);
        return Read::PACKET;
    }
    ff().av_packet_move_ref(kept, m_packet);
    queue->push(kept);
    if (hasAudio() && m_videoPackets.bytes + m_audioPackets.bytes > maxQueuedBytes()) {
        log("VideoDecoder: the sound lies too far from the picture in the file, it is left out (setting \"%s\")",
            kMaxQueuedBytesSetting);
        closeAudio();
    }
    return Read::PACKET;
}

bool VideoDecoder::startReading(std::shared_ptr<Interrupt> interrupt)
{
    if (!isOpen() || m_reader || interrupt == nullptr)
        return false;
    auto reader = std::make_unique<Reader>();
    reader->maxBytes = maxQueuedBytes();
    reader->videoStream = m_stream;
    reader->audioStream = hasAudio() ? m_audioStream : -1;
    interrupt->timeoutMs = readTimeoutMs();
    interrupt->watched = m_format;
    interrupt->watchedBytes = -1;
    interrupt->deadlineMs = kNever;
    m_interrupt = std::move(interrupt);
    m_reader = std::move(reader);
    try {
        m_readThread = std::thread([this] { readLoop(); });
    } catch (const std::system_error&) {
        m_reader.reset();
        return false;
    }
    return true;
}

void VideoDecoder::stopReading()
{
    if (!m_reader)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_reader->mutex);
        m_reader->stop = true;
    }
    // Ends a read waiting on the network at its next check.
    m_interrupt->cancelled = true;
    m_reader->wake.notify_one();
    m_readThread.join();
    m_reader->packets.clear();
    m_reader.reset();
}

bool VideoDecoder::readStalled() const
{
    if (!m_reader)
        return false;
    const std::lock_guard<std::mutex> lock(m_reader->mutex);
    return m_reader->stalled && m_reader->packets.packets.empty();
}

void VideoDecoder::readLoop()
{
    Reader& r = *m_reader;
    Interrupt& interrupt = *m_interrupt;
    AVPacket* packet = ff().av_packet_alloc();
    std::unique_lock<std::mutex> lock(r.mutex);
    const int timeoutMs = static_cast<int>(interrupt.timeoutMs);
    while (packet != nullptr) {
        r.wake.wait(lock, [&r] {
            return r.stop || r.seekAsked || (!r.end && !r.stalled && r.packets.bytes < r.maxBytes);
        });
        if (r.stop)
            break;
        const bool seeking = r.seekAsked;
        const int64_t target = r.seekTarget;
        r.seekAsked = false;
        lock.unlock();
        interrupt.watchedBytes = -1;
        interrupt.deadlineMs = nowMs() + timeoutMs;
        const int done = seeking ? ff().av_seek_frame(m_format, r.videoStream, target, AVSEEK_FLAG_BACKWARD)
                                 : ff().av_read_frame(m_format, packet);
        // Also when the read returned something: FFmpeg's error stays with the stream, and what
        // came last may be cut short.
        const bool expired = !interrupt.cancelled && interrupt.expired;
        interrupt.deadlineMs = kNever;
        lock.lock();
        if (r.stop)
            break;
        if (r.seekAsked) {
            // Asked to go elsewhere meanwhile: what came belongs to the old place.
            if (!seeking && done >= 0)
                ff().av_packet_unref(packet);
            continue;
        }
        if (expired) {
            if (!seeking && done >= 0)
                ff().av_packet_unref(packet);
            r.stalled = true;
            continue;
        }
        if (seeking) {
            // A failed seek reads on from where it was.
            r.end = false;
            continue;
        }
        if (done < 0) {
            r.end = true;
            continue;
        }
        if (packet->stream_index != r.videoStream && packet->stream_index != r.audioStream) {
            ff().av_packet_unref(packet);
            continue;
        }
        AVPacket* kept = ff().av_packet_alloc();
        if (kept == nullptr) {
            ff().av_packet_unref(packet);
            continue;
        }
        ff().av_packet_move_ref(kept, packet);
        r.packets.push(kept);
    }
    if (packet == nullptr)
        r.stalled = true;
    ff().av_packet_free(&packet);
}

VideoDecoder::Result VideoDecoder::nextFrame(std::vector<uint8_t>& rgba, double& seconds)
{
    if (!isOpen())
        return Result::ERROR;
    for (;;) {
        const int got = ff().avcodec_receive_frame(m_codec, m_frame);
        if (got == 0)
            return receive(rgba, seconds);
        if (got == AVERROR_EOF)
            return Result::END;
        if (got != AVERROR(EAGAIN))
            return Result::ERROR;
        if (m_draining)
            return Result::END;
        AVPacket* packet = m_videoPackets.pop();
        if (packet == nullptr) {
            const Read read = readPacket();
            if (read == Read::PACKET)
                continue;
            if (read == Read::WAIT)
                return Result::WAIT;
            if (read == Read::STALLED)
                return Result::ERROR;
            // Nothing more to read: drain the decoder.
            m_draining = true;
            if (ff().avcodec_send_packet(m_codec, nullptr) < 0)
                return Result::END;
            continue;
        }
        const int sent = ff().avcodec_send_packet(m_codec, packet);
        ff().av_packet_free(&packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
            return Result::ERROR;
    }
}

bool VideoDecoder::seek(double seconds)
{
    if (!isOpen())
        return false;
    const double to = std::clamp(seconds, 0.0, kMaxSeekSeconds);
    const double ticks = (to + m_origin) / m_timeBase;
    const int64_t target = static_cast<int64_t>(std::clamp(ticks, -kMaxTicks, kMaxTicks));
    if (m_reader) {
        // The worker seeks; what it read ahead belongs to the old place.
        const std::lock_guard<std::mutex> lock(m_reader->mutex);
        if (m_reader->stalled)
            return false;
        m_reader->packets.clear();
        m_reader->seekAsked = true;
        m_reader->seekTarget = target;
        m_reader->end = false;
        m_reader->wake.notify_one();
    } else if (ff().av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    ff().avcodec_flush_buffers(m_codec);
    m_videoPackets.clear();
    m_draining = false;
    m_endOfInput = false;
    if (hasAudio()) {
        ff().avcodec_flush_buffers(m_audioCodec);
        m_audioPackets.clear();
        // Samples the resampler still holds belong to the old position.
        ff().swr_free(&m_resampler);
        m_resamplerFormat = -1;
        m_audioDraining = false;
        m_audioNextKnown = false;
        m_audioFrom = to;
    }
    return true;
}

bool VideoDecoder::hasAudioStream() const
{
    return m_format != nullptr && m_stream >= 0 &&
           ff().av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, m_stream, nullptr, 0) >= 0;
}

bool VideoDecoder::openAudio(int rate)
{
    closeAudio();
    if (!isOpen() || rate <= 0)
        return false;
    const AVCodec* codec = nullptr;
    const int stream = ff().av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, m_stream, &codec, 0);
    if (stream < 0 || codec == nullptr)
        return false;
    m_audioCodec = ff().avcodec_alloc_context3(codec);
    if (m_audioCodec == nullptr ||
        ff().avcodec_parameters_to_context(m_audioCodec, m_format->streams[stream]->codecpar) < 0) {
        closeAudio();
        return false;
    }
    m_audioCodec->thread_count = 1;
    m_audioFrame = ff().av_frame_alloc();
    if (m_audioFrame == nullptr || ff().avcodec_open2(m_audioCodec, codec, nullptr) < 0 ||
        m_audioCodec->ch_layout.nb_channels <= 0 || m_audioCodec->sample_rate <= 0) {
        closeAudio();
        return false;
    }
    m_audioStream = stream;
    m_audioTimeBase = timeBaseOf(m_format->streams[stream]);
    m_audioRate = rate;
    m_audioChannels = std::min(2, m_audioCodec->ch_layout.nb_channels);
    m_audioFrom = 0;
    return true;
}

VideoDecoder::Result VideoDecoder::receiveAudio(std::vector<int16_t>& pcm, double& seconds)
{
    AVFrame* f = m_audioFrame;
    const int channels = f->ch_layout.nb_channels;
    if (f->nb_samples <= 0 || f->sample_rate <= 0 || channels <= 0) {
        ff().av_frame_unref(f);
        return Result::END;
    }
    if (m_resampler == nullptr || f->format != m_resamplerFormat || f->sample_rate != m_resamplerRate ||
        channels != m_resamplerChannels) {
        ff().swr_free(&m_resampler);
        AVChannelLayout in{};
        AVChannelLayout out{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            ff().av_channel_layout_default(&in, channels);
        else if (ff().av_channel_layout_copy(&in, &f->ch_layout) < 0)
            ff().av_channel_layout_default(&in, channels);
        ff().av_channel_layout_default(&out, m_audioChannels);
        const int made = ff().swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_S16, m_audioRate, &in,
                                             static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        ff().av_channel_layout_uninit(&in);
        ff().av_channel_layout_uninit(&out);
        if (made < 0 || ff().swr_init(m_resampler) < 0) {
            ff().swr_free(&m_resampler);
            ff().av_frame_unref(f);
            return Result::ERROR;
        }
        m_resamplerFormat = f->format;
        m_resamplerRate = f->sample_rate;
        m_resamplerChannels = channels;
    }
    const int most = ff().swr_get_out_samples(m_resampler, f->nb_samples);
    if (most < 0 || static_cast<int64_t>(most) * m_audioChannels * 2 > maxQueuedBytes()) {
        ff().av_frame_unref(f);
        return Result::ERROR;
    }
    pcm.resize(static_cast<size_t>(most) * m_audioChannels);
    // Samples of the frames before, still in the resampler, come out first.
    const int64_t held = ff().swr_get_delay(m_resampler, m_audioRate);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
    const int made =
        ff().swr_convert(m_resampler, planes, most, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    const int64_t pts = f->best_effort_timestamp;
    if (!m_audioNextKnown) {
        m_audioNext = pts == AV_NOPTS_VALUE ? m_audioFrom : secondsOf(pts, m_audioTimeBase);
        m_audioNextKnown = true;
    } else if (pts != AV_NOPTS_VALUE) {
        // After a gap in the track its time comes from the packets again (the sound puts
        // silence in the gap); smaller steps are the packets' rounding.
        const double at = secondsOf(pts, m_audioTimeBase) - static_cast<double>(std::max<int64_t>(held, 0)) / m_audioRate;
        if (at > m_audioNext + kMaxSoundJitter)
            m_audioNext = at;
    }
    ff().av_frame_unref(f);
    if (made < 0)
        return Result::ERROR;
    pcm.resize(static_cast<size_t>(made) * m_audioChannels);
    // One stretch follows the other: the clock counts samples, not the packets' times.
    seconds = m_audioNext;
    m_audioNext += static_cast<double>(made) / m_audioRate;
    if (seconds < m_audioFrom) {
        const double cut = std::ceil((m_audioFrom - seconds) * m_audioRate - 1e-6);
        const size_t drop = static_cast<size_t>(std::min<double>(cut, made));
        pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(drop * m_audioChannels));
        seconds += static_cast<double>(drop) / m_audioRate;
    }
    return pcm.empty() ? Result::END : Result::FRAME;
}

VideoDecoder::Result VideoDecoder::nextAudio(std::vector<int16_t>& pcm, double& seconds)
{
    const auto fail = [this] {
        log("VideoDecoder: the sound track cannot be decoded, the video plays on without it");
        closeAudio();
        return Result::ERROR;
    };
    for (int step = 0; step < kMaxAudioSteps && hasAudio(); ++step) {
        const int got = ff().avcodec_receive_frame(m_audioCodec, m_audioFrame);
        if (got == 0) {
            const Result r = receiveAudio(pcm, seconds);
            if (r == Result::END)
                continue; // nothing left of this frame
            return r == Result::ERROR ? fail() : r;
        }
        if (got == AVERROR_EOF)
            return Result::END;
        if (got != AVERROR(EAGAIN))
            return fail();
        if (m_audioDraining)
            return Result::END;
        AVPacket* packet = m_audioPackets.pop();
        if (packet == nullptr) {
            // Sound stored late in the file is read up to: the picture's packets on the way wait
            // in their queue, bounded in bytes (readPacket leaves the sound out past that).
            const Read read = readPacket();
            if (read == Read::PACKET)
                continue;
            // A lost source is the picture's to report; the sound waits with it.
            if (read == Read::WAIT || read == Read::STALLED)
                return Result::WAIT;
            m_audioDraining = true;
            if (ff().avcodec_send_packet(m_audioCodec, nullptr) < 0)
                return Result::END;
            continue;
        }
        const int sent = ff().avcodec_send_packet(m_audioCodec, packet);
        ff().av_packet_free(&packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
            return fail();
    }
    if (!hasAudio())
        return Result::END;
    // Bounded work: the caller asks again on its next frame.
    pcm.clear();
    seconds = m_audioNext;
    return Result::FRAME;
}

} // namespace mica::experimental::ui
