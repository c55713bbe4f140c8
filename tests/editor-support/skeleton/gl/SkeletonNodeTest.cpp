/*
 * Loads skeleton nodes from files written to a temporary folder, then plays, draws and measures
 * them through the real renderer. Rendering is judged by golden images, single pixels and draw
 * call counts, playback by what the listeners record. A SkeletonAnimation gets its pose from
 * update, whereas the tests using a plain SkeletonRenderer call skSkeleton_updateWorldTransform
 * themselves before they draw or measure attachments. Further tests cover unreadable files,
 * extreme time scales and listeners that change or remove the node in the middle of an update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/image/Image.h"
#include "editor-support/skeleton/Animation.h"
#include "editor-support/skeleton/PolygonBatch.h"
#include "editor-support/skeleton/SkeletonAnimation.h"
#include "editor-support/skeleton/SkeletonRenderer.h"
#include "renderer/gl/ViewFixture.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

using namespace skeleton;
using test::Rgba;

// A 16 x 16 page of four 8 x 8 squares: red and green on top, blue and white below.
const char* const kAtlas = "page.png\nsize: 16, 16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
                           "red\n  rotate: false\n  xy: 0, 0\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n"
                           "green\n  rotate: false\n  xy: 8, 0\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n"
                           "blue\n  rotate: false\n  xy: 0, 8\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n"
                           "white\n  rotate: false\n  xy: 8, 8\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n";

// A body on the root, an arm that a "wave" turns by 90 degrees, a mesh and a bounding box.
const char* const kFigure = R"({
 "bones": [
  {"name": "root", "x": 32, "y": 8},
  {"name": "body", "parent": "root", "length": 24, "rotation": 90},
  {"name": "arm", "parent": "body", "x": 20, "rotation": -90, "length": 16}
 ],
 "slots": [
  {"name": "torso", "bone": "body", "attachment": "torso"},
  {"name": "sleeve", "bone": "arm", "attachment": "sleeve"},
  {"name": "leaf", "bone": "root", "attachment": "leaf"},
  {"name": "hit", "bone": "root", "attachment": "hit"}
 ],
 "skins": {"default": {
  "torso": {"torso": {"path": "white", "x": 12, "rotation": -90, "width": 12, "height": 24, "color": "ffcc66ff"}},
  "sleeve": {"sleeve": {"path": "red", "x": 8, "width": 16, "height": 6}},
  "leaf": {"leaf": {"type": "mesh", "path": "green", "vertices": [-28, 0, -12, 0, -12, 10, -20, 18],
                    "uvs": [0, 1, 1, 1, 1, 0, 0, 0], "triangles": [0, 1, 2, 2, 3, 0], "hull": 4}},
  "hit": {"hit": {"type": "boundingbox", "vertices": [-100, -100, 100, -100, 100, 100]}}
 }},
 "animations": {
  "wave": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
           "events": [{"time": 0.5, "name": "mid"}]},
  "rest": {"bones": {"arm": {"rotate": [{"time": 0, "angle": -45}]}}}
 },
 "events": {"mid": {"int": 7}}
})";

// Writes the shared page, atlas and figure afresh for a test; tests that need another skeleton add
// their own JSON beside them and reuse the atlas.
class SkeletonNodeTest : public test::ViewFixture {
protected:
    void SetUp() override
    {
        test::ViewFixture::SetUp();
        ASSERT_TRUE(folder.valid());
        writePage();
        write("figure.atlas", kAtlas);
        write("figure.json", kFigure);
    }

    // Builds the page from coordinates so that its four squares match the regions in kAtlas. Alpha
    // stays at the 255 the buffer is filled with.
    void writePage()
    {
        std::vector<unsigned char> pixels(16 * 16 * 4, 255);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                unsigned char* p = &pixels[static_cast<size_t>((y * 16 + x) * 4)];
                const bool right = x >= 8, below = y >= 8;
                // Red is set in the top left and bottom right squares, green in both right ones
                // and blue in the lower half. Pixel (12, 3) is right and not below, so it becomes
                // (0, 255, 0), the green region at 8, 0; the bottom right gets all three and is
                // white.
                p[0] = (!below && !right) || (below && right) ? 255 : 0;
                p[1] = (!below && right) || (below && right) ? 255 : 0;
                p[2] = below ? 255 : 0;
            }
        }
        auto* image = new Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8));
        ASSERT_TRUE(image->saveToFile(path("page.png"), false));
        image->release();
    }

    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    void write(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }

    // The node is autoreleased, so callers do not release it. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value; a failed load still hands back the
    // node.
    SkeletonAnimation* figure(const std::string& json = "figure.json")
    {
        SkeletonAnimation* node = SkeletonAnimation::createWithFile(path(json), path("figure.atlas"));
        EXPECT_NE(node->getSkeleton(), nullptr);
        return node;
    }

    // Counts the draw calls of one frame. The counters add up across frames, so they are reset
    // first; clearing the frame adds nothing, as the tests that expect 0 show.
    int64_t drawCalls(Node* node)
    {
        renderer->resetDrawCounters();
        clearFrame();
        renderNode(node);
        return renderer->getDrawCallCount();
    }

    test::TempDir folder{"mica-skeleton-node"};
};

TEST_F(SkeletonNodeTest, FigureMatchesTheGoldensInTwoPoses)
{
    SkeletonAnimation* node = figure();
    // A delta of 0 places the bones without moving the clock.
    node->update(0);
    // Handed to the golden comparison, which calls it when it wants the frame, so it draws
    // whatever pose the node has by then.
    const auto frame = [&] {
        clearFrame();
        renderNode(node);
    };
    EXPECT_TRUE(test::renderedFrameMatchesGolden("editor-support/skeleton/gl/goldens/figure_setup.png", kViewSize,
                                                 kViewSize, 1, frame, {8, 0.01}));

    // Not looped, so one second lands on the last key instead of wrapping to the start. The arm's
    // setup rotation of -90 plus the key's 90 cancel out, and it follows the body straight up.
    node->setAnimation(0, "wave", false);
    node->update(1);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("editor-support/skeleton/gl/goldens/figure_wave.png", kViewSize,
                                                 kViewSize, 1, frame, {8, 0.01}));
    EXPECT_EQ(drawCalls(node), 1) << "one page, one blend mode";
}

TEST_F(SkeletonNodeTest, BlendChangesAndTexturesSplitTheBatch)
{
    // The replacement covers 22 characters, the exact length of the searched text with its closing
    // brace. The first match is the slot, because slots come before skins in the JSON; changing
    // the text of kFigure means checking both.
    std::string json = kFigure;
    // The torso turns additive: torso | sleeve, leaf.
    json.replace(json.find(R"("attachment": "torso"})"), 22, R"("attachment": "torso", "additive": true})");
    write("additive.json", json);
    SkeletonAnimation* node = figure("additive.json");
    node->update(0);
    // The additive torso needs a batch of its own; sleeve and leaf share page and blend mode and
    // go together. The bounding box in the last slot draws nothing.
    EXPECT_EQ(drawCalls(node), 2);

    // Draw order sleeve, torso, leaf: normal, additive, normal.
    skSkeleton* skeleton = node->getSkeleton();
    // Only the draw order changes. No update is needed before drawing, since the bones have not
    // moved.
    std::swap(skeleton->drawOrder[0], skeleton->drawOrder[1]);
    EXPECT_EQ(drawCalls(node), 3);

    // Nothing with a texture to draw: no draw call.
    for (int32_t i = 0; i < skeleton->slotsCount; ++i)
        skeleton->slots[i]->attachment = nullptr;
    EXPECT_EQ(drawCalls(node), 0);
}

TEST_F(SkeletonNodeTest, VertexColoursFollowOpacityAndPremultipliedAlpha)
{
    // The 32 by 32 square is centred on (32, 32), so the pixel read below lies well inside it.
    write("plain.json", R"({"bones": [{"name": "root", "x": 32, "y": 32}],
        "slots": [{"name": "s", "bone": "root", "attachment": "w"}],
        "skins": {"default": {"s": {"w": {"path": "white", "width": 32, "height": 32}}}}})");
    struct Case {
        const char* name;
        bool premultiplied;
        // White at opacity 128 becomes 128 per channel when the colour is multiplied by alpha and
        // stays 255 when it is not. The fourth value is not compared.
        Rgba expected;
    };
    for (const Case& k : {Case{"premultiplied", true, {128, 128, 128, 255}},
                          Case{"straight alpha", false, {255, 255, 255, 255}}}) {
        SkeletonRenderer* node = SkeletonRenderer::createWithFile(path("plain.json"), path("figure.atlas"));
        // A plain renderer node is not updated in this test, so its bones have to be placed by
        // hand before drawing.
        skSkeleton_updateWorldTransform(node->getSkeleton());
        node->setOpacity(128);
        node->setOpacityModifyRGB(k.premultiplied);
        clearFrame();
        renderNode(node);
        // (ONE, ONE_MINUS_SRC_ALPHA) over black: the vertex colour itself.
        const Rgba p = pixel(32, 32);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], k.expected[c], 1) << k.name;
    }
}

TEST_F(SkeletonNodeTest, DebugDrawingMarksTheRootBlueAndOtherBonesGreen)
{
    // There are no slots, so what appears comes from the debug drawing. The unrotated root puts
    // tip at 10 + 30 = 40 on both axes, and its length of 10 runs right to x 50.
    write("bones.json", R"({"bones": [{"name": "root", "x": 10, "y": 10},
        {"name": "tip", "parent": "root", "x": 30, "y": 30, "length": 10}]})");
    SkeletonRenderer* node = SkeletonRenderer::createWithFile(path("bones.json"), path("figure.atlas"));
    skSkeleton_updateWorldTransform(node->getSkeleton());
    node->setDebugBonesEnabled(true);
    clearFrame();
    renderNode(node);
    EXPECT_EQ(pixel(10, 10), (Rgba{0, 0, 255, 255}));
    // The bone's line starts at this pixel as well; green here means the point covers the line.
    EXPECT_EQ(pixel(40, 40), (Rgba{0, 255, 0, 255}));
    // Halfway along the line from x 40 to 50, clear of the point at its start.
    EXPECT_EQ(pixel(45, 40), (Rgba{255, 0, 0, 255})) << "the bone's line, along its length";
}

TEST_F(SkeletonNodeTest, BoundingBoxCoversDrawnAttachmentsOnly)
{
    // The setup pose is measured: body turns by 90 and arm back by -90, so the sleeve lies level
    // and spans x 32 to 48.
    SkeletonRenderer* node = SkeletonRenderer::createWithFile(path("figure.json"), path("figure.atlas"));
    skSkeleton_updateWorldTransform(node->getSkeleton());
    node->setPosition(100, 50);
    node->setScale(2, 1);
    const Rect box = node->getBoundingBox();
    // The leaf reaches x 4, the sleeve x 48; the torso spans y 8 to 32.
    EXPECT_NEAR(box.origin.x, 100 + 2 * 4, 1e-3);
    // The node's scale applies before its position: x 4 to 48 becomes 108 to 196, a width of 88.
    EXPECT_NEAR(box.size.width, 2 * (48 - 4), 1e-3);
    EXPECT_NEAR(box.origin.y, 50 + 8, 1e-3);
    EXPECT_NEAR(box.size.height, 24, 1e-3) << "the bounding box's ±100 is not counted";

    // This figure lies wholly at negative x, from -50 - 5 to -50 + 5. A maximum that started from
    // 0 would never come down to -45.
    write("left.json", R"({"bones": [{"name": "root", "x": -50, "y": 0}],
        "slots": [{"name": "s", "bone": "root", "attachment": "w"}],
        "skins": {"default": {"s": {"w": {"path": "white", "width": 10, "height": 4}}}}})");
    SkeletonRenderer* left = SkeletonRenderer::createWithFile(path("left.json"), path("figure.atlas"));
    skSkeleton_updateWorldTransform(left->getSkeleton());
    const Rect leftBox = left->getBoundingBox();
    EXPECT_FLOAT_EQ(leftBox.getMaxX(), -45);
    EXPECT_FLOAT_EQ(leftBox.getMinX(), -55);

    write("bare.json", R"({"bones": [{"name": "root"}]})");
    SkeletonRenderer* bare = SkeletonRenderer::createWithFile(path("bare.json"), path("figure.atlas"));
    // With no attachments to measure, the box still follows the node's position and has no size.
    bare->setPosition(3, 4);
    EXPECT_EQ(bare->getBoundingBox(), Rect(3, 4, 0, 0)) << "nothing to measure: an empty box";
}

// A mesh far beyond the 500-vertex scratch and the 2000-vertex batch still draws all of it.
TEST_F(SkeletonNodeTest, LargeMeshesAreDrawnWhole)
{
    // The call range separates a mesh sent whole from one that must be split, without fixing the
    // exact number for the split one.
    struct Case {
        const char* name;
        int side;
        int64_t minCalls, maxCalls;
    };
    // 3,600 vertices fit one command; 67,600 are more than 16-bit indices reach, so the mesh
    // goes triangle by triangle into commands that each fill the renderer's arrays.
    for (const Case& k : {Case{"fits one command", 60, 1, 1}, Case{"beyond 16-bit indices", 260, 6, 8}}) {
        // Vertices per edge of a square grid. At 260 there are 2 * 259 * 259 = 134,162 triangles,
        // or 402,486 corners if none are shared, a little over six times what 16-bit indices can
        // address; hence 6 to 8 calls.
        const int side = k.side;
        std::string vertices, uvs, triangles;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Dividing by side - 1 puts the last row and column exactly on 64, so the grid
                // spans 0 to 64 at either density.
                vertices += std::to_string(x * 64.0 / (side - 1)) + "," + std::to_string(y * 64.0 / (side - 1)) + ",";
                // All vertices use one point inside the white square, so the mesh has a single
                // colour and a gap would stand out.
                uvs += "0.9,0.9,";
                // The last column and row start no cell, as they have no neighbour to the right or
                // in the next row.
                if (x + 1 < side && y + 1 < side) {
                    // Index of the cell's first corner; the next row is side entries further on.
                    // With side 60, the cell at x 0, y 1 has i = 60 and gives the triangles 60,
                    // 61, 120 and 61, 121, 120.
                    const int i = y * side + x;
                    triangles += std::to_string(i) + "," + std::to_string(i + 1) + "," + std::to_string(i + side) + ",";
                    triangles += std::to_string(i + 1) + "," + std::to_string(i + side + 1) + "," +
                                 std::to_string(i + side) + ",";
                }
            }
        }
        // Removes the trailing commas, which JSON does not allow in an array.
        vertices.pop_back();
        uvs.pop_back();
        triangles.pop_back();
        write("big.json", R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "m"}],
            "skins": {"default": {"s": {"m": {"type": "mesh", "path": "white", "vertices": [)" + vertices +
                              R"(], "uvs": [)" + uvs + R"(], "triangles": [)" + triangles + R"(], "hull": 4}}}}})");
        SkeletonRenderer* node = SkeletonRenderer::createWithFile(path("big.json"), path("figure.atlas"));
        ASSERT_NE(node->getSkeleton(), nullptr) << k.name;
        skSkeleton_updateWorldTransform(node->getSkeleton());
        const int64_t calls = drawCalls(node);
        EXPECT_GE(calls, k.minCalls) << k.name;
        EXPECT_LE(calls, k.maxCalls) << k.name;
        // Three points near corners and one inside. The first and last cells of the grid are near
        // (1, 1) and (62, 62), so a mesh cut off at either end would miss one of them.
        for (const auto& [x, y] : {std::pair{1, 1}, std::pair{62, 62}, std::pair{1, 62}, std::pair{40, 20}})
            EXPECT_EQ(pixel(x, y), (Rgba{255, 255, 255, 255})) << k.name << " at " << x << ", " << y;
    }
}

TEST_F(SkeletonNodeTest, PolygonBatchFlushesOnTextureChangeAndWhenFull)
{
    // Room for 6 vertices: one quad of 4 fits, a second does not.
    PolygonBatch* batch = PolygonBatch::createWithCapacity(6);
    ASSERT_NE(batch, nullptr);
    const float quad[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    const int32_t indices[6] = {0, 1, 2, 2, 3, 0};
    const uint8_t white[4] = {255, 255, 255, 255};
    batch->add(nullptr, quad, quad, 8, indices, 6, white);
    // Eight floats are four x, y pairs. The triangle count is in indices, so two triangles count
    // as 6.
    EXPECT_EQ(batch->getVerticesCount(), 4);
    EXPECT_EQ(batch->getTrianglesCount(), 6);
    renderer->resetDrawCounters();
    // 4 + 4 exceeds 6, so the batch draws the first quad before it stores the second, which is why
    // 4 vertices remain.
    batch->add(nullptr, quad, quad, 8, indices, 6, white);
    EXPECT_EQ(renderer->getDrawCallCount(), 1) << "8 vertices do not fit 6";
    EXPECT_EQ(batch->getVerticesCount(), 4);
    // The first call draws the waiting quad, and the second finds nothing and must not add a draw
    // call: one automatic draw plus one here makes 2.
    batch->flush();
    batch->flush();
    EXPECT_EQ(renderer->getDrawCallCount(), 2) << "an empty batch draws nothing";
    EXPECT_EQ(PolygonBatch::createWithCapacity(70000), nullptr) << "beyond 16-bit indices";
}

TEST_F(SkeletonNodeTest, UnreadableFilesLeaveANodeThatDrawsNothingAndIgnoresItsSetters)
{
    // JSON that breaks off inside its first array.
    write("broken.json", "{\"bones\": [");
    struct Case {
        const char* name;
        std::string json, atlas;
    };
    for (const Case& k : {Case{"missing atlas", path("figure.json"), path("nowhere.atlas")},
                          Case{"missing skeleton", path("nowhere.json"), path("figure.atlas")},
                          Case{"broken skeleton", path("broken.json"), path("figure.atlas")}}) {
        test::LogCapture log;
        // A failed load still returns a node, but one with neither skeleton nor state. The calls
        // that follow must cope with both being null.
        SkeletonAnimation* node = SkeletonAnimation::createWithFile(k.json, k.atlas);
        ASSERT_NE(node, nullptr) << k.name;
        EXPECT_EQ(node->getSkeleton(), nullptr) << k.name;
        EXPECT_EQ(node->getState(), nullptr) << k.name;
        EXPECT_EQ(node->setAnimation(0, "wave", true), nullptr) << k.name;
        EXPECT_EQ(node->addAnimation(0, "wave", true, 0), nullptr) << k.name;
        // These setters return nothing to compare; getting through them without a crash is the
        // check.
        node->setMix("wave", "rest", 1);
        node->clearTrack(0);
        node->clearTracks();
        EXPECT_FALSE(node->setSkin("default")) << k.name;
        node->setToSetupPose();
        node->setBonesToSetupPose();
        node->setSlotsToSetupPose();
        node->setDebugBonesEnabled(true);
        node->setDebugSlotsEnabled(true);
        node->update(0.1f);
        EXPECT_EQ(drawCalls(node), 0) << k.name;
        // Only the size is compared, since an empty box may still carry the node's position.
        EXPECT_EQ(node->getBoundingBox().size, Size::ZERO) << k.name;
    }
}

TEST_F(SkeletonNodeTest, ListenersHearStartEventCompleteAndEnd)
{
    SkeletonAnimation* node = figure();
    // The listeners append here by reference, so the order of the entries is the order of the
    // calls.
    std::vector<std::string> heard;
    node->setStartListener([&](int track) { heard.push_back("start " + std::to_string(track)); });
    node->setEndListener([&](int track) { heard.push_back("end " + std::to_string(track)); });
    node->setCompleteListener(
        [&](int track, int loops) { heard.push_back("complete " + std::to_string(track) + " " + std::to_string(loops)); });
    // The 7 heard later comes from the event's definition in kFigure; the key at 0.5 in the
    // animation gives no number of its own.
    node->setEventListener([&](int track, skEvent* event) {
        heard.push_back("event " + std::to_string(track) + " " + event->data->name + " " +
                        std::to_string(event->intValue));
    });

    ASSERT_NE(node->setAnimation(0, "wave", true), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"start 0"})) << "before setAnimation returns";
    heard.clear();
    // Clock 0.5, then 1.2 (one loop), then 3.1 (loop count 3).
    for (float delta : {0.5f, 0.7f, 1.9f})
        node->update(delta);
    // An event exactly at the new time fires, so 0.5 is heard at once and not again on the way to
    // 1.2. The last step passes 1.5 and 2.5 and completes two loops, yet reports one event and one
    // completion with the loop count 3.
    EXPECT_EQ(heard, (std::vector<std::string>{"event 0 mid 7", "complete 0 1", "event 0 mid 7", "complete 0 3"}));
    heard.clear();

    node->addAnimation(1, "rest", false, 0);
    EXPECT_TRUE(heard.empty()) << "an empty track takes a queued entry without a start";
    // Track 5 was never used, so clearing it has no one to notify.
    node->clearTrack(5);
    EXPECT_TRUE(heard.empty());
    {
        test::LogCapture log;
        // An unknown name returns null and leaves the track playing, which is why track 0 still
        // reports its end below.
        EXPECT_EQ(node->setAnimation(0, "dance", true), nullptr);
        EXPECT_TRUE(log.contains("Skeleton: Animation not found: dance"));
    }
    node->clearTracks();
    EXPECT_EQ(heard, (std::vector<std::string>{"end 0", "end 1"}));
}

TEST_F(SkeletonNodeTest, TimeScaleSlowsTheClockAndTheAnimation)
{
    SkeletonAnimation* node = figure();
    node->setTimeScale(0.5f);
    skTrackEntry* entry = node->setAnimation(0, "wave", true);
    node->update(0.4f);
    // The node scales the delta once for both clocks: 0.4 * 0.5 = 0.2.
    EXPECT_FLOAT_EQ(entry->time, 0.2f);
    EXPECT_FLOAT_EQ(node->getSkeleton()->time, 0.2f);
}

// A script may set any number as the time scale for a few frames; set back to 1, the node plays,
// fires, completes and draws as a fresh one does.
TEST_F(SkeletonNodeTest, AHostileTimeScaleLeavesTheNodeAsAFreshOne)
{
    const float inf = std::numeric_limits<float>::infinity();
    // NaN, both infinities and finite values large enough to swamp a float clock, forwards and
    // backwards.
    for (float scale : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f}) {
        SCOPED_TRACE(scale);
        SkeletonAnimation* node = figure();
        int events = 0, completes = 0;
        node->setEventListener([&](int, skEvent*) { ++events; });
        node->setCompleteListener([&](int, int) { ++completes; });
        node->setAnimation(0, "wave", true);
        node->update(0.1f);
        node->setTimeScale(scale);
        for (int frame = 0; frame < 3; ++frame)
            node->update(1.0f / 60);
        node->setTimeScale(1);
        // Drops whatever was heard while the scale was extreme, so the counts below come from
        // normal playback alone.
        events = completes = 0;
        // 210 frames of 1/60 make 3.5 seconds of a one-second loop. Asking for at least 2 leaves
        // room for the unknown point in the loop at which playback resumes.
        for (int frame = 0; frame < 210; ++frame)
            node->update(1.0f / 60);
        EXPECT_GE(events, 2);
        EXPECT_GE(completes, 2);
        EXPECT_TRUE(std::isfinite(node->getSkeleton()->time));

        // Starting over without a loop and moving one second must give the very picture a new node
        // gives, so the golden of the earlier test serves again.
        node->setAnimation(0, "wave", false);
        node->update(1);
        const auto frame = [&] {
            clearFrame();
            renderNode(node);
        };
        EXPECT_TRUE(test::renderedFrameMatchesGolden("editor-support/skeleton/gl/goldens/figure_wave.png", kViewSize,
                                                     kViewSize, 1, frame, {8, 0.01}));
    }
}

TEST_F(SkeletonNodeTest, AnEndListenerMayStartTheNextAnimation)
{
    SkeletonAnimation* node = figure();
    int ends = 0;
    node->setEndListener([&](int track) {
        // The guard limits the restart to the first end, so a further end would be counted without
        // starting yet another animation.
        if (++ends == 1)
            node->setAnimation(track, "rest", true);
    });
    node->setAnimation(0, "wave", false);
    // Two seconds in total take the one-second animation well past its end.
    for (int i = 0; i < 4; ++i)
        node->update(0.5f);
    // The entry set inside the listener must survive the ending of the old one, not be cleared
    // along with it. It loops, so no second end is expected.
    skTrackEntry* entry = skAnimationState_getCurrent(node->getState(), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->animation->name, "rest");
    EXPECT_EQ(ends, 1);
}

// Under ASan: a listener that drops the last reference to the node while it updates.
TEST_F(SkeletonNodeTest, ANodeRemovedByItsListenerOutlivesTheUpdate)
{
    SkeletonAnimation* node = figure();
    const ssize_t children = scene->getChildrenCount();
    scene->addChild(node);
    bool heard = false;
    // Removes the node from inside its own update; the flag and the scene are locals or fixture
    // members and outlive it.
    node->setEventListener([&](int, skEvent*) {
        heard = true;
        node->removeFromParentAndCleanup(true);
    });
    node->setAnimation(0, "wave", true);
    // Clearing the pool gives back the reference left by the create call. Without this the removal
    // would not be the last release and the test would prove nothing.
    PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_EQ(node->getReferenceCount(), 1u) << "held by the scene only";
    // The step to 0.75 passes the event at 0.5, so the listener runs here. The node has to stay
    // alive until the call returns; afterwards the pointer must not be used.
    node->update(0.75f);
    EXPECT_TRUE(heard);
    EXPECT_EQ(scene->getChildrenCount(), children);
}

TEST_F(SkeletonNodeTest, DestroyingAPlayingNodeCallsNoEndListener)
{
    int ends = 0;
    {
        // Made with new so that the release below is the last one and destroys the node at once,
        // not when a pool is cleared.
        auto* node = new SkeletonAnimation(path("figure.json"), path("figure.atlas"));
        node->setEndListener([&](int) { ++ends; });
        node->setAnimation(0, "wave", true);
        node->setAnimation(1, "rest", true);
        // Both tracks are in the middle of playing when the node goes, so two ends would be
        // counted if destruction reported them.
        node->update(0.3f);
        node->release();
    }
    EXPECT_EQ(ends, 0);
}

} // namespace
} // namespace mica
