/*
 * Checks how TMXMapInfo turns map text or files into layers, tilesets, object groups and
 * properties, and what it logs about the things it does not take. Many tests build a map with the
 * helpers of TMXTestMaps.h, read it through createWithXML or create, and compare the records and
 * the log with a table of cases. A layer that cannot be used stays in the list with a null m_tiles
 * while the rest of the map is still read. Tests that change the shared Settings or the search
 * paths put them back right after the read, before an ASSERT can end the test early.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "TMXTestMaps.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "effects/TMXXMLParser.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

using test::DataEncoding;

// One 4 x 4 layer. It holds empty cells (0), each of the three top flag bits alone, all three
// together, and a value with all 32 bits set, so a reader that drops or masks a bit on the way in
// fails the comparison.
const std::vector<uint32_t> kGids = {
    1, 2, 3, 4,
    0, 0x80000001u, 0x40000002u, 0x20000003u,
    0xE0000004u, 5, 0, 6,
    7, 8, 9, 0xFFFFFFFFu,
};

// Copies the cells out so that a test can compare them with ==. A layer that was left out has no
// cell array and gives an empty vector, which is why tables write {} for it; a kept layer of zeros
// gives zeros instead.
std::vector<uint32_t> tilesOf(TMXLayerInfo* layer)
{
    if (!layer->m_tiles)
        return {};
    return std::vector<uint32_t>(layer->m_tiles, layer->m_tiles + layer->getCellCount());
}

// The map is 4 x 4 cells of 32 pixels whatever the body holds. The layers carry their own width
// and height, so a test may put a 1024 x 1024 layer into this map.
TMXMapInfo* parse(const std::string& body, const std::string& resources = "", const char* orientation = "orthogonal")
{
    return TMXMapInfo::createWithXML(test::mapElement(orientation, 4, 4, 32, 32, body), resources);
}

// Creates the folders first, as an ofstream does not. The stream is a temporary, so the text is
// flushed and the file closed at the end of the statement, before anything reads it; a second call
// for the same path replaces the text.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The same 16 GIDs go through each readable encoding and must come back bit for bit. The indented
// form shows that spaces and line breaks inside base64 text are skipped.
TEST(TMXXMLParserTest, EveryEncodingGivesTheSameGids)
{
    const struct {
        const char* name;
        DataEncoding encoding;
    } cases[] = {
        {"plain XML tiles", DataEncoding::Xml},
        {"base64", DataEncoding::Base64},
        {"base64 over indented lines", DataEncoding::Base64MultiLine},
        {"base64 zlib", DataEncoding::Zlib},
        {"base64 gzip", DataEncoding::Gzip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMXMapInfo* info = parse(test::layerElement("ground", 4, 4, test::dataElement(kGids, c.encoding)));
        // ASSERT rather than EXPECT, because the next lines use the pointer and the first layer;
        // it leaves the test at once when either is not there.
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->getLayers().size(), 1);
        EXPECT_EQ(tilesOf(info->getLayers().at(0)), kGids);
    }
}

TEST(TMXXMLParserTest, EachDataElementIsDecodedAsItSays)
{
    // Mixing encodings once sent a plain layer through the base64 path of an earlier layer.
    const std::vector<std::pair<DataEncoding, DataEncoding>> orders = {
        {DataEncoding::Gzip, DataEncoding::Xml},
        {DataEncoding::Xml, DataEncoding::Base64},
        {DataEncoding::Zlib, DataEncoding::Base64},
        {DataEncoding::Base64, DataEncoding::Gzip},
    };
    // Both layers hold the same GIDs, so a reader that carries the encoding or compression of the
    // first into the second shows up as a difference in the second. The trace prints the enum's
    // numbers: gzip followed by plain XML reads "4 then 0".
    for (const auto& [first, second] : orders) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(first) << " then " << static_cast<int>(second));
        TMXMapInfo* info = parse(test::layerElement("a", 4, 4, test::dataElement(kGids, first))
                                 + test::layerElement("b", 4, 4, test::dataElement(kGids, second)));
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->getLayers().size(), 2);
        EXPECT_EQ(tilesOf(info->getLayers().at(0)), kGids);
        EXPECT_EQ(tilesOf(info->getLayers().at(1)), kGids);
    }
}

// A 4 x 4 layer needs 16 GIDs or 64 bytes. With fewer the remaining cells are 0, with more the
// surplus is dropped, and in both cases the layer is kept. Only data that cannot be decoded costs
// the layer its cells.
TEST(TMXXMLParserTest, TileDataOfTheWrongLengthNeverReadsPastIt)
{
    const std::vector<uint32_t> shortData = {1, 2, 3};
    std::vector<uint32_t> zeroFilled(16, 0);
    zeroFilled[0] = 1, zeroFilled[1] = 2, zeroFilled[2] = 3;
    std::vector<uint32_t> longData = kGids;
    // Now 18 GIDs, 72 bytes, of which the last two must not reach the layer.
    longData.insert(longData.end(), {77, 78});
    // The short cases hold 3 GIDs, 12 of the 64 bytes. Empty plain base64 counts as short data and
    // gives 16 zeros, while an empty gzip stream is an error, as
    // UnreadableLayersAreLeftOutWithOneLogLine shows. An expected {} means a null m_tiles.
    const struct {
        const char* name;
        std::string data;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"short base64", test::dataElement(shortData, DataEncoding::Base64), zeroFilled},
        {"short gzip", test::dataElement(shortData, DataEncoding::Gzip), zeroFilled},
        {"empty base64", "<data encoding=\"base64\"></data>", std::vector<uint32_t>(16, 0)},
        {"long zlib", test::dataElement(longData, DataEncoding::Zlib), kGids},
        {"too many XML tiles", test::dataElement(longData, DataEncoding::Xml), kGids},
        {"too few XML tiles", test::dataElement(shortData, DataEncoding::Xml), zeroFilled},
        {"not compressed as it says", "<data encoding=\"base64\" compression=\"zlib\">AAAA</data>", {}},
        {"unknown encoding", test::dataElement(kGids, DataEncoding::Csv), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMXMapInfo* info = parse(test::layerElement("a", 4, 4, c.data));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(tilesOf(info->getLayers().at(0)), c.expected);
    }
}

// A few bytes of map must not cost gigabytes: layers past the cap (a setting) are left out with
// a log line, as are layers whose data the reader does not read.
TEST(TMXXMLParserTest, LayersPastTheCapOrInCsvAreLeftOutWithALogLine)
{
    // A null setting leaves the default cap, and a null logged means that not one line may be
    // written. The cap itself is still allowed: 1024 x 1024 is exactly 1048576 cells and stays, as
    // do 16 cells under a cap of 16, while a cap of 15 drops them.
    const struct {
        const char* name;
        int columns, rows;
        DataEncoding encoding;
        const char* setting;
        bool kept;
        const char* logged;
    } cases[] = {
        {"4096 x 4096 under the default", 4096, 4096, DataEncoding::Base64, nullptr, false, "larger than 1048576"},
        {"at the default", 1024, 1024, DataEncoding::Base64, nullptr, true, nullptr},
        {"past a lowered cap", 4, 4, DataEncoding::Base64, "15", false, "tmx.max_layer_cells"},
        {"at a lowered cap", 4, 4, DataEncoding::Base64, "16", true, nullptr},
        {"CSV data", 4, 4, DataEncoding::Csv, nullptr, false, "encoded as 'csv'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting)
            Settings::getInstance()->set(TMXLayerInfo::kMaxCellsSetting, c.setting);
        test::LogCapture log;
        // The data holds 16 GIDs at whatever size the layer claims, so it is the claimed width and
        // height that are held against the cap, not the length of the data.
        TMXMapInfo* info = parse(test::layerElement("big", c.columns, c.rows, test::dataElement(kGids, c.encoding)));
        // Unset before the first ASSERT: a failed ASSERT returns from the test, and the lowered
        // cap would then stay in the shared settings for the tests that follow. It also runs for
        // the cases that set nothing.
        Settings::getInstance()->unset(TMXLayerInfo::kMaxCellsSetting);
        ASSERT_NE(info, nullptr);
        // The layer that was left out is still listed, so layer indices keep matching the file;
        // only its cells are absent.
        ASSERT_EQ(info->getLayers().size(), 1);
        EXPECT_EQ(info->getLayers().at(0)->m_tiles != nullptr, c.kept);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged));
        else
            EXPECT_TRUE(log.lines().empty());
    }
}

// Each layer the reader cannot read is left out with exactly one line that says why.
TEST(TMXXMLParserTest, UnreadableLayersAreLeftOutWithOneLogLine)
{
    std::vector<unsigned char> zlib = test::deflateBytes(test::littleEndianGids(kGids), false);
    // Half of a valid stream: its start inflates well, and the error comes only when the input
    // ends too soon.
    zlib.resize(zlib.size() / 2);
    // Used twice in one layer below, to show that the log line comes once per layer and not once
    // per chunk.
    const std::string chunk = "<chunk x=\"0\" y=\"0\" width=\"2\" height=\"2\">AQAAAAEAAAABAAAAAQAAAA==</chunk>";
    // The order of the checks shows in the messages: "AAAA" passes as base64 and fails only as
    // zlib, and the corrupt base64 has 15 characters, which is no whole number of groups of four.
    // The NaN height is written out by hand, as layerElement takes only integers.
    const struct {
        const char* name;
        std::string layer;
        const char* logged;
    } cases[] = {
        {"corrupt base64", test::layerElement("a", 4, 4, "<data encoding=\"base64\">AQAAAAIAAAADA==</data>"),
         "TMX: layer 'a' has corrupt or truncated base64 data, left out"},
        {"corrupt zlib", test::layerElement("a", 4, 4, "<data encoding=\"base64\" compression=\"zlib\">AAAA</data>"),
         "TMX: layer 'a' has corrupt or truncated zlib data, left out"},
        {"truncated zlib",
         test::layerElement("a", 4, 4, "<data encoding=\"base64\" compression=\"zlib\">" + test::base64Encode(zlib) + "</data>"),
         "TMX: layer 'a' has corrupt or truncated zlib data, left out"},
        {"empty gzip", test::layerElement("a", 4, 4, "<data encoding=\"base64\" compression=\"gzip\"></data>"),
         "TMX: layer 'a' has corrupt or truncated gzip data, left out"},
        {"zstd", test::layerElement("a", 4, 4, "<data encoding=\"base64\" compression=\"zstd\">KLUv/QBYAQ==</data>"),
         "TMX: layer 'a' holds data compressed as 'zstd', which is not read; left out"},
        {"base64 chunks of an infinite map",
         test::layerElement("a", 4, 4, "<data encoding=\"base64\">" + chunk + chunk + "</data>"),
         "TMX: layer 'a' is stored in chunks (an infinite map), which is not read; left out"},
        {"XML chunks", test::layerElement("a", 4, 4, "<data><chunk x=\"0\" y=\"0\" width=\"1\" height=\"1\"><tile gid=\"1\"/></chunk></data>"),
         "TMX: layer 'a' is stored in chunks (an infinite map), which is not read; left out"},
        {"negative width", "<layer name=\"a\" width=\"-4\" height=\"4\">" + test::dataElement(kGids, DataEncoding::Base64) + "</layer>",
         "TMX: layer 'a' has no cells (size -4 x 4), left out"},
        {"NaN height", "<layer name=\"a\" width=\"4\" height=\"nan\">" + test::dataElement(kGids, DataEncoding::Xml) + "</layer>",
         "TMX: layer 'a' has no cells (size 4 x nan), left out"},
        {"no data", test::layerElement("a", 4, 4, ""), "TMX: layer 'a' has no tile data, left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        TMXMapInfo* info = parse(c.layer);
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->getLayers().size(), 1);
        EXPECT_EQ(info->getLayers().at(0)->m_tiles, nullptr);
        // Compares the whole log, so a second line about the same layer fails as much as a wrong
        // one. A captured line includes its line break.
        EXPECT_EQ(log.lines(), std::vector<std::string>{std::string(c.logged) + "\n"});
    }
}

TEST(TMXXMLParserTest, CompressedDataInflatesOnlyWhatTheLayerHolds)
{
    // A megabyte of inflated zeros after the layer's 16 GIDs: inflating stops at 64 bytes, far
    // below even a lowered inflate limit.
    std::vector<unsigned char> bytes = test::littleEndianGids(kGids);
    // Grows the 64 bytes of GIDs to 1048576 bytes in all, the added ones zero; they compress to
    // very little.
    bytes.resize(1 << 20, 0);
    const std::string data = "<data encoding=\"base64\" compression=\"zlib\">"
                             + test::base64Encode(test::deflateBytes(bytes, false)) + "</data>";
    // The limit lies between the 64 bytes the layer needs and the megabyte in the stream, so the
    // layer can be read only if inflating ends at the layer's own size.
    Settings::getInstance()->set("zip.inflate_max_length", "1024");
    test::LogCapture log;
    TMXMapInfo* info = parse(test::layerElement("bomb", 4, 4, data));
    Settings::getInstance()->unset("zip.inflate_max_length");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(tilesOf(info->getLayers().at(0)), kGids);
    // The surplus in the stream is not reported: as with other data that is too long, the layer
    // counts as fully read.
    EXPECT_TRUE(log.lines().empty());
}

TEST(TMXXMLParserTest, TheWholeMapsCellsAreCapped)
{
    // The cells of the layers kept so far are added up, and a layer that would pass the cap is
    // left out. Layers of 4 x 4 add 16 each: two make 32 and fit under 40, the third would make
    // 48. With a cap of 48 all three fit. By default two layers of 1048576 cells fill the 2097152
    // exactly.
    const struct {
        const char* name;
        const char* setting;
        int layers, side;
        // How many layers keep their cells, counted from the first.
        int kept;
        const char* logged;
    } cases[] = {
        {"a lowered cap leaves the third layer out", "40", 3, 4, 2,
         "TMX: layer 'layer2' would bring the map past 40 cells (setting \"tmx.max_map_cells\"), left out"},
        {"at a lowered cap", "48", 3, 4, 3, nullptr},
        {"the default holds two layers at the layer cap", nullptr, 3, 1024, 2,
         "TMX: layer 'layer2' would bring the map past 2097152 cells (setting \"tmx.max_map_cells\"), left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        // Two GIDs are enough as data, since the cells are counted from the width and height.
        for (int i = 0; i < c.layers; ++i)
            body += test::layerElement("layer" + std::to_string(i), c.side, c.side, test::dataElement({1, 2}, DataEncoding::Base64));
        if (c.setting)
            Settings::getInstance()->set(TMXMapInfo::kMaxMapCellsSetting, c.setting);
        test::LogCapture log;
        TMXMapInfo* info = parse(body);
        Settings::getInstance()->unset(TMXMapInfo::kMaxMapCellsSetting);
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->getLayers().size(), c.layers);
        // The layers are taken in file order, so those kept are the first ones and those left out
        // come after them.
        for (int i = 0; i < c.layers; ++i)
            EXPECT_EQ(info->getLayers().at(i)->m_tiles != nullptr, i < c.kept) << i;
        EXPECT_EQ(log.lines(), c.logged ? std::vector<std::string>{std::string(c.logged) + "\n"} : std::vector<std::string>{});
    }
}

TEST(TMXXMLParserTest, ObjectPointsAreCappedPerMap)
{
    // Five points are just what the first two objects need, 3 and 2. The two after them have 2
    // points and 1 point, and neither fits any more.
    Settings::getInstance()->set(TMXMapInfo::kMaxObjectPointsSetting, "5");
    test::LogCapture log;
    TMXMapInfo* info = parse("<objectgroup name=\"g\">"
                             "<object name=\"a\"><polygon points=\"0,0 1,1 2,2\"/></object>"
                             "<object name=\"b\"><polyline points=\"0,0 1,1\"/></object>"
                             "<object name=\"c\"><polygon points=\"0,0 1,1\"/></object>"
                             "<object name=\"d\"><polyline points=\"5,5\"/></object></objectgroup>");
    Settings::getInstance()->unset(TMXMapInfo::kMaxObjectPointsSetting);
    ASSERT_NE(info, nullptr);
    // The objects themselves survive the cap. One whose points do not fit has no point list at
    // all, not a shortened one, so code that reads "points" or "polylinePoints" has to check for
    // the key first.
    TMXObjectGroup* group = info->getObjectGroups().at(0);
    EXPECT_EQ(group->getObject("a").at("points").asValueVector().size(), 3u);
    EXPECT_EQ(group->getObject("b").at("polylinePoints").asValueVector().size(), 2u);
    EXPECT_EQ(group->getObject("c").count("points"), 0u);
    EXPECT_EQ(group->getObject("d").count("polylinePoints"), 0u);
    // Two objects lose their points but the line comes once, for the map.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"TMX: the map's objects hold more than 5 points (setting "
                                                    "\"tmx.max_object_points\"), the rest are left out\n"});
}

// An image belongs to the tileset element it is in; image layers and tilesets of one image per
// tile are not drawn and say so.
TEST(TMXXMLParserTest, ImagesOutsideATilesetsOwnElementAreNotItsImage)
{
    // The images here belong to the tiles, not to the tileset. The tileset stays in the list with
    // an empty m_sourceImage, so later tilesets keep their index.
    const std::string collection = "<tileset firstgid=\"5\" name=\"things\" tilewidth=\"16\" tileheight=\"16\">"
                                   "<tile id=\"0\"><image source=\"x.png\"/></tile>"
                                   "<tile id=\"1\"><image source=\"y.png\"/></tile></tileset>";
    const struct {
        const char* name;
        std::string body;
        // One entry per tileset in file order, "" where the tileset has no image of its own.
        std::vector<std::string> images;
        // The whole log, line breaks included. The stray image after a closed tileset is ignored
        // without a line. The last case shows that closing a <tile> leads back to its tileset, so
        // the image after it still counts.
        std::vector<std::string> logged;
    } cases[] = {
        {"an image layer after the tilesets",
         test::tilesetElement(1, 16, 16, "a.png") + "<imagelayer name=\"sky\"><image source=\"sky.png\"/></imagelayer>",
         {"a.png"},
         {"TMX: image layer 'sky' is not drawn, left out\n"}},
        {"an image after the tileset ended", test::tilesetElement(1, 16, 16, "a.png") + "<image source=\"b.png\"/>", {"a.png"}, {}},
        {"one image per tile", test::tilesetElement(1, 16, 16, "a.png") + collection,
         {"a.png", ""},
         {"TMX: tileset 'things' has an image per tile, which is not drawn; left out\n"}},
        {"an image after a tileset tile", "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\">"
                                          "<tile id=\"0\"><property name=\"p\" value=\"1\"/></tile>"
                                          "<image source=\"a.png\"/></tileset>",
         {"a.png"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        TMXMapInfo* info = parse(c.body);
        ASSERT_NE(info, nullptr);
        std::vector<std::string> images;
        for (TMXTilesetInfo* tileset : info->getTilesets())
            images.push_back(tileset->m_sourceImage);
        EXPECT_EQ(images, c.images);
        EXPECT_EQ(log.lines(), c.logged);
    }
}

TEST(TMXXMLParserTest, ElementsWithoutTheirRecordAreIgnored)
{
    // Each element stands where the record it would fill does not exist: an image before any
    // tileset, data before and between layers, tiles, an object and a polygon outside their
    // parents. The reader must skip them without touching a null record or the one that ended
    // last.
    TMXMapInfo* info = parse("<image source=\"early.png\"/>"
                             "<data encoding=\"base64\">AQAAAA==</data>"
                             "<tile gid=\"3\"/><property name=\"p\" value=\"map\"/>"
                             "<object x=\"1\" y=\"2\"/><polygon points=\"0,0 1,1\"/>"
                             + test::tilesetElement(1, 32, 32, "t.png")
                             + test::layerElement("a", 2, 2, "")
                             + "<data><tile gid=\"9\"/></data>"
                             + test::layerElement("b", 2, 2, test::dataElement({1, 2, 3, 4}, DataEncoding::Base64))
                             + "<tile gid=\"5\"/>");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getTilesets().at(0)->m_sourceImage, "t.png");
    EXPECT_EQ(info->getLayers().at(0)->m_tiles, nullptr) << "data after its layer ended";
    // Neither the data before this layer nor the tile after it changes its four cells.
    EXPECT_EQ(tilesOf(info->getLayers().at(1)), (std::vector<uint32_t>{1, 2, 3, 4}));
    // An object outside a group does not create one.
    EXPECT_TRUE(info->getObjectGroups().empty());
    // The exception: a property outside any other record belongs to the map itself.
    EXPECT_EQ(info->getProperties().at("p").asString(), "map");
}

TEST(TMXXMLParserTest, MapAndLayerAttributes)
{
    // The first layer has no optional attributes and shows the defaults, visible and opacity 255.
    // The next two show that "0" and "false" both hide a layer.
    TMXMapInfo* info = TMXMapInfo::createWithXML(
        test::mapElement("hexagonal", 3, 2, 16, 8,
                         test::layerElement("plain", 3, 2, "") + test::layerElement("hidden", 3, 2, "", " visible=\"0\"")
                             + test::layerElement("named false", 3, 2, "", " visible=\"false\" opacity=\"0.5\"")
                             + test::layerElement("offset", 3, 2, "", " x=\"2\" y=\"-1\" opacity=\"1\"")),
        "");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getOrientation(), TMXOrientationHex);
    EXPECT_EQ(info->getMapSize(), Size(3, 2));
    EXPECT_EQ(info->getTileSize(), Size(16, 8));
    auto& layers = info->getLayers();
    EXPECT_TRUE(layers.at(0)->m_visible);
    EXPECT_EQ(layers.at(0)->m_opacity, 255);
    EXPECT_FALSE(layers.at(1)->m_visible);
    EXPECT_FALSE(layers.at(2)->m_visible);
    // 0.5 of 255 is 127.5, and the fraction is cut off, not rounded.
    EXPECT_EQ(layers.at(2)->m_opacity, 127);
    // The x and y attributes are kept as written, in cells, and may be negative.
    EXPECT_EQ(layers.at(3)->m_offset, Vec2(2, -1));
    EXPECT_EQ(layers.at(3)->m_opacity, 255);

    // The numbers are the values of the orientation constants, written out so that a reordering of
    // them is noticed.
    const struct {
        const char* text;
        int orientation;
    } orientations[] = {{"orthogonal", 0}, {"isometric", 2}, {"staggered", 3}, {"hexagonal", 1}, {"oblique", 0}};
    for (const auto& o : orientations) {
        SCOPED_TRACE(o.text);
        TMXMapInfo* m = TMXMapInfo::createWithXML(test::mapElement(o.text, 1, 1, 1, 1, ""), "");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getOrientation(), o.orientation) << "an unknown orientation reads as orthogonal";
    }
}

TEST(TMXXMLParserTest, PropertyPrecedence)
{
    // Every property is given twice with different values, to show which one is kept. Maps, layers
    // and object groups keep the first, while objects and tiles take the last; the two rules
    // differ, and content may rely on either.
    TMXMapInfo* info = parse("<property name=\"twice\" value=\"first\"/><property name=\"twice\" value=\"second\"/>"
                             + test::tilesetElement(10, 32, 32, "t.png")
                             + "<tileset firstgid=\"10\" name=\"x\" tilewidth=\"32\" tileheight=\"32\">"
                               "<tile id=\"3\"><property name=\"kind\" value=\"a\"/><property name=\"kind\" value=\"b\"/></tile>"
                               "</tileset>"
                             + test::layerElement("a", 4, 4,
                                                  "<property name=\"p\" value=\"1\"/><property name=\"p\" value=\"2\"/>")
                             + "<objectgroup name=\"g\"><property name=\"q\" value=\"1\"/><property name=\"q\" value=\"2\"/>"
                               "<object name=\"o\" x=\"0\" y=\"0\"><property name=\"r\" value=\"1\"/>"
                               "<property name=\"r\" value=\"2\"/></object></objectgroup>");
    ASSERT_NE(info, nullptr);
    // Tile properties are stored under the GID, not the tile's id in its tileset: first GID 10
    // plus id 3 gives the key 13.
    const struct {
        const char* where;
        std::string actual;
        const char* expected;
    } cases[] = {
        {"map: first kept", info->getProperties().at("twice").asString(), "first"},
        {"layer: first kept", info->getLayers().at(0)->getProperties().at("p").asString(), "1"},
        {"object group: first kept", info->getObjectGroups().at(0)->getProperty("q").asString(), "1"},
        {"object: last wins", info->getObjectGroups().at(0)->getObject("o").at("r").asString(), "2"},
        {"tile 3 of first GID 10: last wins", info->getTileProperties().at(13).asValueMap().at("kind").asString(), "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.where;
    // An unknown property gives a value of type NONE, so a caller can ask without checking first.
    EXPECT_EQ(info->getObjectGroups().at(0)->getProperty("missing").getType(), Value::Type::NONE);
}

// TMX measures y downwards from the top, while the objects read here have theirs measured upwards
// from the bottom of the map to the object's lower edge. The points of polygons and polylines are
// not flipped; they only get the group's offset added.
TEST(TMXXMLParserTest, ObjectsAreFlippedToTheLowerLeftCorner)
{
    TMXMapInfo* info = TMXMapInfo::createWithXML(
        test::mapElement("orthogonal", 10, 10, 32, 32,
                         "<objectgroup name=\"g\"><object name=\"a\" x=\"12.7\" y=\"0\" width=\"16\" height=\"32\"/>"
                         "<object x=\"5\" y=\"5\"/></objectgroup>"
                         "<objectgroup name=\"shifted\" x=\"2\" y=\"1\"><object name=\"p\" x=\"0\" y=\"0\">"
                         "<polygon points=\"0,0 32,0 32,32\"/></object>"
                         "<object name=\"l\" x=\"0\" y=\"0\"><polyline points=\"1,2,3 4\"/></object></objectgroup>"),
        "");
    ASSERT_NE(info, nullptr);
    TMXObjectGroup* group = info->getObjectGroups().at(0);
    const ValueMap a = group->getObject("a");
    // Positions are cut to whole pixels, so 12.7 becomes 12.
    EXPECT_FLOAT_EQ(a.at("x").asFloat(), 12);
    // The map is 10 x 32 = 320 pixels high. Less the object's y of 0 and its height of 32, that
    // leaves 288.
    EXPECT_FLOAT_EQ(a.at("y").asFloat(), 288);
    EXPECT_FLOAT_EQ(a.at("width").asFloat(), 16);
    // An attribute that is absent from the file still has its key, with a value of type NONE.
    EXPECT_EQ(a.at("type").getType(), Value::Type::NONE);
    EXPECT_FLOAT_EQ(group->getObject("").at("x").asFloat(), 5) << "an object without a name matches the empty name";
    // No match gives an empty map, not an error.
    EXPECT_TRUE(group->getObject("nobody").empty());

    TMXObjectGroup* shifted = info->getObjectGroups().at(1);
    // The group's x and y count cells, and the offset is in pixels: 2 x 32 and 1 x 32.
    EXPECT_EQ(shifted->getPositionOffset(), Vec2(64, 32));
    const ValueVector points = shifted->getObject("p").at("points").asValueVector();
    ASSERT_EQ(points.size(), 3u);
    // Each point plus the group's offset of 64, 32. The point 32,32 becomes 96,64, so y still
    // grows downwards here.
    const int expected[3][2] = {{64, 32}, {96, 32}, {96, 64}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(points[i].asValueMap().at("x").asInt(), expected[i][0]);
        EXPECT_EQ(points[i].asValueMap().at("y").asInt(), expected[i][1]);
    }
    // The text "1,2,3 4" splits at the space into two points. The first has a part too many and
    // the second has no y; both points stay in the list.
    const ValueVector line = shifted->getObject("l").at("polylinePoints").asValueVector();
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].asValueMap().at("y").asInt(), 2 + 32) << "parts after the second are ignored";
    EXPECT_EQ(line[1].asValueMap().count("y"), 0u) << "a missing part leaves its key out";
}

TEST(TMXXMLParserTest, TileRectangles)
{
    // In the first case columns and rows are 32 + 2 = 34 pixels apart and 7 tiles fit in a row.
    // GID 9 is tile 8 counted from 0, so column 1, row 1, and with the margin 1 + 34 = 35. The
    // same GID with its three flag bits set must give the same rectangle.
    const struct {
        const char* name;
        // The last three cases have no usable number of columns. An image narrower than one tile
        // is taken as a single row, so tile 2 lies at x = 64. Where the step from tile to tile is
        // 0, the position is the top left corner; a division by that step must not happen.
        float imageWidth, tileWidth;
        int margin, spacing;
        uint32_t gid;
        Rect expected;
    } cases[] = {
        {"margin and spacing: 7 per row", 256, 32, 1, 2, 9, Rect(35, 35, 32, 32)},
        {"flags are ignored", 256, 32, 1, 2, 9 | 0xE0000000u, Rect(35, 35, 32, 32)},
        {"plain", 64, 32, 0, 0, 4, Rect(32, 32, 32, 32)},
        {"not one tile fits", 16, 32, 0, 0, 3, Rect(64, 0, 32, 32)},
        {"tile width + spacing 0", 64, 0, 0, 0, 3, Rect(0, 0, 0, 32)},
        {"negative spacing cancelling the width", 64, 32, 0, -32, 3, Rect(0, 0, 32, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand instead of read from a map, so the fields can hold values on which a plain
        // calculation would divide by zero. The test owns the reference from new; EXPECT does not
        // return, so the release below is reached.
        auto* tileset = new TMXTilesetInfo();
        tileset->m_firstGid = 1;
        tileset->m_imageSize = Size(c.imageWidth, 256);
        tileset->m_tileSize = Size(c.tileWidth, 32);
        tileset->m_margin = c.margin;
        tileset->m_spacing = c.spacing;
        EXPECT_EQ(tileset->getRectForGID(c.gid), c.expected);
        tileset->release();
    }
}

TEST(TMXXMLParserTest, ImagePathsFollowTheMapOrTheResources)
{
    const std::string body = test::tilesetElement(1, 32, 32, "a.png");
    // The resource folder is put in front of the image's name, and with an empty one the name
    // stays as written. No such image exists, so the path is only put together here, not looked
    // up.
    TMXMapInfo* withResources = parse(body, "maps");
    TMXMapInfo* bare = parse(body, "");
    ASSERT_NE(withResources, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(withResources->getTilesets().at(0)->m_sourceImage, "maps/a.png");
    EXPECT_EQ(bare->getTilesets().at(0)->m_sourceImage, "a.png");

    test::TempDir dir;
    // For a map read from a file, the image's path starts from the folder of that file. This one
    // lies a folder below the temporary one, so a path taken from the wrong folder shows.
    writeFile(dir.path() / "levels" / "one.tmx", test::mapElement("orthogonal", 1, 1, 32, 32, body));
    TMXMapInfo* fromFile = TMXMapInfo::create((dir.path() / "levels" / "one.tmx").string());
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->getTilesets().at(0)->m_sourceImage, (dir.path() / "levels" / "a.png").string());
}

// Gives each test its own temporary folder with the map in a subfolder, so that a test can put
// tileset files beside the map, below it, or above it where a reference must not lead.
class TMXExternalTilesetTest : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no files are written into a folder
    // that could not be made.
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    // Writes the body as maps/level.tmx and returns the full path. The name is the same on each
    // call, so a second map in the same test replaces the first on disk.
    std::string mapFile(const std::string& body)
    {
        const std::filesystem::path path = dir.path() / "maps" / "level.tmx";
        writeFile(path, test::mapElement("orthogonal", 1, 1, 32, 32, body));
        return path.string();
    }

    test::TempDir dir;
};

TEST_F(TMXExternalTilesetTest, TheReferenceGivesTheFirstGid)
{
    // The tileset file has a firstgid of its own, 99, which must lose: a tileset can be shared by
    // several maps, and each map decides where its GIDs start.
    writeFile(dir.path() / "maps" / "ext.tsx",
              "<tileset firstgid=\"99\" name=\"ext\" tilewidth=\"16\" tileheight=\"8\" spacing=\"2\">"
              "<image source=\"ext.png\"/></tileset>");
    // The inline tileset comes second on purpose. The first GID taken from the reference is valid
    // for that one external tileset and must not carry over to the next.
    TMXMapInfo* info = TMXMapInfo::create(mapFile("<tileset firstgid=\"5\" source=\"ext.tsx\"/>"
                                                  + test::tilesetElement(40, 32, 32, "inline.png")));
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getTilesets().size(), 2);
    TMXTilesetInfo* external = info->getTilesets().at(0);
    EXPECT_EQ(external->m_name, "ext");
    EXPECT_EQ(external->m_firstGid, 5u);
    EXPECT_EQ(external->m_spacing, 2);
    // The image's path starts from the tileset file's folder, which here is also the map's.
    EXPECT_EQ(external->m_sourceImage, (dir.path() / "maps" / "ext.png").string());
    EXPECT_EQ(info->getTilesets().at(1)->m_firstGid, 40u) << "an inline tileset reads its own firstgid again";
}

TEST_F(TMXExternalTilesetTest, SelfReferenceStopsAtTheDepthLimit)
{
    // The file refers to itself, so each read asks for the next one. Without a limit on the depth
    // this would never end.
    writeFile(dir.path() / "maps" / "loop.tsx", "<tileset source=\"loop.tsx\" firstgid=\"1\"/>");
    test::LogCapture log;
    TMXMapInfo* info = TMXMapInfo::create(mapFile("<tileset firstgid=\"1\" source=\"loop.tsx\"/>"));
    ASSERT_NE(info, nullptr);
    // The chain never reaches a real tileset, so none is added, but the map itself is still
    // returned.
    EXPECT_TRUE(info->getTilesets().empty());
    EXPECT_TRUE(log.contains("nest deeper"));
}

TEST_F(TMXExternalTilesetTest, PathsMayNotLeaveTheResourceFolders)
{
    // Beside the map's folder but outside every search path.
    writeFile(dir.path() / "outside.tsx", "<tileset name=\"outside\" tilewidth=\"1\" tileheight=\"1\"/>");
    test::LogCapture log;
    // Two ways out of the folder, with different results. The external tileset is not read and
    // does not appear at all. The inline tileset stays, as its GIDs are still in use, but loses
    // its image path.
    TMXMapInfo* info = TMXMapInfo::create(mapFile("<tileset firstgid=\"1\" source=\"../outside.tsx\"/>"
                                                  + test::tilesetElement(2, 1, 1, "../../../../../etc/passwd")));
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getTilesets().size(), 1);
    EXPECT_EQ(info->getTilesets().at(0)->m_firstGid, 2u);
    EXPECT_EQ(info->getTilesets().at(0)->m_sourceImage, "");
    EXPECT_TRUE(log.contains("outside the resource folders"));

    // TMX text without resources looks at "/" + source: the file system's root is no resource folder.
    const std::string rootRelative = (dir.path() / "outside.tsx").string().substr(1);
    // The leading slash was cut from the full path, so putting "/" in front again names a file
    // that really exists. It must be refused for where it lies, not because it cannot be found.
    TMXMapInfo* fromText = TMXMapInfo::createWithXML(
        test::mapElement("orthogonal", 1, 1, 32, 32, "<tileset firstgid=\"1\" source=\"" + rootRelative + "\"/>"), "");
    ASSERT_NE(fromText, nullptr);
    EXPECT_TRUE(fromText->getTilesets().empty());

    // Once the parent folder is a search path, the same reference is allowed.
    auto* files = FileUtils::getInstance();
    // The search paths are shared by the whole process. They are saved here and put back right
    // after the read, ahead of the ASSERTs, so that the wider access does not reach other tests.
    const std::vector<std::string> saved = files->getSearchPaths();
    files->addSearchPath(dir.path().string());
    TMXMapInfo* allowed = TMXMapInfo::create(mapFile("<tileset firstgid=\"1\" source=\"../outside.tsx\"/>"));
    files->setSearchPaths(saved);
    ASSERT_NE(allowed, nullptr);
    ASSERT_EQ(allowed->getTilesets().size(), 1);
    EXPECT_EQ(allowed->getTilesets().at(0)->m_name, "outside");
}

TEST_F(TMXExternalTilesetTest, ATilesetsImageIsFoundBesideIt)
{
    // Paths start from the tileset's folder, maps/tiles, but the limit is the map's folder. One
    // step up gives maps/shared.png, with the ".." resolved, and is allowed; two steps up leave
    // maps, so the path becomes empty and a line is logged.
    const struct {
        const char* name;
        const char* image;
        std::string expected;
        bool logged;
    } cases[] = {
        {"beside the tileset", "ext.png", "maps/tiles/ext.png", false},
        {"up in the map's folder", "../shared.png", "maps/shared.png", false},
        {"out of the map's folder", "../../outside.png", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for each case under the same name. It has no firstgid, as the reference in the
        // map supplies it.
        writeFile(dir.path() / "maps" / "tiles" / "ext.tsx",
                  std::string("<tileset name=\"ext\" tilewidth=\"16\" tileheight=\"16\"><image source=\"") + c.image
                      + "\"/></tileset>");
        test::LogCapture log;
        TMXMapInfo* info = TMXMapInfo::create(mapFile("<tileset firstgid=\"1\" source=\"tiles/ext.tsx\"/>"));
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->getTilesets().size(), 1);
        const std::string image = info->getTilesets().at(0)->m_sourceImage;
        // The expected paths are relative to the temporary folder, so its full path is added here;
        // an empty one stays empty and stands for a refused image.
        EXPECT_EQ(image, c.expected.empty() ? "" : (dir.path() / c.expected).string());
        EXPECT_EQ(log.contains("outside the resource folders"), c.logged);
    }
}

TEST(TMXXMLParserTest, MissingInputIsReportedInOneLine)
{
    test::TempDir dir;
    ASSERT_TRUE(dir.valid());
    // The map itself is valid and only its tileset does not exist, so this case returns a map,
    // while the others return null.
    writeFile(dir.path() / "level.tmx", test::mapElement("orthogonal", 1, 1, 16, 16, "<tileset firstgid=\"1\" source=\"gone.tsx\"/>"));
    writeFile(dir.path() / "empty.tmx", "");
    // Needs a name of its own: the table keeps only a pointer to its characters, so the string has
    // to live as long as the table.
    const std::string emptyLine = "TMX: '" + (dir.path() / "empty.tmx").string() + "' is an empty file, not read";
    const struct {
        const char* name;
        // The reads are stored as functions so that they run inside the loop, after the LogCapture
        // exists. Run while the table is being built, their lines would be lost.
        std::function<TMXMapInfo*()> read;
        bool readsAMap;
        const char* logged;
    } cases[] = {
        {"empty text", [] { return TMXMapInfo::createWithXML("", "maps"); }, false, "TMX: empty map text, not read"},
        {"a missing map", [] { return TMXMapInfo::create("no/such/map.tmx"); }, false,
         "TMX: map 'no/such/map.tmx' is missing, not read"},
        {"a missing tileset file", [&] { return TMXMapInfo::create((dir.path() / "level.tmx").string()); }, true,
         "TMX: tileset 'gone.tsx' is missing, left out"},
        {"a 0-byte map", [&] { return TMXMapInfo::create((dir.path() / "empty.tmx").string()); }, false, emptyLine.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        TMXMapInfo* info = c.read();
        EXPECT_EQ(info != nullptr, c.readsAMap);
        // Exactly one line, so a failure must not be reported a second time by the code that
        // called for the file.
        EXPECT_EQ(log.lines(), std::vector<std::string>{std::string(c.logged) + "\n"});
    }
}

// What a map asks for that the layers do not draw as asked is named in one log line per map and
// kind, however often the map asks for it; what they do draw says nothing.
TEST(TMXXMLParserTest, WhatIsNotDrawnAsAskedIsNamedOncePerMap)
{
    // Takes extra attributes for the <map> element, which mapElement has no parameter for. Like
    // the other extra attributes they must begin with a space.
    auto mapWith = [](const std::string& orientation, const std::string& attributes, const std::string& body) {
        return "<?xml version=\"1.0\"?><map version=\"1.0\" orientation=\"" + orientation
               + "\" width=\"4\" height=\"4\" tilewidth=\"32\" tileheight=\"32\"" + attributes + ">" + body + "</map>";
    };
    // A 2 x 2 layer, so each case lists four GIDs.
    auto layer = [](const std::string& name, const std::vector<uint32_t>& gids, const std::string& attributes = "") {
        return test::layerElement(name, 2, 2, test::dataElement(gids, DataEncoding::Base64), attributes);
    };
    const std::string tileset = test::tilesetElement(1, 32, 32, "tiles.png");
    // Two ordinary layers that ask for nothing special, used where the map, a group or a tileset
    // does the asking.
    const std::string twice = layer("a", {1, 1, 1, 1}) + layer("b", {1, 1, 1, 1});
    // Map text has no file name, so its lines call the map "(text)"; a map read from a file would
    // not match this prefix.
    const std::string prefix = "TMX: map '(text)' uses ";
    const std::string suffix = ", which is not drawn as the file asks\n";
    // Many cases ask for the same thing in two places, and the line names only the first. An
    // absent attribute can be reported too, since its default may differ from what is drawn. The
    // diagonal bit 0x20000000 is named only for hexagonal maps, as elsewhere it is the usual flip.
    // In the mixed tileset case, GIDs 1 and 5 lie in the tilesets starting at 1 and 5, and the
    // empty cell 0 belongs to none.
    const struct {
        const char* name;
        std::string xml;
        std::string logged; // empty: nothing
    } cases[] = {
        {"a staggered map as drawn", mapWith("staggered", " staggeraxis=\"y\" staggerindex=\"odd\"", tileset + twice), ""},
        {"a hexagonal map as drawn", mapWith("hexagonal", " staggeraxis=\"x\" staggerindex=\"odd\" hexsidelength=\"16\"", tileset + twice),
         ""},
        {"stagger axis", mapWith("staggered", " staggeraxis=\"x\"", tileset + twice), prefix + "stagger axis 'x'" + suffix},
        {"stagger index", mapWith("hexagonal", " staggeraxis=\"x\" staggerindex=\"even\" hexsidelength=\"16\"", tileset + twice),
         prefix + "stagger index 'even'" + suffix},
        {"hex side length", mapWith("hexagonal", " staggeraxis=\"x\" hexsidelength=\"10\"", tileset + twice),
         prefix + "hex side length 10" + suffix},
        // Absent, the editor reads stagger axis y and side length 0; stagger index odd is drawn.
        {"no stagger axis", mapWith("hexagonal", " hexsidelength=\"16\"", tileset + twice),
         prefix + "stagger axis 'y' (the default)" + suffix},
        {"no hex side length", mapWith("hexagonal", " staggeraxis=\"x\" staggerindex=\"odd\"", tileset + twice),
         prefix + "hex side length 0 (the default)" + suffix},
        {"a staggered map without its attributes", mapWith("staggered", "", tileset + twice), ""},
        {"render order", mapWith("orthogonal", " renderorder=\"left-up\"", tileset + twice),
         prefix + "render order 'left-up'" + suffix},
        {"render order right-down", mapWith("orthogonal", " renderorder=\"right-down\"", tileset + twice), ""},
        {"layer tint colour",
         mapWith("orthogonal", "", tileset + layer("a", {1, 1, 1, 1}, " tintcolor=\"#ff0000\"") + layer("b", {1, 1, 1, 1}, " tintcolor=\"#00ff00\"")),
         prefix + "a tint colour (layer 'a')" + suffix},
        {"group tint colour",
         mapWith("orthogonal", "", tileset + "<group name=\"g\" tintcolor=\"#ff0000\">" + twice + "</group>"),
         prefix + "a tint colour (group 'g')" + suffix},
        {"group offset",
         mapWith("orthogonal", "", tileset + "<group name=\"g\" offsetx=\"8\">" + twice + "</group><group name=\"h\" offsety=\"2\"/>"),
         prefix + "a group offset (group 'g')" + suffix},
        {"hidden and half-transparent groups", mapWith("orthogonal", "", tileset + "<group name=\"g\" visible=\"0\" opacity=\"0.5\">" + twice + "</group>"), ""},
        {"tile offset",
         mapWith("orthogonal", "",
                 "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" tileheight=\"32\"><tileoffset x=\"2\" y=\"0\"/>"
                 "<image source=\"tiles.png\"/></tileset><tileset firstgid=\"9\" name=\"u\" tilewidth=\"32\" "
                 "tileheight=\"32\"><tileoffset x=\"0\" y=\"4\"/><image source=\"tiles.png\"/></tileset>" + twice),
         prefix + "a <tileoffset> (tileset 't')" + suffix},
        {"transparent colour",
         mapWith("orthogonal", "",
                 "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" tileheight=\"32\"><image source=\"tiles.png\" "
                 "trans=\"ff00ff\"/></tileset>" + twice),
         prefix + "a transparent colour 'ff00ff' (tileset 't')" + suffix},
        {"layer offset in pixels",
         mapWith("orthogonal", "", tileset + layer("a", {1, 1, 1, 1}, " offsetx=\"5\"") + layer("b", {1, 1, 1, 1}, " offsety=\"-3\"")),
         prefix + "a layer offset in pixels (layer 'a')" + suffix},
        {"object templates",
         mapWith("orthogonal", "",
                 tileset + "<objectgroup name=\"g\"><object template=\"door.tx\" x=\"1\" y=\"2\"/>"
                           "<object template=\"key.tx\" x=\"1\" y=\"2\"/></objectgroup>"),
         prefix + "object templates ('door.tx')" + suffix},
        {"hexagonal rotation",
         mapWith("hexagonal", " staggeraxis=\"x\" hexsidelength=\"16\"",
                 tileset + layer("a", {1, 0x20000001u, 1, 1}) + layer("b", {0x20000002u, 1, 1, 1})),
         prefix + "the hexagonal 60 degree rotation bit, drawn as a flip (layer 'a')" + suffix},
        {"a diagonal flip elsewhere", mapWith("orthogonal", "", tileset + layer("a", {1, 0x20000001u, 1, 1})), ""},
        {"two tilesets in one layer",
         mapWith("orthogonal", "", tileset + test::tilesetElement(5, 32, 32, "tiles.png") + layer("a", {1, 5, 0, 1})
                                       + layer("b", {6, 2, 0, 0}) + layer("c", {5, 6, 0, 0x80000007u})),
         prefix + "tiles of more than one tileset in one layer (layer 'a')" + suffix},
        {"an unknown orientation", mapWith("oblique", "", tileset + twice),
         "TMX: map '(text)' has orientation 'oblique', which is not known; drawn as orthogonal\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reads the same text twice: what has been reported is remembered for one map only, so a
        // second read must say it again, and still just once.
        for (int read = 0; read < 2; ++read) {
            test::LogCapture log;
            ASSERT_NE(TMXMapInfo::createWithXML(c.xml, ""), nullptr);
            EXPECT_EQ(log.lines(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged})
                << "each map read says it once";
        }
    }
}

// Layers inside groups: hidden when a group around them is, dimmed by every group's opacity;
// a group's own properties are nobody's.
TEST(TMXXMLParserTest, GroupsPassVisibilityAndOpacityToTheirLayers)
{
    // Each layer here has the same full set of cells, so only its place and its attributes can
    // make a difference.
    auto layer = [](const std::string& name, const std::string& attributes = "") {
        return test::layerElement(name, 2, 2, test::dataElement({1, 1, 1, 1}, DataEncoding::Base64), attributes);
    };
    // The groups are nested on purpose. A visible group inside a hidden one stays hidden, and
    // opacities multiply on the way in. The last layer follows all the groups and shows that
    // nothing of them remains in force once they are closed.
    const std::string body =
        test::tilesetElement(1, 32, 32, "tiles.png") + "<properties><property name=\"map\" value=\"1\"/></properties>"
        + layer("top")
        + "<group name=\"hidden\" visible=\"0\"><properties><property name=\"group\" value=\"1\"/></properties>"
        + layer("in hidden") + "<group name=\"inner\" visible=\"1\">" + layer("deep in hidden") + "</group></group>"
        + "<group name=\"half\" opacity=\"0.5\">" + layer("in half") + layer("half of half", " opacity=\"0.5\"")
        + "<group name=\"quarter\" opacity=\"0.5\">" + layer("in quarter") + "</group>"
        + "<group name=\"broken\" opacity=\"nan\">" + layer("in broken") + "</group></group>"
        + layer("after", " visible=\"1\" opacity=\"0.5\"");
    TMXMapInfo* info = TMXMapInfo::createWithXML(test::mapElement("orthogonal", 2, 2, 32, 32, body), "");
    ASSERT_NE(info, nullptr);
    // In file order, whatever the nesting. One half gives 255 x 0.5 = 127 and two halves give 63,
    // whether they come from two groups or from a group and the layer. An opacity of "nan" counts
    // as 0, so that layer is fully transparent but still visible.
    const struct {
        const char* name;
        bool visible;
        int opacity;
    } expected[] = {
        {"top", true, 255},          {"in hidden", false, 255}, {"deep in hidden", false, 255},
        {"in half", true, 127},      {"half of half", true, 63}, {"in quarter", true, 63},
        {"in broken", true, 0},      {"after", true, 127},
    };
    // Has to hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(info->getLayers().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const TMXLayerInfo* layerInfo = info->getLayers().at(static_cast<ssize_t>(i));
        EXPECT_EQ(layerInfo->m_name, expected[i].name);
        EXPECT_EQ(layerInfo->m_visible, expected[i].visible);
        EXPECT_EQ(layerInfo->m_opacity, expected[i].opacity);
    }
    // Both property blocks have the same form; only the open group around the second keeps it from
    // the map.
    EXPECT_EQ(info->getProperties().size(), 1u) << "the group's property is not the map's";
}

// Both ways of reading return null when there is no map text to read, not an empty map, so callers
// must check the pointer before they use it.
TEST(TMXXMLParserTest, UnreadableInputGivesNull)
{
    EXPECT_EQ(TMXMapInfo::createWithXML("", "maps"), nullptr);
    EXPECT_EQ(TMXMapInfo::create("no/such/map.tmx"), nullptr);
}

} // namespace
} // namespace mica
