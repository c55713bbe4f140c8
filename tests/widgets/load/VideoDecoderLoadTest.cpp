#include <gtest/gtest.h>

#include <string>

#include "support/MappedLibrary.h"
#include "widgets/VideoDecoder.h"

using mica::experimental::ui::VideoDecoder;
using mica::test::isLibraryMapped;

// This suite has its own executable, which does not link FFmpeg: a game that plays no video must
// not carry its pages, so the decoder loads it with the first open and not before.
TEST(VideoDecoderLoad, FFmpegLoadsOnTheFirstOpen)
{
    const std::string codecs = "/libavcodec.so.";
    ASSERT_FALSE(isLibraryMapped(codecs));
    {
        VideoDecoder unused;
        unused.close();
    }
    EXPECT_FALSE(isLibraryMapped(codecs)) << "a decoder that never opened loaded FFmpeg";

    VideoDecoder decoder;
    EXPECT_FALSE(decoder.open("/nonexistent/clip.webm", false));
    EXPECT_TRUE(isLibraryMapped(codecs));
    EXPECT_TRUE(isLibraryMapped("/libavformat.so."));
}
