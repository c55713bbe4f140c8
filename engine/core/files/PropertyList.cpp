/*
 * Turns property-list bytes into a Value tree, and a ValueMap into XML text. Reading picks a
 * format by signature: binary input goes to BinaryReader, which checks the trailer and then
 * follows object indices recursively from the top object, while XML is first rewritten to protect
 * blank strings, parsed by tinyxml2 and walked by xmlNode. Both walkers give two answers: the bool
 * result says whether the input is well formed, and `present` whether this object yields a Value,
 * so a date can be dropped without failing the read. Writing is a mutual recursion of writeDict
 * and writeValue appending to one string.
 */
#include "core/files/PropertyList.h"

#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/base/AtomicFile.h"
#include "core/base/Log.h"
#include "core/base/StringUtils.h"

namespace mica {
namespace {

// ---- binary -----------------------------------------------------------------------------------

class BinaryReader {
public:
    // The bytes are borrowed, not copied, so they must outlive the reader. The other fields mean
    // nothing until parse has filled them.
    BinaryReader(const unsigned char* bytes, size_t length) : m_bytes(bytes), m_length(length) {}

    bool parse(Value& out)
    {
        // The smallest input has an 8-byte signature and a 32-byte trailer; this check also keeps
        // the subtraction that finds the trailer from wrapping.
        if (m_length < 8 + 32 || std::memcmp(m_bytes, "bplist00", 8) != 0)
            return false;
        const unsigned char* trailer = m_bytes + m_length - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_objectCount = readBE(trailer + 8, 8);
        const std::uint64_t top = readBE(trailer + 16, 8);
        m_tableOffset = readBE(trailer + 24, 8);
        m_dataEnd = m_length - 32;
        // Every later table lookup relies on these checks, and their order matters: the entry size
        // is known to be non-zero before the division, and the table offset to be within the data
        // before the subtraction. Dividing avoids a product that could overflow: 10 bytes of table
        // with 2-byte entries admit at most 5 objects.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || m_objectCount == 0 ||
            top >= m_objectCount || m_tableOffset < 8 || m_tableOffset > m_dataEnd ||
            m_objectCount > (m_dataEnd - m_tableOffset) / m_offsetSize)
            return false;
        // Objects may be shared; this bounds the work a small file can ask for.
        m_budget = (1u << 20) + 16 * m_objectCount;
        // Shared strings are copied at each use: their total is bounded by the file's size too.
        m_textBudget = (std::uint64_t(1) << 26) + 16 * std::uint64_t(m_length);
        bool present = false;
        // A top object that is well formed but left out, such as a date or null, also makes parse
        // fail, since there is no Value to return.
        return object(top, 0, out, present) && present;
    }

private:
    // Has no bounds check of its own, so callers check the range first. With n up to 8 nothing is
    // shifted out; the bytes 01 02 give 258.
    static std::uint64_t readBE(const unsigned char* p, size_t n)
    {
        std::uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v = v << 8 | p[i];
        return v;
    }

    // Compares by subtraction because `at + n` could wrap for huge values taken from the input.
    // The limit is the start of the trailer, not the end of the input.
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= m_dataEnd && n <= m_dataEnd - at; }

    // The object count that follows a marker whose low nibble is 0xF: an integer object.
    bool count(std::uint64_t& at, unsigned nibble, std::uint64_t& n) const
    {
        // `at` moves only in the long form. For the bytes 5F 10 14, `at` points to 10, the size is
        // 1 byte, n becomes 20 and `at` advances by 2 to the first content byte.
        if (nibble != 0xF) {
            n = nibble;
            return true;
        }
        if (!has(at, 1) || (m_bytes[at] & 0xF0) != 0x10)
            return false;
        // The low nibble is a power of two, so it can ask for up to 32768 bytes; more than 8 would
        // not fit the 64-bit result.
        const size_t size = size_t(1) << (m_bytes[at] & 0x0F);
        if (size > 8 || !has(at + 1, size))
            return false;
        n = readBE(m_bytes + at + 1, size);
        at += 1 + size;
        return true;
    }

