/*
 * Loads the optional config.json into a lazily built singleton whose members start at their
 * defaults and change only when a value passes its checks. getInstance creates the object and runs
 * readConfig, which finds the file and hands its text to parseConfig; that in turn reads init_cfg
 * and then simulator_screen_size. A bad member costs only its own setting, while text that does
 * not parse or has no object at its root changes nothing. The object lives until purge, and
 * references taken from it end there too.
 */
#include "ConfigParser.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>

#include "FileServer.h"
#include "core/base/Log.h"
#include "core/files/FileUtils.h"

namespace {

ConfigParser* g_configParser = nullptr;

constexpr int kDefaultConsolePort = 6010;
constexpr int kDefaultUploadPort = 6020;
// Past any view the host accepts, and still a float.
constexpr double kLargestViewSide = 1e9;

} // namespace

ConfigParser* ConfigParser::getInstance()
{
    if (!g_configParser) {
        // The pointer is set before readConfig runs, so a getInstance call made while the file is
        // being read returns this object instead of building another.
        g_configParser = new ConfigParser();
        g_configParser->readConfig();
    }
    return g_configParser;
}

void ConfigParser::purge()
{
    // The next getInstance call reads the file again into a fresh object, so values set at run
    // time, such as the start scene, are lost.
    delete g_configParser;
    g_configParser = nullptr;
}

// With a null allocator the document creates and owns one itself; 1024 is the initial capacity of
// its parsing stack in bytes.
ConfigParser::ConfigParser() : m_docRootjson(nullptr, 1024) {}

void ConfigParser::readConfig()
{
    auto* files = mica::FileUtils::getInstance();
    // The search paths belong to the shared FileUtils, so a copy is kept to undo the change below.
    const std::vector<std::string> previous = files->getSearchPaths();
    std::vector<std::string> withRuntime = previous;
    // The first match wins in search order, so a config.json in the writable folder hides one on
    // the ordinary paths.
    withRuntime.insert(withRuntime.begin(), FileServer::getShareInstance()->getWritePath());
    files->setSearchPaths(withRuntime);
    const std::string path = files->fullPathForFilename("config.json");
    const std::string text = files->getStringFromFile(path);
    // Restored only after the lookup and the read, so both see the extra folder and later file
    // lookups do not.
    files->setSearchPaths(previous);
    parseConfig(text, path);
}

