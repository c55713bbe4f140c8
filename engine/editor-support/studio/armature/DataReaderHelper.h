#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "core/base/Ref.h"
#include "core/frame/Timer.h"
#include "editor-support/studio/armature/Datas.h"

namespace tinyxml2 {
class XMLElement;
}

namespace studio {

class StudioLoader;
struct stExpStudioNode;

/// Factor the decoders apply to the positions they read; nothing in the engine changes it.
extern float s_PositionReadScale;

/**
 * @brief Decodes armature data files (JSON, binary) and registers what they hold with the
 * armature data manager, at once or on one loader thread.
 *
 * Files are outside input: every JSON value is type-checked (a mismatch reads as the default) and a
 * binary file is verified whole before any node is read, its nodes read by position only after
 * their child counts are checked. Files are read on the main thread; the loader only decodes.
 * Results reach the main thread one file per frame through the Director's scheduler.
 */
class DataReaderHelper : public mica::Ref {
public:
    enum ConfigType { XmlConfig = 0, JsonConfig = 1, BinaryConfig = 2 };

    struct _AsyncStruct {
        std::string filename;
        std::string fileContent;
        ConfigType configType{XmlConfig};
        std::string baseFilePath;
        mica::Ref* target{nullptr};
        mica::SEL_SCHEDULE selector{nullptr};
        bool autoLoadSpriteFile{false};
        std::string imagePath;
        std::string plistPath;
        /// Set when the loader is asked to stop: the file's reading ends at the next JSON object,
        /// armature, animation or movement.
        const std::atomic<bool>* stop{nullptr};
    };

    struct _DataInfo {
        _AsyncStruct* request{nullptr};
        std::queue<std::string> configFileQueue;
        float contentScale{0.0f};
        std::string filename;
        std::string baseFilePath;
        float xmlVersion{0.0f};
        float dataVersion{0.0f};
        /// Key frames left out of the file being read for values that are not finite.
        int leftOutFrames{0};
        /// Pieces of an XML file parsed so far: the file is parsed a piece at a time (a run of
        /// elements, or part of a large armature or animation), so that a stop ends its parse.
        int xmlPiecesRead{0};
    };

    static DataReaderHelper* getInstance();
    /// Forgets every loaded name and destroys the singleton (its loader decodes what is queued first).
    static void purge();
    /**
     * @brief The engine's end: the loader stops without finishing its work (a JSON file stops
     * inside its parse, an XML file at its next piece, any file at its next armature, animation
     * or movement; a binary file's own parse runs to its end; queued files are dropped, with
     * their targets' references), is joined, and the singleton goes as in `purge`. Main thread.
     */
    static void endLoading();
    /// Whether the loader decoding `dataInfo`'s file is asked to stop.
    static bool loadingStopped(const _DataInfo* dataInfo);

    ~DataReaderHelper() override;

    void addDataFromFile(const std::string& filePath);
    void addDataFromFileAsync(const std::string& imagePath, const std::string& plistPath, const std::string& filePath,
                              mica::Ref* target, mica::SEL_SCHEDULE selector);
    void addDataAsyncCallBack(float dt);
    void removeConfigFile(const std::string& configFile);

    /// XML armature files: frames are stored in armature space and turned parent-relative here.
    static void addDataFromCache(const std::string& content, _DataInfo* dataInfo);
    /// What addDataFromCache does with a text it cannot take apart: the whole text in one parse.
    static void addDataFromWholeXml(const std::string& content, _DataInfo* dataInfo);
    static void addDataFromJsonCache(const std::string& content, _DataInfo* dataInfo);
    /// `bytes` must stay writable while it is decoded (the node reader blanks "null" texts in place).
    static void addDataFromBinaryCache(char* bytes, size_t length, _DataInfo* dataInfo);

    // JSON decoders: each returns a new object with a count of 1 (no autorelease: they also run on the loader thread).
    static ArmatureData* decodeArmature(const rapidjson::Value& json, _DataInfo* dataInfo);
    static BoneData* decodeBone(const rapidjson::Value& json, _DataInfo* dataInfo);
    static DisplayData* decodeBoneDisplay(const rapidjson::Value& json, _DataInfo* dataInfo);
    static AnimationData* decodeAnimation(const rapidjson::Value& json, _DataInfo* dataInfo);
    static MovementData* decodeMovement(const rapidjson::Value& json, _DataInfo* dataInfo);
    static MovementBoneData* decodeMovementBone(const rapidjson::Value& json, _DataInfo* dataInfo);
    static FrameData* decodeFrame(const rapidjson::Value& json, _DataInfo* dataInfo);
    static TextureData* decodeTexture(const rapidjson::Value& json);
    static ContourData* decodeContour(const rapidjson::Value& json);
    static void decodeNode(BaseData* node, const rapidjson::Value& json, _DataInfo* dataInfo);

