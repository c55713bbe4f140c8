#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace mica::test {

/// The colours of the bars, left to right in frame 0; frame i starts at colour i.
inline const uint8_t kBarColours[8][3] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0},
};

/// The tone of a sound track written with the bars: 440 Hz before `changeAt` seconds, 880 Hz from it.
inline constexpr double kLowTone = 440.0;
inline constexpr double kHighTone = 880.0;

/// What writeColourBars writes.
struct ColourBars {
    int frames{10};
    int width{64};
    int height{32};
    int fps{10};
    const char* container{"mp4"};
    AVCodecID codec{AV_CODEC_ID_MPEG4};
    /// Every frame a key frame when 1.
    int keyFrameInterval{1};
    /// Seconds of tone (none when 0) on `toneChannels` alike (1 or 2), at `toneRate` Hz, in `toneCodec`.
    double toneSeconds{0};
    int toneChannels{2};
    int toneRate{48000};
    double toneChangeAt{0.5};
    AVCodecID toneCodec{AV_CODEC_ID_PCM_S16LE};
    /// Seconds of the picture before the tone's first sample.
    double toneStart{0};
    /// MP4 with its index first, readable front to back without a seek.
    bool indexFirst{false};
    /// Every sound packet stored after the whole picture (a badly interleaved, valid file).
    bool toneAfterPicture{false};
    /// A gap of `toneGapSeconds` in the tone's time after `toneGapAt` seconds of it (no packets).
    double toneGapAt{0};
    double toneGapSeconds{0};
};

/// The tone's sample at `i` (of `rate` a second), amplitude 8000 of 32767.
inline double toneSample(int64_t i, int rate, double changeAt)
{
    const double t = static_cast<double>(i) / rate;
    const double hz = t < changeAt ? kLowTone : kHighTone;
    return 8000.0 * std::sin(2.0 * M_PI * hz * t);
}

/**
 * Writes `spec.frames` frames of colour bars at `spec.fps` frames a second: eight bars of equal
 * width, frame i shifted by i colours, optionally with a tone track. False when it cannot be written.
 */
