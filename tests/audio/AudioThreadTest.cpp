// The decode pool and the streaming threads of the newer audio engine, built on their own for
// ThreadSanitizer as well as in the normal suite.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/linux/AudioCache.h"
#include "audio/linux/AudioEngineThreadPool.h"
#include "audio/linux/AudioPlayer.h"

namespace mica::test {
namespace {

using experimental::AudioCache;
using experimental::AudioEngineThreadPool;
using experimental::AudioPlayer;

class AudioThreadTest : public LoopbackAudioTest {
protected:
    void SetUp() override
    {
        LoopbackAudioTest::SetUp();
        ASSERT_TRUE(audio::AudioDevice::acquire());
    }
    void TearDown() override
    {
        audio::AudioDevice::release();
        LoopbackAudioTest::TearDown();
    }
};

TEST_F(AudioThreadTest, ConcurrentDecodesRunEveryWaitingCallbackOnce)
{
    const std::vector<std::string> files = {wav("short.wav", 0.2), wav("long.wav", 6.5, 2),
                                            wav("mono.wav", 0.5, 1, 22050)};
    std::vector<std::shared_ptr<AudioCache>> caches;
    std::atomic<int> calls{0};
    {
        AudioEngineThreadPool pool;
        for (int i = 0; i < 12; ++i) {
            auto cache = std::make_shared<AudioCache>();
            cache->setFileFullPath(files[static_cast<std::size_t>(i) % files.size()]);
            caches.push_back(cache);
            cache->addCallbacks([&calls] { ++calls; });
            pool.addTask([cache] { cache->readDataTask(); });
            // Registered while the decode may be ending: it runs exactly once either way.
            cache->addCallbacks([&calls] { ++calls; });
        }
        ASSERT_TRUE(waitUntil([&] { return calls.load() == 24; }));
    }
    for (const auto& cache : caches)
        EXPECT_TRUE(cache->isReady()) << cache->fileFullPath();
    EXPECT_EQ(calls.load(), 24);
}

TEST_F(AudioThreadTest, StreamingThreadFollowsLoopAndSeekChanges)
{
    auto cache = std::make_shared<AudioCache>();
    cache->setFileFullPath(wav("stream.wav", 6.5, 2));
    cache->readDataTask();
    ASSERT_TRUE(cache->isStreamed());

    ALuint source = 0;
    alGenSources(1, &source);
    {
        AudioPlayer player;
        player.m_alSource = source;
        ASSERT_TRUE(player.play2d(cache));
        for (int i = 0; i < 20; ++i) {
            render(0.1);
            if (i == 5) {
                EXPECT_TRUE(player.setTime(6.3f));
                EXPECT_TRUE(player.setLoop(true));
            }
        }
        EXPECT_EQ(sourceState(source), AL_PLAYING) << "looped past the end";
        EXPECT_LT(player.m_currTime.load(), 2.0f);
        // Destroyed while its thread runs: the thread is woken and joined.
    }
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
}

} // namespace
} // namespace mica::test
