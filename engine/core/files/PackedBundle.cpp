/*
 * Walks an inflated bundle table once, recording where each whole entry's length field sits, so
 * that the two accessors can later read size and bytes in place without bounds checks of their
 * own.
 */
#include "core/files/PackedBundle.h"

#include <cstdint>

#include "core/base/Bytes.h"
#include "core/base/Log.h"

namespace mica {
namespace {

constexpr std::uint32_t kSignature = 0x57565251; // "QRVW" read as a little-endian word

std::int32_t readInt32(const unsigned char* p)
{
    return static_cast<std::int32_t>(readLE32(p));
}

} // namespace

int readPackedFilePtrs(const unsigned char* table, ssize_t length, PackedTable& packedTable)
{
    if (!table || length < 4 || readLE32(table) != kSignature)
        return 0;
    const size_t end = static_cast<size_t>(length);
    if (end < 8) {
        log("FileUtils: packed table ends inside its header");
        return 1;
    }
    // A negative count skips both the loop and the log line; the result is still 1.
    const std::int32_t count = readInt32(table + 4);
    // `at` never passes `end`: it starts at 8 and moves only past entries that fit, so the
    // unsigned subtractions below cannot wrap.
    size_t at = 8;
    std::int32_t i = 0;
    for (; i < count; ++i) {
        // Each check leaves room for the fields that follow, so no read passes `end`.
        if (end - at < 4)
            break;
        const std::int32_t nameLength = readInt32(table + at);
        if (nameLength < 0 || end - at - 4 < static_cast<size_t>(nameLength) + 5)
            break;
        const std::string name(reinterpret_cast<const char*>(table + at + 4), static_cast<size_t>(nameLength));
        const size_t sizeField = at + 4 + static_cast<size_t>(nameLength) + 1;
        if (end - sizeField < 4)
            break;
        const std::int32_t dataLength = readInt32(table + sizeField);
        if (dataLength < 0 || end - sizeField - 4 < static_cast<size_t>(dataLength) + 1)
            break;
        packedTable[name] = sizeField;
        // With `at` 8, a 2-byte name and 3 data bytes, `sizeField` is 15 and the next entry starts
        // at 23.
        at = sizeField + 4 + static_cast<size_t>(dataLength) + 1;
    }
    if (i < count)
        log("FileUtils: packed table runs past its end, %d of %d entries kept", static_cast<int>(i),
            static_cast<int>(count));
    return 1;
}

size_t packedEntrySize(const unsigned char* table, size_t offset)
{
    // The walk rejected negative lengths, so the cast keeps the value.
    return static_cast<size_t>(readInt32(table + offset));
}

const unsigned char* packedEntryData(const unsigned char* table, size_t offset)
{
    return table + offset + 4;
}

} // namespace mica