    bool spendText(std::uint64_t n)
    {
        // Comparing before subtracting keeps the unsigned budget from wrapping round to a huge
        // value.
        if (n > m_textBudget)
            return false;
        m_textBudget -= n;
        return true;
    }

    // The caller must already have checked the whole reference area with has(). The range test
    // here is what lets object() index the offset table without another check.
    bool ref(std::uint64_t at, std::uint64_t& index) const
    {
        index = readBE(m_bytes + at, m_refSize);
        return index < m_objectCount;
    }

    // Expects an index below m_objectCount. False abandons the whole read; true with `present`
    // unset means a valid object that has no Value, and `out` is then not to be used.
    bool object(std::uint64_t index, int depth, Value& out, bool& present)
    {
        present = false;
        // The depth limit ends reference cycles, such as an array that contains itself. It is not
        // enough alone: arrays that each name the next one twice double the work at every level,
        // which is what the budget stops.
        if (depth > PropertyList::kMaxDepth || m_budget == 0)
            return false;
        // Charged per visit, so an object shared by ten parents costs ten.
        --m_budget;
        const std::uint64_t offset = readBE(m_bytes + m_tableOffset + index * m_offsetSize, m_offsetSize);
        // Offsets below 8 would point into the signature.
        if (offset < 8 || !has(offset, 1))
            return false;
        const unsigned marker = m_bytes[offset];
        const unsigned nibble = marker & 0x0F;
        std::uint64_t at = offset + 1;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                out = Value(marker == 0x09);
                present = true;
            }
            return true; // null and fill add nothing
        case 0x1: {
            // The nibble is a power of two: 0 to 4 stand for 1, 2, 4, 8 and 16 bytes.
            const size_t size = size_t(1) << nibble;
            if (nibble > 4 || !has(at, size))
                return false;
            // 16-byte integers: the low 64 bits; every integer keeps its low 32 bits.
            const std::uint64_t v = readBE(m_bytes + at + (size > 8 ? size - 8 : 0), std::min<size_t>(size, 8));
            // Shorter integers are not sign-extended: one byte FF gives 255, while eight bytes FF
            // keep the low word FFFFFFFF and give -1.
            out = Value(static_cast<int>(static_cast<std::uint32_t>(v)));
            present = true;
            return true;
        }
        case 0x2: {
            if ((nibble != 2 && nibble != 3) || !has(at, size_t(1) << nibble))
                return false;
            // readBE has already put the bits in host order, so the memcpy below only reinterprets
            // them as a float (4 bytes) or a double (8 bytes).
            const std::uint64_t bits = readBE(m_bytes + at, size_t(1) << nibble);
            if (nibble == 2) {
                const auto b32 = static_cast<std::uint32_t>(bits);
                float f;
                std::memcpy(&f, &b32, sizeof(f));
                out = Value(f);
            } else {
                double d;
                std::memcpy(&d, &bits, sizeof(d));
                out = Value(d);
            }
            present = true;
            return true;
        }
        case 0x3:
            return marker == 0x33 && has(at, 8); // dates are left out
        case 0x4: {
            std::uint64_t n = 0;
            // The content is dropped, but its length must still fit, so a truncated object fails
            // the read.
            return count(at, nibble, n) && has(at, n); // data is left out
        }
        case 0x5: {
            std::uint64_t n = 0;
            // The budget is spent last, once the range is known to be valid, and before the copy
            // it pays for.
            if (!count(at, nibble, n) || !has(at, n) || !spendText(n))
                return false;
            out = Value(std::string(reinterpret_cast<const char*>(m_bytes + at), static_cast<size_t>(n)));
            present = true;
            return true;
        }
        case 0x6: {
            std::uint64_t n = 0;
            // n counts 16-bit units, not bytes. Testing it against half the data first keeps `n *
            // 2` from overflowing.
            if (!count(at, nibble, n) || n > m_dataEnd / 2 || !has(at, n * 2) || !spendText(n * 2))
                return false;
            out = Value(utf16ToUtf8(m_bytes + at, static_cast<size_t>(n)));
            present = true;
            return true;
        }
        case 0x8:
            // The nibble holds the byte count less one.
            return has(at, nibble + 1u); // UIDs are left out
        case 0xA:
        case 0xC:
        case 0xD: {
            std::uint64_t n = 0;
            // A dictionary stores n key references followed by n value references, hence twice the
            // room: 3 entries with 2-byte references take 12 bytes.
            const std::uint64_t refs = (marker >> 4) == 0xD ? 2 : 1;
            // The division comes first so that the product given to has() cannot overflow; parse
            // has ensured that m_refSize is not zero.
            if (!count(at, nibble, n) || n > m_dataEnd / (refs * m_refSize) || !has(at, n * refs * m_refSize))
                return false;
            if ((marker >> 4) == 0xD)
                return dictionary(at, n, depth, out, present);
            if ((marker >> 4) == 0xC) {
                // Sets have no Value kind: checked, then left out.
                for (std::uint64_t i = 0; i < n; ++i) {
                    std::uint64_t element = 0;
                    Value ignored;
                    bool elementPresent = false;
                    if (!ref(at + i * m_refSize, element) || !object(element, depth + 1, ignored, elementPresent))
                        return false;
                }
                return true;
            }
            ValueVector& vector = out.asValueVector();
            vector.clear();
            // With one-byte references n can be nearly as large as the input, and a Value is
            // larger than that, so only a modest amount is reserved up front and push_back grows
            // the rest.
            vector.reserve(static_cast<size_t>(std::min<std::uint64_t>(n, 4096)));
            for (std::uint64_t i = 0; i < n; ++i) {
                std::uint64_t element = 0;
                Value value;
                bool elementPresent = false;
                if (!ref(at + i * m_refSize, element) || !object(element, depth + 1, value, elementPresent))
                    return false;
                // Left-out elements leave no gap: an integer, a date and an integer become a
                // vector of two, and the second integer moves to index 1.
                if (elementPresent)
                    vector.push_back(std::move(value));
            }
            present = true;
            return true;
        }
        default:
            return false;
        }
    }

    // Expects the caller to have checked that all 2n references lie within the data.
    bool dictionary(std::uint64_t at, std::uint64_t n, int depth, Value& out, bool& present)
    {
        ValueMap& map = out.asValueMap();
        map.clear();
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t keyIndex = 0, valueIndex = 0;
            // Keys and values sit in two runs. With n = 3 and 1-byte references, entry 1 has its
            // key at `at + 1` and its value at `at + 4`.
            if (!ref(at + i * m_refSize, keyIndex) || !ref(at + (n + i) * m_refSize, valueIndex))
                return false;
            Value key, value;
            bool keyPresent = false, valuePresent = false;
            if (!object(keyIndex, depth + 1, key, keyPresent) || !keyPresent || key.getType() != Value::Type::STRING)
                return false;
            if (!object(valueIndex, depth + 1, value, valuePresent))
                return false;
            // A repeated key takes the last value that is present; a later left-out value does not
            // remove an earlier one.
            if (valuePresent)
                map[key.asString()] = std::move(value);
        }
        present = true;
        return true;
    }

    static std::string utf16ToUtf8(const unsigned char* p, size_t units)
    {
        std::string out;
        out.reserve(units);
        for (size_t i = 0; i < units; ++i) {
            std::uint32_t c = std::uint32_t(p[2 * i]) << 8 | p[2 * i + 1];
            // Joins a surrogate pair: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in
            // hex. The test on i + 1 keeps the second unit's bytes within the string.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
                const std::uint32_t low = std::uint32_t(p[2 * i + 2]) << 8 | p[2 * i + 3];
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            // Catches a low half that comes first and a high half without a partner. Only that
            // unit is replaced; the next one is decoded on its own.
            if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD; // an unpaired surrogate
            StringUtils::appendUTF8(out, c);
        }
        return out;
    }

    const unsigned char* m_bytes;
    size_t m_length;
    // Width in bytes of an offset table entry; m_refSize is the width of an object reference. Both
    // are 1 to 8 once parse has accepted them.
    unsigned m_offsetSize{0};
    unsigned m_refSize{0};
    std::uint64_t m_objectCount{0};
    std::uint64_t m_tableOffset{0};
    // Offset of the trailer, which is the limit has() enforces. The offset table lies below it.
    std::uint64_t m_dataEnd{0};
    // Object visits left; m_textBudget below counts the source bytes of string content left to
    // copy.
    std::uint64_t m_budget{0};
    std::uint64_t m_textBudget{0};
};

