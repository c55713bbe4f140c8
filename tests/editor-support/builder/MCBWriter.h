#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "editor-support/builder/MCBReader.h"

namespace builder::test {

/// Writes the primitive encodings of scene-builder documents: gamma-coded integers (bits least
/// significant first, each integer ending on a byte boundary), bytes, floats and strings.
class Bits {
public:
    std::vector<std::uint8_t> bytes;

    void bit(bool value)
    {
        if (m_bit == 0)
            bytes.push_back(0);
        if (value)
            bytes.back() |= static_cast<std::uint8_t>(1u << m_bit);
        m_bit = (m_bit + 1) % 8;
    }
    /// The gamma code of v (v >= 1), then the byte boundary.
    void gamma(std::uint64_t v)
    {
        int n = 0;
        while ((v >> (n + 1)) != 0)
            ++n;
        for (int i = 0; i < n; ++i)
            bit(false);
        bit(true);
        for (int i = n - 1; i >= 0; --i)
            bit(((v >> i) & 1) != 0);
        m_bit = 0;
    }
    void u(std::uint32_t value) { gamma(static_cast<std::uint64_t>(value) + 1); }
    void s(int value)
    {
        const std::int64_t v = value > 0 ? 2 * static_cast<std::int64_t>(value) + 1 : -2 * static_cast<std::int64_t>(value);
        gamma(static_cast<std::uint64_t>(v == 0 ? 1 : v));
    }
    void byte(std::uint8_t value)
    {
        m_bit = 0;
        bytes.push_back(value);
    }
    void boolean(bool value) { byte(value ? 1 : 0); }
    /// The shortest encoding: the four constants, a small integer, else a single.
    void f(float value)
    {
        if (value == 0.0f)
            byte(0);
        else if (value == 1.0f)
            byte(1);
        else if (value == -1.0f)
            byte(2);
        else if (value == 0.5f)
            byte(3);
        else if (value == std::trunc(value) && std::fabs(value) < 1e6f) {
            byte(4);
            s(static_cast<int>(value));
        } else {
            single(value);
        }
    }
    /// A single-precision value behind the given type byte (5 to 255).
    void single(float value, std::uint8_t type = 5)
    {
        byte(type);
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void str(const std::string& text)
    {
        byte(static_cast<std::uint8_t>(text.size() >> 8));
        byte(static_cast<std::uint8_t>(text.size() & 0xFF));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }

private:
    int m_bit{0};
};

/// Assembles a document: the body is written first (cached strings collect as they are used),
/// then `finish` puts the header and the string cache in front.
class DocWriter : public Bits {
public:
    explicit DocWriter(bool jsControlled = false) : m_js(jsControlled) {}

    std::vector<std::string> cache;

    std::uint32_t index(const std::string& text)
    {
        for (size_t i = 0; i < cache.size(); ++i)
            if (cache[i] == text)
                return static_cast<std::uint32_t>(i);
        cache.push_back(text);
        return static_cast<std::uint32_t>(cache.size() - 1);
    }
    void cached(const std::string& text) { u(index(text)); }

    /// No timelines and no auto-play.
    void noSequences()
    {
        u(0);
        s(-1);
    }
    /// A node record's head: class, controller (script-controlled documents), member.
    void node(const std::string& className, int memberType = 0, const std::string& member = "",
              const std::string& controller = "")
    {
        cached(className);
        if (m_js)
            cached(controller);
        u(static_cast<std::uint32_t>(memberType));
        if (memberType != 0)
            cached(member);
    }
    void props(int regular, int extra = 0)
    {
        u(static_cast<std::uint32_t>(regular));
        u(static_cast<std::uint32_t>(extra));
    }
    void prop(MCBReader::PropertyType type, const std::string& name, std::uint8_t platform = 0)
    {
        u(static_cast<std::uint32_t>(type));
        cached(name);
        byte(platform);
    }
    /// A whole node without timelines, properties or children.
    void plainNode(const std::string& className = "MCNode")
    {
        node(className);
        u(0);
        props(0);
        u(0);
    }

    std::vector<std::uint8_t> finish(std::uint32_t version = 5) const
    {
        Bits head;
        for (char c : std::string("ibmc"))
            head.byte(static_cast<std::uint8_t>(c));
        head.u(version);
        head.boolean(m_js);
        head.u(static_cast<std::uint32_t>(cache.size()));
        for (const std::string& text : cache)
            head.str(text);
        head.bytes.insert(head.bytes.end(), bytes.begin(), bytes.end());
        return head.bytes;
    }

private:
    bool m_js;
};

inline std::shared_ptr<mica::Data> toData(const std::vector<std::uint8_t>& bytes)
{
    auto data = std::make_shared<mica::Data>();
    data->copy(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return data;
}

} // namespace builder::test
