/*
 * Gives the armature reader its scheduler, path lookup and file loading by passing each request to
 * the engine's Director or FileUtils singleton. No state is kept here.
 */
#include "editor-support/studio/armature/DataReaderServices.h"

#include <cstdlib>

#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/ProcessExit.h"

namespace studio {

mica::Scheduler* dataReaderScheduler()
{
    // While the process ends (the loader stopped after the Director's purge) there is none to ask for.
    mica::Director* director =
        mica::isProcessExiting() ? mica::Director::getInstanceIfAlive() : mica::Director::getInstance();
    return director ? director->getScheduler() : nullptr;
}

std::string dataReaderFullPath(const std::string& filePath)
{
    return mica::FileUtils::getInstance()->fullPathForFilename(filePath);
}

std::string dataReaderFileContent(const std::string& filePath, const char* mode)
{
    std::string content;
    ssize_t size = 0;
    // The buffer is this function's to free. Its bytes are copied by length, so zero bytes inside
    // the file survive, and free accepts the null of a failed read.
    unsigned char* bytes = mica::FileUtils::getInstance()->getFileData(filePath, mode, &size);
    if (bytes != nullptr && size > 0)
        content.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    std::free(bytes);
    return content;
}

} // namespace studio
