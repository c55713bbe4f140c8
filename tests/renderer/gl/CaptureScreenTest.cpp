#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <iterator>
#include <string>
#include <vector>

#include "core/frame/Scheduler.h"
#include "platform/linux/FileUtilsLinux.h"
#include "scene/DrawNode.h"
#include "scene/RenderTexture.h"
#include "scene/SceneUtils.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "scene/SpriteFrame.h"
#include "renderer/TextureCache.h"
#include "widgets/ImageView.h"
#include "support/GoldenImage.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "ViewFixture.h"

namespace mica {
namespace {

struct Capture {
    int calls{0};
    bool succeed{false};
    std::string path;
};

class CaptureScreenTest : public test::ViewFixture {
protected:
    void SetUp() override
    {
        test::ViewFixture::SetUp();
        ASSERT_TRUE(dir.valid());
        FileUtilsLinux::setWritableFolder(dir.path().string() + "/");
        // A known frame: four quadrants and a dot.
        frame = DrawNode::create();
        frame->drawSolidRect(Vec2(0, 0), Vec2(32, 32), Color4F(1, 0, 0, 1));
        frame->drawSolidRect(Vec2(32, 0), Vec2(64, 32), Color4F(0, 1, 0, 1));
        frame->drawSolidRect(Vec2(0, 32), Vec2(32, 64), Color4F(0, 0, 1, 1));
        frame->drawDot(Vec2(44, 48), 8, Color4F(1, 1, 1, 1));
    }
    void TearDown() override
    {
        FileUtilsLinux::setWritableFolder("");
        test::ViewFixture::TearDown();
    }

    std::function<void(bool, const std::string&)> recordInto(Capture& capture)
    {
        return [&capture](bool succeed, const std::string& path) {
            ++capture.calls;
            capture.succeed = succeed;
            capture.path = path;
        };
    }

    // Queues the frame, asks for the capture and renders.
    void renderAndCapture(const std::function<void(bool, const std::string&)>& callback, const std::string& name)
    {
        clearFrame();
        frame->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        utils::captureScreen(callback, name);
        renderer->render();
    }

    static std::string firstBytes(const std::string& path, std::size_t count)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(count, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(count));
        return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
    }

    test::TempDir dir;
    DrawNode* frame{nullptr};
};

TEST_F(CaptureScreenTest, SavesTheRenderedFrameTopRowFirstWithoutAlpha)
{
    Capture capture;
    renderAndCapture(recordInto(capture), "shot.png");
    ASSERT_EQ(capture.calls, 1);
    EXPECT_TRUE(capture.succeed);
    EXPECT_EQ(capture.path, dir.path().string() + "/shot.png");

    std::vector<uint8_t> rgba;
    bool hasAlpha = true;
    ASSERT_TRUE(test::readScreenshot(capture.path, kViewSize, kViewSize, rgba, &hasAlpha));
    EXPECT_FALSE(hasAlpha);
    EXPECT_TRUE(test::matchesGolden("renderer/gl/goldens/capture_screen.png", kViewSize, kViewSize, rgba));
    // The blue quadrant is at the top left of the image.
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2]}), (std::vector<int>{0, 0, 255}));
}

TEST_F(CaptureScreenTest, TheNameChoosesTheFormatAndTheFolder)
{
    Capture jpeg;
    renderAndCapture(recordInto(jpeg), "shot.jpg");
    ASSERT_TRUE(jpeg.succeed);
    EXPECT_EQ(firstBytes(jpeg.path, 3), "\xFF\xD8\xFF");

    Capture absolute;
    const std::string absolutePath = (dir.path() / "elsewhere.PNG.png").string();
    renderAndCapture(recordInto(absolute), absolutePath);
    ASSERT_TRUE(absolute.succeed);
    EXPECT_EQ(absolute.path, absolutePath);
    EXPECT_EQ(firstBytes(absolutePath, 4), "\x89PNG");
}

