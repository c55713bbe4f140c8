#pragma once

#include <cstddef>
#include <string>

#include "core/base/Value.h"

namespace mica {

/**
 * @brief Reads XML and binary ("bplist00") property lists into Values and writes XML ones.
 *
 * Reading rules: strings, booleans and dictionaries/arrays map to their Value kinds; a real stored
 * as 32 bits becomes a float, any other real a double; integers become 32-bit integers (low 32
 * bits). Dates, data and other objects are left out: a dictionary gets no entry for their key and
 * an array no element.
 *
 * Writing rules: float and double become reals, booleans true/false, integers integers, strings
 * strings, maps dictionaries (keys in sorted order) and vectors arrays; none, byte and integer-key
 * map values are left out with their keys.
 *
 * Malformed input gives Value::Null with one log line; reads never leave the given bytes, and
 * nesting deeper than kMaxDepth is refused. Integers of any length keep their low 32 bits; a
 * string of only white space keeps it.
 */
class PropertyList {
public:
    /// Deepest container level read (the root is level 0), in both formats alike: the XML parser
    /// refuses deeper documents itself, counting the <plist> element.
    static constexpr int kMaxDepth = 96;

    /// Either format, told apart by the "bplist00" signature.
    static Value read(const char* bytes, size_t length);
    static Value readXml(const char* bytes, size_t length);
    static Value readBinary(const unsigned char* bytes, size_t length);
    /// Reads a property-list file by path, as it is on disk (no container check).
    static Value readFile(const std::string& path);

    static std::string toXml(const ValueMap& dict);
    /// Writes the dictionary as an XML property list through a temporary file renamed over the
    /// target, so a failed write leaves any old file intact. True only when the file was written.
    static bool writeXmlFile(const ValueMap& dict, const std::string& path);
};

} // namespace mica
