// The video decoder's reading worker: packets handed over from its thread, seeks asked of it, a
// server that falls silent, and a decoder closed while its worker waits. Also built under
// ThreadSanitizer (mica_video_tsan_tests).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VideoFiles.h"
#include "VideoServer.h"
#include "core/base/Settings.h"
#include "support/TempDir.h"
#include "widgets/VideoDecoder.h"

namespace mica {
namespace {

using experimental::ui::VideoDecoder;
using Result = VideoDecoder::Result;

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string, not an
// error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Opens `url` as the player does (its open on this thread here), then reads it on the worker.
bool openStreamed(VideoDecoder& decoder, const std::string& url, int audioRate)
{
    // Shared because two sides use it: the container's check gets the raw pointer, and
    // startReading gets an owner. It has to exist before the container is opened, since the check
    // may run during the opening itself.
    auto interrupt = std::make_shared<VideoDecoder::Interrupt>();
    AVFormatContext* format = VideoDecoder::openContainer(url, true, &VideoDecoder::Interrupt::check, interrupt.get());
    // The sound is opened only for a rate above 0, so a test of the picture alone passes 0. Both
    // have to be open before the worker starts below.
    if (!decoder.open(format) || (audioRate > 0 && !decoder.openAudio(audioRate)))
        return false;
    return decoder.startReading(interrupt);
}

/// Asks again while the worker has nothing yet, `most` at most.
template <typename Next>
Result waitFor(Next next, std::chrono::seconds most = std::chrono::seconds(30))
{
    // The deadline is on the steady clock, so a change of the system time can't shorten or stretch
    // the wait.
    const auto end = std::chrono::steady_clock::now() + most;
    // Asked once before the deadline is looked at, so a result that is ready is returned however
    // short `most` is. A WAIT returned from here means that the time ran out.
    Result r = next();
    while (r == Result::WAIT && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r = next();
    }
    return r;
}

// The directory is shared by the suite, so each test writes its file under a name of its own.
class VideoReaderThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_dir = new test::TempDir("mica-video-reader"); }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // Runs after a failed assertion too, so the 300 ms timeout of one test can't reach the next.
    void TearDown() override { Settings::getInstance()->unset(VideoDecoder::kReadTimeoutSetting); }

    static test::TempDir* s_dir;
};
test::TempDir* VideoReaderThreadTest::s_dir = nullptr;

TEST_F(VideoReaderThreadTest, FramesAndSoundComeInOrderAndASeekStartsOver)
{
    test::ColourBars bars;
    bars.container = "matroska";
    bars.toneSeconds = 1.0;
    const std::string path = (s_dir->path() / "toned.mkv").string();
    ASSERT_TRUE(test::writeColourBars(path, bars));
    test::FileServer server(readFile(path));
    ASSERT_TRUE(server.listening());

    VideoDecoder decoder;
    ASSERT_TRUE(openStreamed(decoder, server.url(), 44100));
    std::vector<uint8_t> rgba;
    std::vector<int16_t> pcm;
    double seconds = 0;
    int64_t sampleFrames = 0;
    // Picture and sound taken in turns, as the player does: both from the one worker's queue.
    for (int i = 0; i < 10; ++i) {
        // ASSERT rather than EXPECT: once a frame is missing, the times of the later ones would
        // mean nothing.
        ASSERT_EQ(waitFor([&] { return decoder.nextFrame(rgba, seconds); }), Result::FRAME) << "frame " << i;
        EXPECT_NEAR(seconds, i * 0.1, 1e-6);
        EXPECT_EQ(rgba.size(), 64u * 32u * 4u);
        // No frame of sound at this point is no failure. What the turns leave over is collected
        // after the picture's end, and only the sum is checked.
        if (waitFor([&] { return decoder.nextAudio(pcm, seconds); }) == Result::FRAME)
            sampleFrames += static_cast<int64_t>(pcm.size()) / decoder.audioChannels();
    }
    EXPECT_EQ(waitFor([&] { return decoder.nextFrame(rgba, seconds); }), Result::END);
    while (waitFor([&] { return decoder.nextAudio(pcm, seconds); }) == Result::FRAME)
        sampleFrames += static_cast<int64_t>(pcm.size()) / decoder.audioChannels();
    // The samples of all channels lie in one vector, so the size was divided by the channel count:
    // one second at 44100 Hz is 44100 sample frames. The 1500 allowed is about 34 ms.
    EXPECT_NEAR(static_cast<double>(sampleFrames), 44100, 1500) << "one second of sound";

    // Asked after the picture and the sound have both been read to their end, so the worker must
    // take up reading again from there.
    ASSERT_TRUE(decoder.seek(0.55));
    ASSERT_EQ(waitFor([&] { return decoder.nextFrame(rgba, seconds); }), Result::FRAME);
    EXPECT_NEAR(seconds, 0.5, 1e-6) << "from the key frame before the target";
    ASSERT_EQ(waitFor([&] { return decoder.nextFrame(rgba, seconds); }), Result::FRAME);
    EXPECT_NEAR(seconds, 0.6, 1e-6);
    EXPECT_FALSE(decoder.readStalled());
}

