#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <tinyxml2.h>

#include "editor-support/studio/readers/ButtonReader.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/readers/CheckBoxReader.h"
#include "editor-support/studio/layout/FlatBuffersSerialize.h"
#include "editor-support/studio/readers/ImageViewReader.h"
#include "editor-support/studio/readers/LayoutReader.h"
#include "editor-support/studio/readers/ListViewReader.h"
#include "editor-support/studio/readers/LoadingBarReader.h"
#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/ComAudioReader.h"
#include "editor-support/studio/readers/GameMapReader.h"
#include "editor-support/studio/readers/PageViewReader.h"
#include "editor-support/studio/readers/ParticleReader.h"
#include "editor-support/studio/readers/ProjectNodeReader.h"
#include "editor-support/studio/readers/ScrollViewReader.h"
#include "editor-support/studio/readers/SpriteReader.h"
#include "editor-support/studio/readers/SliderReader.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/TextAtlasReader.h"
#include "editor-support/studio/readers/TextBMFontReader.h"
#include "editor-support/studio/readers/TextFieldReader.h"
#include "editor-support/studio/readers/TextReader.h"
#include "editor-support/studio/readers/WidgetReader.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/SpriteFrameCache.h"
#include "widgets/WidgetImages.h"

namespace studio::test {

/**
 * One old binary widget-options document: the root object's members in order, each a string value
 * or an object with members of its own (a resource: path, plist, resource type).
 */
struct Member {
    std::string name;
    std::string value;
    std::vector<Member> children;
    bool object{false};
};

inline Member kv(const std::string& name, const std::string& value) { return {name, value, {}, false}; }
inline Member obj(const std::string& name, std::vector<Member> children) { return {name, "", std::move(children), true}; }
/// An old binary resource object: path, plist file, resource type.
inline Member resource(const std::string& name, const std::string& path, int type)
{
    return obj(name, {kv("path", path), kv("plistFile", ""), kv("resourceType", std::to_string(type))});
}

/// Writes the members as an old binary file (plain elements for values, arrays for objects) and binds it.
class OptionsDocument {
public:
    explicit OptionsDocument(const std::vector<Member>& members)
    {
        m_nodes.resize(1);
        m_nodes[0] = {-1, -1, static_cast<uint8_t>(members.size()), text(""), 0};
        m_nodes[0].child = place(members) * 16;
        std::vector<char> body(m_nodes.size() * 16, 0);
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            char* at = &body[i * 16];
            std::memcpy(at, &m_nodes[i].object, 2);
            std::memcpy(at + 2, &m_nodes[i].attribute, 2);
            at[4] = static_cast<char>(m_nodes[i].count);
            std::memcpy(at + 8, &m_nodes[i].value, 4);
            std::memcpy(at + 12, &m_nodes[i].child, 4);
        }
        const auto stringArea = static_cast<uint32_t>(body.size());
        body.insert(body.end(), m_strings.begin(), m_strings.end());
        m_file.assign(88, 0);
        const auto bodySize = static_cast<uint32_t>(body.size());
        std::memcpy(&m_file[64], &bodySize, 4);
        std::memcpy(&m_file[84], &stringArea, 4);
        m_file.insert(m_file.end(), body.begin(), body.end());
        EXPECT_TRUE(m_loader.ReadStudioBinBuff(m_file.data(), m_file.size()));
    }

    StudioLoader* loader() { return &m_loader; }
    stExpStudioNode* root() { return m_loader.GetRootNode(); }

private:
    struct Node {
        int16_t object;
        int16_t attribute;
        uint8_t count;
        uint32_t value;
        uint32_t child;
    };

    uint32_t text(const std::string& s)
    {
        const auto at = static_cast<uint32_t>(m_strings.size());
        m_strings += s;
        m_strings.push_back('\0');
        return at;
    }

    /// Appends the members as consecutive records; returns the index of the first.
    uint32_t place(const std::vector<Member>& members)
    {
        const auto first = static_cast<uint32_t>(m_nodes.size());
        m_nodes.resize(m_nodes.size() + members.size());
        for (size_t i = 0; i < members.size(); ++i) {
            const Member& m = members[i];
            if (!m.object) {
                // A plain element: its count byte is the type code (5, a string), its name at the child offset.
                m_nodes[first + i] = {-1, 0, 5, text(m.value), text(m.name)};
                continue;
            }
            m_nodes[first + i] = {-1, -1, static_cast<uint8_t>(m.children.size()), text(m.name), 0};
            const uint32_t children = place(m.children);
            m_nodes[first + i].child = children * 16;
        }
        return first;
    }