inline bool writeColourBars(const std::string& path, const ColourBars& spec)
{
    const int width = spec.width;
    const int height = spec.height;
    const AVCodec* codec = avcodec_find_encoder(spec.codec);
    const AVCodec* toneCodec = spec.toneSeconds > 0 ? avcodec_find_encoder(spec.toneCodec) : nullptr;
    AVFormatContext* out = nullptr;
    if (codec == nullptr || (spec.toneSeconds > 0 && toneCodec == nullptr) ||
        avformat_alloc_output_context2(&out, nullptr, spec.container, path.c_str()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    AVStream* toneStream = toneCodec ? avformat_new_stream(out, nullptr) : nullptr;
    AVCodecContext* a = toneCodec ? avcodec_alloc_context3(toneCodec) : nullptr;
    AVFrame* toneFrame = toneCodec ? av_frame_alloc() : nullptr;
    bool ok = stream && c && frame && packet && sws && (!toneCodec || (toneStream && a && toneFrame));
    if (ok) {
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, spec.fps};
        c->framerate = AVRational{spec.fps, 1};
        c->gop_size = spec.keyFrameInterval;
        c->max_b_frames = 0;
        c->thread_count = 1;
        if (spec.codec == AV_CODEC_ID_MPEG4) {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * 2;
        } else {
            av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        }
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, c) >= 0;
    }
    if (ok && a) {
        a->sample_fmt = toneCodec->sample_fmts ? toneCodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        a->sample_rate = spec.toneRate;
        a->time_base = AVRational{1, spec.toneRate};
        a->bit_rate = 128000;
        const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        ok = av_channel_layout_copy(&a->ch_layout, spec.toneChannels == 1 ? &mono : &stereo) >= 0;
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = ok && avcodec_open2(a, toneCodec, nullptr) >= 0 &&
             avcodec_parameters_from_context(toneStream->codecpar, a) >= 0;
        toneStream->time_base = a->time_base;
        toneFrame->format = a->sample_fmt;
        toneFrame->sample_rate = a->sample_rate;
        toneFrame->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
        ok = ok && av_channel_layout_copy(&toneFrame->ch_layout, &a->ch_layout) >= 0 &&
             av_frame_get_buffer(toneFrame, 0) >= 0;
    }
    if (ok) {
        stream->time_base = c->time_base;
        frame->format = c->pix_fmt;
        frame->width = width;
        frame->height = height;
        // Without an edit list: the one the muxer writes here would cut the last frame.
        AVDictionary* options = nullptr;
        if (std::string(spec.container) == "mp4")
            av_dict_set(&options, "use_editlist", "0", 0);
        if (spec.indexFirst)
            av_dict_set(&options, "movflags", "faststart", 0);
        ok = av_frame_get_buffer(frame, 0) >= 0 && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(out, &options) >= 0;
        av_dict_free(&options);
    }
    auto drain = [&](AVCodecContext* ctx, AVStream* s, AVFrame* input) {
        if (avcodec_send_frame(ctx, input) < 0)
            return false;
        while (avcodec_receive_packet(ctx, packet) == 0) {
            av_packet_rescale_ts(packet, ctx->time_base, s->time_base);
            packet->stream_index = s->index;
            if ((spec.toneAfterPicture ? av_write_frame(out, packet) : av_interleaved_write_frame(out, packet)) < 0)
                return false;
        }
        return true;
    };
    const int64_t toneTotal = static_cast<int64_t>(std::llround(spec.toneSeconds * spec.toneRate));
    int64_t toneWritten = 0;
    // The tone up to `until` samples, in whole encoder frames (the last one may be shorter).
    const int chunk = toneFrame ? toneFrame->nb_samples : 0;
    auto writeTone = [&](int64_t until) {
        while (ok && a && toneWritten < std::min(until, toneTotal)) {
            const int n = static_cast<int>(std::min<int64_t>(chunk, toneTotal - toneWritten));
            ok = av_frame_make_writable(toneFrame) >= 0;
            toneFrame->nb_samples = n;
            for (int i = 0; ok && i < n; ++i) {
                const double v = toneSample(toneWritten + i, spec.toneRate, spec.toneChangeAt);
                if (a->sample_fmt == AV_SAMPLE_FMT_S16) {
                    auto* s = reinterpret_cast<int16_t*>(toneFrame->data[0]);
                    for (int k = 0; k < spec.toneChannels; ++k)
                        s[spec.toneChannels * i + k] = static_cast<int16_t>(v);
                } else if (a->sample_fmt == AV_SAMPLE_FMT_FLTP) {
                    for (int k = 0; k < spec.toneChannels; ++k)
                        reinterpret_cast<float*>(toneFrame->data[k])[i] = static_cast<float>(v / 32768.0);
                } else {
                    ok = false;
                }
            }
            toneFrame->pts = toneWritten + std::llround(spec.toneStart * spec.toneRate);
            if (spec.toneGapSeconds > 0 && toneWritten >= std::llround(spec.toneGapAt * spec.toneRate))
                toneFrame->pts += std::llround(spec.toneGapSeconds * spec.toneRate);
            ok = ok && drain(a, toneStream, toneFrame);
            toneWritten += n;
        }
    };
    const int barWidth = std::max(1, width / 8);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int i = 0; ok && i < spec.frames; ++i) {
        if (!spec.toneAfterPicture)
            writeTone(static_cast<int64_t>(i + 1) * spec.toneRate / spec.fps);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    rgb[(static_cast<size_t>(y) * width + x) * 3 + k] = kBarColours[(x / barWidth + i) % 8][k];
        const uint8_t* src[1] = {rgb.data()};
        const int srcStride[1] = {width * 3};
        ok = ok && av_frame_make_writable(frame) >= 0 &&
             sws_scale(sws, src, srcStride, 0, height, frame->data, frame->linesize) == height;
        frame->pts = i;
        ok = ok && drain(c, stream, frame);
    }
    if (spec.toneAfterPicture)
        ok = ok && drain(c, stream, nullptr);
    writeTone(toneTotal);
    ok = ok && (spec.toneAfterPicture || drain(c, stream, nullptr)) && (!a || drain(a, toneStream, nullptr)) &&
         av_write_trailer(out) >= 0;
    if (out && out->pb)
        avio_closep(&out->pb);
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&toneFrame);
    avcodec_free_context(&c);
    avcodec_free_context(&a);
    avformat_free_context(out);
    return ok;
}

/**
 * Writes `frames` frames of 64 x 32 colour bars at 10 frames a second as MPEG-4 Part 2 video (every
 * frame a key frame) in `container` (an FFmpeg muxer name): eight bars 8 pixels wide, frame i
 * shifted by i colours. False when it cannot be written.
 */
inline bool writeColourBarsVideo(const std::string& path, int frames, const char* container = "mp4")
{
    ColourBars spec;
    spec.frames = frames;
    spec.container = container;
    return writeColourBars(path, spec);
}

} // namespace mica::test
