// Reads entry "a" of arbitrary bytes taken as a zip archive (downloaded updates arrive this way).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/files/FileUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One scratch file per process, removed at exit.
    struct ScratchFile {
        std::string path;
        ScratchFile()
        {
            char pattern[] = "/tmp/mica-fuzz-zip-XXXXXX";
            const int fd = mkstemp(pattern);
            if (fd >= 0)
                close(fd);
            path = pattern;
        }
        ~ScratchFile() { unlink(path.c_str()); }
    };
    static const ScratchFile scratch;
    const std::string& path = scratch.path;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    ssize_t length = 0;
    unsigned char* bytes = mica::FileUtils::getInstance()->getFileDataFromZip(path, "a", &length);
    if (bytes && length > 0 && bytes[length] != 0)
        __builtin_trap();
    std::free(bytes);
    return 0;
}
