/*
 * Turns JSON text into a tree of nodes by recursive descent and answers lookups on it. parseValue
 * picks a parser by the first character, and arrays and objects call it again for their contents;
 * each returns the place after what it read, or null, which callers pass straight up. Nodes are
 * linked into the tree before their contents are parsed, so a failed parse can be freed from the
 * root. The caller owns the tree and releases it with Json_dispose. Parse state lives in a local
 * Parser; only Json_create keeps an error position beyond the call, one per thread.
 */
#include "editor-support/skeleton/Json.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/base/Settings.h"
#include "editor-support/skeleton/Extension.h"

namespace mica {
namespace skeleton {

namespace {
constexpr int kDefaultMaxDepth = 512;

// Points into the text last given to Json_create, so it is usable only while the caller keeps that
// text.
thread_local const char* t_lastError = nullptr;

/// One parse: its error position and nesting budget belong to the call.
struct Parser {
    const char* error{nullptr};
    int depth{0};
    int maxDepth{kDefaultMaxDepth};
};

Json* newItem()
{
    return SK_CALLOC(Json, 1);
}

const char* skip(const char* in)
{
    // The cast keeps bytes of 0x80 and above, as in UTF-8, from turning negative and being
    // skipped. Null passes through, so the result of a failed parse can be wrapped in this call.
    while (in && *in && static_cast<unsigned char>(*in) <= 32)
        ++in;
    return in;
}

int32_t truncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // As a float the literal is 2147483648, one past INT32_MAX, so equality must be caught too:
    // casting it would be undefined. 3e9 becomes INT32_MAX and -2.7 becomes -2.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// Up to four hexadecimal digits after "\u"; `*end` moves past them.
unsigned parseHex4(const char* in, const char** end)
{
    unsigned value = 0;
    int i = 0;
    // hexValue gives -1 for the terminator, so the loop stops at the end of the text. Fewer than
    // four digits are accepted: 41g gives 0x41 and stops at the g.
    for (; i < 4 && hexValue(in[i]) >= 0; ++i)
        value = value * 16 + static_cast<unsigned>(hexValue(in[i]));
    *end = in + i;
    return value;
}

/// Writes the code point as UTF-8 at `out`; returns the bytes written.
int writeUtf8(unsigned code, char* out)
{
    // Fills up to four bytes without a terminator. U+00E9 takes the two-byte form: 0xC0 | 3 and
    // 0x80 | 0x29 give C3 A9.
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

/// `str` points at the opening quote. The string ends at the closing quote or the end of the text.
const char* parseString(Json* item, const char* str)
{
    const char* ptr = str + 1;
    std::size_t length = 0;
    /* Every escape yields at most as many bytes as it takes in the text, so the raw length bounds
       the decoded one */
    while (*ptr && *ptr != '\"') {
        // An escaped character is stepped over with its backslash, so an escaped quote does not
        // end the string. The pair counts once, which the doubled allocation makes up for.
        if (*ptr == '\\' && ptr[1])
            ++ptr;
        ++ptr;
        ++length;
    }
    char* out = SK_MALLOC(char, length * 2 + 1);
    if (!out)
        return nullptr;
    char* o = out;
    ptr = str + 1;
    while (*ptr && *ptr != '\"') {
        if (*ptr != '\\') {
            *o++ = *ptr++;
            continue;
        }
        ++ptr;
        switch (*ptr) {
        case 0:
            break;
        case 'b':
            *o++ = '\b';
            ++ptr;
            break;
        case 'f':
            *o++ = '\f';
            ++ptr;
            break;
        case 'n':
            *o++ = '\n';
            ++ptr;
            break;
        case 'r':
            *o++ = '\r';
            ++ptr;
            break;
        case 't':
            *o++ = '\t';
            ++ptr;
            break;
        case 'u': {
            const char* end = nullptr;
            unsigned code = parseHex4(ptr + 1, &end);
            ptr = end;
            // A low surrogate on its own and a zero code are dropped; a zero byte would end the C
            // string early.
            if ((code >= 0xDC00 && code <= 0xDFFF) || code == 0)
                break;
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (ptr[0] != '\\' || ptr[1] != 'u')
                    break;
                // The second half is consumed only if it is a low surrogate; otherwise ptr stays
                // on its backslash and that escape is decoded by itself. D83D with DE00 gives
                // 0x10000 + (0x3D << 10 | 0x200) = 0x1F600.
                const unsigned low = parseHex4(ptr + 2, &end);
                if (low < 0xDC00 || low > 0xDFFF)
                    break;
                ptr = end;
                code = 0x10000 + (((code & 0x3FF) << 10) | (low & 0x3FF));
            }
            o += writeUtf8(code, o);
            break;
        }
        // Quote, backslash, slash and unknown escapes stand for the character itself.
        default:
            *o++ = *ptr++;
            break;
        }
    }
    *o = 0;
    if (*ptr == '\"')
        ++ptr;
    item->valueString = out;
    item->type = Json_String;
    return ptr;
}

const char* parseNumber(Parser& parser, Json* item, const char* num)
{
    char* end = nullptr;
    const float value = std::strtof(num, &end);
    if (end == num) {
        parser.error = num;
        return nullptr;
    }
    item->valueFloat = value;
    item->valueInt = truncateToInt(value);
    item->type = Json_Number;
    return end;
}

const char* parseValue(Parser& parser, Json* item, const char* value);

const char* parseArray(Parser& parser, Json* item, const char* value)
{
    item->type = Json_Array;
    value = skip(value + 1);
    if (*value == ']')
        return value + 1;
    Json* child = newItem();
    item->child = child;
    value = skip(parseValue(parser, child, skip(value)));
    if (!value)
        return nullptr;
    item->size = 1;
    // A comma must be followed by a value: in [1,] parseValue meets the closing bracket and fails.
    while (*value == ',') {
        Json* next = newItem();
        child->next = next;
        child = next;
        value = skip(parseValue(parser, child, skip(value + 1)));
        if (!value)
            return nullptr;
        ++item->size;
    }
    if (*value == ']')
        return value + 1;
    parser.error = value;
    return nullptr;
}

const char* parseMember(Parser& parser, Json* child, const char* value)
{
    if (*value != '\"') {
        parser.error = value;
        return nullptr;
    }
    value = skip(parseString(child, value));
    if (!value)
        return nullptr;
    // The key was read as a string value. Moving it to name and clearing valueString gives it one
    // owner and leaves valueString null when the member's value is not a string.
    child->name = child->valueString;
    child->valueString = nullptr;
    if (*value != ':') {
        parser.error = value;
        return nullptr;
    }
    return skip(parseValue(parser, child, skip(value + 1)));
}

const char* parseObject(Parser& parser, Json* item, const char* value)
{
    item->type = Json_Object;
    value = skip(value + 1);
    if (*value == '}')
        return value + 1;
    Json* child = newItem();
    item->child = child;
    value = parseMember(parser, child, value);
    if (!value)
        return nullptr;
    item->size = 1;
    while (*value == ',') {
        Json* next = newItem();
        child->next = next;
        child = next;
        value = parseMember(parser, child, skip(value + 1));
        if (!value)
            return nullptr;
        ++item->size;
    }
    if (*value == '}')
        return value + 1;
    parser.error = value;
    return nullptr;
}

const char* parseValue(Parser& parser, Json* item, const char* value)
{
    if (!value)
        return nullptr;
    switch (*value) {
    case 'n':
        if (std::strncmp(value, "null", 4) == 0) {
            item->type = Json_NULL;
            return value + 4;
        }
        break;
    case 'f':
        if (std::strncmp(value, "false", 5) == 0) {
            item->type = Json_False;
            return value + 5;
        }
        break;
    case 't':
        if (std::strncmp(value, "true", 4) == 0) {
            item->type = Json_True;
            item->valueInt = 1;
            return value + 4;
        }
        break;
    case '\"':
        return parseString(item, value);
    case '[':
    case '{': {
        // Nesting that is too deep leaves the switch and is reported at this bracket, which bounds
        // the recursion here and in Json_dispose.
        if (parser.depth >= parser.maxDepth)
            break;
        ++parser.depth;
        const char* end = *value == '[' ? parseArray(parser, item, value) : parseObject(parser, item, value);
        --parser.depth;
        return end;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return parseNumber(parser, item, value);
    default:
        break;
    }
    parser.error = value;
    return nullptr;
}

bool equalsIgnoreCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const int ca = static_cast<unsigned char>(*a);
        const int cb = static_cast<unsigned char>(*b);
        const int la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
        const int lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
        // Only ASCII letters fold. If one text is shorter, its terminator differs from the other's
        // character and ends the comparison here.
        if (la != lb)
            return false;
        if (ca == 0)
            return true;
    }
}
} // namespace

Json* Json_createWithError(const char* text, const char** errorPosition)
{
    if (errorPosition)
        *errorPosition = nullptr;
    if (!text)
        return nullptr;
    Parser parser;
    parser.maxDepth = Settings::getInstance()->getInt("skeleton.json_max_depth", kDefaultMaxDepth);
    // With a limit of 1 a root array or object of plain values still parses.
    if (parser.maxDepth < 1)
        parser.maxDepth = 1;
    Json* root = newItem();
    if (!parseValue(parser, root, skip(text))) {
        // The error position points into the text, not into the tree, so it survives this call.
        Json_dispose(root);
        if (errorPosition)
            *errorPosition = parser.error;
        return nullptr;
    }
    return root;
}

Json* Json_create(const char* text)
{
    const char* error = nullptr;
    Json* root = Json_createWithError(text, &error);
    t_lastError = error;
    return root;
}

const char* Json_getError()
{
    return t_lastError;
}

void Json_dispose(Json* node)
{
    /* Siblings are walked in a loop and children recursed: the depth is bounded by the parser */
    while (node) {
        Json* next = node->next;
        if (node->child)
            Json_dispose(node->child);
        SK_FREE(node->valueString);
        SK_FREE(node->name);
        SK_FREE(node);
        node = next;
    }
}

Json* Json_getItem(Json* object, const char* name)
{
    if (!object || !name)
        return nullptr;
    // The first match wins among duplicate keys. Array elements have no name, so a lookup in an
    // array finds nothing.
    for (Json* child = object->child; child; child = child->next) {
        if (child->name && equalsIgnoreCase(child->name, name))
            return child;
    }
    return nullptr;
}

const char* Json_getString(Json* object, const char* name, const char* defaultValue)
{
    const Json* item = Json_getItem(object, name);
    return item ? item->valueString : defaultValue;
}

// A member that is true gives 0 here, because parseValue sets only its integer.
float Json_getFloat(Json* object, const char* name, float defaultValue)
{
    const Json* item = Json_getItem(object, name);
    return item ? item->valueFloat : defaultValue;
}

// A member of another type gives its stored integer, not the default: true gives 1, a string or
// null gives 0.
int32_t Json_getInt(Json* object, const char* name, int32_t defaultValue)
{
    const Json* item = Json_getItem(object, name);
    return item ? item->valueInt : defaultValue;
}

} // namespace skeleton
} // namespace mica
