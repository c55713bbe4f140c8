// The video player's sound track on the loopback audio device: the samples the device mixes, and
// the picture that follows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "VideoFiles.h"
#include "audio/linux/AudioDevice.h"
#include "core/base/PoolManager.h"
#include "core/base/Settings.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "widgets/VideoPlayer.h"

namespace mica {
namespace {

using experimental::ui::VideoPlayer;
using Event = VideoPlayer::EventType;
using Events = std::vector<Event>;

constexpr int kRate = 44100;
// Audio mixed per step: a tenth of a video frame.
constexpr int kStepFrames = kRate / 100;
// Has to equal kStepFrames / kRate (441 / 44100), since the tests' clock counts this for every
// step mixed.
constexpr double kStep = 0.01;
// One video frame.
constexpr double kFrameSeconds = 0.1;

/// One channel (0 left, 1 right) of interleaved stereo samples.
std::vector<int16_t> channel(const std::vector<int16_t>& stereo, int side, size_t from, size_t to)
{
    // Sample frame i has its left sample at 2 * i and its right one at 2 * i + 1. A range past the
    // end of what was mixed gives fewer samples, or none.
    std::vector<int16_t> out;
    for (size_t i = from; i < to && 2 * i + 1 < stereo.size(); ++i)
        out.push_back(stereo[2 * i + side]);
    return out;
}


// The loudness of a stretch, 0 for an empty one. A sine with a peak of 8000 gives about 5657, so
// the tests take more than 3000 as tone and less than 1 as silence.
double rms(const std::vector<int16_t>& samples)
{
    double sum = 0;
    for (int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

/// The frequency of a tone from its swings through zero (quiet stretches count none).
double frequency(const std::vector<int16_t>& samples)
{
    int crossings = 0;
    int sign = 0;
    for (int16_t s : samples) {
        // Samples within 1000 of zero have no sign, so small ripples around zero are not taken for
        // swings.
        const int now = s > 1000 ? 1 : s < -1000 ? -1 : 0;
        // The sign is kept over the quiet samples between two swings, so each change of side
        // counts once.
        if (now != 0 && sign != 0 && now != sign)
            ++crossings;
        if (now != 0)
            sign = now;
    }
    // Two crossings make one period: 352 crossings in 0.4 s are 440 Hz. The whole length is the
    // divisor, so silence inside the range lowers the result.
    return samples.empty() ? 0 : crossings / 2.0 / (static_cast<double>(samples.size()) / kRate);
}

/**
 * One second of colour bars at 10 frames a second with a stereo tone at 48 kHz (440 Hz, 880 Hz
 * from 0.5 s), played on a loopback device at 44.1 kHz: audio time passes only as the test mixes it.
 */
class VideoSoundTest : public test::SpriteGLFixture {
protected:
    // The files are written once for the whole suite, and the tests only read them. At 10 frames a
    // second, 10 frames are one second of picture and 170 are seventeen.
    static void SetUpTestSuite()
    {
        s_dir = new test::TempDir("mica-video-sound");
        struct File {
            std::string* path;
            const char* name;
            double toneSeconds;
            double toneStart;
            int toneChannels;
            int frames;
        } files[] = {
            {&s_toned, "toned.mkv", 1.0, 0, 2, 10},
            {&s_shortTone, "short_tone.mkv", 0.5, 0, 2, 10},
            {&s_longTone, "long_tone.mkv", 1.5, 0, 2, 10},
            {&s_lateTone, "late_tone.mkv", 0.7, 0.3, 2, 10},
            {&s_silent, "bars.mp4", 0, 0, 2, 10},
            {&s_mono, "mono_tone.mkv", 1.0, 0, 1, 10},
            {&s_farTone, "far_tone.mkv", 1.0, 15.0, 2, 170},
            {&s_shortToneLongPicture, "short_tone_long_picture.mkv", 1.0, 0, 2, 120},
        };
        // Files with a tone go into Matroska, and the one without keeps the default container of
        // ColourBars.
        for (const File& f : files) {
            *f.path = (s_dir->path() / f.name).string();
            test::ColourBars spec;
            spec.frames = f.frames;
            spec.toneSeconds = f.toneSeconds;
            spec.toneStart = f.toneStart;
            spec.toneChannels = f.toneChannels;
            if (f.toneSeconds > 0)
                spec.container = "matroska";
            ASSERT_TRUE(test::writeColourBars(*f.path, spec)) << f.name;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        // Switched on before the test makes a player, so every player in it opens its sound on the
        // loopback device.
        audio::AudioDevice::setLoopback(true, kRate);
    }
    void TearDown() override
    {
        // The base's teardown comes first: the check after it expects that no player is left
        // holding the device.
        SpriteGLFixture::TearDown();
        EXPECT_EQ(audio::AudioDevice::device(), nullptr) << "every player gave the device back";
        audio::AudioDevice::setLoopback(false);
    }

    VideoPlayer* player(const std::string& file)
    {
        VideoPlayer* p = VideoPlayer::create();
        p->ignoreContentAdaptWithSize(false);
        p->setContentSize(Size(64, 32));
        // Added before the file is set, so nothing the player reports from then on is missed. Each
        // event gets the time mixed so far, at the same index in eventTimes. The listener holds
        // the fixture, so the player must not report anything after the test is over.
        p->addEventListener([this](Ref*, Event e) {
            events.push_back(e);
            eventTimes.push_back(mixed);
        });
        p->setFileName(file);
        return p;
    }

    /// Plays on for `seconds` of mixed audio in steps of kStep: each step the frame update (with a
    /// frame time the picture must not follow while there is sound) and then the mixing.
    void play(VideoPlayer* p, double seconds, float frameTime = 0.5f)
    {
        // The sum of many 0.01 steps can end a hair below `seconds`; the 1e-9 keeps that from
        // adding a step. 0.3 s is 30 steps.
        for (double t = 0; t < seconds - 1e-9; t += kStep) {
            // The update comes before the mixing, so the player can hand over the sound that this
            // step mixes.
            p->update(frameTime);
            // Noted before `mixed` moves on: the frame is paired with the sound played up to this
            // update. After play(p, 0.3) the last entry is for 0.29 s, not 0.3.
            frames.push_back({mixed, shown(p)});
            std::vector<int16_t> out;
            // A failure here leaves only this helper, and the test that called it goes on.
            ASSERT_TRUE(audio::AudioDevice::render(kStepFrames, &out));
            samples.insert(samples.end(), out.begin(), out.end());
            mixed += kStep;
        }
    }
    /// The left (or right) channel mixed between two times (seconds of mixing).
    std::vector<int16_t> heard(double from, double to, int side = 0) const
    {
        // Rounded rather than cut off, because a product such as 0.29 * 44100 can come out just
        // below the whole number. The times count from the last point where samples and `mixed`
        // were cleared together.
        return channel(samples, side, static_cast<size_t>(std::lround(from * kRate)),
                       static_cast<size_t>(std::lround(to * kRate)));
    }
    // The records and the clock are reset together: heard() finds a time by its place in
    // `samples`, so the two must start from the same zero.
    void restart()
    {
        events.clear();
        eventTimes.clear();
        frames.clear();
        samples.clear();
        mixed = 0;
    }
    static double shown(VideoPlayer* p) { return p->getVideoView()->getShownFrameTime(); }

    static test::TempDir* s_dir;
    // Paths of the files, filled in by SetUpTestSuite before the first test runs.
    static std::string s_toned;
    static std::string s_shortTone;
    static std::string s_longTone;
    static std::string s_lateTone;
    static std::string s_silent;
    static std::string s_mono;
    static std::string s_farTone;
    static std::string s_shortToneLongPicture;
    Events events;
    std::vector<double> eventTimes; // seconds of mixing
    // The seconds of sound mixed before an update, and the time of the frame on view right after
    // it.
    struct Shown {
        double mixed;
        double frame;
    };
    std::vector<Shown> frames;
    // Interleaved stereo, everything mixed so far. Pauses and silence are in it too, so its length
    // keeps pace with `mixed`.
    std::vector<int16_t> samples;
    // The tests' clock: it moves only in play(), by kStep for every step mixed.
    double mixed{0};
};
test::TempDir* VideoSoundTest::s_dir = nullptr;
std::string VideoSoundTest::s_toned;
std::string VideoSoundTest::s_shortTone;
std::string VideoSoundTest::s_longTone;
std::string VideoSoundTest::s_lateTone;
std::string VideoSoundTest::s_silent;
std::string VideoSoundTest::s_mono;
std::string VideoSoundTest::s_farTone;
std::string VideoSoundTest::s_shortToneLongPicture;

TEST_F(VideoSoundTest, ToneFromTheStartAndThePictureFollowsTheSound)
{
    VideoPlayer* p = player(s_toned);
    ASSERT_TRUE(p->getVideoView()->hasSound());
    p->play();
    play(p, 1.2);

    // 2 ms are 88 sample frames, less than one period of the low tone. Even a short silence at the
    // start would bring the level down.
    EXPECT_GT(rms(heard(0, 0.002)), 3000) << "the tone from the first sample";
    // The ranges keep 50 ms away from the change of tone at 0.5 s and from both ends of the track.
    EXPECT_NEAR(frequency(heard(0.05, 0.45)), test::kLowTone, 10);
    // Samples at 48 kHz played unchanged at 44.1 kHz would give 880 * 44100 / 48000 = 808.5 Hz,
    // far outside the 10 allowed.
    EXPECT_NEAR(frequency(heard(0.55, 0.95)), test::kHighTone, 10) << "resampled from 48 kHz, not stretched";
    EXPECT_LT(rms(heard(1.05, 1.2)), 1) << "silent after the track";

    // The frame shown at each update is the one due at the sound being played, whatever the
    // frame time: its change lands within one frame of its time.
    for (const Shown& s : frames) {
        // The last frame is the one of 0.9 s and stays on view, so from 1.0 s on it would be more
        // than a frame old.
        if (s.mixed > 0.95)
            break;
        // At 0.25 s of sound, for example, the frame must be the one of 0.2 s: not after 0.25 and
        // later than 0.15.
        EXPECT_LE(s.frame, s.mixed + 1e-6) << "at " << s.mixed << " s of sound";
        EXPECT_GT(s.frame, s.mixed - kFrameSeconds) << "at " << s.mixed << " s of sound";
    }
    // Played 0.2 s past the end, so a second COMPLETED would show here.
    EXPECT_EQ(events, (Events{Event::PLAYING, Event::COMPLETED}));
}

TEST_F(VideoSoundTest, SoundThatStartsAfterThePictureKeepsItsPlace)
{
    VideoPlayer* p = player(s_lateTone);
    ASSERT_TRUE(p->getVideoView()->hasSound());
    p->play();
    play(p, 0.6);
    // The tone is in the file from 0.3 s on. A player that dropped the offset would be heard from
    // the first sample.
    EXPECT_LT(rms(heard(0, 0.29)), 1) << "silence until the track starts";
    EXPECT_GT(rms(heard(0.3, 0.302)), 3000) << "the tone from its time";
    EXPECT_NEAR(frequency(heard(0.32, 0.58)), test::kLowTone, 10);
    // Holds through the silence as well: the picture has to move on in the 0.3 s before the tone.
    for (const Shown& s : frames) {
        EXPECT_LE(s.frame, s.mixed + 1e-6) << "at " << s.mixed << " s of sound";
        EXPECT_GT(s.frame, s.mixed - kFrameSeconds) << "at " << s.mixed << " s of sound";
    }
}

TEST_F(VideoSoundTest, SoundFarBehindThePictureStartsAtItsTime)
{
    // Fifteen seconds of picture before the tone: the silence before it is put a buffer at a time.
    VideoPlayer* p = player(s_farTone);
    ASSERT_TRUE(p->getVideoView()->hasSound());
    p->play();
    // Here the frame time equals the step, so the picture is expected within 20 ms of its place
    // through the whole long silence.
    play(p, 15.2, static_cast<float>(kStep));
    for (const Shown& s : frames)
        EXPECT_NEAR(s.frame, s.mixed - kFrameSeconds / 2, kFrameSeconds / 2 + 0.02) << "at " << s.mixed << " s";
    // From here the frame time is far off: the picture must follow the sound.
    frames.clear();
    // With the default of 0.5 s per step, these 60 steps are 30 s of frame time. A picture led by
    // it would run to its end at once.
    play(p, 0.6);
    EXPECT_LT(rms(heard(0, 14.98)), 1) << "silence until the track's time";
    EXPECT_GT(rms(heard(15.0, 15.02)), 3000) << "the tone from its time";
    EXPECT_NEAR(frequency(heard(15.05, 15.45)), test::kLowTone, 10);
    for (const Shown& s : frames) {
        EXPECT_LE(s.frame, s.mixed + 0.02) << "at " << s.mixed << " s of sound";
        EXPECT_GT(s.frame, s.mixed - kFrameSeconds - 0.02) << "at " << s.mixed << " s of sound";
    }
    // 15.8 s played of a 17 s picture: it must not have completed.
    EXPECT_EQ(events, (Events{Event::PLAYING}));
}

TEST_F(VideoSoundTest, MonoPlaysAtTheLevelOfStereo)
{
    // First index the file (stereo, mono), second the side (left, right).
    double level[2][2] = {};
    const std::string* files[2] = {&s_toned, &s_mono};
    for (int f = 0; f < 2; ++f) {
        // The second player is measured from its own start, so the clock and the samples go back
        // to zero.
        restart();
        VideoPlayer* p = player(*files[f]);
        p->play();
        play(p, 0.5);
        for (int side = 0; side < 2; ++side)
            level[f][side] = rms(heard(0.05, 0.45, side));
        p->stop(); // heard alone
    }
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "left" : "right");
        // The root mean square of a sine with a peak of 8000, about 5657.
        EXPECT_NEAR(level[0][side], 8000 / std::sqrt(2.0), 300) << "stereo as written";
        // A factor of 1.03 is about 0.26 dB. Both sides are compared, so a mono track heard on one
        // side only would fail.
        EXPECT_NEAR(level[1][side], level[0][side], level[0][side] * 0.03) << "mono within 0.3 dB of stereo";
    }
}

TEST_F(VideoSoundTest, PauseResumeSeekAndStopActOnPictureAndSound)
{
    VideoPlayer* p = player(s_toned);
    p->play();
    play(p, 0.3);
    // The last of the 30 updates comes at 0.29 s of sound, before its step is mixed, so the frame
    // of 0.2 s is on view and not yet the one of 0.3.
    EXPECT_NEAR(shown(p), 0.2, 1e-6);

    p->pause();
    const double pausedAt = mixed;
    play(p, 0.2);
    EXPECT_NEAR(shown(p), 0.2, 1e-6) << "the picture holds";
    // The first step after the change is left out of the range. From there on nothing may be
    // heard.
    EXPECT_LT(rms(heard(pausedAt + 0.01, mixed)), 1) << "the sound holds";

    p->resume();
    const double resumedAt = mixed;
    play(p, 0.15);
    EXPECT_NEAR(frequency(heard(resumedAt, mixed)), test::kLowTone, 15) << "on from where it was";
    // The sound goes on from 0.3 s, and the last of the 15 updates comes at 0.44 s. A picture that
    // had counted the pause would be at 0.6.
    EXPECT_NEAR(shown(p), 0.4, 1e-6);

    p->seekTo(0.65f);
    // The frame due at 0.65 s is on view right after the seek, without an update in between.
    EXPECT_NEAR(shown(p), 0.6, 1e-6);
    const double seekedAt = mixed;
    play(p, 0.15);
    // The target lies behind the change of tone at 0.5 s. Sound that had stayed at 0.45 s would be
    // mostly the low tone in this range.
    EXPECT_NEAR(frequency(heard(seekedAt, mixed)), test::kHighTone, 15) << "the sound moved too";
    // The last update is at 0.65 + 0.14 = 0.79 s.
    EXPECT_NEAR(shown(p), 0.7, 1e-6);

    p->stop();
    const double stoppedAt = mixed;
    play(p, 0.2);
    EXPECT_LT(rms(heard(stoppedAt + 0.01, mixed)), 1);
    // After the stop the last frame stays on view. It is the next play() that goes back to the
    // start.
    EXPECT_NEAR(shown(p), 0.7, 1e-6);

    p->play();
    const double againAt = mixed;
    EXPECT_NEAR(shown(p), 0.0, 1e-6) << "from the beginning";
    play(p, 0.15);
    EXPECT_NEAR(frequency(heard(againAt, mixed)), test::kLowTone, 15);
    EXPECT_NEAR(shown(p), 0.1, 1e-6);

    // Called directly, in place of taking the player out of a running scene.
    p->onExit();
    const double exitedAt = mixed;
    play(p, 0.1);
    EXPECT_LT(rms(heard(exitedAt + 0.01, mixed)), 1) << "leaving the scene pauses the sound";
    // The seek adds no event, and leaving the scene is reported as PAUSED, not as STOPPED.
    EXPECT_EQ(events, (Events{Event::PLAYING, Event::PAUSED, Event::PLAYING, Event::STOPPED, Event::PLAYING,
                              Event::PAUSED}));
}

TEST_F(VideoSoundTest, EndsWhenBothPictureAndSoundHaveEnded)
{
    // The player completes at the later of the two ends. The picture ends one frame after its last
    // frame's time: 0.9 s gives 1.0 s.
    struct Case {
        const char* name;
        const std::string* file;
        double soundEnds;
        double lastFrame;
        double completedAt; // seconds of mixing
    } cases[] = {
        // The picture goes on by the frame time once the sound has played out.
        {"sound shorter than the picture", &s_shortTone, 0.5, 0.9, 1.0},
        {"sound longer than the picture", &s_longTone, 1.5, 0.9, 1.5},
        {"sound of one second, picture of twelve", &s_shortToneLongPicture, 1.0, 11.9, 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        eventTimes.clear();
        frames.clear();
        samples.clear();
        mixed = 0;
        VideoPlayer* p = player(*c.file);
        p->play();
        // At least half a second past the expected end, so that a second COMPLETED or a late sound
        // would be noticed.
        const double length = std::max(2.0, c.completedAt + 0.5);
        // The frame time equals the step here, because the picture runs on it once the sound is
        // over. The default of 0.5 s would rush it to its end.
        play(p, length, static_cast<float>(kStep));
        // The first update that shows the last frame; half a frame is taken off so that rounding
        // can't hide it.
        const auto last = std::find_if(frames.begin(), frames.end(),
                                       [&c](const Shown& s) { return s.frame > c.lastFrame - 0.05; });
        // Has to stop the test: the iterator is read on the next line.
        ASSERT_NE(last, frames.end());
        EXPECT_NEAR(last->mixed, c.lastFrame, kStep * 1.5) << "the last frame in its time";
        // ASSERT, because eventTimes[1] below exists only if both events came.
        ASSERT_EQ(events, (Events{Event::PLAYING, Event::COMPLETED}));
        // Two and a half steps, 25 ms, since events are stamped with the time at the start of
        // their step.
        EXPECT_NEAR(eventTimes[1], c.completedAt, kStep * 2.5);
        EXPECT_GT(rms(heard(c.soundEnds - 0.1, c.soundEnds - 0.02)), 3000) << "the sound played to its end";
        EXPECT_LT(rms(heard(c.soundEnds + 0.05, length)), 1);
        // Stopped so that this player isn't mixed into the next case.
        p->stop();
    }
}

TEST_F(VideoSoundTest, WithoutSoundThePictureKeepsTheFrameTime)
{
    struct Case {
        const char* name;
        const std::string* file;
        bool loopback;
    } cases[] = {
        {"no sound track", &s_silent, true},
        {"a device nobody hears", &s_toned, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Chosen before the player is made, so it opens its file with this device setting.
        audio::AudioDevice::setLoopback(c.loopback, kRate);
        if (!c.loopback) {
            // The null output, or the silent stand-in for a missing sound card.
            ASSERT_TRUE(audio::AudioDevice::acquire());
            // The device is taken only to ask this and given back at once. Otherwise the check
            // further down that no device is held would fail.
            const bool nullOutput = audio::AudioDevice::isNullOutput();
            audio::AudioDevice::release();
            if (!nullOutput) {
                // Back to what SetUp chose, as at the end of the loop, before the case is left.
                audio::AudioDevice::setLoopback(true, kRate);
                continue; // a sound card is heard here
            }
        }
        // Enough here: the updates are called directly, so no samples, frames or mixed time are
        // recorded.
        events.clear();
        VideoPlayer* p = player(*c.file);
        p->retain();
        EXPECT_FALSE(p->getVideoView()->hasSound());
        EXPECT_EQ(audio::AudioDevice::device(), nullptr) << "the device is not held";
        p->play();
        for (int i = 0; i < 5; ++i)
            p->update(0.05f);
        // Five updates of 0.05 s make 0.25 s, and the frame due then is the one of 0.2 s.
        EXPECT_NEAR(shown(p), 0.2, 1e-6);
        // 1.25 s in all, past the one second of picture, so the player must have completed.
        for (int i = 0; i < 20; ++i)
            p->update(0.05f);
        EXPECT_EQ(events, (Events{Event::PLAYING, Event::COMPLETED}));
        p->release();
        audio::AudioDevice::setLoopback(true, kRate);
    }
}

TEST_F(VideoSoundTest, FileInterleavedPastTheCapPlaysOnWithoutItsSound)
{
    // Set before the player opens the file. With a cap this small the packets waiting for their
    // turn soon exceed it.
    Settings::getInstance()->set(experimental::ui::VideoDecoder::kMaxQueuedBytesSetting, "1000");
    test::LogCapture log;
    VideoPlayer* p = player(s_toned);
    p->play();
    // The frame time equals the step, because without its sound the picture moves by the frame
    // time alone.
    play(p, 0.1, 0.01f);
    // Taken back right after the playing. A failed assertion inside play() leaves only that
    // helper, so this line still runs.
    Settings::getInstance()->unset(experimental::ui::VideoDecoder::kMaxQueuedBytesSetting);
    // The whole log is compared: the message comes once, and nothing else is logged.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"VideoDecoder: the sound lies too far from the picture in the "
                                                    "file, it is left out (setting \"video.max_queued_bytes\")\n"});
    EXPECT_LT(rms(heard(0, 0.1)), 1);
    // The frames' time from there on: the picture does not stall with the sound.
    const double before = shown(p);
    for (int i = 0; i < 4; ++i)
        p->update(0.05f);
    // Four updates of 0.05 s, so exactly two frames further.
    EXPECT_NEAR(shown(p), before + 0.2, 1e-6);
    EXPECT_EQ(events, (Events{Event::PLAYING}));
}

// Ten seconds of picture with every sound packet stored after it: the sound is read up to (the
// picture's packets on the way are few bytes) and plays from its first sample, in time.
TEST_F(VideoSoundTest, SoundStoredAfterThePicturePlaysInTime)
{
    // Written here and not in SetUpTestSuite, because no other test uses this file.
    const std::string file = (s_dir->path() / "sound_after_picture.mov").string();
    test::ColourBars spec;
    spec.frames = 100;
    spec.container = "mov";
    spec.toneSeconds = 10.0;
    spec.toneChannels = 1;
    spec.toneRate = 8000;
    spec.toneAfterPicture = true;
    ASSERT_TRUE(test::writeColourBars(file, spec));
    VideoPlayer* p = player(file);
    ASSERT_TRUE(p->getVideoView()->hasSound());
    p->play();
    // The frame time is the default of 0.5 s, so the picture can keep its place only by following
    // the sound.
    play(p, 1.0);
    EXPECT_GT(rms(heard(0, 0.005)), 3000) << "the tone from the first sample";
    EXPECT_NEAR(frequency(heard(0.05, 0.45)), test::kLowTone, 10);
    EXPECT_NEAR(frequency(heard(0.55, 0.95)), test::kHighTone, 10) << "each tone at its time";
    // No early end of the loop is needed: the picture lasts ten seconds and only one is played.
    for (const Shown& shownAt : frames) {
        EXPECT_LE(shownAt.frame, shownAt.mixed + 1e-6) << "at " << shownAt.mixed << " s of sound";
        EXPECT_GT(shownAt.frame, shownAt.mixed - kFrameSeconds) << "at " << shownAt.mixed << " s of sound";
    }
}

// Sound for 0-1 s and 3-4 s (no packets between): silence in the gap, the second part at its own
// time, and the picture keeps to the sound's time throughout.
TEST_F(VideoSoundTest, AGapInTheSoundIsSilentAndKeepsTheTime)
{
    const std::string file = (s_dir->path() / "tone_gap.mkv").string();
    test::ColourBars spec;
    spec.frames = 45;
    spec.container = "matroska";
    // The length without the gap: one second before it and one after it, so the sound ends at 4 s.
    spec.toneSeconds = 2.0;
    spec.toneChangeAt = 1.0; // 440 Hz before the gap, 880 Hz after it
    spec.toneGapAt = 1.0;
    spec.toneGapSeconds = 2.0;
    ASSERT_TRUE(test::writeColourBars(file, spec));
    VideoPlayer* p = player(file);
    ASSERT_TRUE(p->getVideoView()->hasSound());
    p->play();
    play(p, 4.2);
    EXPECT_NEAR(frequency(heard(0.05, 0.95)), test::kLowTone, 10);
    // 20 ms are left out on both sides of the gap, and the next check looks at the very first 10
    // ms after it.
    EXPECT_LT(rms(heard(1.02, 2.98)), 1) << "silence in the gap";
    EXPECT_GT(rms(heard(3.0, 3.01)), 3000) << "the sound after the gap from its time";
    EXPECT_NEAR(frequency(heard(3.05, 3.95)), test::kHighTone, 10);
    for (const Shown& shownAt : frames) {
        // The sound ends at 4 s. After that the picture goes by the frame time of 0.5 s a step and
        // no longer by the sound.
        if (shownAt.mixed > 3.95)
            break;
        // Covers the gap too: the picture has to go on through the two seconds without packets.
        EXPECT_LE(shownAt.frame, shownAt.mixed + 1e-6) << "at " << shownAt.mixed << " s of sound";
        EXPECT_GT(shownAt.frame, shownAt.mixed - kFrameSeconds) << "at " << shownAt.mixed << " s of sound";
    }
}

TEST_F(VideoSoundTest, ReplacingOrDestroyingThePlayerGivesTheDeviceBack)
{
    VideoPlayer* p = player(s_toned);
    // A reference of the test's own, so the player outlives anything that empties the pool before
    // the release below.
    p->retain();
    p->play();
    play(p, 0.1);
    EXPECT_NE(audio::AudioDevice::device(), nullptr);
    p->setFileName(s_silent);
    // Replacing the file is enough: the device is given back without a stop() and without an
    // update.
    EXPECT_EQ(audio::AudioDevice::device(), nullptr) << "a source without sound holds no device";
    const double replacedAt = mixed;
    p->setFileName(s_toned);
    p->play();
    play(p, 0.1);
    // In 0.1 s one crossing more or less changes the result by 5 Hz, hence the wider 20.
    EXPECT_NEAR(frequency(heard(replacedAt, mixed)), test::kLowTone, 20);
    p->release();
    // The reference from create() lies in the pool, so the release above doesn't destroy the
    // player yet. Clearing the pool drops the last one.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(audio::AudioDevice::device(), nullptr);
}

} // namespace
} // namespace mica