    std::vector<Node> m_nodes;
    std::string m_strings;
    std::vector<char> m_file;
    StudioLoader m_loader;
};

enum class Form { Json, Binary, Xml };

/// One input to a reader: JSON text, old binary members, or editor XML that goes through the
/// reader's option table (written by the reader, then applied by it).
template <typename W>
struct Case {
    const char* name;
    Form form;
    const char* text;
    std::vector<Member> members;
    std::function<void(W*)> check;
};

/// The widget readers over the headless GL view, with the widget image frames of the widget tests
/// ("bar", "progress", "ball", "ball_pressed", "ball_disabled", "image", "other") in the cache.
class WidgetReaderFixture : public mica::test::SpriteGLFixture {
protected:
    void SetUp() override
    {
        // The shared readers live for the process: made before the leak baseline.
        NodeReader::getInstance();
        SpriteReader::getInstance();
        ParticleReader::getInstance();
        GameMapReader::getInstance();
        ProjectNodeReader::getInstance();
        ComAudioReader::getInstance();
        WidgetReader::getInstance();
        ButtonReader::getInstance();
        CheckBoxReader::getInstance();
        ImageViewReader::getInstance();
        LoadingBarReader::getInstance();
        SliderReader::getInstance();
        TextReader::getInstance();
        TextAtlasReader::getInstance();
        TextBMFontReader::getInstance();
        TextFieldReader::getInstance();
        LayoutReader::getInstance();
        ScrollViewReader::getInstance();
        ListViewReader::getInstance();
        PageViewReader::getInstance();
        SpriteGLFixture::SetUp();
        mica::test::addWidgetFrames();
        FlatBuffersSerialize::getInstance()->getTextures().clear();
        FlatBuffersSerialize::getInstance()->setSimulator(false);
        WidgetReader::setLayoutFilePath("");
    }
    void TearDown() override
    {
        FlatBuffersSerialize::getInstance()->getTextures().clear();
        WidgetReader::setLayoutFilePath("");
        mica::SpriteFrameCache::getInstance()->removeSpriteFrames();
        SpriteGLFixture::TearDown();
    }

    /// The option table `reader` writes for the single element `xml`, finished as the root of `builder`.
    template <typename Options>
    const Options* convert(NodeReaderProtocol* reader, const char* xml)
    {
        tinyxml2::XMLDocument document;
        EXPECT_EQ(document.Parse(xml), tinyxml2::XML_SUCCESS) << xml;
        FlatBuffersSerialize::getInstance()->getTextures().clear();
        builder.Clear();
        auto offset = reader->createOptionsWithFlatBuffers(document.RootElement(), &builder);
        builder.Finish(offset);
        return flatbuffers::GetRoot<Options>(builder.GetBufferPointer());
    }

    static const flatbuffers::Table* asTable(const void* table) { return reinterpret_cast<const flatbuffers::Table*>(table); }

    /// Parses `text` into the fixture's JSON document.
    const rapidjson::Value& json(const char* text)
    {
        document.Parse(text);
        EXPECT_FALSE(document.HasParseError()) << text;
        return document;
    }

    /// Whether the field at `slot` of the option table has a vtable entry (scalars at their default have none).
    static bool hasField(const void* table, int slot)
    {
        return asTable(table)->CheckField(static_cast<flatbuffers::voffset_t>(4 + 2 * slot));
    }

    /// Reads each case into a new widget from `make` and runs its check.
    template <typename W>
    void run(WidgetReader* reader, const std::vector<Case<W>>& cases, const std::function<W*()>& make)
    {
        for (const Case<W>& c : cases) {
            SCOPED_TRACE(c.name);
            W* widget = make();
            ASSERT_NE(widget, nullptr);
            switch (c.form) {
            case Form::Json: reader->setPropsFromJsonDictionary(widget, json(c.text)); break;
            case Form::Binary: {
                OptionsDocument doc(c.members);
                reader->setPropsFromBinary(widget, doc.loader(), doc.root());
                break;
            }
            case Form::Xml:
                reader->setPropsWithFlatBuffers(widget, asTable(convert<flatbuffers::Table>(reader, c.text)));
                break;
            }
            c.check(widget);
        }
    }

    flatbuffers::FlatBufferBuilder builder{1024};
    rapidjson::Document document;
};

} // namespace studio::test
