#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>

namespace mica {

/**
 * The packed bundle's table, once inflated (integers little-endian, signed 32-bit):
 *   "QRVW" | entry count N | N x (name length n | name | 0 | data length d | data | 0)
 * The map takes an entry name to the offset of its data-length field in the table; a name that
 * occurs twice maps to its later entry.
 */
using PackedTable = std::map<std::string, size_t>;

/**
 * @brief Indexes an inflated packed table into `packedTable`.
 *
 * Only entries that lie wholly inside the `length` bytes are indexed: a count or a length that
 * runs past the end stops the walk with one log line, keeping the entries before it.
 * @return 0 when the signature does not match (nothing added), else 1.
 */
int readPackedFilePtrs(const unsigned char* table, ssize_t length, PackedTable& packedTable);

/// Data length and data start of the entry whose data-length field is at `offset`; the caller
/// guarantees the offset came from readPackedFilePtrs on the same table.
size_t packedEntrySize(const unsigned char* table, size_t offset);
const unsigned char* packedEntryData(const unsigned char* table, size_t offset);

} // namespace mica
