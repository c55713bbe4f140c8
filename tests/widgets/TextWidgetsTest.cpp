/*
 * Checks the text widgets (system and TTF text, bitmap font, character map) by the sizes, fonts,
 * scales and clones they report. Setters leave measuring to the first reader, so several tests
 * check that a size is right whoever reads it and that no font atlas is built for a size that was
 * replaced before reading. ttfSize gives the expected size from a plain label, and
 * atlasWasNeverMade asks the atlas cache. The cache is shared, so the sizes asked about (29, 39
 * and 43) must not be used by other tests here. Where a test looks at the label inside a widget,
 * it calls adaptRenderers to fit it, as nothing is drawn.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/base/ObjectFactory.h"
#include "platform/linux/PngWriter.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "support/TempDir.h"
#include "text/FontAtlas.h"
#include "text/FontAtlasCache.h"
#include "text/Label.h"
#include "widgets/Button.h"
#include "widgets/Text.h"
#include "widgets/TextField.h"
#include "widgets/TextBMFont.h"

namespace mica {
namespace {

using ui::Text;
using ui::TextAtlas;
using ui::TextBMFont;
// An absolute path: the TTF tests need this font installed at this place.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Built from the source directory, so the test can run from any working directory.
const std::string kBMFontFile = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/pixel.fnt";

/// Opens the label to the tests and fits it without drawing.
class ProbeText : public Text {
public:
    // The autorelease pool takes over the reference from new, so callers hold a plain pointer and
    // must not release it.
    static ProbeText* create()
    {
        auto* t = new ProbeText();
        t->init();
        t->autorelease();
        return t;
    }
    // The inner label carries the dimensions and the press scale, which the widget's own getters
    // do not show.
    Label* label() const { return m_labelRenderer; }
    using Text::adaptRenderers;
};

using TextWidgetsTest = test::SpriteGLFixture;

TEST_F(TextWidgetsTest, TheKindsRegisterWithTheObjectFactory)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    // The name to create by and the description can differ: "Text" describes itself as "Label".
    const std::pair<const char*, const char*> kinds[] = {
        {"Text", "Label"}, {"TextBMFont", "TextBMFont"}, {"TextAtlas", "TextAtlas"}};
    for (const auto& [name, description] : kinds) {
        auto* widget = dynamic_cast<ui::Widget*>(factory->createObject(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->getDescription(), description);
    }
}

TEST_F(TextWidgetsTest, ANewTextIsAnEmptySystemLabel)
{
    ProbeText* text = ProbeText::create();
    EXPECT_EQ(text->getFontName(), "Thonburi");
    EXPECT_EQ(text->getFontSize(), 10);
    EXPECT_EQ(text->getType(), Text::Type::SYSTEM);
    EXPECT_EQ(text->getString(), "");
    EXPECT_EQ(text->getContentSize(), text->label()->getContentSize());
}

TEST_F(TextWidgetsTest, FontNamesSwitchBetweenFilesAndSystemFonts)
{
    Text* text = Text::create("Hello", "Thonburi", 20);
    const Size systemSize = text->getContentSize();
    EXPECT_GT(systemSize.width, 0) << "the named system font maps to an installed face";
    // The name alone picks the type: a font file's path gives TTF, another name a system font.
    text->setFontName(kFontFile);
    EXPECT_EQ(text->getType(), Text::Type::TTF);
    // One label serves both types, so this pointer is still good after the switch back to a system
    // font below.
    auto* label = static_cast<Label*>(text->getVirtualRenderer());
    EXPECT_EQ(label->getTTFConfig().fontSize, 20) << "the size is kept";
    text->enableGlow(Color4B::RED);
    EXPECT_EQ(label->getLabelEffectType(), Label::LabelEffect::GLOW);
    // Removes the glow here, so the last check cannot be met by a leftover of this one.
    text->disableEffect();
    text->setFontSize(30);
    EXPECT_EQ(label->getTTFConfig().fontSize, 30);
    text->setFontName("Helvetica");
    EXPECT_EQ(text->getType(), Text::Type::SYSTEM);
    EXPECT_EQ(label->getSystemFontName(), "Helvetica");
    text->enableGlow(Color4B::RED);
    EXPECT_NE(label->getLabelEffectType(), Label::LabelEffect::GLOW) << "system fonts do not glow";
}

// An atlas the cache did not hold before: made for this call, it has only the caller's reference.
bool atlasWasNeverMade(int size)
{
    // Asking makes the atlas if it is missing and adds a reference either way. An atlas that a
    // label still uses therefore counts at least 2, and a font that fails to load gives false.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(TTFConfig(kFontFile, size));
    const bool fresh = atlas != nullptr && atlas->getReferenceCount() == 1;
    // Gives back the reference taken above; the count has to be read before this.
    FontAtlasCache::releaseFontAtlas(atlas);
    return fresh;
}

// Measures with a plain label, apart from the widgets' own deferred measuring. A font that cannot
// be loaded gives a zero size, which the caller's check for a positive width catches.
Size ttfSize(const std::string& text, int size)
{
    Label* label = Label::createWithTTF(text, kFontFile, static_cast<float>(size));
    return label != nullptr ? label->getContentSize() : Size::ZERO;
}

// Setters leave the measuring to the first reader: whichever reads first sees the size at once.
TEST_F(TextWidgetsTest, AFontNameThenASizeIsMeasuredOnceWhenRead)
{
    struct Reader {
        const char* name;
        std::function<Size(Text*)> read;
    };
    // The last three readers see only half the size, because the anchor is in the middle and the
    // text sits at the origin. They double it: a text 80 wide has its right boundary at 40 and
    // reports 80.
    const Reader readers[] = {
        {"content size", [](Text* t) { return t->getContentSize(); }},
        {"renderer size", [](Text* t) { return t->getVirtualRendererSize(); }},
        {"custom size", [](Text* t) { return t->getCustomSize(); }},
        {"layout size", [](Text* t) { return t->getLayoutSize(); }},
        {"bounding box", [](Text* t) { return t->getBoundingBox().size; }},
        {"anchor in points", [](Text* t) {
             const Vec2 anchor = t->getAnchorPointInPoints();
             return Size(anchor.x * 2, anchor.y * 2);
         }},
        {"world transform", [](Text* t) {
             // The lower-left corner lies at minus half the size, hence the factor of -2.
             const Vec2 corner = t->convertToWorldSpace(Vec2::ZERO);
             return Size(-corner.x * 2, -corner.y * 2);
         }},
        {"right boundary", [](Text* t) { return Size(t->getRightBoundary() * 2, t->getTopBoundary() * 2); }},
    };
    const Size expected = ttfSize("Wide", 35);
    ASSERT_GT(expected.width, 0);
    for (const Reader& reader : readers) {
        // A new text for each reader, so none profits from a measurement that an earlier one
        // caused.
        Text* text = Text::create();
        text->setFontSize(29);
        text->setString("Wide");
        // The name arrives while the size is still 29. Measuring here would build an atlas at 29
        // that the next line makes useless.
        text->setFontName(kFontFile);
        text->setFontSize(35);
        EXPECT_EQ(reader.read(text), expected) << reader.name;
        EXPECT_EQ(text->getContentSize(), expected) << reader.name;
    }
    EXPECT_TRUE(atlasWasNeverMade(29)) << "the size the name was set with is never built";

    // Each setter on its own is seen at once, and one set after a read too.
    Text* text = Text::create("Wide", kFontFile, 35);
    EXPECT_EQ(text->getContentSize(), expected);
    // Now a size has already been measured, so the setter must mark it as out of date or the old
    // one would be returned.
    text->setString("Wider");
    EXPECT_EQ(text->getContentSize(), ttfSize("Wider", 35));
    text->setFontSize(24);
    EXPECT_EQ(text->getVirtualRendererSize(), ttfSize("Wider", 24));
    EXPECT_EQ(text->getContentSize(), ttfSize("Wider", 24));
    text->ignoreContentAdaptWithSize(false);
    EXPECT_EQ(text->getContentSize(), ttfSize("Wider", 24)) << "the measured size becomes the custom one";

    // A size given by hand after a setter is the one kept.
    Text* fixed = Text::create("Wide", kFontFile, 35);
    fixed->ignoreContentAdaptWithSize(false);
    // Leaves a measurement waiting. The size given on the next line must win over it, also when it
    // is read later.
    fixed->setFontSize(12);
    fixed->setContentSize(Size(300, 40));
    EXPECT_EQ(fixed->getContentSize(), Size(300, 40));
    EXPECT_EQ(fixed->getCustomSize(), Size(300, 40));
}

TEST_F(TextWidgetsTest, TitlesAndFieldsNamedBeforeSizedBuildOneAtlas)
{
    ui::Button* button = ui::Button::create();
    // The same order as for the text above: the title's font name comes at 43, and 37 replaces it
    // before anything is read.
    button->setTitleFontSize(43);
    button->setTitleText("Wide");
    button->setTitleFontName(kFontFile);
    button->setTitleFontSize(37);
    EXPECT_EQ(button->getContentSize(), ttfSize("Wide", 37)) << "the title sizes a button without images";
    EXPECT_EQ(button->getTitleRenderer()->getContentSize(), ttfSize("Wide", 37));

    // The field gets its font file at 39 on creation and moves to 41 before its first measurement.
    ui::TextField* field = ui::TextField::create("", kFontFile, 39);
    ASSERT_NE(field, nullptr);
    field->setFontSize(41);
    field->setString("Wide");
    EXPECT_EQ(field->getContentSize(), ttfSize("Wide", 41));
    // The sizes the names came with.
    EXPECT_TRUE(atlasWasNeverMade(43));
    // Asked only after the sizes were read, since a needless atlas could have been built as late
    // as that.
    EXPECT_TRUE(atlasWasNeverMade(39));
}

TEST_F(TextWidgetsTest, PressingEnlargesTheLabelWhenAsked)
{
    ProbeText* text = ProbeText::create();
    text->setString("abc");
    text->adaptRenderers();
    text->setHighlighted(true);
    EXPECT_FLOAT_EQ(text->label()->getScaleX(), 1.0f) << "off by default";
    // Released and pressed again, so that the press after the switch is the one that shows its
    // effect.
    text->setHighlighted(false);
    text->setTouchScaleChangeEnabled(true);
    text->setHighlighted(true);
    EXPECT_FLOAT_EQ(text->label()->getScaleX(), 1.5f);
    EXPECT_FLOAT_EQ(text->label()->getScaleY(), 1.5f);
    text->setHighlighted(false);
    EXPECT_FLOAT_EQ(text->label()->getScaleX(), 1.0f);
}

TEST_F(TextWidgetsTest, AFixedSizeBoxesAndCentresTheLabel)
{
    ProbeText* text = ProbeText::create();
    text->setString("abc");
    text->ignoreContentAdaptWithSize(false);
    text->setContentSize(Size(200, 50));
    text->adaptRenderers();
    EXPECT_EQ(text->label()->getDimensions(), Size(200, 50));
    // The middle of the 200 by 50 box.
    EXPECT_EQ(text->label()->getPosition(), Vec2(100, 25));
    text->setTextAreaSize(Size(100, 20));
    EXPECT_EQ(text->getContentSize(), Size(100, 20)) << "the text area is also the custom size";
    EXPECT_EQ(text->getTextAreaSize(), Size(100, 20));

    text->ignoreContentAdaptWithSize(true);
    text->setString("abcd");
    const Size natural = text->getContentSize();
    // Setting the same text a second time must leave the measured size as it was.
    text->setString("abcd");
    EXPECT_EQ(text->getContentSize(), natural);
}

TEST_F(TextWidgetsTest, ABadTextAreaGivesAnEmptyBox)
{
    ProbeText* text = ProbeText::create();
    text->setString("abc");
    // Negative and NaN sides both become 0.
    text->setTextAreaSize(Size(-10, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(text->label()->getDimensions(), Size(0, 0));
    // A side too large for an unsigned int is cut to UINT_MAX. As a float that rounds up to
    // 4294967296, so the expected value is cast the same way.
    text->setTextAreaSize(Size(1e20f, -1e20f));
    EXPECT_EQ(text->label()->getDimensions().width, static_cast<float>(UINT_MAX));
    EXPECT_EQ(text->label()->getDimensions().height, 0.0f);
}

TEST_F(TextWidgetsTest, ACloneCopiesFontTextAndAlignment)
{
    // The font, size, type and touch scaling all differ from those of a new text, so a setting the
    // clone missed would show.
    Text* text = Text::create("Copy me", kFontFile, 16);
    text->setTextHorizontalAlignment(TextHAlignment::RIGHT);
    text->setTextVerticalAlignment(TextVAlignment::BOTTOM);
    text->setTouchScaleChangeEnabled(true);
    auto* copy = dynamic_cast<Text*>(text->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getString(), "Copy me");
    EXPECT_EQ(copy->getFontName(), kFontFile);
    EXPECT_EQ(copy->getFontSize(), 16);
    EXPECT_EQ(copy->getType(), Text::Type::TTF);
    EXPECT_EQ(copy->getTextHorizontalAlignment(), TextHAlignment::RIGHT);
    EXPECT_EQ(copy->getTextVerticalAlignment(), TextVAlignment::BOTTOM);
    EXPECT_TRUE(copy->isTouchScaleChangeEnabled());
    EXPECT_EQ(copy->getContentSize(), text->getContentSize());
}

TEST_F(TextWidgetsTest, BitmapFontTextWaitsForItsFont)
{
    TextBMFont* text = TextBMFont::create();
    // The widget keeps the string itself, while the length comes from what the label shows, so the
    // two differ until a font is loaded.
    text->setString("AB");
    EXPECT_EQ(text->getString(), "AB");
    EXPECT_EQ(text->getStringLength(), 0) << "nothing shown before a font";
    EXPECT_EQ(text->getContentSize(), Size::ZERO);
    // An empty file name must neither lose the waiting text nor keep the next font from loading.
    text->setFntFile("");
    text->setFntFile(kBMFontFile);
    EXPECT_EQ(text->getStringLength(), 2) << "the stored text appears";
    EXPECT_GT(text->getContentSize().width, 0);

    auto* copy = dynamic_cast<TextBMFont*>(text->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getString(), "AB");
    EXPECT_EQ(copy->getContentSize(), text->getContentSize());
}

TEST_F(TextWidgetsTest, CharMapTextStretchesToAFixedSize)
{
    test::TempDir dir{"mica-textatlas"};
    const std::string image = (dir.path() / "digits.png").string();
    // A row of ten opaque white cells, 8 by 16 pixels each at 4 bytes a pixel. With "0" as the
    // first character they stand for the digits 0 to 9.
    ASSERT_TRUE(PngWriter::writeRGBA(image, 80, 16, std::vector<uint8_t>(80 * 16 * 4, 0xFF)));
    TextAtlas* atlas = TextAtlas::create("0123", image, 8, 16, "0");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getString(), "0123");
    // Four characters of 8 by 16 give 32 by 16.
    EXPECT_EQ(atlas->getContentSize(), Size(32, 16));
    atlas->ignoreContentAdaptWithSize(false);
    // Where Text gives its label a box, this widget scales it: 64 / 32 = 2 across and 8 / 16 = 0.5
    // up, centred at (32, 4).
    atlas->setContentSize(Size(64, 8));
    atlas->adaptRenderers();
    Node* label = atlas->getVirtualRenderer();
    EXPECT_FLOAT_EQ(label->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(label->getScaleY(), 0.5f);
    EXPECT_EQ(label->getPosition(), Vec2(32, 4));

    // Back to the natural size: two characters give 16 by 16, with nothing left of the 64 by 8
    // box.
    atlas->ignoreContentAdaptWithSize(true);
    atlas->setString("12");
    EXPECT_EQ(atlas->getContentSize(), Size(16, 16));
    auto* copy = dynamic_cast<TextAtlas*>(atlas->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getString(), "12");
    EXPECT_EQ(copy->getContentSize(), Size(16, 16));
}

} // namespace
} // namespace mica