// ---- XML ------------------------------------------------------------------------------------

bool isXmlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// An integer of any length; like the binary format's wide integers, only its low 32 bits are kept
// (two's complement for a negative number).
bool parseInteger(const char* text, std::uint32_t& low)
{
    while (isXmlBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    unsigned base = 10;
    // The prefix is looked for after the sign, so "-0x10" is read as -16.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    std::uint32_t value = 0;
    const char* digits = text;
    for (;; ++text) {
        unsigned digit = 0;
        if (*text >= '0' && *text <= '9')
            digit = static_cast<unsigned>(*text - '0');
        else if (base == 16 && *text >= 'a' && *text <= 'f')
            digit = static_cast<unsigned>(*text - 'a' + 10);
        else if (base == 16 && *text >= 'A' && *text <= 'F')
            digit = static_cast<unsigned>(*text - 'A' + 10);
        else
            break;
        value = value * base + digit; // wraps modulo 2^32, which keeps exactly the low bits
    }
    // Refuses text without a digit: an empty element, a lone sign or a bare "0x".
    if (text == digits)
        return false;
    while (isXmlBlank(*text))
        ++text;
    if (*text != 0)
        return false;
    // Unsigned subtraction wraps by definition: "-1" becomes FFFFFFFF, which the caller's cast to
    // int turns back into -1.
    low = negative ? 0u - value : value;
    return true;
}

// The XML reader drops text that is only white space; a string of blanks is still a value, so its
// characters are written as references, which survive.
std::string keepBlankStrings(const char* bytes, size_t length)
{
    // Matched literally, so only an opening tag without attributes or inner spaces is recognised.
    static const char kOpen[] = "<string>";
    static const char kClose[] = "</string>";
    const std::string text(bytes, length);
    std::string out;
    size_t copied = 0;
    for (size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at + 1)) {
        const size_t start = at + sizeof(kOpen) - 1;
        size_t end = start;
        while (end < text.size() && isXmlBlank(text[end]))
            ++end;
        // Skips empty strings, which xmlNode reads as "" anyway, and strings that hold anything
        // besides blanks, which the XML reader keeps.
        if (end == start || text.compare(end, sizeof(kClose) - 1, kClose) != 0)
            continue;
        // Copies up to and including the opening tag. `copied` then jumps past the blanks, so the
        // closing tag goes out with the next slice.
        out.append(text, copied, start - copied);
        for (size_t i = start; i < end; ++i) {
            if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n')
                continue; // XML reads a CR LF line end as LF
            // A space and a tab become "&#32;&#9;". A lone CR is written as a line feed, which is
            // how XML reads it.
            out += text[i] == '\r' ? "&#10;" : "&#" + std::to_string(static_cast<int>(text[i])) + ";";
        }
        copied = end;
    }
    // Any replacement leaves `copied` beyond an opening tag, so zero means nothing was changed.
    if (copied == 0)
        return text;
    out.append(text, copied, std::string::npos);
    return out;
}