TEST_F(VideoReaderThreadTest, ServerFallingSilentEndsTheReadingOrTheCloseDoes)
{
    // A hundred frames with the index at the front: the file can be opened and decoded although
    // the server never sends its last part.
    test::ColourBars bars;
    bars.frames = 100;
    bars.indexFirst = true;
    const std::string path = (s_dir->path() / "long.mp4").string();
    ASSERT_TRUE(test::writeColourBars(path, bars));
    const std::string bytes = readFile(path);
    struct Case {
        const char* name;
        const char* timeoutMs;
        bool close; // closed while the worker waits, long before the timeout
    } cases[] = {{"timed out", "300", false}, {"closed", "600000", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the decoder is made, so the whole reading runs under it.
        Settings::getInstance()->set(VideoDecoder::kReadTimeoutSetting, c.timeoutMs);
        // The server stops at 60% of the bytes. With 100 frames of roughly equal size about 60
        // arrive, hence the bounds of 30 and 65 below.
        test::FileServer server(bytes, bytes.size() * 6 / 10);
        ASSERT_TRUE(server.listening());
        // Declared after the server, so it is destroyed first, also when an assertion leaves the
        // test early.
        VideoDecoder decoder;
        ASSERT_TRUE(openStreamed(decoder, server.url(), 0));
        std::vector<uint8_t> rgba;
        double seconds = 0;
        const auto next = [&] { return decoder.nextFrame(rgba, seconds); };
        int frames = 0;
        Result r = Result::FRAME;
        if (!c.close) {
            // The 30 seconds waitFor allows are far more than the timeout of 300 ms, so the loop
            // ends by the decoder's own result and not by waitFor giving up.
            while ((r = waitFor(next)) == Result::FRAME)
                ++frames;
            EXPECT_EQ(r, Result::ERROR);
            EXPECT_GT(frames, 30) << "every frame sent was read first";
            EXPECT_LT(frames, 65);
            EXPECT_TRUE(decoder.readStalled());
            EXPECT_FALSE(decoder.seek(0)) << "nothing more comes from a lost source";
            decoder.close();
        } else {
            // Until nothing has come for a while: the worker waits on the silent server.
            while ((r = waitFor(next, std::chrono::seconds(2))) == Result::FRAME)
                ++frames;
            // WAIT shows that the worker is still waiting after two quiet seconds. An ERROR here
            // would mean it gave up by itself, and the close below would prove nothing.
            EXPECT_EQ(r, Result::WAIT);
            EXPECT_GT(frames, 0);
            const auto closing = std::chrono::steady_clock::now();
            decoder.close();
            // Half of the 600 s timeout: a close that sat the timeout out would fail, while a slow
            // machine still passes.
            EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(300)) << "well before the timeout";
        }
        // Asked only after close(), because the server can see the hang-up only once the decoder
        // has let go of its connection.
        EXPECT_TRUE(server.heldHungUp(20000)) << "the connection is given up";
    }
}

} // namespace
} // namespace mica
