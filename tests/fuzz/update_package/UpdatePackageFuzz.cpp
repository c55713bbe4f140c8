// Extracts arbitrary bytes taken as an update package into a scratch folder; nothing may appear
// beside that folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "assets/UpdateFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    struct Scratch {
        fs::path root;
        Scratch()
        {
            std::string pattern = "/tmp/mica-fuzz-package-XXXXXX";
            // If mkdtemp fails, root stays empty and each run returns before it touches the disk.
            if (mkdtemp(pattern.data()))
                root = pattern;
        }
        ~Scratch()
        {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    };
    static const Scratch scratch;
    if (scratch.root.empty())
        return 0;
    const fs::path zip = scratch.root / "package.zip";
    // The destination lies three levels below root, so an entry named "../x" would land in a/b and
    // "../../../x" in root, the two folders listed after the extraction.
    const fs::path out = scratch.root / "a" / "b" / "store";
    std::error_code ignored;
    // The tree left by the previous input goes first, so that its files are not counted against
    // this one.
    fs::remove_all(scratch.root / "a", ignored);
    fs::create_directories(out, ignored);
    FILE* file = std::fopen(zip.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    (void)mica::extension::detail::extractZip(zip.string(), out.string() + "/",
                                              mica::extension::detail::ZipFolders::Create);
    // Only the package and the destination's own tree may exist.
    size_t entries = 0;
    // The two expected names count 1 each and any other counts 100, so one stray file gives 102
    // and trips the limit of 2.
    for (const auto& entry : fs::directory_iterator(scratch.root))
        entries += entry.path().filename() == "package.zip" || entry.path().filename() == "a" ? 1 : 100;
    if (entries > 2 || std::distance(fs::directory_iterator(scratch.root / "a" / "b"), fs::directory_iterator()) != 1)
        __builtin_trap();
    return 0;
}
