/*
 * Describes test data once as a Doc tree and serialises it two ways. Trees are put together from
 * the Doc factories, with member giving a value the key it has in its parent object. From there
 * toJson recurses through appendJson into one string, while toBinary flattens the tree into node
 * records, an attribute table and a string pool behind a header. Both take the tree as const and
 * validate nothing, so keys, texts and list sizes have to suit the chosen format.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace studio::test {

/**
 * One document tree written both as JSON text and as an older binary editor file, so that the
 * two armature readers can be fed the same data. Numbers and booleans keep their text: the binary
 * form stores text, the JSON form writes it unquoted.
 */
struct Doc {
    enum Kind { Object, Array, String, Number, False, True, Null };
    Kind kind{Object};
    // Read only when the parent is an object; on the root or an array item it is ignored.
    std::string key;
    std::string text;
    std::vector<Doc> children;

    static Doc obj(std::vector<Doc> members) { return {Object, "", "", std::move(members)}; }
    static Doc arr(std::vector<Doc> items) { return {Array, "", "", std::move(items)}; }
    static Doc str(std::string text) { return {String, "", std::move(text), {}}; }
    // The text reaches the JSON unquoted and unchecked, so it has to be a valid JSON number; "1.2"
    // stays exactly "1.2".
    static Doc num(std::string text) { return {Number, "", std::move(text), {}}; }
    static Doc boolean(bool value) { return {value ? True : False, "", value ? "1" : "0", {}}; }
    Doc named(std::string name) const
    {
        Doc copy = *this;
        copy.key = std::move(name);
        return copy;
    }
};

// Takes the value over: a copy at each level of a big document would cost its whole subtree again.
inline Doc member(const std::string& key, Doc value)
{
    value.key = key;
    return value;
}

// Nothing is escaped, so keys and texts must be free of quotes, backslashes and control characters
// for the JSON to parse.
inline std::string quote(const std::string& text) { return "\"" + text + "\""; }

inline void appendJson(const Doc& doc, std::string& out)
{
    switch (doc.kind) {
    case Doc::Object:
    case Doc::Array:
        out += doc.kind == Doc::Object ? '{' : '[';
        for (size_t i = 0; i < doc.children.size(); ++i) {
            if (i)
                out += ',';
            if (doc.kind == Doc::Object)
                out += quote(doc.children[i].key) + ":";
            appendJson(doc.children[i], out);
        }
        out += doc.kind == Doc::Object ? '}' : ']';
        return;
    case Doc::String:
        out += quote(doc.text);
        return;
    case Doc::Number:
        out += doc.text;
        return;
    case Doc::False:
        out += "false";
        return;
    case Doc::True:
        out += "true";
        return;
    case Doc::Null:
        out += "null";
        return;
    }
}

// Written into one buffer: text joined at each level would be copied once per level.
inline std::string toJson(const Doc& doc)
{
    std::string out;
    appendJson(doc, out);
    return out;
}

