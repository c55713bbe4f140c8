// Decodes arbitrary text as an XML armature file, registering what it holds, then unloads it.
#include <cstdint>
#include <string>

#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/DataReaderHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    studio::DataReaderHelper::_DataInfo info;
    info.filename = "fuzz.xml";
    studio::DataReaderHelper::addDataFromCache(text, &info);
    studio::ArmatureDataManager::destroyInstance();
    return 0;
}