    // XML decoders, each returning a new object with a count of 1.
    static ArmatureData* decodeArmature(const tinyxml2::XMLElement* armatureXml, _DataInfo* dataInfo);
    /// An armature whose bones come in `parts`: copies of its element, each with some of them.
    static ArmatureData* decodeArmature(const std::vector<const tinyxml2::XMLElement*>& parts, _DataInfo* dataInfo);
    static BoneData* decodeBone(const tinyxml2::XMLElement* boneXml, _DataInfo* dataInfo);
    static DisplayData* decodeBoneDisplay(const tinyxml2::XMLElement* displayXml, _DataInfo* dataInfo);
    static AnimationData* decodeAnimation(const tinyxml2::XMLElement* animationXml, _DataInfo* dataInfo);
    /// An animation whose movements come in `parts`: copies of its element, each with some of them.
    static AnimationData* decodeAnimation(const std::vector<const tinyxml2::XMLElement*>& parts, _DataInfo* dataInfo);
    static MovementData* decodeMovement(const tinyxml2::XMLElement* movementXml, ArmatureData* armatureData,
                                        _DataInfo* dataInfo);
    /// `parentXml`: the parent bone's element in the same movement, or null.
    static MovementBoneData* decodeMovementBone(const tinyxml2::XMLElement* movBoneXml,
                                                const tinyxml2::XMLElement* parentXml, BoneData* boneData,
                                                _DataInfo* dataInfo);
    /// `parentFrameXml`: the parent bone's frame that covers this one, or null.
    static FrameData* decodeFrame(const tinyxml2::XMLElement* frameXml, const tinyxml2::XMLElement* parentFrameXml,
                                  BoneData* boneData, _DataInfo* dataInfo);
    static TextureData* decodeTexture(const tinyxml2::XMLElement* textureXml, _DataInfo* dataInfo);
    static ContourData* decodeContour(const tinyxml2::XMLElement* contourXml, _DataInfo* dataInfo);

    // Binary decoders; decodeBoneDisplay gives null for a node that is not a display.
    static ArmatureData* decodeArmature(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo);
    static BoneData* decodeBone(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo);
    static DisplayData* decodeBoneDisplay(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo);
    static AnimationData* decodeAnimation(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo);
    static MovementData* decodeMovement(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo);
    static MovementBoneData* decodeMovementBone(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo);
    static FrameData* decodeFrame(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo);
    static TextureData* decodeTexture(StudioLoader* loader, stExpStudioNode* node);
    static ContourData* decodeContour(StudioLoader* loader, stExpStudioNode* node);
    static void decodeNode(BaseData* node, StudioLoader* loader, stExpStudioNode* binaryNode, _DataInfo* dataInfo);

    /**
     * @brief Holds the add-data lock of the singleton for a main-thread use of the manager's
     * registries; a no-op on a thread that already holds it (a decoder registering).
     */
    class RegistryLock {
    public:
        RegistryLock();
        ~RegistryLock();
        RegistryLock(const RegistryLock&) = delete;
        RegistryLock& operator=(const RegistryLock&) = delete;

    private:
        std::mutex* m_mutex{nullptr};
    };

protected:
    DataReaderHelper() = default;
    void loadData();

    std::condition_variable m_sleepCondition;
    std::unique_ptr<std::thread> m_loadingThread;
    std::mutex m_sleepMutex;
    std::mutex m_requestQueueMutex;
    std::mutex m_resultQueueMutex;
    std::mutex m_addDataMutex;
    std::mutex m_getFileMutex;
    unsigned long m_pendingRequests{0};
    unsigned long m_totalRequests{0};
    bool m_needQuit{false};
    std::atomic<bool> m_stopLoading{false};
    std::unique_ptr<std::deque<_AsyncStruct*>> m_requestQueue;
    std::unique_ptr<std::deque<_DataInfo*>> m_resultQueue;
    /// References the loader thread let go of (records its registrations displaced, armatures its
    /// XML decoding looked up): dropped on the main thread, which may still be reading them.
    std::vector<mica::Ref*> m_mainThreadReleases;

    static DataReaderHelper* _dataReaderHelper;
    static std::vector<std::string> _configFileList;

private:
    static bool isListed(const std::string& filePath);
    static void registerData(_DataInfo* dataInfo, ArmatureData* armature, AnimationData* animation,
                             TextureData* texture);
    static void addSpriteSheets(_DataInfo* dataInfo, const std::vector<std::string>& paths);
    /// Releases `object` now on the main thread, or hands it to the main thread from the loader.
    static void releaseFromDecoder(_DataInfo* dataInfo, mica::Ref* object);
    void releaseHandedBack();
};

} // namespace studio
