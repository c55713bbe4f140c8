/*
 * Checks that Md5 gives the same digest whether data arrives at once or in pieces, and that a
 * digest can be taken only once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/base/Md5.h"

namespace mica {
namespace {

TEST(Md5Test, PiecesAcrossBlockBoundariesGiveTheOneShotDigest)
{
    // 200 bytes: more than three 64-byte blocks, so pieces straddle every boundary.
    std::string text;
    // The step of 37 varies the bytes, so misplaced pieces would change the digest.
    for (int i = 0; i < 200; ++i)
        text += static_cast<char>(i * 37 + 11);
    const std::string whole = md5Hex(text.data(), text.size());
    ASSERT_EQ(whole.size(), 32u);
    EXPECT_EQ(md5Hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex("abc", 3, true), "900150983CD24FB0D6963F7D28E17F72");
    // A null pointer is accepted when the length is 0.
    EXPECT_EQ(md5Hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");

    // Covers pieces just below, equal to and just above the 64-byte block, and the whole text at
    // once.
    for (std::size_t piece : {1, 7, 63, 64, 65, 200}) {
        SCOPED_TRACE(piece);
        Md5 hash;
        for (std::size_t at = 0; at < text.size(); at += piece)
            hash.update(text.data() + at, std::min(piece, text.size() - at));
        Md5::Digest digest{};
        ASSERT_TRUE(hash.finish(digest));
        EXPECT_EQ(Md5::toHex(digest), whole);
        hash.update("more", 4);
        EXPECT_FALSE(hash.finish(digest)) << "the digest is taken once";
        EXPECT_EQ(Md5::toHex(digest), whole) << "a refused finish leaves the digest alone";
    }
}

} // namespace
} // namespace mica