bool parseReal(const char* text, double& v)
{
    char* end = nullptr;
    v = std::strtod(text, &end);
    // strtod leaves `end` at the start when it finds no number. After a number only blanks may
    // follow: "1.5 " passes and "1.5x" does not.
    if (end == text)
        return false;
    while (isXmlBlank(*end))
        ++end;
    return *end == 0;
}

bool xmlNode(const tinyxml2::XMLElement* e, int depth, Value& out, bool& present)
{
    present = false;
    if (depth > PropertyList::kMaxDepth)
        return false;
    const char* name = e->Name();
    // An element without text gives a null pointer. Reading it as "" makes an empty <string> a
    // valid empty value, while an empty <integer> or <real> fails its parser.
    const char* text = e->GetText() ? e->GetText() : "";
    if (std::strcmp(name, "dict") == 0) {
        ValueMap& map = out.asValueMap();
        map.clear();
        // Children are taken in pairs: `k` is the key and `v` the element after it. Setting `k =
        // v` at the end lets the loop step land on the next key, and a key with no partner fails
        // the read.
        for (const auto* k = e->FirstChildElement(); k; k = k->NextSiblingElement()) {
            if (std::strcmp(k->Name(), "key") != 0)
                return false;
            const auto* v = k->NextSiblingElement();
            if (!v)
                return false;
            Value value;
            bool valuePresent = false;
            if (!xmlNode(v, depth + 1, value, valuePresent))
                return false;
            if (valuePresent)
                map[k->GetText() ? k->GetText() : ""] = std::move(value);
            k = v;
        }
        present = true;
        return true;
    }
    if (std::strcmp(name, "array") == 0) {
        ValueVector& vector = out.asValueVector();
        vector.clear();
        for (const auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
            Value value;
            bool valuePresent = false;
            if (!xmlNode(c, depth + 1, value, valuePresent))
                return false;
            if (valuePresent)
                vector.push_back(std::move(value));
        }
        present = true;
        return true;
    }
    if (std::strcmp(name, "string") == 0) {
        out = Value(std::string(text));
    } else if (std::strcmp(name, "integer") == 0) {
        std::uint32_t low = 0;
        if (!parseInteger(text, low))
            return false;
        out = Value(static_cast<int>(low));
    } else if (std::strcmp(name, "real") == 0) {
        double v = 0;
        if (!parseReal(text, v))
            return false;
        // The text does not say how wide the number was, so a float written by toXml comes back as
        // a double.
        out = Value(v);
    } else if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
        out = Value(name[0] == 't');
    } else if (std::strcmp(name, "date") == 0 || std::strcmp(name, "data") == 0) {
        return true; // left out
    } else {
        // One unknown element refuses the whole document rather than being skipped.
        return false;
    }
    present = true;
    return true;
}

