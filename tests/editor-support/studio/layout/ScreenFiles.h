/*
 * Turns one in-memory description of an editor screen into either of two file forms, so that tests
 * can load the same content both ways. A Screen holds a tree of Items, the sprite sheets and the
 * animation tracks; tracks refer to nodes by action tag, not by pointer. CsbWriter produces a
 * FlatBuffers buffer and builds it bottom-up, children and strings before the tables that refer to
 * them. JsonWriter walks the same tree and concatenates text. Both return the bytes as a string,
 * which writeFile can store, and a field added to Item has to be handled in both writers to keep
 * the forms equal.
 */
#pragma once

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "core/base/Types.h"
#include "core/math/Geometry.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"

namespace studio::test {

/**
 * One node of an editor screen, written by the test as a ".csb" file or as a JSON node file.
 * Kinds: "Node", "Layout", "ScrollView", "PageView", "Button", "Sprite", "ProjectNode" (a nested
 * file: "SubGraph" in JSON), or a custom class (written as a plain node with that custom class).
 */
struct Item {
    // Declared explicitly because the other constructor suppresses the implicit one, and Screen
    // default-constructs its root.
    Item() = default;
    Item(std::string kindName, std::string nodeName, int nodeTag = 0, int nodeActionTag = 0, mica::Vec2 at = {},
         mica::Vec2 anchorPoint = {0, 0}, mica::Size contentSize = {})
        : kind(std::move(kindName)), name(std::move(nodeName)), tag(nodeTag), actionTag(nodeActionTag), position(at),
          anchor(anchorPoint), size(contentSize)
    {
    }

    std::string kind;
    std::string name;
    int tag{0};
    // The link to the animation: a track applies to the node whose actionTag equals its own.
    int actionTag{0};
    mica::Vec2 position;
    mica::Vec2 anchor{0, 0};
    // Only the width is tested, so a size of 0 x 20 counts as none.
    mica::Size size; // zero: none written
    std::string image; // sprite frame of a sprite or a button
    std::string file; // a nested file, full name
    // The callback fields and customClass reach the binary form only; JsonWriter does not write
    // them.
    std::string callbackType;
    std::string callbackName;
    // The binary form uses this for "Layout" and "ScrollView"; the JSON form also writes it for
    // "PageView" and "Button".
    mica::Color3B background; // layouts
    std::string customClass;
    std::vector<Item> children;
};

/// A position timeline of one action tag: key frames (index, x, y), tweened.
struct PositionTrack {
    int actionTag{0};
    std::vector<std::pair<int, mica::Vec2>> frames;
};

/// Event key frames of one action tag: (index, event name).
struct EventTrack {
    int actionTag{0};
    std::vector<std::pair<int, std::string>> frames;
};

/// The screen in both forms; the sprite sheets are listed by property list and image. Event
/// tracks are written to the binary form only.
struct Screen {
    Item root;
    std::vector<std::pair<std::string, std::string>> sheets;
    int duration{0};
    float speed{1};
    std::vector<PositionTrack> tracks;
    std::vector<EventTrack> events;
};

inline void writeFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps the bytes unchanged on every platform, and streaming a std::string writes
    // its full length, embedded zeros included. The temporary stream closes at the end of the
    // statement, so the file can be read as soon as the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

class CsbWriter {
public:
    std::string write(const Screen& screen)
    {
        // Lets one writer produce several files: offsets and bytes from an earlier screen are
        // dropped first.
        m_builder.Clear();
        auto tree = node(screen.root);
        std::vector<flatbuffers::Offset<flatbuffers::String>> plists;
        std::vector<flatbuffers::Offset<flatbuffers::String>> images;
        // The two lists run in parallel: the image at index i belongs to the property list at
        // index i.
        for (const auto& [plist, image] : screen.sheets) {
            plists.push_back(m_builder.CreateString(plist));
            images.push_back(m_builder.CreateString(image));
        }
        std::vector<flatbuffers::Offset<fbs::TimeLine>> timelines;
        for (const PositionTrack& track : screen.tracks) {
            std::vector<flatbuffers::Offset<fbs::Frame>> frames;
            for (const auto& [index, at] : track.frames) {
                // Position is a struct, which FlatBuffers copies inline into the table, so a
                // pointer to this local is enough.
                const fbs::Position position(at.x, at.y);
                auto point = fbs::CreateTimeLinePointFrame(m_builder, index, true, &position);
                // A Frame has one slot per kind of key frame. Offset 0 leaves a slot absent, so
                // here only the point frame is set.
                frames.push_back(fbs::CreateFrame(m_builder, 0, 0, 0, 0, 0, point));
            }
            timelines.push_back(fbs::CreateTimeLine(m_builder, m_builder.CreateString("PositionFrame"), track.actionTag,
                                                    m_builder.CreateVector(frames)));
        }
        // Event timelines go into the same list as the position timelines and are told apart by
        // the type name "EventFrame". A node with both kinds of track gets two timelines under one
        // action tag.
        for (const EventTrack& track : screen.events) {
            std::vector<flatbuffers::Offset<fbs::Frame>> frames;
            for (const auto& [index, name] : track.frames) {
                auto event = fbs::CreateTimeLineStringFrame(m_builder, index, true, m_builder.CreateString(name));
                frames.push_back(fbs::CreateFrame(m_builder, 0, 0, 0, event));
            }
            timelines.push_back(fbs::CreateTimeLine(m_builder, m_builder.CreateString("EventFrame"), track.actionTag,
                                                    m_builder.CreateVector(frames)));
        }
        auto action = fbs::CreateNodeAction(m_builder, screen.duration, screen.speed, m_builder.CreateVector(timelines));
        m_builder.Finish(fbs::CreateCSParseBinary(m_builder, m_builder.CreateVector(plists),
                                                  m_builder.CreateVector(images), tree, action));
        // The length is passed because the buffer contains zero bytes. The result is a copy and
        // stays valid when the builder is cleared or destroyed.
        return std::string(reinterpret_cast<const char*>(m_builder.GetBufferPointer()), m_builder.GetSize());
    }

private:
    // Writes the base options that the node kinds share. For a plain "Node" this table is the
    // whole of the options; for the others it is nested in their own table.
    flatbuffers::Offset<fbs::WidgetOptions> common(const Item& item)
    {
        // FlatBuffers forbids creating a string while a table is open, so the three strings are
        // finished before the options builder starts.
        auto name = m_builder.CreateString(item.name);
        auto callbackType = m_builder.CreateString(item.callbackType);
        auto callbackName = m_builder.CreateString(item.callbackName);
        fbs::WidgetOptionsBuilder options(m_builder);
        options.add_name(name);
        options.add_actionTag(item.actionTag);
        options.add_tag(item.tag);
        const fbs::Position position(item.position.x, item.position.y);
        options.add_position(&position);
        // Struct fields have no default value in FlatBuffers and read as null when absent, so the
        // neutral scale and the white colour are written out.
        const fbs::Scale scale(1, 1);
        options.add_scale(&scale);
        const fbs::AnchorPoint anchor(item.anchor.x, item.anchor.y);
        options.add_anchorPoint(&anchor);
        const fbs::Color white(255, 255, 255, 255);
        options.add_color(&white);
        const fbs::FlatSize size(item.size.width, item.size.height);
        // Without a width the field stays absent, which a reader can tell apart from a stored size
        // of zero.
        if (item.size.width > 0)
            options.add_size(&size);
        options.add_callBackType(callbackType);
        options.add_callBackName(callbackName);
        return options.Finish();
    }

