#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace mica::test {

/// The colours of the bars, left to right in frame 0; frame i starts at colour i.
inline const uint8_t kBarColours[8][3] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0},
};

/**
 * Writes `frames` frames of 64 x 32 colour bars at 10 frames a second as MPEG-4 Part 2 video (every
 * frame a key frame) in `container` (an FFmpeg muxer name): eight bars 8 pixels wide, frame i
 * shifted by i colours. False when it cannot be written.
 */
inline bool writeColourBarsVideo(const std::string& path, int frames, const char* container = "mp4")
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 32;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVFormatContext* out = nullptr;
    if (codec == nullptr || avformat_alloc_output_context2(&out, nullptr, container, path.c_str()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB24, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    bool ok = stream && c && frame && packet && sws;
    if (ok) {
        c->width = kWidth;
        c->height = kHeight;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 10};
        c->framerate = AVRational{10, 1};
        c->gop_size = 1;
        c->thread_count = 1;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, c) >= 0;
    }
    if (ok) {
        stream->time_base = c->time_base;
        frame->format = c->pix_fmt;
        frame->width = kWidth;
        frame->height = kHeight;
        // Without an edit list: the one the muxer writes here would cut the last frame.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "use_editlist", "0", 0);
        ok = av_frame_get_buffer(frame, 0) >= 0 && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(out, &options) >= 0;
        av_dict_free(&options);
    }
    auto drain = [&](AVFrame* input) {
        if (avcodec_send_frame(c, input) < 0)
            return false;
        while (avcodec_receive_packet(c, packet) == 0) {
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0)
                return false;
        }
        return true;
    };
    std::vector<uint8_t> rgb(kWidth * kHeight * 3);
    for (int i = 0; ok && i < frames; ++i) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int k = 0; k < 3; ++k)
                    rgb[(y * kWidth + x) * 3 + k] = kBarColours[(x / 8 + i) % 8][k];
        const uint8_t* src[1] = {rgb.data()};
        const int srcStride[1] = {kWidth * 3};
        ok = av_frame_make_writable(frame) >= 0 &&
             sws_scale(sws, src, srcStride, 0, kHeight, frame->data, frame->linesize) == kHeight;
        frame->pts = i;
        ok = ok && drain(frame);
    }
    ok = ok && drain(nullptr) && av_write_trailer(out) >= 0;
    if (out && out->pb)
        avio_closep(&out->pb);
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    avformat_free_context(out);
    return ok;
}

} // namespace mica::test
