#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "core/base/Map.h"
#include "editor-support/studio/timeline/ActionTimeline.h"

#include <rapidjson/document.h>

namespace studio::fbs {
struct TimeLine;
struct TimeLineBoolFrame;
struct TimeLineIntFrame;
struct TimeLinePointFrame;
struct TimeLineStringFrame;
struct TimeLineColorFrame;
struct TimeLineTextureFrame;
struct CSParseBinary;
} // namespace studio::fbs

namespace studio::timeline {

/**
 * @brief Loads editor timelines from ".json"/".ExportJson" and ".csb" files, keeps one per file
 * name and hands out clones, so every node tree built from a file plays its own copy.
 * Main thread only.
 */
class ActionTimelineCache {
public:
    using FrameLoader = std::function<Frame*(const rapidjson::Value&)>;

    static ActionTimelineCache* getInstance();
    static void destroyInstance();

    /// Suffix dispatch: "csb" → flat buffers, "json"/"ExportJson" → JSON, else null.
    static ActionTimeline* createAction(const std::string& fileName);

    void init();
    void purge();
    void removeAction(const std::string& fileName);

    ActionTimeline* createActionWithFlatBuffersFile(const std::string& fileName);
    ActionTimeline* createActionFromJson(const std::string& fileName);

    ActionTimeline* loadAnimationActionWithFile(const std::string& fileName);
    ActionTimeline* loadAnimationActionWithContent(const std::string& fileName, const std::string& content);
    ActionTimeline* loadAnimationActionWithFlatBuffersFile(const std::string& fileName);
    Timeline* loadTimelineWithFlatBuffers(const fbs::TimeLine* timeline);

    /// Timeline of an editor XML project file, converted in memory; not cached.
    ActionTimeline* createActionWithFlatBuffersForSimulator(const std::string& fileName);

    /// The cached instance under the name, or null (nothing is loaded).
    ActionTimeline* getCachedAction(const std::string& fileName) const { return m_cachedTimelines.at(fileName); }

    /// Disarms the boxes scripts hold of this cache.
    ~ActionTimelineCache();

private:
    ActionTimelineCache() = default;

    Timeline* loadTimeline(const rapidjson::Value& json);
    /// Logs one line for the key frames of the file it left out.
    ActionTimeline* buildFromFlatBuffers(const fbs::CSParseBinary* root, const std::string& fileName);
    /// The one line for the key frames of the file read last that were left out, if any.
    void logLeftOutFrames(const std::string& fileName);

    static Frame* loadVisibleFrame(const rapidjson::Value& json);
    static Frame* loadPositionFrame(const rapidjson::Value& json);
    static Frame* loadScaleFrame(const rapidjson::Value& json);
    static Frame* loadRotationFrame(const rapidjson::Value& json);
    static Frame* loadSkewFrame(const rapidjson::Value& json);
    static Frame* loadRotationSkewFrame(const rapidjson::Value& json);
    static Frame* loadAnchorPointFrame(const rapidjson::Value& json);
    static Frame* loadInnerActionFrame(const rapidjson::Value& json);
    static Frame* loadColorFrame(const rapidjson::Value& json);
    static Frame* loadTextureFrame(const rapidjson::Value& json);
    static Frame* loadEventFrame(const rapidjson::Value& json);
    static Frame* loadZOrderFrame(const rapidjson::Value& json);

    static Frame* loadVisibleFrameWithFlatBuffers(const fbs::TimeLineBoolFrame* options);
    static Frame* loadZOrderFrameWithFlatBuffers(const fbs::TimeLineIntFrame* options);
    static Frame* loadRotationSkewFrameWithFlatBuffers(const fbs::TimeLinePointFrame* options);
    static Frame* loadEventFrameWithFlatBuffers(const fbs::TimeLineStringFrame* options);
    static Frame* loadAnchorPointFrameWithFlatBuffers(const fbs::TimeLinePointFrame* options);
    static Frame* loadPositionFrameWithFlatBuffers(const fbs::TimeLinePointFrame* options);
    static Frame* loadScaleFrameWithFlatBuffers(const fbs::TimeLinePointFrame* options);
    static Frame* loadColorFrameWithFlatBuffers(const fbs::TimeLineColorFrame* options);
    static Frame* loadTextureFrameWithFlatBuffers(const fbs::TimeLineTextureFrame* options);

    std::unordered_map<std::string, FrameLoader> m_frameLoaders;
    /// Key frames of the file being read that were left out, for its one log line.
    int m_leftOutFrames{0};
    mica::Map<std::string, ActionTimeline*> m_cachedTimelines;
};

} // namespace studio::timeline
