// Decodes arbitrary text as a JSON armature file, registers what it holds,
// builds each armature and plays its movements as a game does, then unloads it.
// Watched: Skin ColliderDetector changeDisplayWithName DisplayFactory::createSpriteDisplay Armature::draw
#include <cstdint>
#include <string>

#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/DataReaderHelper.h"

#include "../ArmaturePlay.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    mica::fuzz::sharedContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mica::fuzz::sharedContext()->makeCurrent();
    const std::string text(reinterpret_cast<const char*>(data), size);
    studio::DataReaderHelper::_DataInfo info;
    info.filename = "fuzz.ExportJson";
    studio::DataReaderHelper::addDataFromJsonCache(text.c_str(), &info);
    mica::fuzz::playArmatures();
    studio::ArmatureDataManager::destroyInstance();
    return 0;
}
