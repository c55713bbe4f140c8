#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "widgets/VideoDecoder.h"

using mica::experimental::ui::VideoDecoder;

namespace {

bool mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}

} // namespace

// This suite has its own executable, which does not link FFmpeg: a game that plays no video must
// not carry its pages, so the decoder loads it with the first open and not before.
TEST(VideoDecoderLoad, FFmpegLoadsOnTheFirstOpen)
{
    const std::string codecs = "/libavcodec.so.";
    ASSERT_FALSE(mapped(codecs));
    {
        VideoDecoder unused;
        unused.close();
    }
    EXPECT_FALSE(mapped(codecs)) << "a decoder that never opened loaded FFmpeg";

    VideoDecoder decoder;
    EXPECT_FALSE(decoder.open("/nonexistent/clip.webm", false));
    EXPECT_TRUE(mapped(codecs));
    EXPECT_TRUE(mapped("/libavformat.so."));
}
