/*
 * Turns a parsed JSON tree into the bytes of a binary layout file. One walk from the root appends
 * to four stores: texts, classes, attributes and node records. They refer to each other by index
 * or by byte offset from the start of an area, so nothing has to be patched when the areas are
 * laid end to end behind the header. The empty text and the root's record must be in place before
 * the walk, because later offsets count from them.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace studio::test {

/**
 * Writes a JSON document as an older binary editor file: one class per object (its members as
 * the class's attributes, in order), members and elements as node records, every value as text.
 * Booleans are written as "1" and "0", numbers in decimal.
 */
class LayoutBinaryWriter {
public:
    static std::vector<char> write(const rapidjson::Value& root)
    {
        LayoutBinaryWriter w;
        w.text(""); // offset 0: the empty text
        w.m_nodes.resize(1);
        w.fill(0, root, -1, -1);
        return w.file();
    }

private:
    struct Node {
        int16_t object{-1};
        int16_t attribute{-1};
        // One byte, so an object or array can hold at most 255 entries. A plain array element
        // carries its rapidjson type number here instead.
        uint8_t count{0};
        // Byte offset into the text area. Objects and arrays leave it at 0, the empty text.
        uint32_t value{0};
        uint32_t child{0};
    };
    struct Class {
        uint32_t name;
        // Byte offset into the attribute area, not an index: a class that follows one with two
        // attributes starts at 16.
        uint32_t firstAttribute;
    };

    uint32_t text(const std::string& s)
    {
        const auto at = static_cast<uint32_t>(m_strings.size());
        m_strings += s;
        m_strings.push_back('\0');
        return at;
    }

    static char letterOf(const rapidjson::Value& v)
    {
        switch (v.GetType()) {
        case rapidjson::kNullType: return 'N';
        case rapidjson::kFalseType: return 'O';
        case rapidjson::kTrueType: return 'P';
        case rapidjson::kObjectType: return 'Q';
        case rapidjson::kArrayType: return 'R';
        case rapidjson::kStringType: return 'S';
        default: return 'T';
        }
    }

    // Null gets an empty text of its own. Numbers that fit an int keep all their digits, others
    // are cut to nine significant ones: 0.1 gives "0.1", 3000000000 gives "3e+09".
    uint32_t valueText(const rapidjson::Value& v)
    {
        char buffer[64];
        switch (v.GetType()) {
        case rapidjson::kFalseType: return text("0");
        case rapidjson::kTrueType: return text("1");
        case rapidjson::kStringType: return text(v.GetString());
        case rapidjson::kNumberType:
            if (v.IsInt())
                std::snprintf(buffer, sizeof buffer, "%d", v.GetInt());
            else
                std::snprintf(buffer, sizeof buffer, "%.9g", v.GetDouble());
            return text(buffer);
        default: return text("");
        }
    }

    // Appends blank records side by side and returns the byte offset of the first: with only the
    // root present the result is 16. Growing can move the store, so callers hold slot numbers and
    // never references.
    uint32_t reserve(size_t count)
    {
        const auto first = static_cast<uint32_t>(m_nodes.size());
        m_nodes.resize(m_nodes.size() + count);
        return first * 16;
    }

    // Fills record `slot` for `v`; `object`/`attribute` are the member's indices when it is one.
    void fill(size_t slot, const rapidjson::Value& v, int object, int attribute)
    {
        Node node;
        node.object = static_cast<int16_t>(object);
        node.attribute = static_cast<int16_t>(attribute);
        if (v.IsObject()) {
            const int cls = addClass(v);
            // Only a root or an array element names its own class. An object that is a member
            // keeps the class and attribute index of its owner, and its own class index stands in
            // its children's records.
            if (attribute < 0)
                node.object = static_cast<int16_t>(cls);
            node.count = static_cast<uint8_t>(v.MemberCount());
            node.child = reserve(v.MemberCount());
            // The children take consecutive slots from child / 16; what they reserve in turn lands
            // behind them, so siblings stay together.
            m_nodes[slot] = node;
            int i = 0;
            for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m, ++i)
                fill(node.child / 16 + static_cast<size_t>(i), m->value, cls, i);
            return;
        }
        if (v.IsArray()) {
            node.count = static_cast<uint8_t>(v.Size());
            node.child = reserve(v.Size());
            m_nodes[slot] = node;
            for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
                const size_t at = node.child / 16 + i;
                if (v[i].IsObject() || v[i].IsArray()) {
                    fill(at, v[i], -1, -1);
                } else {
                    Node element;
                    element.object = -1;
                    element.attribute = 0;
                    element.count = static_cast<uint8_t>(v[i].GetType());
                    element.value = valueText(v[i]);
                    element.child = 0;
                    m_nodes[at] = element;
                }
            }
            return;
        }
        node.value = valueText(v);
        m_nodes[slot] = node;
    }

    // Runs before the nested values are visited, which keeps the attributes of one class in a
    // single unbroken run.
    int addClass(const rapidjson::Value& object)
    {
        Class cls{text("Object" + std::to_string(m_classes.size())), static_cast<uint32_t>(m_attributes.size() * 8)};
        for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m)
            m_attributes.emplace_back(letterOf(m->value), text(m->name.GetString()));
        m_classes.push_back(cls);
        return static_cast<int>(m_classes.size() - 1);
    }

    static void put32(std::vector<char>& out, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    }

    // For {"a": 1, "b": true} there are one class, two attributes and three nodes: the attributes
    // start at 12, the nodes at 12 + 2 * 8 = 28 and the texts at 28 + 3 * 16 = 76.
    std::vector<char> file() const
    {
        const auto attributeArea = static_cast<uint32_t>(m_classes.size() * 12);
        uint32_t nodeArea = attributeArea + static_cast<uint32_t>(m_attributes.size() * 8);
        nodeArea = (nodeArea + 3) & ~3u;
        const auto stringArea = nodeArea + static_cast<uint32_t>(m_nodes.size() * 16);
        std::vector<char> body(stringArea, 0);
        for (size_t i = 0; i < m_classes.size(); ++i) {
            put32(body, i * 12 + 4, m_classes[i].name);
            put32(body, i * 12 + 8, m_classes[i].firstAttribute);
        }
        for (size_t i = 0; i < m_attributes.size(); ++i) {
            body[attributeArea + i * 8] = m_attributes[i].first;
            put32(body, attributeArea + i * 8 + 4, m_attributes[i].second);
        }
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            const size_t at = nodeArea + i * 16;
            const Node& n = m_nodes[i];
            body[at] = static_cast<char>(n.object & 0xff);
            body[at + 1] = static_cast<char>((n.object >> 8) & 0xff);
            body[at + 2] = static_cast<char>(n.attribute & 0xff);
            body[at + 3] = static_cast<char>((n.attribute >> 8) & 0xff);
            body[at + 4] = static_cast<char>(n.count);
            put32(body, at + 8, n.value);
            put32(body, at + 12, n.child);
        }
        body.insert(body.end(), m_strings.begin(), m_strings.end());
        std::vector<char> out(88, 0);
        // The header takes 88 bytes. The area offsets in it count from the end of the header, as
        // the body is built on its own and appended last.
        put32(out, 64, static_cast<uint32_t>(body.size()));
        put32(out, 76, attributeArea);
        put32(out, 80, nodeArea);
        put32(out, 84, stringArea);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

    std::string m_strings;
    std::vector<Class> m_classes;
    std::vector<std::pair<char, uint32_t>> m_attributes;
    std::vector<Node> m_nodes;
};

} // namespace studio::test
