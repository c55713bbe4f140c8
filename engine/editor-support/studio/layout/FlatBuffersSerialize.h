#pragma once

#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

namespace tinyxml2 {
class XMLElement;
}

namespace studio::fbs {
struct NodeAction;
struct TimeLine;
struct TimeLineBoolFrame;
struct TimeLineIntFrame;
struct TimeLinePointFrame;
struct TimeLineStringFrame;
struct TimeLineColorFrame;
struct TimeLineTextureFrame;
struct NodeTree;
struct ProjectNodeOptions;
} // namespace studio::fbs

namespace studio {

/**
 * @brief Converts an editor project file (XML) into the binary layout format in memory, and
 * holds the state the readers share while it does: the sprite sheets they record, the simulator
 * flag and the builder of the current conversion.
 *
 * The file is outside input: a file that cannot be read or parsed gives no buffer, a node whose
 * class has no reader is written with its common `WidgetOptions` only, and a timeline whose frame
 * type is unknown is written without frames.
 *
 * A process-wide instance, never destroyed. Main thread only, one conversion at a time.
 */
class FlatBuffersSerialize {
public:
    static FlatBuffersSerialize* getInstance();

    FlatBuffersSerialize(const FlatBuffersSerialize&) = delete;
    FlatBuffersSerialize& operator=(const FlatBuffersSerialize&) = delete;

    /// The `textures` entries of the buffer being built.
    std::vector<flatbuffers::Offset<flatbuffers::String>>& getTextures() { return m_textures; }
    /// The `texturePngs` entries; nothing appends to them.
    std::vector<flatbuffers::Offset<flatbuffers::String>>& getTexturePngs() { return m_texturePngs; }
    /// Creates `plistFile` in the current builder and appends it to the textures; nothing without a builder.
    void addTexture(const std::string& plistFile);

    bool isSimulator() const { return m_isSimulator; }
    /// Set by the simulator entry points of the loaders; nothing clears it.
    void setSimulator(bool simulator) { m_isSimulator = simulator; }

    flatbuffers::FlatBufferBuilder* getBuilder() const { return m_builder; }
    /// Takes ownership of `builder`, deleting the one held before.
    void setBuilder(flatbuffers::FlatBufferBuilder* builder);
    /// Clears and deletes the current builder; nothing when there is none.
    void deleteFlatBufferBuilder();
    /// Hands the current builder to the caller (who deletes it) and holds none.
    flatbuffers::FlatBufferBuilder* releaseBuilder()
    {
        flatbuffers::FlatBufferBuilder* builder = m_builder;
        m_builder = nullptr;
        return builder;
    }

    /// Converts `xmlFileName` (through the search paths); the finished buffer is the returned
    /// builder's until `deleteFlatBufferBuilder`. Null (or the builder held before) when the file
    /// cannot be read, is not XML or has no "Content" element on the first-child walk.
    flatbuffers::FlatBufferBuilder* createFlatBuffersWithXMLFileForSimulator(const std::string& xmlFileName);

    flatbuffers::Offset<fbs::NodeAction> createNodeAction(const tinyxml2::XMLElement* animation);
    flatbuffers::Offset<fbs::TimeLine> createTimeLine(const tinyxml2::XMLElement* timeline);
    flatbuffers::Offset<fbs::TimeLineBoolFrame> createTimeLineBoolFrame(const tinyxml2::XMLElement* frame);
    flatbuffers::Offset<fbs::TimeLineIntFrame> createTimeLineIntFrame(const tinyxml2::XMLElement* frame);
    flatbuffers::Offset<fbs::TimeLinePointFrame> createTimeLinePointFrame(const tinyxml2::XMLElement* frame);
    flatbuffers::Offset<fbs::TimeLineStringFrame> createTimeLineStringFrame(const tinyxml2::XMLElement* frame);
    flatbuffers::Offset<fbs::TimeLineColorFrame> createTimeLineColorFrame(const tinyxml2::XMLElement* frame);
    flatbuffers::Offset<fbs::TimeLineTextureFrame> createTimeLineTextureFrame(const tinyxml2::XMLElement* frame);
    flatbuffers::Offset<fbs::NodeTree> createNodeTreeForSimulator(const tinyxml2::XMLElement* objectData,
                                                                 std::string classType);
    flatbuffers::Offset<fbs::ProjectNodeOptions> createProjectNodeOptionsForSimulator(const tinyxml2::XMLElement* objectData);

    /// The editor's legacy class names mapped to current ones ("Panel" is "Layout", "Label" is "Text", ...).
    static std::string getGUIClassName(const std::string& name);

    /// "Normal" and "Default": 0 (a file); "MarkedSubImage": 0 for the simulator, else 1; any other: 1 (a sprite frame).
    int getResourceType(std::string key) const;

private:
    FlatBuffersSerialize() = default;

    std::vector<flatbuffers::Offset<flatbuffers::String>> m_textures;
    std::vector<flatbuffers::Offset<flatbuffers::String>> m_texturePngs;
    bool m_isSimulator{false};
    flatbuffers::FlatBufferBuilder* m_builder{nullptr};
};

} // namespace studio
