#pragma once

#include <string>

/**
 * @brief Developer-runtime singleton. Only its write folder is used: the writable path followed
 * by "debugruntime/", with backslashes turned into "/" and a final "/".
 */
class FileServer {
public:
    static FileServer* getShareInstance();
    /// Test seam: forgets the instance so that the next call reads the writable path again.
    static void destroyInstance();

    const std::string& getWritePath() const { return m_writePath; }

private:
    FileServer();
    std::string m_writePath;
};
