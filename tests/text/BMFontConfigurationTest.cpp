/*
 * Exercises the bitmap font descriptor parser with text and binary input, and the cache in front
 * of it. Text comes from kText or small literals, binary input from a builder that can also
 * produce truncated or misdeclared blocks. Most tests write the bytes to a temporary folder, load
 * them by path and look the results up in the configuration's hash tables; the truncation cases
 * parse straight from memory. The fixture empties the cache before its leak check.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/FileUtils.h"
#include "support/RefLeakCheck.h"
#include "support/TempDir.h"
#include "text/BMFontConfiguration.h"
#include "text/FontFNT.h"

namespace mica {
namespace {

// Irregular on purpose: the second char line ends in a carriage return and newline, the third has
// no xadvance, and the last kerning line has no newline at all.
const char* const kText = "info face=\"Test Font\" size=32 bold=0 padding=1,2,3,4 spacing=1,1\n"
                          "common lineHeight=36 base=29 scaleW=256 scaleH=256 pages=1 packed=0\n"
                          "page id=0 file=\"glyphs.png\"\n"
                          "chars count=3\n"
                          "char id=65   x=4     y=8     width=20    height=24    xoffset=-1    yoffset=5    xadvance=22   page=0  chnl=15\n"
                          "char id=86   x=30    y=8     width=18    height=24    xoffset=0     yoffset=5    xadvance=19   page=0  chnl=15\r\n"
                          "char id=66   x=50    y=8     width=16    height=24    xoffset=1     yoffset=5\n"
                          "kernings count=2\n"
                          "kerning first=65  second=86  amount=-2\n"
                          "kerning first=86  second=65  amount=-1";

// The variable part of a 20-byte binary character record: 4 bytes of id, 8 of rectangle and 6 of
// offsets and advance. The last 2 bytes are fixed and added by `characters`.
struct CharacterRecord {
    uint32_t id;
    uint16_t x, y, width, height;
    int16_t xOffset, yOffset, xAdvance;
};

// A binary descriptor: "BMF", version 3, then the given blocks.
class BinaryDescriptor {
public:
    BinaryDescriptor() { m_bytes = {'B', 'M', 'F', 3}; }

    // Appends a type byte, a four-byte size and the data. UINT32_MAX stands for "use the real
    // size", so it cannot itself be claimed; another value makes the header disagree with the
    // data, such as 40 claimed over 30 bytes present.
    BinaryDescriptor& block(uint8_t type, const std::vector<uint8_t>& data, uint32_t claimedSize = UINT32_MAX)
    {
        m_bytes.push_back(type);
        put32(claimedSize == UINT32_MAX ? static_cast<uint32_t>(data.size()) : claimedSize);
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }

    static std::vector<uint8_t> characters(const std::vector<CharacterRecord>& records)
    {
        // A borrowed builder: its file header is cleared so that the result is bare block data,
        // ready to hand to `block`.
        BinaryDescriptor b;
        b.m_bytes.clear();
        for (const auto& r : records) {
            b.put32(r.id);
            for (uint16_t v : {r.x, r.y, r.width, r.height})
                b.put16(v);
            // The cast keeps the bit pattern of negative values, so an offset of -1 is written as
            // FF FF.
            for (int16_t v : {r.xOffset, r.yOffset, r.xAdvance})
                b.put16(static_cast<uint16_t>(v));
            b.m_bytes.push_back(0);
            b.m_bytes.push_back(15);
        }
        return b.m_bytes;
    }

    // One pair takes 10 bytes: two four-byte character ids and a signed two-byte amount.
    static std::vector<uint8_t> kerning(uint32_t first, uint32_t second, int16_t amount)
    {
        BinaryDescriptor b;
        b.m_bytes.clear();
        b.put32(first);
        b.put32(second);
        b.put16(static_cast<uint16_t>(amount));
        return b.m_bytes;
    }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    // Writes the low byte first whatever the host's byte order; with the low half first in
    // `put32`, a size of 20 becomes 14 00 00 00 in hex.
    void put16(uint16_t v)
    {
        m_bytes.push_back(static_cast<uint8_t>(v));
        m_bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void put32(uint32_t v)
    {
        put16(static_cast<uint16_t>(v));
        put16(static_cast<uint16_t>(v >> 16));
    }
    std::vector<uint8_t> m_bytes;
};

// The result points into the configuration's own table, so it must not be used after the
// configuration is gone. An empty table, whose head is null, simply finds nothing.
const BMFontDef* findCharacter(const BMFontConfiguration& c, unsigned int id)
{
    tFontDefHashElement* table = c.getFontDefDictionary();
    tFontDefHashElement* found = nullptr;
    HASH_FIND(hh, table, &id, sizeof(id), found);
    return found ? &found->fontDef : nullptr;
}

// The key is first * 65536 + second. A missing pair gives -999, which no amount used here equals,
// so it cannot pass for a real kerning.
int kerningOf(const BMFontConfiguration& c, unsigned int key)
{
    tKerningHashElement* table = c.getKerningDictionary();
    tKerningHashElement* found = nullptr;
    HASH_FIND(hh, table, &key, sizeof(key), found);
    return found ? found->amount : -999;
}

class BMFontConfigurationTest : public test::RefLeakCheck {
protected:
    void TearDown() override
    {
        // Must come before the base TearDown, which counts live Ref objects: configurations still
        // held by the cache would be reported as leaks.
        FontFNT::purgeCachedData();
        RefLeakCheck::TearDown();
    }

    // Binary mode keeps carriage returns and zero bytes as given. The temporary stream closes at
    // the end of its statement, so the file is complete when the path is returned.
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (m_dir.path() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }

    test::TempDir m_dir{"mica-fnt"};
};

TEST_F(BMFontConfigurationTest, TextDescriptor)
{
    const std::string path = write("font.fnt", kText);
    BMFontConfiguration* c = BMFontConfiguration::create(path);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getCommonHeight(), 36);
    // The four padding numbers are top, right, bottom, left.
    EXPECT_EQ(c->getPadding().top, 1);
    EXPECT_EQ(c->getPadding().right, 2);
    EXPECT_EQ(c->getPadding().bottom, 3);
    EXPECT_EQ(c->getPadding().left, 4);
    // The page name in the descriptor is relative; it is expected back joined to the descriptor's
    // folder.
    EXPECT_EQ(c->getAtlasName(), (m_dir.path() / "glyphs.png").string());
    EXPECT_EQ(*c->getCharacterSet(), (std::set<unsigned int>{65, 66, 86}));

    const BMFontDef* a = findCharacter(*c, 65);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rect.origin.x, 4.0f);
    EXPECT_EQ(a->rect.origin.y, 8.0f);
    EXPECT_EQ(a->rect.size.width, 20.0f);
    EXPECT_EQ(a->rect.size.height, 24.0f);
    EXPECT_EQ(a->xOffset, -1);
    EXPECT_EQ(a->yOffset, 5);
    EXPECT_EQ(a->xAdvance, 22);
    const BMFontDef* v = findCharacter(*c, 86);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->xAdvance, 19) << "a carriage return ends the last item";
    // A line without one of its keys leaves that value 0 and the parse goes on.
    const BMFontDef* b = findCharacter(*c, 66);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->xAdvance, 0);

    // The order of the pair matters: 65 then 86 has key 4259926, while 86 then 65 has key 5636161
    // and its own amount.
    EXPECT_EQ(kerningOf(*c, 65u * 65536u + 86u), -2);
    EXPECT_EQ(kerningOf(*c, 86u * 65536u + 65u), -1);
    EXPECT_EQ(HASH_COUNT(c->getKerningDictionary()), 2u) << "the count line is not a pair";
}

TEST_F(BMFontConfigurationTest, BinaryDescriptor)
{
    // Padding sits in bytes 7 to 10 of the info block, in the order top, right, bottom, left.
    std::vector<uint8_t> info(14, 0);
    info[7] = 1, info[8] = 2, info[9] = 3, info[10] = 4;
    // Page names follow each other, each ended by a zero byte; the first one is expected as the
    // atlas.
    const std::string page = std::string("glyphs.png") + '\0' + "second.png" + '\0';
    BinaryDescriptor d;
    // The block of type 9 is one the parser has no use for. It has to be stepped over by its size,
    // or the characters and kernings behind it would be lost.
    d.block(1, info)
        .block(2, {36, 0, 0, 1})
        .block(3, std::vector<uint8_t>(page.begin(), page.end()))
        .block(9, {1, 2, 3})
        .block(4, BinaryDescriptor::characters({{65, 4, 8, 20, 24, -1, 5, 22}, {0x1F600, 30, 8, 18, 24, 0, 5, 19}}))
        .block(5, BinaryDescriptor::kerning(65, 0x10056, -2));
    BMFontConfiguration* c = BMFontConfiguration::create(write("font.fnt", d.bytes()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getCommonHeight(), 36);
    EXPECT_EQ(c->getPadding().top, 1);
    EXPECT_EQ(c->getPadding().left, 4);
    EXPECT_EQ(c->getAtlasName(), (m_dir.path() / "glyphs.png").string());
    // The character id keeps all its bits, unlike the kerning key below.
    EXPECT_EQ(*c->getCharacterSet(), (std::set<unsigned int>{65, 0x1F600}));
    const BMFontDef* a = findCharacter(*c, 65);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rect.origin.y, 8.0f);
    EXPECT_EQ(a->xOffset, -1);
    EXPECT_EQ(a->xAdvance, 22);
    // Only the low 16 bits of the second character make the key.
    EXPECT_EQ(kerningOf(*c, 65u * 65536u + 0x56u), -2);
}

TEST_F(BMFontConfigurationTest, BinaryDescriptorsAreReadOnlyAsFarAsTheyGo)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool parses;
        size_t characters;
    };
    const auto twoCharacters = BinaryDescriptor::characters({{65, 1, 1, 1, 1, 0, 0, 1}, {66, 1, 1, 1, 1, 0, 0, 1}});
    // 20 bytes make exactly one record, 30 make one and a half. Only whole records count, so both
    // cuts are expected to yield one character.
    const std::vector<uint8_t> firstCharacter(twoCharacters.begin(), twoCharacters.begin() + 20);
    const std::vector<uint8_t> partOfSecond(twoCharacters.begin(), twoCharacters.begin() + 30);
    // Damaged blocks still give a configuration holding what could be read. The claimed size
    // 0xFFFFFFF0 lies so near the 32-bit limit that adding an offset of 16 or more in 32 bits
    // would wrap to a small number.
    const Case cases[] = {
        {"header only", BinaryDescriptor().bytes(), true, 0},
        {"block header cut short", [] { auto b = BinaryDescriptor().bytes(); b.insert(b.end(), {4, 40, 0}); return b; }(), true, 0},
        {"character block claims more than the file", BinaryDescriptor().block(4, partOfSecond, 40).bytes(), true, 1},
        {"huge claimed size", BinaryDescriptor().block(4, firstCharacter, 0xFFFFFFF0u).bytes(), true, 1},
        {"info block too short for padding", BinaryDescriptor().block(1, {1, 2, 3}).bytes(), true, 0},
        {"common block of one byte", BinaryDescriptor().block(2, {36}).bytes(), true, 0},
        {"page name without terminator", BinaryDescriptor().block(3, {'a', 'b'}).bytes(), true, 0},
        {"empty page block", BinaryDescriptor().block(3, {}).bytes(), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh configuration for each case, so characters from one cannot add to the count of
        // the next.
        BMFontConfiguration config;
        const std::set<unsigned int>* characters = config.parseConfigData(c.bytes.data(), c.bytes.size(), "/fonts/a.fnt");
        ASSERT_EQ(characters != nullptr, c.parses);
        if (characters) {
            EXPECT_EQ(characters->size(), c.characters);
        }
    }
}

TEST_F(BMFontConfigurationTest, DescriptorsThatGiveNoConfiguration)
{
    EXPECT_EQ(BMFontConfiguration::create((m_dir.path() / "missing.fnt").string()), nullptr);
    // Unlike the missing file, this one exists but holds no bytes; both must give null.
    EXPECT_EQ(BMFontConfiguration::create(write("empty.fnt", std::string())), nullptr);
    EXPECT_EQ(FNTConfigLoadFile((m_dir.path() / "missing.fnt").string()), nullptr);
}

TEST_F(BMFontConfigurationTest, PagesOutsideTheFontsFolderAreRefused)
{
    // What counts is where the path ends up, not whether it contains "..": "pages/../glyphs.png"
    // stays in the folder, "pages/../../secret.png" climbs one level out. A backslash separates
    // folders too.
    const struct {
        const char* page;
        bool kept;
    } cases[] = {
        {"../secret.png", false},
        {"pages/../../secret.png", false},
        {"..\\secret.png", false},
        {"pages/../glyphs.png", true},
        {"./pages/glyphs.png", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string text = std::string("common lineHeight=36\npage id=0 file=\"") + c.page + "\"\n";
        // Each case has its own file, f0.fnt to f4.fnt, so none can be answered from another's
        // text.
        BMFontConfiguration* config = BMFontConfiguration::create(write("f" + std::to_string(n++) + ".fnt", text));
        // A null configuration and an empty atlas name both count as refused; a kept page needs
        // both to be present.
        const std::string atlas = config ? config->getAtlasName() : "";
        EXPECT_EQ(!atlas.empty(), c.kept) << atlas;
    }
}

TEST_F(BMFontConfigurationTest, ConfigurationsAreCachedByFileName)
{
    const std::string path = write("font.fnt", kText);
    BMFontConfiguration* first = FNTConfigLoadFile(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(FNTConfigLoadFile(path), first);
    FontFNT::purgeCachedData();
    // Same path, new content: only a real second read after the purge can give a height of 50
    // instead of 36. Comparing pointers would prove less, since an address can be reused.
    write("font.fnt", std::string("common lineHeight=50\nchar id=70 x=1\n"));
    BMFontConfiguration* reread = FNTConfigLoadFile(path);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->getCommonHeight(), 50);
}

} // namespace
} // namespace mica
