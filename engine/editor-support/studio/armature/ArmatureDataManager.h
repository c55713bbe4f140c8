#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/Map.h"
#include "core/base/Ref.h"
#include "core/frame/Timer.h"
#include "editor-support/studio/armature/Datas.h"

namespace studio {

/// What one armature data file brought in, so that it can be unloaded as a whole.
struct RelativeData {
    std::vector<std::string> plistFileList;
    std::vector<std::string> armatureNames;
    std::vector<std::string> animationNames;
    std::vector<std::string> textureNames;
};

/**
 * @brief The process-wide registry of armature, animation and texture data by name, with what
 * each data file added.
 *
 * The adders also run on the armature loader thread (under the reader's add-data lock); the
 * getters and removers take that lock, so the main thread never reads a registry while the
 * loader writes it.
 */
class ArmatureDataManager : public mica::Ref {
public:
    static ArmatureDataManager* getInstance();
    static void destroyInstance();

    ~ArmatureDataManager() override;

    virtual bool init();

    void addArmatureData(const std::string& id, ArmatureData* armatureData, const std::string& configFilePath = "");
    ArmatureData* getArmatureData(const std::string& id);
    void removeArmatureData(const std::string& id);

    void addAnimationData(const std::string& id, AnimationData* animationData, const std::string& configFilePath = "");
    AnimationData* getAnimationData(const std::string& id);
    void removeAnimationData(const std::string& id);

    void addTextureData(const std::string& id, TextureData* textureData, const std::string& configFilePath = "");
    TextureData* getTextureData(const std::string& id);
    void removeTextureData(const std::string& id);

    void addArmatureFileInfo(const std::string& configFilePath);
    void addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                             const std::string& configFilePath);
    void addArmatureFileInfoAsync(const std::string& configFilePath, mica::Ref* target, mica::SEL_SCHEDULE selector);
    void addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                  const std::string& configFilePath, mica::Ref* target, mica::SEL_SCHEDULE selector);
    virtual void removeArmatureFileInfo(const std::string& configFilePath);

    void addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                const std::string& configFilePath = "");

    bool isAutoLoadSpriteFile() const { return m_autoLoadSpriteFile; }

    const mica::Map<std::string, ArmatureData*>& getArmatureDatas() const { return m_armatureDatas; }
    const mica::Map<std::string, AnimationData*>& getAnimationDatas() const { return m_animationDatas; }
    const mica::Map<std::string, TextureData*>& getTextureDatas() const { return m_textureDatas; }

    /// The record of a data file, or null.
    const RelativeData* getRelativeData(const std::string& configFilePath) const;

protected:
    ArmatureDataManager() = default;
    void addRelativeData(const std::string& configFilePath);
    RelativeData* relativeData(const std::string& configFilePath);

private:
    mica::Map<std::string, ArmatureData*> m_armatureDatas;
    mica::Map<std::string, AnimationData*> m_animationDatas;
    mica::Map<std::string, TextureData*> m_textureDatas;
    bool m_autoLoadSpriteFile{false};
    std::unordered_map<std::string, RelativeData> m_relativeDatas;
};

} // namespace studio
