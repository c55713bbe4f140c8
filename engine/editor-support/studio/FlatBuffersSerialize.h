#pragma once

#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

namespace studio {

/**
 * @brief The shared state of converting editor XML into the binary layout format: the sprite
 * sheets the readers record, the simulator flag and the builder of the current conversion.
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