TEST_F(CaptureScreenTest, AFailedSaveIsReportedAndASecondRequestReplacesTheFirst)
{
    Capture failed;
    renderAndCapture(recordInto(failed), "no/such/folder/shot.png");
    EXPECT_EQ(failed.calls, 1);
    EXPECT_FALSE(failed.succeed);

    Capture first, second;
    clearFrame();
    utils::captureScreen(recordInto(first), "first.png");
    utils::captureScreen(recordInto(second), "second.png");
    renderer->render();
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 2) << "the one command was queued twice";
    EXPECT_TRUE(second.succeed);

    // Without a callback the file is still written.
    renderAndCapture(nullptr, "quiet.png");
    EXPECT_EQ(firstBytes(dir.path().string() + "/quiet.png", 4), "\x89PNG");
}

TEST_F(CaptureScreenTest, ACaptureAskedForFromItsOwnCallbackTakesTheNextFrame)
{
    Capture first, second;
    const auto record = recordInto(first);
    renderAndCapture(
        [&](bool succeed, const std::string& path) {
            record(succeed, path);
            utils::captureScreen(recordInto(second), "next.png");
        },
        "first.png");
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0) << "not in the render that ran the first";

    // The next frame: its update queues the capture, its render runs it.
    Director::getInstance()->getScheduler()->update(0);
    clearFrame();
    renderer->render();
    EXPECT_EQ(first.calls, 1);
    ASSERT_EQ(second.calls, 1);
    EXPECT_TRUE(second.succeed);
    EXPECT_EQ(second.path, dir.path().string() + "/next.png");
}

// A screenshot asked for between a render texture's begin and end (a minimap drawn from the
// update) is still of the frame on screen, not of the target being drawn.
TEST_F(CaptureScreenTest, AShotAskedForWhileATargetIsDrawnIsOfTheScreen)
{
    RenderTexture* target = RenderTexture::create(16, 16);
    ASSERT_NE(target, nullptr);
    DrawNode* minimap = DrawNode::create();
    minimap->drawSolidRect(Vec2(0, 0), Vec2(16, 16), Color4F(1, 1, 0, 1));
    Capture capture;
    clearFrame();
    frame->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    target->beginWithClear(0, 0, 0, 0);
    utils::captureScreen(recordInto(capture), "shot.png");
    minimap->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    target->end();
    renderer->render();
    ASSERT_EQ(capture.calls, 1);
    ASSERT_TRUE(capture.succeed);

    std::vector<uint8_t> rgba;
    ASSERT_TRUE(test::readScreenshot(capture.path, kViewSize, kViewSize, rgba));
    EXPECT_TRUE(test::matchesGolden("renderer/gl/goldens/capture_screen.png", kViewSize, kViewSize, rgba));
}

