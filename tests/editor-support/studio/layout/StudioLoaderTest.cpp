/*
 * Checks that StudioLoader reads older binary editor files and refuses damaged ones.
 * StudioBinaryWriter supplies a small known file, plain or compressed; the tests load it, walk the
 * records from the root and compare types, names and values. Damage is made either by patching
 * header fields of a finished file or by changing the writer's records and building the file
 * again. The remaining tests cover the limits: inflated size, buffer alignment, child links that
 * multiply, and the one-byte child count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "StudioBinaryWriter.h"
#include "core/base/Settings.h"
#include "editor-support/studio/layout/StudioLoader.h"

namespace studio {
namespace {

using test::StudioBinaryWriter;

// Holds copies of the texts, so a result can be compared without going back to the loader's
// strings.
struct Member {
    std::string name;
    int type;
    std::string value;
};

// Lists the direct children of a node in file order. A null child array gives an empty list, so
// nodes without children need no special treatment by the caller.
std::vector<Member> members(StudioLoader& loader, stExpStudioNode* node)
{
    std::vector<Member> out;
    stExpStudioNode* children = node->GetChildArray(&loader);
    for (int i = 0; children != nullptr && i < node->GetChildNum(); ++i)
        out.push_back({children[i].GetName(&loader), children[i].GetType(&loader), children[i].GetValue(&loader)});
    return out;
}

TEST(StudioLoaderTest, ReadsPlainAndCompressedFiles)
{
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        std::vector<char> file = StudioBinaryWriter().file(compress);
        const std::vector<char> header(file.begin(), file.begin() + 88);
        {
            // The inner block ends the loader's life before the header is compared, so changes
            // made by its destructor would be noticed too.
            StudioLoader loader;
            ASSERT_TRUE(loader.ReadStudioBinBuff(file.data(), file.size()));
            stExpStudioNode* root = loader.GetRootNode();
            ASSERT_NE(root, nullptr);
            // A compressed body is inflated into other memory, so the address is checked for the
            // plain file only: 88 header bytes plus 52 puts the root record at offset 140.
            if (!compress) // read in place: the root record lies in the caller's buffer
                EXPECT_EQ(reinterpret_cast<char*>(root), file.data() + 88 + StudioBinaryWriter::kNodeArea);
            EXPECT_EQ(root->GetType(&loader), 3);
            EXPECT_STREQ(root->GetName(&loader), "Widget"); // unnamed: the class name
            const std::vector<Member> got = members(loader, root);
            // Fatal on a mismatch, because the lines below index the list.
            ASSERT_EQ(got.size(), 5u);
            EXPECT_EQ(got[0].name, "name");
            EXPECT_EQ(got[0].type, 5);
            EXPECT_EQ(got[0].value, "hello");
            EXPECT_EQ(got[1].name, "flag");
            EXPECT_EQ(got[1].type, 1); // 'P' but the text starts with '0'
            EXPECT_EQ(got[2].name, "text");
            EXPECT_EQ(got[2].value, ""); // "null" string
            EXPECT_EQ(got[3].type, 4);
            EXPECT_EQ(got[4].type, 6);
            EXPECT_EQ(got[4].value, "12.5");

            // Children lie next to each other, so adding 3 steps over "name", "flag" and "text" to
            // the array "items".
            stExpStudioNode* items = root->GetChildArray(&loader) + 3;
            const std::vector<Member> elements = members(loader, items);
            ASSERT_EQ(elements.size(), 2u);
            EXPECT_EQ(elements[0].type, 6);
            EXPECT_EQ(elements[0].value, "1");
            EXPECT_EQ(elements[1].type, 5);
            EXPECT_EQ(items->GetChildArray(&loader)->GetChildArray(&loader), nullptr); // plain elements have none

            // A bound loader keeps its first buffer.
            std::vector<char> other = StudioBinaryWriter().file(false);
            // The call reports success although the new buffer is not taken over; the unchanged
            // root pointer shows that the first one is still in use.
            EXPECT_TRUE(loader.ReadStudioBinBuff(other.data(), other.size()));
            EXPECT_EQ(loader.GetRootNode(), root);
        }
        // The loader is gone; the buffer was the caller's all along.
        EXPECT_EQ(std::vector<char>(file.begin(), file.begin() + 88), header);
    }
}

TEST(StudioLoaderTest, RefusesDamagedFiles)
{
    using Damage = std::function<void(StudioBinaryWriter&, std::vector<char>&)>;
    struct Case {
        const char* name;
        bool compress;
        Damage damage;
    };
    // The intact plain file has 325 bytes: an 88-byte header, 180 bytes of tables and 57 bytes of
    // strings. Cutting off 120 leaves 117 bytes of body, which ends before the string area at 180.
    // The patched header fields are the inflated size at 64, the compressed size at 68, the node
    // area at 80 and the string area at 84.
    const Case cases[] = {
        {"shorter than its header", false, [](StudioBinaryWriter&, std::vector<char>& f) { f.resize(60); }},
        {"node area past the body", false,
         [](StudioBinaryWriter&, std::vector<char>& f) { StudioBinaryWriter::put32(f, 80, 0x7ffffff0); }},
        {"string area past the body", false,
         [](StudioBinaryWriter&, std::vector<char>& f) { StudioBinaryWriter::put32(f, 84, 5000); }},
        {"truncated body", false, [](StudioBinaryWriter&, std::vector<char>& f) { f.resize(f.size() - 120); }},
        {"children past the area", false,
         [](StudioBinaryWriter& w, std::vector<char>& f) {
             // The eight records take 8 * 16 = 128 bytes, so 4096 points far beyond the last one.
             w.nodes[4].child = 4096;
             f = w.file(false);
         }},
        {"unaligned children", false,
         [](StudioBinaryWriter& w, std::vector<char>& f) {
             // Child links are byte offsets into the node area, and a record starts only at
             // multiples of 16.
             w.nodes[0].child = 17;
             f = w.file(false);
         }},
        {"value text past the strings", false,
         [](StudioBinaryWriter& w, std::vector<char>& f) {
             // The strings take 57 bytes, so the offset is outside them.
             w.nodes[1].value = 100000;
             f = w.file(false);
         }},
        {"class index past the descriptors", false,
         [](StudioBinaryWriter& w, std::vector<char>& f) {
             // The body describes a single class, so 0 is the only valid index.
             w.nodes[0].object = 900;
             f = w.file(false);
         }},
        {"attribute past the area", false,
         [](StudioBinaryWriter& w, std::vector<char>& f) {
             // Attributes take 8 bytes each and five fill the area from 12 to 52; number 3000
             // would lie 24000 bytes in.
             w.nodes[2].attribute = 3000;
             f = w.file(false);
         }},
        {"child links that loop", false,
         [](StudioBinaryWriter& w, std::vector<char>& f) {
             w.nodes[4].child = 0; // the array's elements are the root again
             f = w.file(false);
         }},
        {"compressed size past the file", true,
         [](StudioBinaryWriter&, std::vector<char>& f) { StudioBinaryWriter::put32(f, 68, 1u << 30); }},
        {"stream that does not inflate", true,
         [](StudioBinaryWriter&, std::vector<char>& f) {
             // The body starts at 88. Skipping two bytes keeps the zlib header intact, so the
             // failure arises in the compressed data and not at the header check.
             for (size_t i = 90; i < f.size(); ++i)
                 f[i] = static_cast<char>(f[i] ^ 0x5a);
         }},
        {"inflated size too small", true,
         [](StudioBinaryWriter&, std::vector<char>& f) { StudioBinaryWriter::put32(f, 64, 20); }},
        {"inflated size beyond deflate's ratio", true,
         [](StudioBinaryWriter&, std::vector<char>& f) { StudioBinaryWriter::put32(f, 64, 0x7fffffff); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudioBinaryWriter writer;
        std::vector<char> file = writer.file(c.compress);
        c.damage(writer, file);
        StudioLoader loader;
        EXPECT_FALSE(loader.ReadStudioBinBuff(file.data(), file.size()));
        // A refused file must not leave a partly bound loader behind.
        EXPECT_EQ(loader.GetRootNode(), nullptr);
    }

    // The size is large enough for a header, so the null pointer is the reason for the refusal.
    StudioLoader loader;
    EXPECT_FALSE(loader.ReadStudioBinBuff(nullptr, 200));
}

TEST(StudioLoaderTest, InflatedSizeIsCapped)
{
    std::vector<char> file = StudioBinaryWriter().file(true);
    // The body inflates to 237 bytes, well over a cap of 64.
    mica::Settings::getInstance()->set("zip.inflate_max_length", "64");
    StudioLoader capped;
    EXPECT_FALSE(capped.ReadStudioBinBuff(file.data(), file.size()));
    // The settings object is shared by the whole process, so the cap is removed before the second
    // read and before other tests run. The check above is non-fatal, so a failure there still
    // reaches this line.
    mica::Settings::getInstance()->unset("zip.inflate_max_length");
    StudioLoader loader;
    EXPECT_TRUE(loader.ReadStudioBinBuff(file.data(), file.size()));
}

TEST(StudioLoaderTest, UnalignedBufferIsReadFromACopy)
{
    std::vector<char> file = StudioBinaryWriter().file(false);
    // One extra byte in front moves the file to an odd address, where the records cannot be used
    // in place as aligned structures.
    std::vector<char> shifted(file.size() + 1);
    std::copy(file.begin(), file.end(), shifted.begin() + 1);
    StudioLoader loader;
    ASSERT_TRUE(loader.ReadStudioBinBuff(shifted.data() + 1, file.size()));
    EXPECT_EQ(members(loader, loader.GetRootNode()).size(), 5u);
}

TEST(StudioLoaderTest, SelfReferencingFanOutIsRefusedWithoutGrowingTheQueue)
{
    // 255 array records whose children are those same records, in a large compressed body: each
    // visit queues 255 more, so walking until the visit budget ran out would queue gigabytes.
    StudioBinaryWriter writer;
    const uint32_t empty = writer.text("");
    // Child offset 0 is record 0, so the root's 255 children are the full set, itself included.
    // Two levels down that is already 255 * 255 = 65025 queued visits.
    writer.nodes.assign(255, {-1, -1, 255, empty, 0});
    std::vector<char> plain = writer.body();
    // Zeros enlarge the body to 16 MiB yet compress to very little. The header is put together by
    // hand below because the writer's own file function would compress the body without this
    // padding.
    plain.resize(16u << 20, 0);
    uLongf size = compressBound(plain.size());
    std::vector<char> stored(size);
    // On input size is the capacity of the buffer, on output the length written. The check is
    // fatal so that a later refusal cannot be due to a bad stream.
    ASSERT_EQ(::compress(reinterpret_cast<Bytef*>(stored.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                         plain.size()),
              Z_OK);
    stored.resize(size);
    std::vector<char> file(88, 0);
    StudioBinaryWriter::put32(file, 64, static_cast<uint32_t>(plain.size()));
    StudioBinaryWriter::put32(file, 68, static_cast<uint32_t>(stored.size()));
    StudioBinaryWriter::put32(file, 76, StudioBinaryWriter::kAttributeArea);
    StudioBinaryWriter::put32(file, 80, StudioBinaryWriter::kNodeArea);
    StudioBinaryWriter::put32(file, 84, writer.stringArea());
    file.insert(file.end(), stored.begin(), stored.end());

    StudioLoader loader;
    EXPECT_FALSE(loader.ReadStudioBinBuff(file.data(), file.size()));
    EXPECT_EQ(loader.GetRootNode(), nullptr);
}

TEST(StudioLoaderTest, ChildCountHasOneByte)
{
    StudioBinaryWriter writer;
    const uint32_t value = writer.text("7");
    // 255 is the largest value a byte can hold. Offset 16 is record 1, directly after the root.
    writer.nodes.assign(1, {-1, -1, 255, value, 16}); // an array root of 255 numbers
    for (int i = 0; i < 255; ++i)
        writer.nodes.push_back({-1, 0, 6, value, value});
    std::vector<char> file = writer.file(false);

    StudioLoader loader;
    ASSERT_TRUE(loader.ReadStudioBinBuff(file.data(), file.size()));
    EXPECT_EQ(loader.GetRootNode()->GetType(&loader), 4);
    // Read as a signed byte, the count would come out as -1.
    EXPECT_EQ(loader.GetRootNode()->GetChildNum(), 255);
    // Index 254 is the last element, so the full range has to be reachable. Comparing with a
    // std::string compares the text and not the pointers.
    EXPECT_EQ(loader.GetRootNode()->GetChildArray(&loader)[254].GetValue(&loader), std::string("7"));
}

} // namespace
} // namespace studio