// ---- writing --------------------------------------------------------------------------------

void appendEscaped(std::string& out, const std::string& text)
{
    // Works byte by byte, which is fine for UTF-8 because bytes of multi-byte characters never
    // equal these ASCII ones. Quotes need no escape, as the text is only placed between tags.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

// Without a precision, to_chars gives the fewest digits that read back to the same T. The type
// matters: 0.1f gives "0.1", but widened to double first it would give 0.10000000149011612. Such
// text needs at most 24 characters, so the buffer cannot run out.
template <typename T>
std::string shortest(T v)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
    return std::string(buffer, result.ptr);
}

// Must accept exactly the kinds writeValue has a case for. writeDict emits the key before the
// value, so a kind accepted here but not written there would leave a key without a partner, which
// xmlNode refuses.
bool writable(const Value& v)
{
    switch (v.getType()) {
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
    case Value::Type::BOOLEAN:
    case Value::Type::INTEGER:
    case Value::Type::STRING:
    case Value::Type::MAP:
    case Value::Type::VECTOR:
        return true;
    default:
        return false;
    }
}

void writeValue(std::string& out, const Value& v, int depth);

void indent(std::string& out, int depth)
{
    out.append(static_cast<size_t>(depth), '\t');
}

// The caller has already indented the current line, so the opening tag goes out as is and only the
// inner lines and the closing tag are indented here.
void writeDict(std::string& out, const ValueMap& dict, int depth)
{
    // Pointers into `dict` avoid copying whole subtrees; they stay valid because the map is not
    // changed during the call.
    std::vector<const std::pair<const std::string, Value>*> entries;
    for (const auto& entry : dict)
        if (writable(entry.second))
            entries.push_back(&entry);
    // Makes the output independent of the map's own iteration order. The comparison is by
    // character code, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    if (entries.empty()) {
        out += "<dict/>\n";
        return;
    }
    out += "<dict>\n";
    for (const auto* entry : entries) {
        indent(out, depth + 1);
        out += "<key>";
        appendEscaped(out, entry->first);
        out += "</key>\n";
        indent(out, depth + 1);
        writeValue(out, entry->second, depth + 1);
    }
    indent(out, depth);
    out += "</dict>\n";
}