/// The binary form: one class "Doc" whose attributes are every (type, key) pair met; nodes laid
/// out breadth first so that each node's children are contiguous.
inline std::vector<char> toBinary(const Doc& root)
{
    // Strings are addressed by byte offset in this pool. The empty string takes offset 0 and "Doc"
    // offset 1, so the next text starts at 5. Repeated values are stored again, not shared.
    std::string strings;
    auto text = [&strings](const std::string& s) {
        const auto at = static_cast<uint32_t>(strings.size());
        strings += s;
        strings.push_back('\0');
        return at;
    };
    const uint32_t empty = text("");
    const uint32_t className = text("Doc");
    std::vector<std::pair<char, uint32_t>> attributes;
    // The type letter is part of the lookup key, so one name used with two types gets two
    // attributes: x is ('T', x) as a number and ('S', x) as a string.
    std::map<std::pair<char, std::string>, int16_t> attributeIndex;
    auto typeCode = [](Doc::Kind kind) {
        switch (kind) {
        case Doc::Object: return 3;
        case Doc::Array: return 4;
        case Doc::String: return 5;
        case Doc::Number: return 6;
        case Doc::False: return 1;
        case Doc::True: return 2;
        case Doc::Null: return 0;
        }
        return 0;
    };

    struct Record {
        int16_t object;
        int16_t attribute;
        uint8_t count;
        uint32_t value;
        uint32_t child;
    };
    std::vector<Record> records;
    // Entry i is the node behind records[i], so both must grow together. The pointers need the
    // tree to stay put until the walk ends.
    std::deque<std::pair<const Doc*, bool>> queue; // node, is an object member
    std::vector<const Doc*> order;
    auto makeRecord = [&](const Doc& doc, bool isMember) {
        Record r{};
        // The count is stored in one byte, so a list meant for the binary form can hold at most
        // 255 items.
        r.count = static_cast<uint8_t>(doc.children.size());
        r.value = doc.kind == Doc::Object || doc.kind == Doc::Array ? empty : text(doc.text);
        if (isMember) {
            const char letter = static_cast<char>('N' + typeCode(doc.kind));
            auto key = std::make_pair(letter, doc.key);
            auto it = attributeIndex.find(key);
            if (it == attributeIndex.end()) {
                it = attributeIndex.emplace(key, static_cast<int16_t>(attributes.size())).first;
                attributes.emplace_back(letter, text(doc.key));
            }
            r.object = 0;
            r.attribute = it->second;
        } else if (doc.kind == Doc::Object) {
            // Object 0 with attribute -1 marks an object without a key: the root or an array item.
            // An array without a key has -1 in both.
            r.object = 0;
            r.attribute = -1;
        } else if (doc.kind == Doc::Array) {
            r.object = -1;
            r.attribute = -1;
        } else {
            // A scalar in an array has no attribute to carry its type, so the type code takes the
            // place of the child count: the number 7 gets count 6 and the value text "7".
            r.object = -1;
            r.attribute = 0;
            r.count = static_cast<uint8_t>(typeCode(doc.kind));
            r.child = empty;
        }
        return r;
    };
    records.push_back(makeRecord(root, false));
    queue.emplace_back(&root, false);
    size_t next = 0;
    while (next < records.size()) {
        const Doc* doc = queue[next].first;
        if (doc->kind == Doc::Object || doc->kind == Doc::Array) {
            // Children are appended at the current end, so the offset of the first is known
            // beforehand: with 3 records so far it is 48, counted from the node area. The record
            // is reached by index because push_back can move the records.
            records[next].child = static_cast<uint32_t>(records.size() * 16);
            for (const Doc& child : doc->children) {
                records.push_back(makeRecord(child, doc->kind == Doc::Object));
                queue.emplace_back(&child, doc->kind == Doc::Object);
            }
        }
        ++next;
    }

    auto put32 = [](std::vector<char>& out, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    // Area offsets count from the body, which follows the 88-byte header. With 2 attributes and 3
    // nodes, the nodes start at 12 + 16 = 28 and the strings at 28 + 48 = 76.
    const uint32_t attributeArea = 12;
    const uint32_t nodeArea = attributeArea + static_cast<uint32_t>(attributes.size()) * 8;
    const uint32_t stringArea = nodeArea + static_cast<uint32_t>(records.size()) * 16;
    std::vector<char> body(stringArea, 0);
    put32(body, 4, className);
    put32(body, 8, 0);
    for (size_t i = 0; i < attributes.size(); ++i) {
        body[attributeArea + i * 8] = attributes[i].first;
        put32(body, attributeArea + i * 8 + 4, attributes[i].second);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t at = nodeArea + i * 16;
        // These two copies use the machine's byte order, which has to be little-endian to agree
        // with put32.
        std::memcpy(&body[at], &records[i].object, 2);
        std::memcpy(&body[at + 2], &records[i].attribute, 2);
        body[at + 4] = static_cast<char>(records[i].count);
        put32(body, at + 8, records[i].value);
        put32(body, at + 12, records[i].child);
    }
    body.insert(body.end(), strings.begin(), strings.end());

    std::vector<char> file(88, 0);
    put32(file, 64, static_cast<uint32_t>(body.size()));
    put32(file, 76, attributeArea);
    put32(file, 80, nodeArea);
    put32(file, 84, stringArea);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

} // namespace studio::test
