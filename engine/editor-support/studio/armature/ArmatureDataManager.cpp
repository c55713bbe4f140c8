/*
 * Keeps armature, animation and texture records in one registry, each kind in its own map by id,
 * and remembers per config file which ids and plist files came with it. The addArmatureFileInfo
 * methods open that per-file record, hand the file to DataReaderHelper and, when a plist and image
 * are given, load the sprite frames as well. removeArmatureFileInfo() walks the record to take
 * back what the file brought in. The registration and lookup methods hold
 * DataReaderHelper::RegistryLock while they touch the maps.
 */
#include "editor-support/studio/armature/ArmatureDataManager.h"

#include <new>

#include "editor-support/studio/armature/DataReaderHelper.h"
#include "editor-support/studio/armature/SpriteFrameCacheHelper.h"

namespace studio {

namespace {
ArmatureDataManager* g_manager = nullptr;
}

ArmatureDataManager* ArmatureDataManager::getInstance()
{
    if (g_manager == nullptr) {
        auto* manager = new (std::nothrow) ArmatureDataManager();
        if (manager != nullptr && !manager->init()) {
            delete manager;
            manager = nullptr;
        }
        g_manager = manager;
    }
    return g_manager;
}

void ArmatureDataManager::destroyInstance()
{
    SpriteFrameCacheHelper::purge();
    DataReaderHelper::purge();
    if (g_manager != nullptr) {
        ArmatureDataManager* manager = g_manager;
        // Cleared before the release, so getInstance() does not return the manager being destroyed
        // and a later call builds a new one.
        g_manager = nullptr;
        manager->release();
    }
}

ArmatureDataManager::~ArmatureDataManager()
{
    m_animationDatas.clear();
    m_armatureDatas.clear();
    m_textureDatas.clear();
    m_relativeDatas.clear();
}

bool ArmatureDataManager::init()
{
    DataReaderHelper::RegistryLock lock;
    m_armatureDatas.clear();
    m_animationDatas.clear();
    m_textureDatas.clear();
    return true;
}

RelativeData* ArmatureDataManager::relativeData(const std::string& configFilePath)
{
    // Creates an empty record for an unknown path, so ids can be registered without
    // addRelativeData() first. It takes no lock: the caller holds it for as long as it uses the
    // pointer.
    return &m_relativeDatas[configFilePath];
}

void ArmatureDataManager::addRelativeData(const std::string& configFilePath)
{
    DataReaderHelper::RegistryLock lock;
    // An existing record is left alone: adding a file again keeps the ids already listed for it,
    // which removal depends on.
    m_relativeDatas.emplace(configFilePath, RelativeData());
}

const RelativeData* ArmatureDataManager::getRelativeData(const std::string& configFilePath) const
{
    DataReaderHelper::RegistryLock lock;
    // Searched with find, as relativeData() would add a record for an unknown path. The pointer
    // leads into the map and outlives the lock, but not the erase in removeArmatureFileInfo().
    auto it = m_relativeDatas.find(configFilePath);
    return it == m_relativeDatas.end() ? nullptr : &it->second;
}

void ArmatureDataManager::addArmatureData(const std::string& id, ArmatureData* armatureData,
                                          const std::string& configFilePath)
{
    if (armatureData == nullptr)
        return;
    DataReaderHelper::RegistryLock lock;
    // Listing the id under its file is what lets removeArmatureFileInfo() find it later. Null data
    // is turned away above, so it leaves no id behind.
    relativeData(configFilePath)->armatureNames.push_back(id);
    m_armatureDatas.insert(id, armatureData);
}

ArmatureData* ArmatureDataManager::getArmatureData(const std::string& id)
{
    DataReaderHelper::RegistryLock lock;
    // The lock covers only the lookup: a caller that keeps the record must retain it, since a
    // removal may drop it afterwards.
    return m_armatureDatas.at(id);
}

void ArmatureDataManager::removeArmatureData(const std::string& id)
{
    DataReaderHelper::RegistryLock lock;
    m_armatureDatas.erase(id);
}

void ArmatureDataManager::addAnimationData(const std::string& id, AnimationData* animationData,
                                           const std::string& configFilePath)
{
    if (animationData == nullptr)
        return;
    DataReaderHelper::RegistryLock lock;
    relativeData(configFilePath)->animationNames.push_back(id);
    m_animationDatas.insert(id, animationData);
}

AnimationData* ArmatureDataManager::getAnimationData(const std::string& id)
{
    DataReaderHelper::RegistryLock lock;
    return m_animationDatas.at(id);
}

void ArmatureDataManager::removeAnimationData(const std::string& id)
{
    DataReaderHelper::RegistryLock lock;
    m_animationDatas.erase(id);
}

void ArmatureDataManager::addTextureData(const std::string& id, TextureData* textureData,
                                         const std::string& configFilePath)
{
    if (textureData == nullptr)
        return;
    DataReaderHelper::RegistryLock lock;
    relativeData(configFilePath)->textureNames.push_back(id);
    m_textureDatas.insert(id, textureData);
}

TextureData* ArmatureDataManager::getTextureData(const std::string& id)
{
    DataReaderHelper::RegistryLock lock;
    return m_textureDatas.at(id);
}

void ArmatureDataManager::removeTextureData(const std::string& id)
{
    DataReaderHelper::RegistryLock lock;
    m_textureDatas.erase(id);
}

void ArmatureDataManager::addArmatureFileInfo(const std::string& configFilePath)
{
    addRelativeData(configFilePath);
    m_autoLoadSpriteFile = true;
    if (DataReaderHelper* reader = DataReaderHelper::getInstance())
        reader->addDataFromFile(configFilePath);
}

void ArmatureDataManager::addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                                              const std::string& configFilePath)
{
    addRelativeData(configFilePath);
    // Off here, as the caller names the plist and image and addSpriteFrameFromFile() loads them
    // below. It is set before the reader starts, so the choice is in place during the load.
    m_autoLoadSpriteFile = false;
    if (DataReaderHelper* reader = DataReaderHelper::getInstance())
        reader->addDataFromFile(configFilePath);
    addSpriteFrameFromFile(plistPath, imagePath, configFilePath);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& configFilePath, mica::Ref* target,
                                                   mica::SEL_SCHEDULE selector)
{
    addRelativeData(configFilePath);
    m_autoLoadSpriteFile = true;
    if (DataReaderHelper* reader = DataReaderHelper::getInstance())
        reader->addDataFromFileAsync("", "", configFilePath, target, selector);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                                   const std::string& configFilePath, mica::Ref* target,
                                                   mica::SEL_SCHEDULE selector)
{
    addRelativeData(configFilePath);
    m_autoLoadSpriteFile = false;
    if (DataReaderHelper* reader = DataReaderHelper::getInstance())
        reader->addDataFromFileAsync(imagePath, plistPath, configFilePath, target, selector);
    // Runs in this call, without waiting for the reader to finish; the selector goes to the reader
    // alone.
    addSpriteFrameFromFile(plistPath, imagePath, configFilePath);
}