void writeValue(std::string& out, const Value& v, int depth)
{
    switch (v.getType()) {
    case Value::Type::FLOAT:
        out += "<real>" + shortest(v.asFloat()) + "</real>\n";
        break;
    case Value::Type::DOUBLE:
        out += "<real>" + shortest(v.asDouble()) + "</real>\n";
        break;
    case Value::Type::BOOLEAN:
        out += v.asBool() ? "<true/>\n" : "<false/>\n";
        break;
    case Value::Type::INTEGER:
        out += "<integer>" + std::to_string(v.asInt()) + "</integer>\n";
        break;
    case Value::Type::STRING:
        out += "<string>";
        appendEscaped(out, v.asString());
        out += "</string>\n";
        break;
    case Value::Type::MAP:
        writeDict(out, v.asValueMap(), depth);
        break;
    case Value::Type::VECTOR: {
        // Filtering comes first so that a vector with nothing writable becomes <array/> instead of
        // an empty pair of tags. Dropped elements shift the later ones down.
        std::vector<const Value*> elements;
        for (const auto& element : v.asValueVector())
            if (writable(element))
                elements.push_back(&element);
        if (elements.empty()) {
            out += "<array/>\n";
            break;
        }
        out += "<array>\n";
        for (const Value* element : elements) {
            indent(out, depth + 1);
            writeValue(out, *element, depth + 1);
        }
        indent(out, depth);
        out += "</array>\n";
        break;
    }
    default:
        break;
    }
}

} // namespace

Value PropertyList::read(const char* bytes, size_t length)
{
    if (!bytes || length == 0)
        return Value::Null;
    if (length >= 8 && std::memcmp(bytes, "bplist00", 8) == 0)
        return readBinary(reinterpret_cast<const unsigned char*>(bytes), length);
    // Anything without the binary signature is tried as XML, so unrelated bytes are reported as
    // malformed XML.
    return readXml(bytes, length);
}

Value PropertyList::readBinary(const unsigned char* bytes, size_t length)
{
    Value out;
    BinaryReader reader(bytes, length);
    if (!reader.parse(out)) {
        log("PropertyList: malformed binary property list");
        // `out` may be partly filled by the time an error is found; it is discarded, so callers
        // get a complete tree or Null.
        return Value::Null;
    }
    return out;
}

Value PropertyList::readXml(const char* bytes, size_t length)
{
    // Owns the element nodes, so it has to stay alive until xmlNode has copied what it needs into
    // `out`.
    tinyxml2::XMLDocument document;
    const std::string text = keepBlankStrings(bytes, length);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || !document.RootElement()) {
        log("PropertyList: malformed XML property list");
        return Value::Null;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    // The wrapper is optional: a document whose root is itself a <dict> is read too. Inside a
    // <plist> only the first child element counts.
    if (std::strcmp(root->Name(), "plist") == 0)
        root = root->FirstChildElement();
    Value out;
    bool present = false;
    if (!root || !xmlNode(root, 0, out, present)) {
        log("PropertyList: malformed XML property list");
        return Value::Null;
    }
    // A root that is only a date or data is well formed but has no Value, so it gives Null without
    // a log line.
    return present ? out : Value::Null;
}

Value PropertyList::readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives Null silently, as does an empty one through read(); only
    // malformed content is logged.
    if (!in)
        return Value::Null;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return read(bytes.data(), bytes.size());
}

std::string PropertyList::toXml(const ValueMap& dict)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<plist version=\"1.0\">\n";
    writeDict(out, dict, 0);
    out += "</plist>\n";
    return out;
}

bool PropertyList::writeXmlFile(const ValueMap& dict, const std::string& path)
{
    if (path.empty())
        return false;
    // The whole text is built in memory before the file is touched.
    if (!writeFileAtomically(path, toXml(dict))) {
        log("PropertyList: cannot write '%s'", path.c_str());
        return false;
    }
    return true;
}

} // namespace mica
