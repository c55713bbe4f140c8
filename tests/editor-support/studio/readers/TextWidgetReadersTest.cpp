/*
 * Checks the readers for text, atlas text, bitmap-font text and text fields against three input
 * forms: JSON, binary key-value lists and XML. Each test passes rows of input and expectations to
 * run, together with a make callback that builds the widget in a known start state. That state
 * matters because the forms treat missing values differently: JSON and XML fill in defaults for
 * some of them, while a binary key changes just what it names. After the rows, single XML
 * conversions inspect the options table itself. Relative file names depend on the layout path,
 * which is static in WidgetReader and set before the rows run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "WidgetReaderFixture.h"
#include "platform/linux/PngWriter.h"
#include "support/TempDir.h"
#include "text/Label.h"
#include "widgets/Text.h"
#include "widgets/TextField.h"
#include "widgets/TextBMFont.h"

namespace studio::test {
namespace {

using mica::Size;
using mica::TextHAlignment;
using mica::TextVAlignment;
using mica::ui::Text;
using mica::ui::TextAtlas;
using mica::ui::TextBMFont;
using mica::ui::TextField;

// A full path for the XML row; the JSON and binary rows name pixel.fnt relative to the layout path
// instead.
const std::string kBMFontFile = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/pixel.fnt";
// SetUp copies this font into the layout directory as face.ttf, and the rows refer to the copy by
// its relative name.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Gives each test its own layout directory, so that a relative name such as "digits.png" or
// "face.ttf" leads to a file that exists.
class TextWidgetReadersTest : public WidgetReaderFixture {
protected:
    void SetUp() override
    {
        WidgetReaderFixture::SetUp();
        // A character map of ten 24 x 32 cells, and a font file, in the layout's directory.
        charMap = (dir.path() / "digits.png").string();
        // Ten cells of 24 pixels make the width of 240, and four bytes per pixel at 0xFF make
        // every cell opaque white. The cells stand for the digits when the start character is "0".
        ASSERT_TRUE(mica::PngWriter::writeRGBA(charMap, 240, 32, std::vector<uint8_t>(240 * 32 * 4, 0xFF)));
        std::ifstream in(kFontFile, std::ios::binary);
        // The stream is flushed and closed when SetUp returns, so the copy is complete before a
        // test body reads it.
        std::ofstream out(dir.path() / "face.ttf", std::ios::binary);
        out << in.rdbuf();
        // The trailing slash is part of the path that the tests expect in front of "face.ttf". The
        // setting is static, so every SetUp has to point it at the new directory.
        WidgetReader::setLayoutFilePath(dir.path().string() + "/");
    }

    mica::test::TempDir dir{"mica-text-readers"};
    std::string charMap;
};

TEST_F(TextWidgetReadersTest, Text)
{
    const std::string layoutDir = dir.path().string() + "/";
    // The text and the 30 x 40 area match none of the readers' defaults, so a check can tell an
    // untouched property from one that was reset.
    auto make = [] {
        Text* t = Text::create();
        t->setString("as created");
        t->setTextAreaSize(Size(30, 40));
        return t;
    };
    const std::vector<Case<Text>> cases = {
        {"json: defaults", Form::Json, R"({"areaWidth": 100})", {},
         [](Text* t) {
             // In JSON a missing text key still sets the default text, replacing "as created"; the
             // binary row below keeps it.
             EXPECT_EQ(t->getString(), "Text Label");
             EXPECT_EQ(t->getFontSize(), 20);
             EXPECT_EQ(t->getTextAreaSize(), Size(30, 40)) << "one area key changes nothing";
             EXPECT_FALSE(t->isTouchScaleChangeEnabled());
         }},
        {"json: a font file next to the layout", Form::Json, R"({"fontName": "face.ttf", "areaWidth": 50, "areaHeight": 20,
                                                              "hAlignment": 2, "vAlignment": 1, "touchScaleEnable": true})",
         {},
         [&](Text* t) {
             // The name becomes a full path because the file exists in the layout directory. A
             // name without such a file, like "Sans" in the next row, is passed on as it is.
             EXPECT_EQ(t->getFontName(), layoutDir + "face.ttf");
             EXPECT_EQ(t->getTextAreaSize(), Size(50, 20));
             // In the numeric form 0 is the start value, 1 the centre and 2 the far side, so
             // hAlignment 2 is RIGHT and vAlignment 1 is CENTER.
             EXPECT_EQ(t->getTextHorizontalAlignment(), TextHAlignment::RIGHT);
             EXPECT_EQ(t->getTextVerticalAlignment(), TextVAlignment::CENTER);
             EXPECT_TRUE(t->isTouchScaleChangeEnabled());
         }},
        {"json: a font name that is no file", Form::Json, R"({"fontName": "Sans"})", {},
         [](Text* t) { EXPECT_EQ(t->getFontName(), "Sans"); }},
        {"binary: no text key keeps the text", Form::Binary, nullptr, {kv("areaWidth", "70")},
         [](Text* t) {
             EXPECT_EQ(t->getString(), "as created");
             // Unlike JSON, the binary form applies each area key by itself: the width goes from
             // 30 to 70 and the height stays 40.
             EXPECT_EQ(t->getTextAreaSize(), Size(70, 40));
         }},
        {"binary: values", Form::Binary, nullptr,
         {kv("text", "hi"), kv("fontSize", "12"), kv("areaHeight", "9"), kv("hAlignment", "1"), kv("fontName", "face.ttf")},
         [&](Text* t) {
             EXPECT_EQ(t->getString(), "hi");
             EXPECT_EQ(t->getFontSize(), 12);
             EXPECT_EQ(t->getTextAreaSize(), Size(30, 9));
             EXPECT_EQ(t->getTextHorizontalAlignment(), TextHAlignment::CENTER);
             EXPECT_EQ(t->getFontName(), layoutDir + "face.ttf");
         }},
        {"xml: defaults; no custom size follows the text", Form::Xml, R"(<T><Size X="200" Y="100"/></T>)", {},
         [](Text* t) {
             EXPECT_EQ(t->getString(), "Text Label");
             EXPECT_EQ(t->getFontSize(), 20);
             // Without IsCustomSize the widget takes its size from its text, so the 200 x 100 of
             // the Size element must not show up as the content size.
             EXPECT_TRUE(t->isIgnoreContentAdaptWithSize());
             EXPECT_EQ(t->getTextAreaSize(), Size(30, 40)) << "a zero area is not set";
             EXPECT_NE(t->getContentSize(), Size(200, 100));
         }},
        {"xml: custom size", Form::Xml, R"(<T IsCustomSize="True" LabelText="x"><Size X="200" Y="100"/></T>)", {},
         [](Text* t) {
             EXPECT_FALSE(t->isIgnoreContentAdaptWithSize());
             EXPECT_EQ(t->getContentSize(), Size(200, 100));
         }},
        {"xml: a font file wins", Form::Xml, R"(<T FontName="Sans"><FontResource Path="/fonts/x.ttf" Type="Normal"/></T>)",
         {}, [](Text* t) { EXPECT_EQ(t->getFontName(), "/fonts/x.ttf"); }},
        {"xml: alignment and area", Form::Xml,
         R"(<T HorizontalAlignmentType="HT_Right" VerticalAlignmentType="VT_Bottom" AreaWidth="60.9" AreaHeight="20"/>)",
         {},
         [](Text* t) {
             EXPECT_EQ(t->getTextHorizontalAlignment(), TextHAlignment::RIGHT);
             EXPECT_EQ(t->getTextVerticalAlignment(), TextVAlignment::BOTTOM);
             // The fraction of AreaWidth is cut off, so 60.9 gives 60.
             EXPECT_EQ(t->getTextAreaSize(), Size(60, 20));
         }},
    };
    run<Text>(TextReader::getInstance(), cases, make);

    TextReader* reader = TextReader::getInstance();
    // HorizontalAlignmentType2 differs from a real attribute by its last character. The alignment
    // stays 1 only if names are compared in full and not by prefix.
    const auto* table = convert<fbs::TextOptions>(
        reader, R"(<T HorizontalAlignmentType="HT_Center" HorizontalAlignmentType2="x" AreaWidth="12.75"/>)");
    EXPECT_EQ(table->hAlignment(), 1);
    EXPECT_EQ(table->areaWidth(), 12);
    const auto* odd = convert<fbs::TextOptions>(reader, R"(<T HorizontalAlignmentType="Middle"/>)");
    // An unknown alignment name falls back to 0 instead of failing the conversion.
    EXPECT_EQ(odd->hAlignment(), 0);
    EXPECT_EQ(odd->text()->str(), "Text Label");
    EXPECT_EQ(odd->fontSize(), 20);
    // The font resource is written even though the XML has no FontResource element, so code that
    // reads a table from this writer finds it present.
    ASSERT_NE(odd->fontResource(), nullptr);
    EXPECT_EQ(odd->fontResource()->resourceType(), 0);
}

TEST_F(TextWidgetReadersTest, TextAtlas)
{
    // Held in a named string so that the pointer from c_str() stays valid while the rows are in
    // use.
    const std::string atlasXml = "<A CharWidth=\"24\" CharHeight=\"32\" StartChar=\"0\" LabelText=\"42\">"
                                 "<LabelAtlasFileImage_CNB Type=\"PlistSubImage\" Path=\"" + charMap + "\"/></A>";
    auto make = [] { return TextAtlas::create(); };
    const std::vector<Case<TextAtlas>> cases = {
        {"json: defaults", Form::Json, R"({"charMapFileData": {"path": "digits.png"}, "startCharMap": "0"})", {},
         [](TextAtlas* a) {
             // The default text has eight characters. With no cell size in the JSON, the default
             // cell of 24 x 32 applies, which makes the rendered size 8 * 24 = 192 by 32.
             EXPECT_EQ(a->getString(), "12345678");
             EXPECT_EQ(a->getVirtualRendererSize(), Size(8 * 24, 32));
         }},
        {"json: a sprite-frame map sets nothing", Form::Json,
         R"({"charMapFileData": {"resourceType": 1, "path": "digits.png"}, "stringValue": "1"})", {},
         [](TextAtlas* a) { EXPECT_EQ(a->getString(), ""); }},
        {"binary: cell size truncated", Form::Binary, nullptr,
         {kv("stringValue", "123"), resource("charMapFileData", "digits.png", 0), kv("itemWidth", "25.9"),
          kv("itemHeight", "32"), kv("startCharMap", "0")},
         [](TextAtlas* a) {
             EXPECT_EQ(a->getString(), "123");
             // The cell width is cut from 25.9 to 25 before the map is divided up, so three
             // characters measure 75 and not 77.7.
             EXPECT_EQ(a->getVirtualRendererSize(), Size(3 * 25, 32));
         }},
        {"binary: no map", Form::Binary, nullptr, {kv("stringValue", "123")},
         [](TextAtlas* a) { EXPECT_EQ(a->getString(), ""); }},
        {"binary: a map written as a plain value", Form::Binary, nullptr,
         {kv("stringValue", "12"), kv("charMapFileData", "digits.png")}, [](TextAtlas* a) { EXPECT_EQ(a->getString(), "12"); }},
        {"xml", Form::Xml, atlasXml.c_str(), {},
         [](TextAtlas* a) {
             EXPECT_EQ(a->getString(), "42");
             // Two characters of 24 pixels give 48. The map loads as a file although the XML calls
             // it a PlistSubImage.
             EXPECT_EQ(a->getVirtualRendererSize(), Size(48, 32));
         }},
    };
    run<TextAtlas>(TextAtlasReader::getInstance(), cases, make);

    const auto* table = convert<fbs::TextAtlasOptions>(TextAtlasReader::getInstance(),
                                                       R"(<A><LabelAtlasFileImage_CNB Type="PlistSubImage" Path="m.png" Plist="p"/></A>)");
    // The XML form has a default text of its own, ten digits long, which differs from the
    // "12345678" of the JSON form.
    EXPECT_EQ(table->stringValue()->str(), "0123456789");
    // A missing CharWidth equals the field's default, and FlatBuffers does not store such a
    // scalar.
    EXPECT_FALSE(hasField(table, 4)) << "no cell width";
    EXPECT_EQ(table->charMapFileData()->resourceType(), 0) << "the map is always a file";
    EXPECT_EQ(table->charMapFileData()->plistFile()->str(), "p");
    // Since the map is stored as a file, neither its PlistSubImage type nor its plist "p" adds a
    // texture to the list.
    EXPECT_TRUE(FlatBuffersSerialize::getInstance()->getTextures().empty());
}

TEST_F(TextWidgetReadersTest, TextBMFont)
{
    const std::string fontDir = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/";
    const std::string fontXml = "<F LabelText=\"AB\"><LabelBMFontFile_CNB Type=\"Normal\" Path=\"" + kBMFontFile + "\"/></F>";
    auto make = [] { return TextBMFont::create(); };
    const std::vector<Case<TextBMFont>> cases = {
        {"json: default text, no font", Form::Json, "{}", {},
         [](TextBMFont* f) {
             // The text is stored even without a font, but its length counts as 0 until one is
             // loaded. The rows of this test use getStringLength to tell whether the font was
             // accepted.
             EXPECT_EQ(f->getString(), "Text Label");
             EXPECT_EQ(f->getStringLength(), 0);
         }},
        {"json: a sprite-frame font is ignored", Form::Json,
         R"({"fileNameData": {"resourceType": 1, "path": "pixel.fnt"}, "text": "AB"})", {},
         [](TextBMFont* f) { EXPECT_EQ(f->getStringLength(), 0); }},
        {"binary: font and text", Form::Binary, nullptr, {kv("text", "AB"), resource("fileNameData", "pixel.fnt", 0)},
         [](TextBMFont* f) {
             EXPECT_EQ(f->getString(), "AB");
             EXPECT_EQ(f->getStringLength(), 2);
         }},
        {"binary: a plist font", Form::Binary, nullptr, {kv("text", "AB"), resource("fileNameData", "pixel.fnt", 1)},
         [](TextBMFont* f) { EXPECT_EQ(f->getStringLength(), 0); }},
        {"xml", Form::Xml, fontXml.c_str(), {},
         [](TextBMFont* f) {
             EXPECT_EQ(f->getString(), "AB");
             EXPECT_EQ(f->getStringLength(), 2);
         }},
    };
    // Replaces the temporary directory from SetUp, which has no pixel.fnt. It has to happen before
    // run because the binary row names the font by its relative path.
    WidgetReader::setLayoutFilePath(fontDir);
    run<TextBMFont>(TextBMFontReader::getInstance(), cases, make);
    // The JSON form joins the layout's directory.
    TextBMFont* f = TextBMFont::create();
    TextBMFontReader::getInstance()->setPropsFromJsonDictionary(f, json(R"({"fileNameData": {"path": "pixel.fnt"}, "text": "A"})"));
    EXPECT_EQ(f->getStringLength(), 1);

    const auto* table = convert<fbs::TextBMFontOptions>(TextBMFontReader::getInstance(), "<F/>");
    // The XML default differs from the "Text Label" that the JSON form uses for the same widget.
    EXPECT_EQ(table->text()->str(), "Fnt Text Label");
    // A bare element still yields a resource entry, so its path can be read without a null check.
    ASSERT_NE(table->fileNameData(), nullptr);
    EXPECT_EQ(table->fileNameData()->path()->str(), "");
}

TEST_F(TextWidgetReadersTest, TextField)
{
    // The placeholder, the 5 x 6 touch size and the limit of 3 are start values that the rows
    // below expect to find again wherever the input must not change them.
    auto make = [] {
        TextField* f = TextField::create();
        f->setPlaceHolder("before");
        f->setTouchSize(mica::Size(5, 6));
        f->setMaxLength(3);
        return f;
    };
    const std::vector<Case<TextField>> cases = {
        {"json: defaults", Form::Json, R"({"touchSizeWidth": 40, "maxLength": 5})", {},
         [](TextField* f) {
             EXPECT_EQ(f->getString(), "Text Tield");
             // JSON has no default for the placeholder, so the earlier one remains, while the
             // missing text is replaced by a default.
             EXPECT_EQ(f->getPlaceHolder(), "before");
             EXPECT_EQ(f->getFontSize(), 20);
             EXPECT_EQ(f->getTouchSize(), Size(5, 6)) << "one touch key changes nothing";
             EXPECT_FALSE(f->isMaxLengthEnabled());
             // The maxLength of 5 in the input is not applied, because the limit is read only when
             // maxLengthEnable is true.
             EXPECT_EQ(f->getMaxLength(), 3);
         }},
        {"json: values", Form::Json,
         R"({"placeHolder": "type", "text": "abc", "touchSizeWidth": 40, "touchSizeHeight": 30, "maxLengthEnable": true,
             "passwordEnable": true, "passwordStyleText": "#"})", {},
         [](TextField* f) {
             EXPECT_EQ(f->getPlaceHolder(), "type");
             EXPECT_EQ(f->getString(), "abc");
             EXPECT_EQ(f->getTouchSize(), Size(40, 30));
             EXPECT_TRUE(f->isMaxLengthEnabled());
             // The switch is on but no maxLength is given, so the default of 10 replaces the 3
             // from make.
             EXPECT_EQ(f->getMaxLength(), 10);
             EXPECT_TRUE(f->isPasswordEnabled());
             EXPECT_STREQ(f->getPasswordStyleText(), "#");
         }},
        {"binary: each key at once", Form::Binary, nullptr,
         {kv("touchSizeHeight", "9"), kv("maxLength", "4"), kv("passwordStyleText", "+"), kv("text", "t")},
         [](TextField* f) {
             // Height and width are independent keys here: 9 replaces the 6, and the 5 is kept.
             // The JSON form needs both keys before it changes either.
             EXPECT_EQ(f->getTouchSize(), Size(5, 9));
             EXPECT_EQ(f->getMaxLength(), 4) << "applied whatever the switch";
             EXPECT_STREQ(f->getPasswordStyleText(), "+");
             EXPECT_EQ(f->getString(), "t");
         }},
        {"xml: defaults keep their own size", Form::Xml, R"(<F PasswordEnable="true"><Size X="90" Y="30"/></F>)", {},
         [](TextField* f) {
             EXPECT_EQ(f->getPlaceHolder(), "Text Field");
             // Only "True" with a capital letter switches a flag on, so PasswordEnable="true"
             // leaves the password mode off.
             EXPECT_FALSE(f->isPasswordEnabled());
             EXPECT_FALSE(f->isIgnoreContentAdaptWithSize());
             // A text field takes the Size element even without IsCustomSize, in contrast to the
             // Text widget above, which then follows its text.
             EXPECT_EQ(f->getContentSize(), Size(90, 30));
         }},
        {"xml: limits, password and a font file", Form::Xml,
         R"(<F MaxLengthEnable="True" MaxLengthText="6" PasswordEnable="True" PasswordStyleText="x" FontName="Sans">
              <FontResource Path="/fonts/f.ttf" Type="Normal"/></F>)", {},
         [](TextField* f) {
             EXPECT_TRUE(f->isMaxLengthEnabled());
             // The XML attribute that carries the number is MaxLengthText; MaxLengthEnable is just
             // the switch.
             EXPECT_EQ(f->getMaxLength(), 6);
             EXPECT_STREQ(f->getPasswordStyleText(), "x");
             // The FontResource file takes precedence over FontName="Sans".
             EXPECT_EQ(f->getFontName(), "/fonts/f.ttf");
         }},
    };
    run<TextField>(TextFieldReader::getInstance(), cases, make);

    const auto* table = convert<fbs::TextFieldOptions>(TextFieldReader::getInstance(), R"(<F IsCustomSize="True"/>)");
    // The defaults for the limit and for the password character are written to the table even
    // though neither feature is switched on.
    EXPECT_EQ(table->maxLength(), 10);
    EXPECT_EQ(table->fontSize(), 20);
    EXPECT_TRUE(table->isCustomSize());
    EXPECT_FALSE(hasField(table, 10)) << "the reserved fields stay absent";
    EXPECT_EQ(table->passwordStyleText()->str(), "*");
}

} // namespace
} // namespace studio::test