    flatbuffers::Offset<fbs::ResourceData> frame(const std::string& name)
    {
        return fbs::CreateResourceDataDirect(m_builder, name.c_str(), "", 1);
    }

    // Recurses depth first: a parent stores offsets of its children, so these have to be complete
    // before the parent's own table is created.
    flatbuffers::Offset<fbs::NodeTree> node(const Item& item)
    {
        std::vector<flatbuffers::Offset<fbs::NodeTree>> children;
        for (const Item& child : item.children)
            children.push_back(node(child));
        auto widget = common(item);
        // The first component is the alpha, ahead of red, green and blue; 255 makes the background
        // opaque.
        const fbs::Color background(255, item.background.r, item.background.g, item.background.b);
        // The branches create tables of different types, so the offset is kept untyped here and
        // relabelled as OptionsData after the chain.
        flatbuffers::Offset<void> data;
        if (item.kind == "Layout") {
            data = fbs::CreateLayoutOptions(m_builder, widget, 0, false, &background, nullptr, nullptr, 1, 255).Union();
        } else if (item.kind == "ScrollView") {
            // The scrolled area is twice as high as the view: a 100 x 80 item gets an inner size
            // of 100 x 160. JsonWriter doubles the height too.
            const fbs::FlatSize inner(item.size.width, item.size.height * 2);
            data = fbs::CreateScrollViewOptions(m_builder, widget, 0, false, &background, nullptr, nullptr, 1, 255,
                                                nullptr, nullptr, nullptr, false, &inner, 1)
                       .Union();
        } else if (item.kind == "PageView") {
            data = fbs::CreatePageViewOptions(m_builder, widget).Union();
        } else if (item.kind == "Button") {
            data = fbs::CreateButtonOptions(m_builder, widget, frame(item.image)).Union();
        } else if (item.kind == "Sprite") {
            data = fbs::CreateSpriteOptions(m_builder, widget, frame(item.image)).Union();
        } else if (item.kind == "ProjectNode") {
            data = fbs::CreateProjectNodeOptions(m_builder, widget, m_builder.CreateString(item.file)).Union();
        } else if (item.kind == "Node" && item.customClass.empty()) {
            data = widget.Union();
        } else {
            // Reached by a "Node" that has a custom class and by a kind not listed above.
            data = fbs::CreateSingleNodeOptions(m_builder, widget).Union();
        }
        auto options = fbs::CreateOptions(m_builder, flatbuffers::Offset<fbs::OptionsData>(data.o));
        // The kind is stored unchanged as the class name, so it has to agree with the options
        // table chosen above.
        return fbs::CreateNodeTree(m_builder, m_builder.CreateString(item.kind), m_builder.CreateVector(children),
                                   options, m_builder.CreateString(item.customClass));
    }

