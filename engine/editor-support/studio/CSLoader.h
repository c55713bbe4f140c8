#pragma once

#include <string>

namespace studio {

/**
 * @brief Loader of editor node files. Holds the directory of the last JSON node file read, which
 * JSON texture frames are resolved against.
 */
class CSLoader {
public:
    static CSLoader* getInstance();
    /// Frees the loader and the timeline cache.
    static void destroyInstance();

    const std::string& getJsonPath() const { return m_jsonPath; }
    void setJsonPath(const std::string& jsonPath) { m_jsonPath = jsonPath; }

private:
    CSLoader() = default;

    std::string m_jsonPath;
};

} // namespace studio
