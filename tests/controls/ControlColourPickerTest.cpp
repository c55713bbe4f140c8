/*
 * Tests the colour picker and its two parts, the hue ring and the saturation and brightness
 * square, on artwork computed in memory. The fixture paints a sprite sheet pixel by pixel and
 * saves it with a matching frame list in a temporary folder on the search path; both files must
 * exist before a picker is created. Tests then send touches in scene coordinates or set a colour,
 * and read back values, dragger positions and logged events. The last test compares a rendered
 * frame with a stored image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "ControlFixture.h"
#include "controls/ControlColourPicker.h"
#include "controls/ControlHuePicker.h"
#include "controls/ControlSaturationBrightnessPicker.h"
#include "controls/ControlUtils.h"
#include "core/base/Value.h"
#include "core/files/FileUtils.h"
#include "core/files/PropertyList.h"
#include "core/image/Image.h"
#include "renderer/TextureCache.h"
#include "scene/Sprite.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"

namespace mica {
namespace {

using extension::ControlColourPicker;
using extension::ControlHuePicker;
using extension::ControlSaturationBrightnessPicker;
using extension::ControlUtils;
using extension::HSV;

/**
 * Writes the picker's sheet into a temporary folder on the search path: a 196 x 176 panel, a
 * 160 x 160 hue ring, the 120 x 120 square's colour, overlay and shadow, and a 12 x 12 dragger.
 */
class ControlColourPickerTest : public test::ControlFixture {
protected:
    // Place of one sprite in the sheet, in pixels with y counted down from the top. Both texel and
    // writeSheet work from these rectangles, so the painted artwork and the published frames
    // agree.
    struct Frame {
        const char* name;
        int x, y, w, h;
    };
    // Rectangles must not overlap, because texel paints a pixel for the first entry that contains
    // it, and they must fit inside the 512 pixel sheet.
    static constexpr Frame kFrames[] = {
        {"menuColourPanelBackground.png", 0, 0, 196, 176}, {"huePickerBackground.png", 200, 0, 160, 160},
        {"colourPickerBackground.png", 0, 180, 120, 120},  {"colourPickerOverlay.png", 120, 180, 120, 120},
        {"colourPickerShadow.png", 240, 180, 120, 120},    {"colourPicker.png", 360, 180, 12, 12},
    };
    static constexpr int kSheet = 512;

    void SetUp() override
    {
        ControlFixture::SetUp();
        ASSERT_TRUE(dir.valid());
        // The search paths belong to a shared instance, so they are saved before the folder is
        // added and put back in TearDown.
        m_searchPaths = FileUtils::getInstance()->getSearchPaths();
        FileUtils::getInstance()->addSearchPath(dir.path().string() + "/", true);
    }
    void TearDown() override
    {
        FileUtils::getInstance()->setSearchPaths(m_searchPaths);
        ControlFixture::TearDown();
    }

    static Color4B texel(int x, int y)
    {
        for (const Frame& f : kFrames) {
            if (x < f.x || x >= f.x + f.w || y < f.y || y >= f.y + f.h)
                continue;
            // Local coordinates with y up, as the sprite shows them.
            const float lx = static_cast<float>(x - f.x) + 0.5f;
            // Adding a half takes the pixel's centre, and the row is flipped: in the ring's frame
            // the top row, y = 0, gives 159.5 and the bottom row, y = 159, gives 0.5.
            const float ly = static_cast<float>(f.y + f.h - 1 - y) + 0.5f;
            const std::string name = f.name;
            if (name == "menuColourPanelBackground.png")
                return Color4B(60, 60, 60, 255);
            if (name == "huePickerBackground.png") {
                const float dx = lx - 80;
                const float dy = ly - 80;
                const float r = std::sqrt(dx * dx + dy * dy);
                if (r < 62 || r > 78)
                    return Color4B(0, 0, 0, 0);
                // Adding 180 to the angle puts hue 180 at the right, 270 at the top and 90 at the
                // bottom, which are the hues the touch test expects.
                const double hue = std::atan2(dy, dx) * 57.29578 + 180;
                const auto rgb = ControlUtils::RGBfromHSV(HSV{hue, 1, 1});
                return Color4B(static_cast<uint8_t>(rgb.r * 255), static_cast<uint8_t>(rgb.g * 255),
                               static_cast<uint8_t>(rgb.b * 255), 255);
            }
            // The 60 x 60 visible part sits off centre in its 120 x 120 frame, with 35 pixels free
            // at the left and bottom. With the frame's corner at (-70, -60), it starts at (-35,
            // -25) of the picker.
            const bool inSquare = lx >= 35 && lx < 95 && ly >= 35 && ly < 95;
            if (name == "colourPickerBackground.png")
                return inSquare ? Color4B(255, 255, 255, 255) : Color4B(0, 0, 0, 0);
            if (name == "colourPickerOverlay.png") // white towards the right: less saturation
                return inSquare ? Color4B(255, 255, 255, static_cast<uint8_t>((lx - 35) / 60 * 255)) : Color4B(0, 0, 0, 0);
            if (name == "colourPickerShadow.png") // black towards the bottom: less brightness
                return inSquare ? Color4B(0, 0, 0, static_cast<uint8_t>((95 - ly) / 60 * 255)) : Color4B(0, 0, 0, 0);
            // The dragger is the one frame that gets this far: a black rim two pixels wide around
            // an 8 x 8 white middle.
            const bool rim = lx < 2 || lx > 10 || ly < 2 || ly > 10;
            return rim ? Color4B(0, 0, 0, 255) : Color4B(255, 255, 255, 255);
        }
        return Color4B(0, 0, 0, 0);
    }

