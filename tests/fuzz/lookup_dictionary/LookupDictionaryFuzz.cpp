// Arbitrary bytes as the lookup-dictionary file (an XML or binary property list), then names
// resolved through it: whatever the dictionary says, a found name stays under the resource root.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/files/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"

namespace {

// One scratch resource folder per process, with one file, removed at exit.
struct ScratchRoot {
    std::string root;
    ScratchRoot()
    {
        char pattern[] = "/tmp/mica-fuzz-lookup-XXXXXX";
        if (mkdtemp(pattern))
            root = std::string(pattern) + "/";
        mkdir((root + "dir").c_str(), 0700);
        if (FILE* f = std::fopen((root + "dir/real.png").c_str(), "wb"))
            std::fclose(f);
        mica::FileUtilsLinux::setResourceRoot(root);
    }
    ~ScratchRoot()
    {
        unlink((root + "lookup.plist").c_str());
        unlink((root + "dir/real.png").c_str());
        rmdir((root + "dir").c_str());
        rmdir(root.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchRoot scratch;
    FILE* file = std::fopen((scratch.root + "lookup.plist").c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    mica::FileUtils* files = mica::FileUtils::getInstance();
    files->setFilenameLookupDictionary({});
    files->loadFilenameLookupDictionaryFromFile("lookup.plist");
    for (const char* name : {"a.png", "real.png", "dir/real.png", "lookup.plist"}) {
        const std::string path = files->fullPathForFilename(name);
        if (path != name && path.compare(0, scratch.root.size(), scratch.root) != 0)
            __builtin_trap();
        (void)files->getStringFromFile(name).size();
    }
    return 0;
}
