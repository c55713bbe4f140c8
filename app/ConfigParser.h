#pragma once

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "core/math/Geometry.h"

/// One screen size offered by developer tooling.
struct _SimulatorScreenSize {
    _SimulatorScreenSize(const std::string& title_, int width_, int height_)
        : title(title_), width(width_), height(height_)
    {
    }
    std::string title;
    int width{0};
    int height{0};
};

/**
 * @brief The optional developer configuration "config.json", read once when the singleton is
 * first asked for. It is looked up in the writable folder's "debugruntime/" first, then on the
 * search paths in force. A missing or empty file leaves the defaults; a malformed one logs
 * "read json file %s failed because of %s" and leaves them too; members of the wrong type are
 * skipped, and a view size that is a number but no whole count of points is logged and refused. The entry file is always "main.lua". Main thread only.
 */
class ConfigParser {
public:
    static ConfigParser* getInstance();
    static void purge();

    ConfigParser(const ConfigParser&) = delete;
    ConfigParser& operator=(const ConfigParser&) = delete;

    /// Applies a configuration text (what readConfig does after reading the file); path is for the
    /// log line only.
    void parseConfig(const std::string& text, const std::string& path);

    std::string getInitViewName() const { return m_viewName; }
    std::string getEntryFile() const { return m_entryfile; }
    mica::Size getInitViewSize() const { return m_initViewSize; }
    /// Whether init_cfg gave a width or height that is a number but not a whole number of points
    /// from 0 up (one log line said which); the size then stays the default. Whole numbers of
    /// any size are taken (bounded later by the host).
    bool isInitViewSizeRefused() const { return m_viewSizeRefused; }
    bool isLanscape() const { return m_isLandscape; }
    bool isWindowTop() const { return m_isWindowTop; }
    int getConsolePort() const { return m_consolePort; }
    int getUploadPort() const { return m_uploadPort; }
    int getScreenSizeCount() const { return static_cast<int>(m_screenSizeArray.size()); }
    /// The screen size at index; the index must be below getScreenSizeCount.
    const _SimulatorScreenSize& getScreenSize(int index) const { return m_screenSizeArray.at(static_cast<std::size_t>(index)); }
    /// The scene the host was asked to start with (its --scene option), empty for the game's own
    /// first scene; the entry script sees it as the global START_SCENE.
    void setStartScene(const std::string& name) { m_startScene = name; }
    const std::string& getStartScene() const { return m_startScene; }

private:
    ConfigParser();
    void readConfig();

    std::vector<_SimulatorScreenSize> m_screenSizeArray;
    mica::Size m_initViewSize{960.0f, 640.0f};
    std::string m_viewName{"korvath"};
    std::string m_entryfile{"main.lua"};
    std::string m_startScene;
    bool m_isLandscape{true};
    bool m_isWindowTop{false};
    bool m_viewSizeRefused{false};
    int m_consolePort{6010};
    int m_uploadPort{6020};
    rapidjson::Document m_docRootjson;
};
