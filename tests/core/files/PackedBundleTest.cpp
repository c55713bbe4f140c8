/*
 * Feeds well-formed and damaged tables from packedTable() to readPackedFilePtrs() and compares
 * what the resulting index leads to. A bad signature gives 0. After a good one the result is 1,
 * and reading stops at the first entry that does not fit, keeping those before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/files/PackedBundle.h"
#include "core/files/PackedTableMaker.h"

namespace mica {
namespace {

using test::appendLE32;
using test::packedTable;

// Resolves each offset back to its bytes. The table must be the one the index was built from, and
// the explicit size keeps zero bytes in the data.
std::vector<std::pair<std::string, std::string>> entriesOf(const std::string& table, const PackedTable& index)
{
    std::vector<std::pair<std::string, std::string>> out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.data());
    for (const auto& [name, offset] : index)
        out.emplace_back(name, std::string(reinterpret_cast<const char*>(packedEntryData(bytes, offset)),
                                           packedEntrySize(bytes, offset)));
    return out;
}

TEST(PackedBundleTest, IndexesTablesAndStaysInsideTheirBytes)
{
    const std::string good = packedTable({{"a.txt", "alpha"}, {"dir/b.png", std::string("\0\1\2", 3)}, {"empty", ""}});
    std::string countTooLarge = packedTable({{"a.txt", "alpha"}});
    // Byte 4 is the low byte of the count, so the table claims 3 entries but holds 1.
    countTooLarge[4] = 3;
    std::string negativeName = packedTable({{"a.txt", "alpha"}});
    // Byte 11 is the top byte of the first name length, and setting its high bit makes the length
    // negative.
    negativeName[11] = static_cast<char>(0x80);
    std::string hugeData = packedTable({{"a.txt", "alpha"}, {"b", "beta"}});
    // The sum is 34, the offset of the second entry's data length: 8 for the header, 20 for the
    // first entry, 6 for the second name. The new value is 0x7fffffff.
    hugeData.replace(8 + 4 + 5 + 1 + 4 + 5 + 1 + 4 + 1 + 1, 4, std::string("\xff\xff\xff\x7f", 4));

    struct Case {
        const char* name;
        std::string table;
        int result;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"three entries", good, 1, {{"a.txt", "alpha"}, {"dir/b.png", std::string("\0\1\2", 3)}, {"empty", ""}}},
        {"later duplicate wins", packedTable({{"x", "first"}, {"x", "second"}}), 1, {{"x", "second"}}},
        {"no entries", packedTable({}), 1, {}},
        {"wrong signature", packedTable({{"a", "b"}}, "QRVX"), 0, {}},
        {"signature only", "QRVW", 1, {}},
        {"too short for a signature", "QRV", 0, {}},
        {"count past the end keeps the entries before", countTooLarge, 1, {{"a.txt", "alpha"}}},
        {"negative name length", negativeName, 1, {}},
        {"data length past the end", hugeData, 1, {{"a.txt", "alpha"}}},
        {"cut inside the last entry", good.substr(0, good.size() - 2), 1,
         {{"a.txt", "alpha"}, {"dir/b.png", std::string("\0\1\2", 3)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackedTable index;
        EXPECT_EQ(readPackedFilePtrs(reinterpret_cast<const unsigned char*>(c.table.data()),
                                     static_cast<ssize_t>(c.table.size()), index),
                  c.result);
        auto expected = c.entries;
        // entriesOf keeps the index's own order, which has to be by name for this comparison to
        // hold.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entriesOf(c.table, index), expected);
    }
}

} // namespace
} // namespace mica
