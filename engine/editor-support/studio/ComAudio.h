#pragma once

#include <string>

#include "scene/Component.h"

namespace studio {

/**
 * @brief The audio component a layout attaches to a node ("SimpleAudio"): the sound file and the
 * loop flag that playing it uses.
 */
class ComAudio : public mica::Component {
public:
    static ComAudio* create();

    void setFile(const std::string& path) { m_filePath = path; }
    const std::string& getFile() const { return m_filePath; }
    void setLoop(bool loop) { m_loop = loop; }
    bool isLoop() const { return m_loop; }

protected:
    ComAudio() = default;

private:
    std::string m_filePath;
    bool m_loop{false};
};

} // namespace studio