    // A failed ASSERT returns from this function only, so scenePicker carries on after it; the
    // tests therefore check the picker for null.
    void writeSheet()
    {
        std::filesystem::create_directories(dir.path() / "extensions");
        std::vector<unsigned char> pixels;
        pixels.reserve(kSheet * kSheet * 4);
        for (int y = 0; y < kSheet; ++y) {
            for (int x = 0; x < kSheet; ++x) {
                const Color4B c = texel(x, y);
                pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
            }
        }
        auto* image = new Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), kSheet, kSheet, 8, false));
        ASSERT_TRUE(image->saveToFile((dir.path() / "extensions/MCControlColourPickerSpriteSheet.png").string(), false));
        image->release();

        ValueMap frames;
        for (const Frame& f : kFrames) {
            ValueMap frame;
            frame["frame"] = Value("{{" + std::to_string(f.x) + "," + std::to_string(f.y) + "},{" + std::to_string(f.w) +
                                   "," + std::to_string(f.h) + "}}");
            // Sprites are neither trimmed nor turned in the sheet, so the offset is zero and the
            // source size equals the frame size.
            frame["offset"] = Value("{0,0}");
            frame["sourceSize"] = Value("{" + std::to_string(f.w) + "," + std::to_string(f.h) + "}");
            frame["rotated"] = Value(false);
            frames[f.name] = Value(frame);
        }
        ValueMap metadata;
        metadata["format"] = Value(2);
        ValueMap sheet;
        sheet["frames"] = Value(frames);
        sheet["metadata"] = Value(metadata);
        // The stream is a temporary that closes at the end of this statement, so the list is fully
        // written before a picker reads it.
        std::ofstream(dir.path() / "extensions/MCControlColourPickerSpriteSheet.plist") << PropertyList::toXml(sheet);
    }

    /// A picker made from the sheet, at (200, 160) of the scene, its events logged.
    ControlColourPicker* scenePicker()
    {
        writeSheet();
        ControlColourPicker* picker = ControlColourPicker::create();
        if (picker == nullptr)
            return nullptr;
        picker->setPosition(Vec2(200, 160));
        scene->addChild(picker);
        log.listenTo(picker);
        return picker;
    }

    // The casts cut off the fraction instead of rounding, so 127.9 becomes 127. Tests compare the
    // picker's colour with this result exactly.
    static Color3B colourOf(const HSV& hsv)
    {
        const auto rgb = ControlUtils::RGBfromHSV(hsv);
        return Color3B(static_cast<uint8_t>(rgb.r * 255), static_cast<uint8_t>(rgb.g * 255),
                       static_cast<uint8_t>(rgb.b * 255));
    }

    test::TempDir dir;
    EventLog log;

private:
    std::vector<std::string> m_searchPaths;
};

