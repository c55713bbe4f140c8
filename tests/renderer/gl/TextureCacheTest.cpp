/*
 * Checks the Director's texture cache through a real GL context: loading from disk and from
 * memory, removal, reload, the text report and asynchronous loading. Asynchronous requests are
 * decoded on a loader thread and handed over on the test's thread while frame() steps the
 * Scheduler. Callbacks made by recordAs() append to a shared list with the frame number, from
 * which the tests read order and timing. Reference counts are compared after the pool has been
 * drained, because autoreleased references would otherwise still count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/files/FileUtils.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/Scheduler.h"
#include "core/image/Image.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "support/GLTestContext.h"
#include "support/RunningSceneFixture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

// A view with no window behind it, which lets a test put the Director in the state of having a GL
// view. Since end() releases the object, it has to be created with new.
class QuietView : public GLView {
public:
    QuietView() { setFrameSize(64, 64); }
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
    void pollEvents() override {}
};

// The Director's cache over a folder of small PNGs on the search path; frames are Scheduler
// steps followed by the end-of-frame pool drain.
class TextureCacheTest : public test::RunningSceneFixture {
protected:
    // The base fixture comes first because it supplies `director`, and the GL context has to exist
    // before anything below queries or resets GL state. A failed ASSERT here makes gtest skip the
    // test body, so tests can use `cache` without a null check.
    void SetUp() override
    {
        test::RunningSceneFixture::SetUp();
        test::glTestContext();
        GL::invalidateStateCache();
        Configuration::getInstance()->gatherGPUInfo();
        ASSERT_TRUE(folder.valid());
        FileUtils::getInstance()->addSearchPath(folder.path().string());
        cache = director->getTextureCache();
        ASSERT_NE(cache, nullptr);
    }
    // The scene and Director go first, then the cached programs. The state cache is reset last so
    // that the next test does not trust bindings to objects that are gone.
    void TearDown() override
    {
        test::RunningSceneFixture::TearDown();
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }

    // A `side` x `side` opaque PNG named `name` in the folder.
    void writePng(const std::string& name, int side, unsigned char grey = 128)
    {
        // Four bytes per pixel: a side of 4 needs 64 bytes. The same value fills all four
        // channels.
        std::vector<unsigned char> pixels(static_cast<size_t>(side * side * 4), grey);
        auto* image = new Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), side, side, 8));
        ASSERT_TRUE(image->saveToFile((folder.path() / name).string(), false));
        image->release();
    }

    std::string fullPath(const std::string& name) const { return (folder.path() / name).string(); }

    // Stands in for one turn of the main loop. The counter goes up after the Scheduler step, so a
    // delivery made during the first step is recorded as frame 0 and one in the next step as frame
    // 1. Draining the pool afterwards drops autoreleased references, which the reference count
    // checks rely on.
    void frame()
    {
        director->getScheduler()->update(1.0f / 60);
        ++frames;
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Runs frames until `done` holds; the loader thread gets as long as a loaded machine needs.
    template <class Done>
    bool runFramesUntil(Done done)
    {
        // The condition is tested before the first frame, so a condition that already holds costs
        // no frame. On timeout the result is false rather than a failure, so callers wrap the call
        // in ASSERT_TRUE.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // After one request from `liveBefore` Ref objects: the delivery timer, then the loader's image.
    static bool waitForLoaderImage(long liveBefore)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // With 50 objects before the request this waits for 52. The caller must take the count
        // before calling addImageAsync. No frame runs here, so the decoded image stays undelivered
        // when this returns.
        while (Ref::liveCount() < liveBefore + 2) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // One callback as it happened. The texture pointer takes no reference, so it may only be
    // followed while the cache or the test keeps the texture alive. A null texture records a
    // failed load.
    struct Delivery {
        std::string name;
        Texture2D* texture;
        int frame;
    };

    // The label is copied into the callback and need not be a file name, which lets two requests
    // for one file be told apart. The callback also captures the fixture and writes to its list
    // without a lock.
    std::function<void(Texture2D*)> recordAs(const std::string& name)
    {
        return [this, name](Texture2D* texture) { deliveries.push_back({name, texture, frames}); };
    }

    test::TempDir folder;
    // Borrowed from the Director without a reference. After purgeDirector() it must be fetched
    // again from the new instance.
    TextureCache* cache{nullptr};
    int frames{0};
    std::vector<Delivery> deliveries;
};

// A relative name and its full path lead to one entry, so the count in the description stays at 1
// through all the lookups. Failed loads return null and must not leave an entry behind either.
TEST_F(TextureCacheTest, SynchronousLoadsAreCachedByFullPath)
{
    writePng("a.png", 4);
    Texture2D* texture = cache->addImage("a.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getPixelsWide(), 4);
    EXPECT_EQ(texture->getReferenceCount(), 1u) << "the cache holds the only reference";
    EXPECT_EQ(cache->addImage("a.png"), texture);
    EXPECT_EQ(cache->addImage(fullPath("a.png")), texture);
    EXPECT_EQ(cache->getTextureForKey("a.png"), texture) << "a relative name finds it through the full path";
    EXPECT_EQ(cache->getTextureForKey(fullPath("a.png")), texture);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");

    EXPECT_EQ(cache->addImage("missing.png"), nullptr);
    writePng("broken.png", 2);
    // Twenty bytes end inside the PNG header: 8 of signature, 8 of chunk length and type, then
    // only the 4 bytes of the width. The file exists and starts like a PNG, so this fails in
    // decoding, unlike the missing file above.
    std::filesystem::resize_file(fullPath("broken.png"), 20);
    EXPECT_EQ(cache->addImage("broken.png"), nullptr);
    EXPECT_EQ(cache->getTextureForKey("broken.png"), nullptr);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");
}

// An image without a file is cached under the key exactly as given, and a second call with that
// key returns the first texture.
TEST_F(TextureCacheTest, ImagesInMemoryAreCachedUnderTheirKey)
{
    auto* image = new Image();
    const unsigned char pixels[2 * 2 * 4] = {};
    ASSERT_TRUE(image->initWithRawData(pixels, sizeof(pixels), 2, 2, 8));
    Texture2D* texture = cache->addImage(image, "/memory/key");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(cache->addImage(image, "/memory/key"), texture);
    image->release();
    // Drained by hand because no frame runs in this test; the count below is only meaningful once
    // pooled references are gone.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(texture->getReferenceCount(), 1u) << "after the frame the cache holds the one reference";
    EXPECT_EQ(cache->getTextureForKey("/memory/key"), texture);
}

TEST_F(TextureCacheTest, RemovalByKeyTextureAndUse)
{
    writePng("a.png", 2);
    writePng("b.png", 2);
    writePng("c.png", 2);
    Texture2D* a = cache->addImage("a.png");
    Texture2D* b = cache->addImage("b.png");
    Texture2D* c = cache->addImage("c.png");
    ASSERT_TRUE(a && b && c);

    cache->removeTextureForKey("a.png");
    EXPECT_EQ(cache->getTextureForKey("a.png"), nullptr);
    // The key is already gone and the next call passes null: both must simply do nothing.
    cache->removeTextureForKey("a.png");
    cache->removeTexture(nullptr);

    // Now `b` has two references and `c` one. A count of 1 means that only the cache holds a
    // texture, which is what marks it as unused.
    b->retain(); // as a sprite would
    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureForKey("b.png"), b) << "still used elsewhere";
    EXPECT_EQ(cache->getTextureForKey("c.png"), nullptr) << "held by the cache alone";

    cache->removeTexture(b);
    EXPECT_EQ(cache->getTextureForKey("b.png"), nullptr);
    // The cache gave up its reference but the test's remains, so `b` is still valid here and the
    // release below ends it.
    EXPECT_EQ(b->getReferenceCount(), 1u);
    b->release();

    // Both were dropped above, so these calls load them again and give removeAllTextures()
    // something to remove.
    cache->addImage("a.png");
    cache->addImage("c.png");
    cache->removeAllTextures();
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
}

// The same purge is called twice with the same textures, and only the presence of a view differs.
// The retained texture must survive both calls, while the other one goes in the second.
TEST_F(TextureCacheTest, TheDirectorsPurgeDropsUnusedTexturesOnceAViewExists)
{
    writePng("used.png", 2);
    writePng("unused.png", 2);
    Texture2D* used = cache->addImage("used.png");
    ASSERT_NE(used, nullptr);
    used->retain();
    ASSERT_NE(cache->addImage("unused.png"), nullptr);
    director->purgeCachedData();
    EXPECT_NE(cache->getTextureForKey("unused.png"), nullptr) << "no GL view: textures are left alone";

    auto* view = new QuietView();
    director->setOpenGLView(view);
    // Gives up the test's own reference, leaving the view to the Director.
    view->release();
    director->purgeCachedData();
    EXPECT_EQ(cache->getTextureForKey("unused.png"), nullptr);
    EXPECT_EQ(cache->getTextureForKey("used.png"), used);
    used->release();
}

// Whoever holds the pointer must see the new pixels, so a reload changes the existing texture in
// place: its width goes from 4 to 8 while the pointer stays the same.
TEST_F(TextureCacheTest, ReloadKeepsTheTextureObject)
{
    writePng("a.png", 4);
    EXPECT_FALSE(cache->reloadTexture("missing.png"));
    EXPECT_TRUE(cache->reloadTexture("a.png")) << "not cached yet: loaded";
    Texture2D* texture = cache->getTextureForKey("a.png");
    ASSERT_NE(texture, nullptr);
    writePng("a.png", 8);
    EXPECT_TRUE(cache->reloadTexture("a.png"));
    EXPECT_EQ(cache->getTextureForKey("a.png"), texture);
    EXPECT_EQ(texture->getPixelsWide(), 8);
    // Cuts the file short so that it no longer decodes. The failed reload reports false but leaves
    // the cached entry where it was.
    std::filesystem::resize_file(fullPath("a.png"), 20);
    EXPECT_FALSE(cache->reloadTexture("a.png"));
    EXPECT_EQ(cache->getTextureForKey("a.png"), texture);
}

TEST_F(TextureCacheTest, ReportListsEveryTextureAndTheTotal)
{
    EXPECT_EQ(cache->getCachedTextureInfo(), "TextureCache dumpDebugInfo: 0 textures, for 0 KB (0.00 MB)\n");
    writePng("big.png", 64);
    Texture2D* texture = cache->addImage("big.png");
    ASSERT_NE(texture, nullptr);
    // 64 x 64 pixels at 4 bytes are 16384 bytes, or 16 KB; divided by 1024 that is 0.0156, printed
    // as 0.02 MB. The GL name varies between runs, so it is read from the texture.
    const std::string expected = "\"" + fullPath("big.png") + "\" rc=1 id=" + std::to_string(texture->getName())
                                 + " 64 x 64 @ 32 bpp => 16 KB\n"
                                   "TextureCache dumpDebugInfo: 1 textures, for 16 KB (0.02 MB)\n";
    EXPECT_EQ(cache->getCachedTextureInfo(), expected);
}

TEST_F(TextureCacheTest, AsyncLoadsArriveOnePerFrameInRequestOrder)
{
    // The missing file sits in the middle to show that a failed load keeps its place in the order
    // and takes a frame of its own, delivering null.
    const std::vector<std::string> names = {"a.png", "b.png", "missing.png", "c.png", "d.png"};
    for (const std::string& name : names) {
        if (name != "missing.png")
            writePng(name, 4);
    }
    for (const std::string& name : names)
        cache->addImageAsync(name, recordAs(name));
    EXPECT_TRUE(deliveries.empty()) << "nothing is delivered before a frame";

    ASSERT_TRUE(runFramesUntil([&] { return deliveries.size() == names.size(); }));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(deliveries[i].name, names[i]);
        if (i > 0) {
            // Strictly greater, so two deliveries in the same Scheduler step would fail. Gaps are
            // allowed, since the loader may need several frames for one file.
            EXPECT_GT(deliveries[i].frame, deliveries[i - 1].frame) << "one delivery per frame";
        }
        if (names[i] == "missing.png") {
            EXPECT_EQ(deliveries[i].texture, nullptr);
        } else {
            ASSERT_NE(deliveries[i].texture, nullptr) << names[i];
            EXPECT_EQ(cache->getTextureForKey(names[i]), deliveries[i].texture);
            EXPECT_EQ(deliveries[i].texture->getReferenceCount(), 1u) << "after the frame, the cache's only";
        }
    }

    // Cached now: handed over at once, without a frame.
    deliveries.clear();
    cache->addImageAsync("b.png", recordAs("b.png"));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].texture, cache->getTextureForKey("b.png"));
}

// The second request is made before any frame, so the file cannot be in the cache yet. Both
// callbacks must still get the same pointer, and the cache must count one texture.
TEST_F(TextureCacheTest, TwoRequestsForOneFileGetOneTexture)
{
    writePng("a.png", 4);
    cache->addImageAsync("a.png", recordAs("first"));
    cache->addImageAsync("a.png", recordAs("second"));
    ASSERT_TRUE(runFramesUntil([&] { return deliveries.size() == 2; }));
    EXPECT_EQ(deliveries[0].name, "first");
    ASSERT_NE(deliveries[0].texture, nullptr);
    EXPECT_EQ(deliveries[1].texture, deliveries[0].texture);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");
}

TEST_F(TextureCacheTest, UnboundRequestsGetNoCallback)
{
    writePng("a.png", 4);
    writePng("b.png", 4);
    writePng("c.png", 4);
    // Unbound at once: dropped before decoding, or decoded and delivered without its callback.
    cache->addImageAsync("a.png", recordAs("a.png"));
    cache->addImageAsync("b.png", recordAs("b.png"));
    cache->addImageAsync("a.png", recordAs("a.png again"));
    // Drops the callbacks of both earlier requests for this file, the one before "b.png" and the
    // one after it, and must leave "b.png" alone.
    cache->unbindImageAsync("a.png");
    cache->addImageAsync("c.png", recordAs("c.png"));
    // Requests are handled in order: once "c.png" arrives, nothing of "a.png" is left.
    ASSERT_TRUE(runFramesUntil([&] { return !deliveries.empty() && deliveries.back().name == "c.png"; }));
    // Extra frames give a stray callback the chance to show up before the list is counted.
    for (int i = 0; i < 3; ++i)
        frame();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].name, "b.png");
    EXPECT_EQ(deliveries[1].name, "c.png");

    deliveries.clear();
    writePng("d.png", 4);
    // This file is cached from the first half, so its callback runs inside the call, before the
    // unbind below can affect it. "d.png" is new and still waiting, so it loses its callback.
    cache->addImageAsync("c.png", recordAs("cached c.png"));
    cache->addImageAsync("d.png", recordAs("d.png"));
    cache->unbindAllImageAsync();
    cache->addImageAsync("b.png", recordAs("cached b.png"));
    for (int i = 0; i < 5; ++i)
        frame();
    ASSERT_EQ(deliveries.size(), 2u) << "cached files are handed over before the unbind";
    EXPECT_EQ(deliveries[0].name, "cached c.png");
    EXPECT_EQ(deliveries[1].name, "cached b.png");
}

TEST_F(TextureCacheTest, AnUnboundRequestAlreadyDecodedStillCachesItsTexture)
{
    writePng("a.png", 4);
    const long live = Ref::liveCount();
    cache->addImageAsync("a.png", recordAs("a.png"));
    // Once the loader took the request (its image exists) it is no longer droppable.
    ASSERT_TRUE(waitForLoaderImage(live));
    cache->unbindImageAsync("a.png");
    // Waits on the cache and not on the list, because the unbound request never adds to the list.
    ASSERT_TRUE(runFramesUntil([&] { return cache->getTextureForKey("a.png") != nullptr; }));
    EXPECT_TRUE(deliveries.empty());
}

// The decoded image is held back by running no frame, then the file is loaded synchronously. The
// later delivery has to look in the cache again instead of trusting that the file was absent when
// requested.
TEST_F(TextureCacheTest, ADeliveryForAFileCachedMeanwhileHandsOverTheCachedTexture)
{
    writePng("a.png", 4);
    const long live = Ref::liveCount();
    cache->addImageAsync("a.png", recordAs("a.png"));
    ASSERT_TRUE(waitForLoaderImage(live));
    // Loaded synchronously while the decoded image waits: the delivery must not make a second
    // texture (which nothing would hold on to).
    Texture2D* texture = cache->addImage("a.png");
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(runFramesUntil([&] { return !deliveries.empty(); }));
    EXPECT_EQ(deliveries[0].texture, texture);
    EXPECT_EQ(texture->getReferenceCount(), 1u);
    // The fixture's leak check fails the test if a texture was left without an owner.
}

// No frame runs before the quit, so none of the 20 requests can have been delivered, whether
// decoded or still queued. The frames afterwards prove that none arrives late.
TEST_F(TextureCacheTest, QuitDropsPendingRequestsSilently)
{
    for (int i = 0; i < 20; ++i) {
        writePng("f" + std::to_string(i) + ".png", 16);
        cache->addImageAsync("f" + std::to_string(i) + ".png", recordAs("f"));
    }
    cache->waitForQuit();
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_TRUE(deliveries.empty());
    // A later request starts the loader again.
    cache->addImageAsync("f0.png", recordAs("again"));
    ASSERT_TRUE(runFramesUntil([&] { return !deliveries.empty(); }));
    EXPECT_NE(deliveries[0].texture, nullptr);
}

TEST_F(TextureCacheTest, PurgingTheDirectorStopsTheLoader)
{
    for (int i = 0; i < 10; ++i) {
        writePng("f" + std::to_string(i) + ".png", 16);
        cache->addImageAsync("f" + std::to_string(i) + ".png", recordAs("f"));
    }
    // One frame delivers at most one texture, hence the bound of 1 below. It may also deliver none
    // if the loader has not finished the first file.
    frame();
    director->purgeDirector();
    // The old instance is gone, so the fixture's pointer is renewed before it is used again, here
    // and in the teardown.
    director = Director::getInstance();
    EXPECT_TRUE(deliveries.size() <= 1);
    EXPECT_NE(director->getTextureCache(), nullptr) << "a new Director brings a new cache";
}

} // namespace
} // namespace mica
