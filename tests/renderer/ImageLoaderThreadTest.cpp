// The texture cache's loader thread on its own, with a decoder that can be held: also built
// under ThreadSanitizer (mica_texture_loader_tsan_tests).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "renderer/detail/ImageLoader.h"

namespace mica {
namespace {

std::atomic<int> g_liveImages{0};
std::atomic<int> g_liveRequests{0};

struct FakeImage {
    explicit FakeImage(std::string f) : file(std::move(f)) { ++g_liveImages; }
    void release()
    {
        --g_liveImages;
        delete this;
    }
    std::string file;
};

struct Request {
    explicit Request(std::string f) : filename(std::move(f)) { ++g_liveRequests; }
    ~Request() { --g_liveRequests; }
    std::string filename;
};

struct Result {
    Request* asyncStruct{nullptr};
    FakeImage* image{nullptr};
};

using Loader = detail::ImageLoader<Request, Result, FakeImage>;

// Decodes "bad*" to nothing and anything else to an image; a file named in `held` waits until
// `release` is called. Counts the decodes per file.
class Decoder {
public:
    FakeImage* operator()(const std::string& file)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_started.insert(file);
        m_decodes.push_back(file);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_held.count(file) == 0; });
        return file.rfind("bad", 0) == 0 ? nullptr : new FakeImage(file);
    }
    void hold(const std::string& file)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.insert(file);
    }
    void release(const std::string& file)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.erase(file);
        m_changed.notify_all();
    }
    // Waits (up to a generous bound for a loaded machine) until the file's decode has begun.
    bool waitStarted(const std::string& file)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_started.count(file) != 0; });
    }
    std::vector<std::string> decodes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_decodes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_held;
    std::set<std::string> m_started;
    std::vector<std::string> m_decodes;
};

class ImageLoaderThreadTest : public testing::Test {
protected:
    void TearDown() override
    {
        loader.waitForQuit();
        EXPECT_EQ(g_liveImages.load(), 0);
        EXPECT_EQ(g_liveRequests.load(), 0);
    }

    void start(std::set<std::string> cachedFiles = {})
    {
        loader.start([this](const std::string& file) { return decoder(file); },
                     [cachedFiles](const std::string& file) { return cachedFiles.count(file) != 0; });
    }

    // The next result, waiting for it as long as a loaded machine may need.
    Result next()
    {
        Result result;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!loader.popResult(&result)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no result";
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return result;
    }

    // Takes the result apart: "file:image" or "file:-" when it carries none.
    static std::string describe(Result result)
    {
        if (!result.asyncStruct)
            return "?";
        std::string text = result.asyncStruct->filename + (result.image ? ":image" : ":-");
        if (result.image)
            result.image->release();
        delete result.asyncStruct;
        return text;
    }

    Decoder decoder;
    Loader loader;
};

TEST_F(ImageLoaderThreadTest, ResultsComeInRequestOrder)
{
    EXPECT_FALSE(loader.isRunning());
    start({"cached.png"});
    EXPECT_TRUE(loader.isRunning());
    for (const char* file : {"a.png", "bad.png", "cached.png", "b.png"})
        loader.push(new Request(file));
    EXPECT_EQ(describe(next()), "a.png:image");
    EXPECT_EQ(describe(next()), "bad.png:-");
    EXPECT_EQ(describe(next()), "cached.png:-") << "a cached file is not decoded again";
    EXPECT_EQ(describe(next()), "b.png:image");
    EXPECT_EQ(decoder.decodes(), (std::vector<std::string>{"a.png", "bad.png", "b.png"}));
}

TEST_F(ImageLoaderThreadTest, AFileWhoseResultWaitsIsNotDecodedAgain)
{
    start();
    decoder.hold("end.png");
    loader.push(new Request("a.png"));
    loader.push(new Request("a.png"));
    loader.push(new Request("end.png"));
    // Once "end.png" is being decoded, both "a.png" requests have been handled, the second while
    // the first's result was waiting.
    ASSERT_TRUE(decoder.waitStarted("end.png"));
    decoder.release("end.png");
    EXPECT_EQ(describe(next()), "a.png:image");
    EXPECT_EQ(describe(next()), "a.png:-");
    EXPECT_EQ(describe(next()), "end.png:image");
    // Taken away, the result no longer stops a new decode.
    loader.push(new Request("a.png"));
    EXPECT_EQ(describe(next()), "a.png:image");
    EXPECT_EQ(decoder.decodes(), (std::vector<std::string>{"a.png", "end.png", "a.png"}));
}

TEST_F(ImageLoaderThreadTest, DroppingTakesOnlyRequestsNotYetDecoded)
{
    start();
    decoder.hold("a.png");
    loader.push(new Request("a.png"));
    ASSERT_TRUE(decoder.waitStarted("a.png"));
    for (const char* file : {"a.png", "b.png", "a.png"})
        loader.push(new Request(file));
    std::vector<std::string> dropped;
    const int count = loader.dropRequests([](const Request& request) { return request.filename == "a.png"; },
                                          [&dropped](Request* request) {
                                              dropped.push_back(request->filename);
                                              delete request;
                                          });
    EXPECT_EQ(count, 2);
    EXPECT_EQ(dropped, (std::vector<std::string>{"a.png", "a.png"}));
    decoder.release("a.png");
    EXPECT_EQ(describe(next()), "a.png:image") << "the one being decoded still comes out";
    EXPECT_EQ(describe(next()), "b.png:image");
}

TEST_F(ImageLoaderThreadTest, QuitDiscardsWhatIsQueuedAndTheLoaderStartsAgain)
{
    start();
    decoder.hold("a.png");
    loader.push(new Request("a.png"));
    ASSERT_TRUE(decoder.waitStarted("a.png"));
    loader.push(new Request("b.png"));
    loader.push(new Request("bad.png"));
    // Quitting waits for the decode in progress; let it finish from another thread meanwhile.
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        decoder.release("a.png");
    });
    loader.waitForQuit();
    releaser.join();
    EXPECT_FALSE(loader.isRunning());
    Result none;
    EXPECT_FALSE(loader.popResult(&none));
    EXPECT_EQ(g_liveImages.load(), 0);
    EXPECT_EQ(g_liveRequests.load(), 0);

    start();
    loader.push(new Request("c.png"));
    EXPECT_EQ(describe(next()), "c.png:image");
}

TEST_F(ImageLoaderThreadTest, ManyRequestsFromABurst)
{
    start();
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i)
        loader.push(new Request("f" + std::to_string(i % 50) + ".png"));
    int withImage = 0;
    for (int i = 0; i < kCount; ++i) {
        Result result = next();
        ASSERT_NE(result.asyncStruct, nullptr);
        EXPECT_EQ(result.asyncStruct->filename, "f" + std::to_string(i % 50) + ".png");
        withImage += result.image != nullptr;
        describe(result);
    }
    // Every file is decoded at least once; a repeat may be decoded again once the earlier result
    // was taken, never while it waits.
    EXPECT_GE(withImage, 50);
}

} // namespace
} // namespace mica