void ArmatureDataManager::addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                                 const std::string& configFilePath)
{
    {
        // The lock ends with this block, so it is not held while the helper loads the frames.
        DataReaderHelper::RegistryLock lock;
        relativeData(configFilePath)->plistFileList.push_back(plistPath);
    }
    if (SpriteFrameCacheHelper* helper = SpriteFrameCacheHelper::getInstance())
        helper->addSpriteFrameFromFile(plistPath, imagePath);
}

void ArmatureDataManager::removeArmatureFileInfo(const std::string& configFilePath)
{
    // Filled with a copy so the lock can be dropped before the remove methods take it themselves.
    // For an unknown path it stays empty and the loops do nothing.
    RelativeData data;
    {
        DataReaderHelper::RegistryLock lock;
        auto it = m_relativeDatas.find(configFilePath);
        if (it != m_relativeDatas.end())
            data = it->second;
    }
    // Ids are not kept apart by file: one that two files registered goes when either file is
    // removed.
    for (const std::string& name : data.armatureNames)
        removeArmatureData(name);
    for (const std::string& name : data.animationNames)
        removeAnimationData(name);
    for (const std::string& name : data.textureNames)
        removeTextureData(name);
    if (SpriteFrameCacheHelper* helper = SpriteFrameCacheHelper::getInstance())
        for (const std::string& plist : data.plistFileList)
            helper->removeSpriteFrameFromFile(plist);
    {
        DataReaderHelper::RegistryLock lock;
        m_relativeDatas.erase(configFilePath);
    }
    if (DataReaderHelper* reader = DataReaderHelper::getInstance())
        reader->removeConfigFile(configFilePath);
}

} // namespace studio