TEST_F(ControlColourPickerTest, APickerOverTheSheet)
{
    ControlColourPicker* picker = scenePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->getContentSize(), Size(196, 176));
    ASSERT_NE(picker->getHuePicker(), nullptr);
    ASSERT_NE(picker->getcolourPicker(), nullptr);
    // Both parts share the centre (-10, 0): -90 + 160 / 2 and -70 + 120 / 2 give -10, while -80 +
    // 80 and -60 + 60 give 0.
    EXPECT_EQ(picker->getHuePicker()->getStartPos(), Vec2(-90, -80));
    EXPECT_EQ(picker->getcolourPicker()->getStartPos(), Vec2(-70, -60));
    EXPECT_EQ(picker->getColor(), Color3B::WHITE) << "the node colour is not set until a picker moves";
    EXPECT_EQ(picker->getHSV().v, 0);
}

TEST_F(ControlColourPickerTest, CreatorsFailWithoutTheSheet)
{
    EXPECT_EQ(ControlColourPicker::create(), nullptr);
    Node* target = Node::create();
    EXPECT_EQ(ControlHuePicker::create(target, Vec2::ZERO), nullptr);
    EXPECT_EQ(ControlSaturationBrightnessPicker::create(target, Vec2::ZERO), nullptr);
}

TEST_F(ControlColourPickerTest, TheHueRingTakesTouchesOnTheRingOnly)
{
    ControlColourPicker* picker = scenePicker();
    ASSERT_NE(picker, nullptr);
    // The ring is checked about (-10, 0) of the picker, which sits at (200, 160).
    struct Case {
        const char* name;
        float dx, dy;
        bool claimed;
        float hue;
    };
    // The unclaimed cases come first because they expect the hue to still have its starting value
    // of 0.
    const Case cases[] = {
        {"85 points", 0, 85, false, 0},
        {"50 points (the square's circle)", 50, 0, false, 0},
        {"70 points to the right", 70, 0, true, 180},
        {"70 points up", 0, 70, true, 270},
        {"70 points down", 0, -70, true, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops events of the previous case: a touch 50 points out lies inside the square's circle
        // of radius 60 and may have been logged.
        log.take();
        began(190 + c.dx, 160 + c.dy);
        ended(190 + c.dx, 160 + c.dy);
        if (!c.claimed) {
            EXPECT_EQ(picker->getHuePicker()->getHue(), 0);
            continue;
        }
        EXPECT_EQ(log.take(), (std::vector<std::string>{"VALUE_CHANGED"}));
        EXPECT_NEAR(picker->getHuePicker()->getHue(), c.hue, 0.01);
        EXPECT_NEAR(picker->getHSV().h, c.hue, 0.01);
    }
    // The ring's bounds are strict: 59 < distance from (-10, 0) < 80.
    ControlHuePicker* ring = picker->getHuePicker();
    struct Point {
        float x, y;
        bool taken;
    };
    // The distances from (-10, 0) are 58, 80, 80 and 59 for the refused points, and 79.5 and 59.5
    // for the accepted ones.
    for (const Point& p : {Point{48, 0, false}, Point{-10, 80, false}, Point{-10, -80, false}, Point{-10, 59, false},
                           Point{-10, 79.5f, true}, Point{-69.5f, 0, true}})
        EXPECT_EQ(ring->checkSliderPosition(Vec2(p.x, p.y)), p.taken) << p.x << ", " << p.y;
    ring->setHue(180);

    // Moves off the ring are ignored.
    began(260, 160);
    moved(200, 160);
    ended(200, 160);
    EXPECT_NEAR(picker->getHuePicker()->getHue(), 180, 0.01);
}

TEST_F(ControlColourPickerTest, TheSquareClampsItsValuesButNotItsDragger)
{
    ControlColourPicker* picker = scenePicker();
    ASSERT_NE(picker, nullptr);
    ControlSaturationBrightnessPicker* square = picker->getcolourPicker();
    // The square spans x -35..24 and y -25..35 of the picker; the circle has radius 60 about (-10, 0).
    began(190, 160);
    // The touch lands on (-10, 0), 25 points from the square's left and bottom edges. Saturation
    // falls towards the right and brightness rises upwards.
    EXPECT_NEAR(square->getSaturation(), 1 - 25.0f / 60, 1e-4);
    EXPECT_NEAR(square->getBrightness(), 25.0f / 60, 1e-4);
    // This is (30, 40) of the picker, about 56.6 from the circle's centre, so the move counts
    // although it is outside the square. The values come from the clamped point (24, 35): 1 - 59 /
    // 60 and 60 / 60.
    moved(230, 200);
    EXPECT_NEAR(square->getSaturation(), 1.0f / 60, 1e-4);
    EXPECT_NEAR(square->getBrightness(), 1.0f, 1e-4);
    EXPECT_TRUE(square->getSlider()->getPosition().distance(Vec2(30, 40)) < 1e-3f) << "the dragger stays at the finger";
    moved(400, 400);
    EXPECT_TRUE(square->getSlider()->getPosition().distance(Vec2(30, 40)) < 1e-3f) << "moves off the circle are ignored";
    ended(400, 400);
    EXPECT_EQ(log.take().size(), 2U);

    // Called directly, a point outside the circle is pulled in to its edge, whereas a touch move
    // out there is dropped.
    square->updateSliderPosition(Vec2(-10, 200));
    EXPECT_NEAR(square->getSlider()->getPositionX(), -10, 1e-3) << "held to the circle";
    EXPECT_NEAR(square->getSlider()->getPositionY(), 60, 1e-3);
    EXPECT_NEAR(square->getBrightness(), 1.0f, 1e-4);
}

TEST_F(ControlColourPickerTest, GreysKeepTheirGreyWhenTheHueTurns)
{
    ControlColourPicker* picker = scenePicker();
    ASSERT_NE(picker, nullptr);
    picker->setColor(Color3B(128, 128, 128));
    // Grey has no hue, which is reported as NaN. Turning the ring must replace it with a real hue
    // and leave saturation and brightness alone.
    EXPECT_TRUE(std::isnan(picker->getHSV().h));
    EXPECT_EQ(picker->getHSV().s, 0);
    EXPECT_TRUE(log.take().empty()) << "setColor sends nothing";

    began(260, 160);
    ended(260, 160);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"VALUE_CHANGED"}));
    EXPECT_EQ(picker->getColor(), colourOf(HSV{180, 0, 128 / 255.0}));
    EXPECT_EQ(picker->getColor().r, picker->getColor().g);
    EXPECT_GE(picker->getColor().r, 127) << "grey, not black";

    picker->setColor(Color3B(255, 128, 0));
    // Red is the largest channel and blue is zero, so the hue is 60 x 128 / 255, about 30.12
    // degrees.
    EXPECT_NEAR(picker->getHSV().h, 30.12, 0.01);
    EXPECT_EQ(picker->getcolourPicker()->getBackground()->getColor(), colourOf(HSV{picker->getHSV().h, 1, 1}));
}

