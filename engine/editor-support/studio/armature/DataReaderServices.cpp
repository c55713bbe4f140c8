#include "editor-support/studio/armature/DataReaderServices.h"

#include <cstdlib>

#include "core/files/FileUtils.h"
#include "core/frame/Director.h"

namespace studio {

mica::Scheduler* dataReaderScheduler() { return mica::Director::getInstance()->getScheduler(); }

std::string dataReaderFullPath(const std::string& filePath)
{
    return mica::FileUtils::getInstance()->fullPathForFilename(filePath);
}

std::string dataReaderFileContent(const std::string& filePath, const char* mode)
{
    std::string content;
    ssize_t size = 0;
    unsigned char* bytes = mica::FileUtils::getInstance()->getFileData(filePath, mode, &size);
    if (bytes != nullptr && size > 0)
        content.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    std::free(bytes);
    return content;
}

} // namespace studio
