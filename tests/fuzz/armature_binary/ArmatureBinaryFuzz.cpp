// Decodes arbitrary bytes as a binary armature file, registering what it holds, then unloads it.
#include <cstdint>
#include <vector>

#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/DataReaderHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The node reader blanks "null" texts in place: a copy of its own.
    std::vector<char> buffer(data, data + size);
    studio::DataReaderHelper::_DataInfo info;
    info.filename = "fuzz.csb";
    studio::DataReaderHelper::addDataFromBinaryCache(buffer.data(), buffer.size(), &info);
    studio::ArmatureDataManager::destroyInstance();
    return 0;
}