void ConfigParser::parseConfig(const std::string& text, const std::string& path)
{
    if (text.empty())
        return;
    // Iterative parsing: a deeply nested file must not exhaust the stack.
    m_docRootjson.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (m_docRootjson.HasParseError()) {
        mica::log("read json file %s failed because of %s", path.c_str(),
                  rapidjson::GetParseError_En(m_docRootjson.GetParseError()));
        return;
    }
    // FindMember may only be called on an object; valid JSON such as [] or 3 ends here with the
    // defaults kept.
    if (!m_docRootjson.IsObject())
        return;

    const auto init = m_docRootjson.FindMember("init_cfg");
    if (init != m_docRootjson.MemberEnd() && init->value.IsObject()) {
        const auto& cfg = init->value;
        // A misspelt key would leave its default in force unnoticed.
        static constexpr const char* kKnownKeys[] = {"width",       "height",      "name",       "isLandscape",
                                                     "savesFolder", "consolePort", "uploadPort", "isWindowTop"};
        for (const auto& member : cfg.GetObject()) {
            // Built with its length, so a key holding an escaped zero character is compared whole.
            const std::string key(member.name.GetString(), member.name.GetStringLength());
            if (std::find(std::begin(kKnownKeys), std::end(kKnownKeys), key) == std::end(kKnownKeys))
                mica::log("%s: init_cfg \"%s\" is no key the host reads (width, height, name, isLandscape, "
                          "savesFolder, consolePort, uploadPort, isWindowTop): ignored, its setting keeps its default",
                          path.c_str(), key.c_str());
        }
        const auto width = cfg.FindMember("width");
        const auto height = cfg.FindMember("height");
        // Both members are needed: a width alone leaves the default 960 x 640 and is not counted
        // as refused.
        if (width != cfg.MemberEnd() && height != cfg.MemberEnd()) {
            // A number that is no whole count of points (-5, 960.5) is a mistake to report, not
            // a size to round or to replace by the default unnoticed; other types are skipped.
            // Whole numbers go on as they are: the host bounds the view's size.
            const auto side = [&](const rapidjson::Value& value, const char* name, double& out) {
                if (!value.IsNumber())
                    return false;
                const double points = value.GetDouble();
                // 960.5 fails because its floor is 960, and -5 fails the first test; 0 passes
                // both. The negated comparison would also refuse a NaN.
                if (!(points >= 0) || points != std::floor(points)) {
                    mica::log("%s: init_cfg %s %g is not a whole number of points", path.c_str(), name, points);
                    m_viewSizeRefused = true;
                    return false;
                }
                // Capped without a log line: 5000000000 becomes 1000000000.
                out = std::min(points, kLargestViewSide);
                return true;
            };
            double w = 0;
            double h = 0;
            // The width is checked before the condition below, so a bad width does not keep a bad
            // height from being logged too. The size changes only if both were read.
            const bool widthRead = side(width->value, "width", w);
            if (side(height->value, "height", h) && widthRead) {
                // The larger side becomes the width: 640 by 960 in the file gives a view of 960 by
                // 640.
                m_initViewSize.width = static_cast<float>(std::max(w, h));
                m_initViewSize.height = static_cast<float>(std::min(w, h));
            }
        }
        const auto name = cfg.FindMember("name");
        if (name != cfg.MemberEnd() && name->value.IsString())
            m_viewName = std::string(name->value.GetString(), name->value.GetStringLength());
        const auto landscape = cfg.FindMember("isLandscape");
        if (landscape != cfg.MemberEnd() && landscape->value.IsBool())
            m_isLandscape = landscape->value.GetBool();
        const auto consolePort = cfg.FindMember("consolePort");
        if (consolePort != cfg.MemberEnd() && consolePort->value.IsInt()) {
            // IsInt has already skipped strings, fractions and numbers too large for an int; 0 or
            // a negative number selects the default port.
            const int port = consolePort->value.GetInt();
            m_consolePort = port < 1 ? kDefaultConsolePort : port;
        }
        const auto uploadPort = cfg.FindMember("uploadPort");
        if (uploadPort != cfg.MemberEnd() && uploadPort->value.IsInt()) {
            const int port = uploadPort->value.GetInt();
            m_uploadPort = port < 1 ? kDefaultUploadPort : port;
        }
        const auto windowTop = cfg.FindMember("isWindowTop");
        if (windowTop != cfg.MemberEnd() && windowTop->value.IsBool())
            m_isWindowTop = windowTop->value.GetBool();
    }

    const auto sizes = m_docRootjson.FindMember("simulator_screen_size");
    if (sizes != m_docRootjson.MemberEnd() && sizes->value.IsArray()) {
        // Entries are appended in file order, so parsing a second text adds to the list rather
        // than replacing it.
        for (const auto& entry : sizes->value.GetArray()) {
            if (!entry.IsObject())
                continue;
            const auto title = entry.FindMember("title");
            const auto w = entry.FindMember("width");
            const auto h = entry.FindMember("height");
            if (title == entry.MemberEnd() || w == entry.MemberEnd() || h == entry.MemberEnd())
                continue;
            // An unsuitable entry is dropped silently and the rest are still read, so indexes
            // count accepted entries only.
            if (!title->value.IsString() || !w->value.IsInt() || !h->value.IsInt())
                continue;
            m_screenSizeArray.emplace_back(std::string(title->value.GetString(), title->value.GetStringLength()),
                                           w->value.GetInt(), h->value.GetInt());
        }
    }
}