TEST_F(ControlColourPickerTest, DisablingReachesTheSubPickers)
{
    ControlColourPicker* picker = scenePicker();
    ASSERT_NE(picker, nullptr);
    picker->setEnabled(false);
    EXPECT_FALSE(picker->getHuePicker()->isEnabled());
    EXPECT_EQ(picker->getHuePicker()->getSlider()->getOpacity(), 128);
    EXPECT_EQ(picker->getcolourPicker()->getSlider()->getOpacity(), 128);
    // On an enabled picker this point of the ring would set hue 180 and send an event.
    began(260, 160);
    ended(260, 160);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(ControlColourPickerTest, Golden)
{
    ControlColourPicker* picker = scenePicker();
    ASSERT_NE(picker, nullptr);
    picker->setColor(Color3B(255, 128, 0));
    picker->removeFromParent();
    constexpr int kSize = 128;
    useFrame(kSize);
    Node* root = Node::create();
    // Scaled about the middle of its content (196 x 176): its origin, the panel's centre, lands at (64, 64).
    picker->setScale(0.6f);
    // Scaling about the middle moves the origin by 0.4 x 98 = 39.2 and 0.4 x 88 = 35.2, so the
    // position (24.8, 28.8) brings it to (64, 64). The scaled panel, 117.6 x 105.6, fits the 128
    // pixel frame.
    picker->setPosition(Vec2(64 - 0.4f * 98, 64 - 0.4f * 88));
    root->addChild(picker);
    drawFrame(root);
    const std::vector<uint8_t> pixels = test::glTestContext().readPixels(0, 0, kSize, kSize);
    EXPECT_TRUE(test::matchesGolden("controls/goldens/colour_picker.png", kSize, kSize, pixels));
}

} // namespace
} // namespace mica