    flatbuffers::FlatBufferBuilder m_builder{1024};
};

/// The same screen as a JSON node file ("micaVersion" "3.x": no position adjustment).
class JsonWriter {
public:
    std::string write(const Screen& screen)
    {
        std::string plists;
        std::string images;
        for (const auto& [plist, image] : screen.sheets) {
            // A comma is added only once something has been written. This works because a quoted
            // element is at least two characters long, even for an empty name.
            plists += (plists.empty() ? "" : ",") + quote(plist);
            images += (images.empty() ? "" : ",") + quote(image);
        }
        std::string timelines;
        for (const PositionTrack& track : screen.tracks) {
            std::string frames;
            for (const auto& [index, at] : track.frames) {
                // The std::string in the middle is needed: the conditional yields a plain
                // character pointer, and two pointers cannot be added.
                frames += (frames.empty() ? "" : ",") + std::string("{\"frameIndex\":") + std::to_string(index) +
                          ",\"tween\":true,\"x\":" + number(at.x) + ",\"y\":" + number(at.y) + "}";
            }
            timelines += (timelines.empty() ? "" : ",") + std::string("{\"frameType\":\"PositionFrame\",\"actionTag\":") +
                         std::to_string(track.actionTag) + ",\"frames\":[" + frames + "]}";
        }
        return "{\"micaVersion\":\"3.x\",\"textures\":[" + plists + "],\"texturesPng\":[" + images +
               "],\"nodeTree\":" + node(screen.root) + ",\"action\":{\"duration\":" + std::to_string(screen.duration) +
               ",\"speed\":" + number(screen.speed) + ",\"timelines\":[" + timelines + "]}}";
    }

private:
    // Only adds the quotation marks and escapes nothing, so names and paths must not contain a
    // quote, a backslash or a control character.
    static std::string quote(const std::string& text) { return "\"" + text + "\""; }
    // Gives six decimals, so 1.5 becomes "1.500000" and anything finer is rounded away.
    static std::string number(float value) { return std::to_string(value); }

    static std::string node(const Item& item)
    {
        const bool widget = item.kind == "Layout" || item.kind == "ScrollView" || item.kind == "PageView" ||
                            item.kind == "Button";
        // The action tag goes out under two spellings, "actionTag" and "actiontag". Both carry the
        // same number, so a change to one belongs in the other.
        std::string o = "\"name\":" + quote(item.name) + ",\"tag\":" + std::to_string(item.tag) +
                        ",\"actionTag\":" + std::to_string(item.actionTag) + ",\"actiontag\":" +
                        std::to_string(item.actionTag) + ",\"x\":" + number(item.position.x) + ",\"y\":" +
                        number(item.position.y) + ",\"anchorPointX\":" + number(item.anchor.x) +
                        ",\"anchorPointY\":" + number(item.anchor.y) + ",\"visible\":true";
        // The same test as in the binary form: without a width neither dimension is written, and
        // for a widget "ignoreSize" is left out too.
        if (item.size.width > 0) {
            o += ",\"width\":" + number(item.size.width) + ",\"height\":" + number(item.size.height);
            if (widget)
                o += ",\"ignoreSize\":false";
        }
        std::string kind = item.kind;
        if (widget) {
            // For widgets the class name appears twice, here inside the options and again on the
            // node itself.
            o += ",\"classname\":" + quote(item.kind);
            o += ",\"bgColorR\":" + std::to_string(item.background.r) + ",\"bgColorG\":" +
                 std::to_string(item.background.g) + ",\"bgColorB\":" + std::to_string(item.background.b) +
                 ",\"colorType\":1,\"bgColorOpacity\":255";
        }
        if (item.kind == "ScrollView") {
            o += ",\"innerWidth\":" + number(item.size.width) + ",\"innerHeight\":" + number(item.size.height * 2) +
                 ",\"direction\":1";
        }
        // A button's image is an object with a path and a resource type, while a sprite's is a
        // bare string.
        if (item.kind == "Button")
            o += ",\"normalData\":{\"path\":" + quote(item.image) + ",\"resourceType\":1}";
        if (item.kind == "Sprite")
            o += ",\"fileName\":" + quote(item.image);
        if (item.kind == "ProjectNode") {
            // The one kind whose class name differs between the forms: the binary file keeps
            // "ProjectNode".
            kind = "SubGraph";
            o += ",\"fileName\":" + quote(item.file);
        }
        std::string children;
        for (const Item& child : item.children)
            children += (children.empty() ? "" : ",") + node(child);
        return "{\"classname\":" + quote(kind) + ",\"options\":{" + o + "},\"children\":[" + children + "]}";
    }
};

} // namespace studio::test