// A file the engine writes again under the same name (a pause menu's background captured at each
// pause, a drawing saved again): what is made from the path afterwards shows what was written, on
// every road a game reads the cache by path, a load asked before the write included; a node still
// drawing the old picture keeps it.
TEST_F(CaptureScreenTest, AFileWrittenAgainIsWhatIsMadeFromItsPathAfterwards)
{
    TextureCache* cache = director->getTextureCache();
    ASSERT_NE(cache, nullptr);
    struct Writer {
        const char* name;
        std::function<void(const Color4F&, const std::string&)> write;
    };
    const Writer writers[] = {
        {"captureScreen",
         [this](const Color4F& colour, const std::string& name) {
             clearFrame(colour.r, colour.g, colour.b, 1);
             utils::captureScreen(nullptr, name);
             renderer->render();
         }},
        {"saveToFile",
         [this](const Color4F& colour, const std::string& name) {
             RenderTexture* picture = RenderTexture::create(16, 16);
             ASSERT_NE(picture, nullptr);
             picture->beginWithClear(colour.r, colour.g, colour.b, 1);
             picture->end();
             ASSERT_TRUE(picture->saveToFile(name));
             renderer->render();
         }},
    };
    // What a node shows at the middle of the view, drawn over black.
    const auto shown = [this](Node* node) {
        clearFrame();
        node->setPosition(kViewSize / 2.0f, kViewSize / 2.0f);
        renderNode(node);
        return pixel(kViewSize / 2, kViewSize / 2);
    };
    const auto textureShows = [&](Texture2D* texture) {
        return texture ? shown(Sprite::createWithTexture(texture)) : test::Rgba{};
    };
    const test::Rgba red{255, 0, 0, 255};
    const test::Rgba green{0, 255, 0, 255};
    const test::Rgba blue{0, 0, 255, 255};
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::string name = std::string(writer.name) + ".png";
        const std::string path = dir.path().string() + "/" + name;
        writer.write(Color4F(1, 0, 0, 1), name);
        Sprite* first = Sprite::create(path);
        ASSERT_NE(first, nullptr);
        first->retain();
        Texture2D* old = first->getTexture();
        EXPECT_EQ(textureShows(old), red);

        writer.write(Color4F(0, 1, 0, 1), name);
        EXPECT_EQ(textureShows(Sprite::create(path)->getTexture()), green) << "a sprite";
        EXPECT_EQ(textureShows(SpriteFrame::create(path, Rect(0, 0, 8, 8))->getTexture()), green) << "a sprite frame";
        EXPECT_EQ(textureShows(SpriteBatchNode::create(path)->getTexture()), green) << "a batch";
        EXPECT_EQ(textureShows(cache->addImage(path)), green) << "the cache";
        ui::ImageView* image = ui::ImageView::create();
        image->loadTexture(path);
        EXPECT_EQ(shown(image), green) << "a widget";
        EXPECT_EQ(first->getTexture(), old) << "a node drawing the old picture keeps it";
        EXPECT_EQ(shown(first), red);
        first->release();

        // A load asked for before the file is written again delivers what was written.
        cache->removeAllTextures();
        Texture2D* loaded = nullptr;
        int deliveries = 0;
        cache->addImageAsync(path, [&](Texture2D* texture) {
            loaded = texture;
            ++deliveries;
        });
        writer.write(Color4F(0, 0, 1, 1), name);
        for (int i = 0; i < 2000 && deliveries == 0; ++i) {
            director->getScheduler()->update(1.0f / 60);
            if (deliveries == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(deliveries, 1);
        EXPECT_EQ(textureShows(loaded), blue) << "an asynchronous load";
        EXPECT_EQ(textureShows(cache->addImage(path)), blue);
        cache->removeAllTextures();
    }
}

// The same file named another way by the writer than by the reader (a game joining its writable
// folder and a name with a slash of its own, or a name starting "./"): what is made from the
// path afterwards is still what was written.
TEST_F(CaptureScreenTest, AFileWrittenAgainUnderAnotherSpellingOfItsPathIsWhatIsReadAfterwards)
{
    const std::string folder = dir.path().string() + "/";
    struct Spelling {
        const char* written; // as the writer is given it (saveToFile: in the writable folder)
        const char* read;    // as the reader is given it, in the folder
        bool capture;
    };
    const Spelling spellings[] = {
        {"/shot.png", "shot.png", true},   {"shot.png", "/shot.png", true},
        {"./again.png", "again.png", true}, {"./saved.png", "saved.png", false},
        {"sub/../saved2.png", "saved2.png", false},
    };
    std::filesystem::create_directories(dir.path() / "sub");
    const auto write = [&](const Spelling& spelling, const Color4F& colour) {
        if (spelling.capture) {
            clearFrame(colour.r, colour.g, colour.b, 1);
            utils::captureScreen(nullptr, folder + spelling.written);
        } else {
            RenderTexture* picture = RenderTexture::create(16, 16);
            ASSERT_NE(picture, nullptr);
            picture->beginWithClear(colour.r, colour.g, colour.b, 1);
            picture->end();
            ASSERT_TRUE(picture->saveToFile(spelling.written));
        }
        renderer->render();
    };
    const auto shows = [&](const std::string& path) {
        Sprite* sprite = Sprite::create(path);
        if (sprite == nullptr)
            return test::Rgba{};
        clearFrame();
        sprite->setPosition(kViewSize / 2.0f, kViewSize / 2.0f);
        renderNode(sprite);
        return pixel(kViewSize / 2, kViewSize / 2);
    };
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(std::string(spelling.written) + " read as " + spelling.read);
        write(spelling, Color4F(1, 0, 0, 1));
        EXPECT_EQ(shows(folder + spelling.read), (test::Rgba{255, 0, 0, 255}));
        write(spelling, Color4F(0, 1, 0, 1));
        EXPECT_EQ(shows(folder + spelling.read), (test::Rgba{0, 255, 0, 255}));
    }
    director->getTextureCache()->removeAllTextures();
}

} // namespace
} // namespace mica
