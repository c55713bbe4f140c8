#pragma once

#include <string>

#include "scene/AtlasNode.h"
#include "text/LabelProtocol.h"

namespace mica {

class Texture2D;

/**
 * @brief A character-map label of the older interface: one quad per byte of its text, the cell
 * of byte b being b minus the first character (modulo 256), numbered row by row. Main thread only.
 */
class LabelAtlas : public AtlasNode, public LabelProtocol {
public:
    static LabelAtlas* create();
    /// Null when the image does not load.
    static LabelAtlas* create(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                              int startCharMap);
    /// From a property list ("textureFilename", "itemWidth", "itemHeight", "firstChar"); null when
    /// its image does not load.
    static LabelAtlas* create(const std::string& text, const std::string& fntFile);

    bool initWithString(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                        int startCharMap);
    bool initWithString(const std::string& text, Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    bool initWithString(const std::string& text, const std::string& fntFile);

    void updateAtlasValues() override;
    void setString(const std::string& label) override;
    const std::string& getString() const override { return m_string; }
    std::string getDescription() const override;

protected:
    // The Director owns its statistics labels outright, so that they go with it.
    friend class Director;
    LabelAtlas() = default;
    void updateColor() override;

    std::string m_string;
    int m_mapStartChar{0};
};

} // namespace mica
