/*
 * Turns timeline files into ActionTimeline objects and answers requests with clones of the one
 * stored under the file's name. A request looks in m_cachedTimelines first; on a miss a load
 * method reads the file, builds the action timeline by timeline and key by key, and stores it.
 * JSON finds its key reader in the table filled by init, so init has to run before a JSON load;
 * the binary route picks its reader in an if chain and needs no table. Both routes share
 * m_leftOutFrames, which a build sets to zero, the timeline readers count up and one log line
 * reports at the end.
 */
#include "editor-support/studio/timeline/ActionTimelineCache.h"

#include <cstdint>

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/files/FileUtils.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/FlatBuffersSerialize.h"
#include "editor-support/studio/layout/LayoutVerifier.h"
#include "scene/SpriteFrameCache.h"

namespace studio::timeline {

namespace {

// Null until the first getInstance and again after destroyInstance. Creation and destruction take
// no lock, so they rely on being called from one thread.
ActionTimelineCache* s_cache = nullptr;

DictionaryHelper* dict() { return DictionaryHelper::getInstance(); }

// A whole number the int getter cannot hold (it answers the default for it).
bool outsideIntRange(const rapidjson::Value& object, const char* key)
{
    // FindMember may only be called on an object, so this test has to come first.
    if (!object.IsObject())
        return false;
    const auto member = object.FindMember(key);
    // Values that fit an int leave here. What remains is either out of range or a fraction:
    // 3000000000 goes on and answers true below, 2.5 goes on and answers false because it lies
    // between the limits.
    if (member == object.MemberEnd() || !member->value.IsNumber() || member->value.IsInt())
        return false;
    // A double holds both 32-bit limits exactly, so the comparison is exact at the edges.
    const double value = member->value.GetDouble();
    return value > static_cast<double>(INT32_MAX) || value < static_cast<double>(INT32_MIN);
}

// Colour components keep their low 8 bits.
uint8_t lowByte(int value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xff); }

// A template because the option tables are separate types that merely share these two accessors.
// The signed index is converted as it is: -1 becomes 4294967295, which loadTimelineWithFlatBuffers
// recognises afterwards and drops.
template <typename Options>
void setCommon(Frame* frame, const Options* options)
{
    frame->setFrameIndex(static_cast<unsigned int>(options->frameIndex()));
    frame->setTween(options->tween());
}

// The position is optional in the file even when the buffer has been verified. A missing one reads
// as (0, 0), so the position, anchor, scale and skew readers need no null test of their own.
mica::Vec2 pointOf(const fbs::TimeLinePointFrame* options)
{
    const fbs::Position* position = options->position();
    return position ? mica::Vec2(position->x(), position->y()) : mica::Vec2(0.0f, 0.0f);
}

} // namespace

ActionTimelineCache::~ActionTimelineCache() { mica::ScriptEngineManager::removeScriptObjectByAddress(this); }

ActionTimelineCache* ActionTimelineCache::getInstance()
{
    // The pointer and the loader table are set up together, so whoever gets the instance from here
    // can load JSON at once.
    if (!s_cache) {
        s_cache = new ActionTimelineCache();
        s_cache->init();
    }
    return s_cache;
}

void ActionTimelineCache::destroyInstance()
{
    if (!s_cache)
        return;
    s_cache->purge();
    delete s_cache;
    // Without this reset the next getInstance would hand out the deleted object instead of
    // building a new one.
    s_cache = nullptr;
}

// Running it a second time changes nothing, since emplace keeps an entry that exists.
void ActionTimelineCache::init()
{
    // The strings are matched exactly against "frameType" in the JSON. RotationFrame, SkewFrame
    // and InnerActionFrame are read by this route alone; the binary chain has no branch for them.
    // A new kind needs an entry here for JSON and a branch there for binary files.
    const std::pair<const char*, FrameLoader> loaders[] = {
        {"VisibleFrame", &ActionTimelineCache::loadVisibleFrame},
        {"PositionFrame", &ActionTimelineCache::loadPositionFrame},
        {"ScaleFrame", &ActionTimelineCache::loadScaleFrame},
        {"RotationFrame", &ActionTimelineCache::loadRotationFrame},
        {"SkewFrame", &ActionTimelineCache::loadSkewFrame},
        {"RotationSkewFrame", &ActionTimelineCache::loadRotationSkewFrame},
        {"AnchorPointFrame", &ActionTimelineCache::loadAnchorPointFrame},
        {"InnerActionFrame", &ActionTimelineCache::loadInnerActionFrame},
        {"ColorFrame", &ActionTimelineCache::loadColorFrame},
        {"TextureFrame", &ActionTimelineCache::loadTextureFrame},
        {"EventFrame", &ActionTimelineCache::loadEventFrame},
        {"ZOrderFrame", &ActionTimelineCache::loadZOrderFrame},
    };
    for (const auto& entry : loaders)
        m_frameLoaders.emplace(entry.first, entry.second); // the first registration stays
}

// The loader table stays, so loading goes on working without another init; each file is read again
// on its next request.
void ActionTimelineCache::purge() { m_cachedTimelines.clear(); }

// The name must be spelled as it was when loading, because the key is the name as given and not
// the resolved path. An unknown name has no effect.
void ActionTimelineCache::removeAction(const std::string& fileName) { m_cachedTimelines.erase(fileName); }

ActionTimeline* ActionTimelineCache::createAction(const std::string& fileName)
{
    // The last dot counts: "hero.v2.csb" gives "csb". A name without a dot is taken whole as the
    // suffix, and the comparison is case-sensitive, so "hero.CSB" ends in null.
    const size_t dot = fileName.find_last_of('.');
    const std::string suffix = dot == std::string::npos ? fileName : fileName.substr(dot + 1);
    if (suffix == "csb")
        return getInstance()->createActionWithFlatBuffersFile(fileName);
    if (suffix == "json" || suffix == "ExportJson")
        return getInstance()->createActionFromJson(fileName);
    return nullptr;
}

ActionTimeline* ActionTimelineCache::createActionWithFlatBuffersFile(const std::string& fileName)
{
    ActionTimeline* action = m_cachedTimelines.at(fileName);
    if (!action)
        action = loadAnimationActionWithFlatBuffersFile(fileName);
    // The stored action serves as a template: play head, target and callbacks belong to one run,
    // so callers get a clone and the template stays unplayed. Null comes back when the file could
    // not be loaded, and since failures are not stored, the next call tries again.
    return action ? action->clone() : nullptr;
}

ActionTimeline* ActionTimelineCache::createActionFromJson(const std::string& fileName)
{
    ActionTimeline* action = m_cachedTimelines.at(fileName);
    // Both formats share one map, so this lookup answers whatever was stored under the name,
    // whichever route put it there.
    if (!action)
        action = loadAnimationActionWithFile(fileName);
    return action ? action->clone() : nullptr;
}

// Returns the stored instance itself, not a clone: a change made to it shows in every clone taken
// later.
ActionTimeline* ActionTimelineCache::loadAnimationActionWithFile(const std::string& fileName)
{
    if (ActionTimeline* cached = m_cachedTimelines.at(fileName))
        return cached;
    auto* files = mica::FileUtils::getInstance();
    // The resolved path is used for reading only; the action is stored under fileName as passed
    // in. Without file utilities the content is empty and takes the path of an unreadable
    // document.
    const std::string content = files ? files->getStringFromFile(files->fullPathForFilename(fileName)) : std::string();
    return loadAnimationActionWithContent(fileName, content);
}

// The name serves as cache key and log text; no file is opened here. If something is already
// stored under it, the content passed in is ignored.
ActionTimeline* ActionTimelineCache::loadAnimationActionWithContent(const std::string& fileName,
                                                                    const std::string& content)
{
    if (ActionTimeline* cached = m_cachedTimelines.at(fileName))
        return cached;

    rapidjson::Document document;
    // The iterative parser keeps its state on the heap, where the recursive one would use a stack
    // frame per level and could overflow on deep nesting.
    document.Parse<rapidjson::kParseIterativeFlag>(content.c_str()); // nesting depth comes from the file
    // Empty content is a parse error too. The result is therefore an action without timelines
    // rather than null, and it is stored like a good one: the name keeps answering it until
    // removeAction or purge.
    if (document.HasParseError())
        document.SetObject(); // an unreadable document reads as an empty one

    // Must come before the first loadTimeline, which only adds to the count.
    m_leftOutFrames = 0;
    const rapidjson::Value& json = dict()->getSubDictionary_json(document, "action");
    ActionTimeline* action = ActionTimeline::create();
    action->setDuration(dict()->getIntValue_json(json, "duration"));
    action->setTimeSpeed(dict()->getFloatValue_json(json, "speed", 1.0f));

    const int count = dict()->getArrayCount_json(json, "timelines");
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& element = dict()->getDictionaryFromArray_json(json, "timelines", i);
        // Null means the element has no frame type or an unknown one; the other timelines of the
        // file still load.
        if (Timeline* timeline = loadTimeline(element))
            action->addTimeline(timeline);
    }
    logLeftOutFrames(fileName);
    // Stored only when complete, so a lookup cannot meet a half-built action.
    m_cachedTimelines.insert(fileName, action);
    return action;
}

// Null drops the whole timeline and is kept for a missing or unknown frame type. A timeline whose
// keys were all skipped is still returned, without frames.
Timeline* ActionTimelineCache::loadTimeline(const rapidjson::Value& json)
{
    const char* kind = dict()->getStringValue_json(json, "frameType");
    if (!kind)
        return nullptr;
    // find rather than operator[], which would add an empty function for an unknown kind and throw
    // when it is called.
    auto loader = m_frameLoaders.find(kind);
    if (loader == m_frameLoaders.end())
        return nullptr;

    Timeline* timeline = Timeline::create();
    timeline->setActionTag(dict()->getIntValue_json(json, "actionTag"));
    const int count = dict()->getArrayCount_json(json, "frames");
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& element = dict()->getDictionaryFromArray_json(json, "frames", i);
        // The range test below needs both halves. -5 is caught by the sign; 3000000000 cannot be
        // read as an int, comes back as the default and is caught only by looking at the raw
        // value.
        const int index = dict()->getIntValue_json(element, "frameIndex");
        // Read as unsigned, a negative index would sort after every other key; one past the int
        // range has no frame to lie on, and read as the default it would sit at frame 0.
        if (index < 0 || outsideIntRange(element, "frameIndex")) {
            ++m_leftOutFrames;
            continue;
        }
        Frame* frame = loader->second(element);
        if (!frame)
            continue;
        // Index and tween are common to the JSON kinds and set here, so the individual readers
        // handle just their own values.
        frame->setFrameIndex(static_cast<unsigned int>(index));
        frame->setTween(dict()->getBooleanValue_json(element, "tween"));
        timeline->addFrame(frame);
    }
    return timeline;
}

Frame* ActionTimelineCache::loadVisibleFrame(const rapidjson::Value& json)
{
    VisibleFrame* frame = VisibleFrame::create();
    frame->setVisible(dict()->getBooleanValue_json(json, "value"));
    return frame;
}

Frame* ActionTimelineCache::loadPositionFrame(const rapidjson::Value& json)
{
    PositionFrame* frame = PositionFrame::create();
    frame->setPosition(mica::Vec2(dict()->getFloatValue_json(json, "x"), dict()->getFloatValue_json(json, "y")));
    return frame;
}

Frame* ActionTimelineCache::loadScaleFrame(const rapidjson::Value& json)
{
    ScaleFrame* frame = ScaleFrame::create();
    frame->setScaleX(dict()->getFloatValue_json(json, "x"));
    frame->setScaleY(dict()->getFloatValue_json(json, "y"));
    return frame;
}

Frame* ActionTimelineCache::loadRotationFrame(const rapidjson::Value& json)
{
    RotationFrame* frame = RotationFrame::create();
    frame->setRotation(dict()->getFloatValue_json(json, "rotation"));
    return frame;
}

Frame* ActionTimelineCache::loadSkewFrame(const rapidjson::Value& json)
{
    SkewFrame* frame = SkewFrame::create();
    frame->setSkewX(dict()->getFloatValue_json(json, "x"));
    frame->setSkewY(dict()->getFloatValue_json(json, "y"));
    return frame;
}

Frame* ActionTimelineCache::loadRotationSkewFrame(const rapidjson::Value& json)
{
    RotationSkewFrame* frame = RotationSkewFrame::create();
    frame->setSkewX(dict()->getFloatValue_json(json, "x"));
    frame->setSkewY(dict()->getFloatValue_json(json, "y"));
    return frame;
}

Frame* ActionTimelineCache::loadAnchorPointFrame(const rapidjson::Value& json)
{
    AnchorPointFrame* frame = AnchorPointFrame::create();
    frame->setAnchorPoint(mica::Vec2(dict()->getFloatValue_json(json, "x"), dict()->getFloatValue_json(json, "y")));
    return frame;
}

Frame* ActionTimelineCache::loadInnerActionFrame(const rapidjson::Value& json)
{
    InnerActionFrame* frame = InnerActionFrame::create();
    frame->setInnerActionType(dict()->getIntValue_json(json, "innerActionType"));
    frame->setStartFrameIndex(dict()->getIntValue_json(json, "startFrame"));
    return frame;
}

Frame* ActionTimelineCache::loadColorFrame(const rapidjson::Value& json)
{
    ColorFrame* frame = ColorFrame::create();
    // Out-of-range components wrap instead of clamping: 300 becomes 44, 256 becomes 0 and -1
    // becomes 255.
    frame->setAlpha(lowByte(dict()->getIntValue_json(json, "alpha")));
    frame->setColor(mica::Color3B(lowByte(dict()->getIntValue_json(json, "red")),
                                  lowByte(dict()->getIntValue_json(json, "green")),
                                  lowByte(dict()->getIntValue_json(json, "blue"))));
    return frame;
}

Frame* ActionTimelineCache::loadTextureFrame(const rapidjson::Value& json)
{
    TextureFrame* frame = TextureFrame::create();
    if (const char* value = dict()->getStringValue_json(json, "value")) {
        // A value naming a sprite frame that is loaded at this moment is kept as it is; otherwise
        // it is taken as a file below the JSON path. The choice is made once and stored with the
        // action, so sprite sheets have to be loaded before the timeline for their names to be
        // found. The two parts are joined without adding a separator.
        if (mica::SpriteFrameCache::getInstance()->getSpriteFrameByName(value))
            frame->setTextureName(value);
        else
            frame->setTextureName(CSLoader::getInstance()->getJsonPath() + value);
    }
    return frame;
}

Frame* ActionTimelineCache::loadEventFrame(const rapidjson::Value& json)
{
    EventFrame* frame = EventFrame::create();
    // Without a value the frame keeps the event it was created with.
    if (const char* value = dict()->getStringValue_json(json, "value"))
        frame->setEvent(value);
    return frame;
}

Frame* ActionTimelineCache::loadZOrderFrame(const rapidjson::Value& json)
{
    ZOrderFrame* frame = ZOrderFrame::create();
    frame->setZOrder(dict()->getIntValue_json(json, "value"));
    return frame;
}

// Unlike the JSON route, a file that cannot be read or does not verify gives null and leaves
// nothing in the cache.
ActionTimeline* ActionTimelineCache::loadAnimationActionWithFlatBuffersFile(const std::string& fileName)
{
    if (ActionTimeline* cached = m_cachedTimelines.at(fileName))
        return cached;
    auto* files = mica::FileUtils::getInstance();
    if (!files)
        return nullptr;
    const mica::Data data = files->getDataFromFile(files->fullPathForFilename(fileName));
    if (data.isNull())
        return nullptr;
    // Layout files are outside input: the whole buffer is checked before any table is read.
    if (!verifyLayoutBuffer(data.getBytes(), static_cast<size_t>(data.getSize()))) {
        mica::log("ActionTimelineCache: \"%s\" is damaged or nests its nodes deeper than %d: left out",
                  fileName.c_str(), maxLayoutNodeDepth());
        return nullptr;
    }
    // The root table points into the bytes of data, so the build has to finish while data is in
    // scope.
    ActionTimeline* action = buildFromFlatBuffers(fbs::GetCSParseBinary(data.getBytes()), fileName);
    m_cachedTimelines.insert(fileName, action);
    return action;
}

// Reads without bounds checks of its own, so the buffer must have passed verifyLayoutBuffer; both
// callers see to that. It does not touch the cache, which lets the simulator route use it as well.
// A root without an action still gives an ActionTimeline, with duration 0 and no timelines.
ActionTimeline* ActionTimelineCache::buildFromFlatBuffers(const fbs::CSParseBinary* root, const std::string& fileName)
{
    m_leftOutFrames = 0;
    const fbs::NodeAction* nodeAction = root->action();
    ActionTimeline* action = ActionTimeline::create();
    action->setDuration(nodeAction ? nodeAction->duration() : 0);
    action->setTimeSpeed(nodeAction ? nodeAction->speed() : 0.0f);
    if (nodeAction && nodeAction->timeLines()) {
        for (const fbs::TimeLine* table : *nodeAction->timeLines()) {
            if (Timeline* timeline = loadTimelineWithFlatBuffers(table))
                action->addTimeline(timeline);
        }
    }
    logLeftOutFrames(fileName);
    return action;
}

void ActionTimelineCache::logLeftOutFrames(const std::string& fileName)
{
    if (m_leftOutFrames > 0)
        mica::log("ActionTimelineCache: %d key frames of \"%s\" have a frame index below 0 or past the int range: left out",
                  m_leftOutFrames, fileName.c_str());
    // The build resets the count at its start too, which covers keys counted by a direct call of
    // the public loadTimelineWithFlatBuffers.
    m_leftOutFrames = 0;
}

Timeline* ActionTimelineCache::loadTimelineWithFlatBuffers(const fbs::TimeLine* table)
{
    // Verification proves that the offsets are valid, not that optional fields are present, so
    // these are tested one by one. An unknown kind is not refused here: it matches no branch below
    // and gives a timeline without frames.
    if (!table || !table->frameType() || table->frameType()->size() == 0)
        return nullptr;
    const std::string kind = table->frameType()->str();
    Timeline* timeline = Timeline::create();
    timeline->setActionTag(table->actionTag());
    if (!table->frames())
        return timeline;

    for (const fbs::Frame* entry : *table->frames()) {
        // An entry has a separate slot for each kind, and only the slot matching the timeline's
        // kind is read. With kind "ScaleFrame", an entry that fills just its position slot leaves
        // this null and is skipped without being counted.
        Frame* frame = nullptr;
        if (kind == "VisibleFrame" && entry->visibleFrame())
            frame = loadVisibleFrameWithFlatBuffers(entry->visibleFrame());
        else if (kind == "ZOrderFrame" && entry->zOrderFrame())
            frame = loadZOrderFrameWithFlatBuffers(entry->zOrderFrame());
        else if (kind == "RotationSkewFrame" && entry->rotationSkewFrame())
            frame = loadRotationSkewFrameWithFlatBuffers(entry->rotationSkewFrame());
        else if (kind == "EventFrame" && entry->eventFrame())
            frame = loadEventFrameWithFlatBuffers(entry->eventFrame());
        else if (kind == "AnchorPointFrame" && entry->anchorPointFrame())
            frame = loadAnchorPointFrameWithFlatBuffers(entry->anchorPointFrame());
        else if (kind == "PositionFrame" && entry->positionFrame())
            frame = loadPositionFrameWithFlatBuffers(entry->positionFrame());
        else if (kind == "ScaleFrame" && entry->scaleFrame())
            frame = loadScaleFrameWithFlatBuffers(entry->scaleFrame());
        else if (kind == "ColorFrame" && entry->colorFrame())
            frame = loadColorFrameWithFlatBuffers(entry->colorFrame());
        else if (kind == "TextureFrame" && entry->textureFrame())
            frame = loadTextureFrameWithFlatBuffers(entry->textureFrame());
        if (!frame)
            continue;
        // The file's index is signed: a negative one would sort after every other key.
        if (frame->getFrameIndex() > static_cast<unsigned int>(INT32_MAX)) {
            // The index sits inside the table of the kind, so it can be tested only after the
            // reader has copied it. A stored -1 arrives as 4294967295, above 2147483647, and is
            // left out.
            ++m_leftOutFrames;
            continue;
        }
        timeline->addFrame(frame);
    }
    return timeline;
}

Frame* ActionTimelineCache::loadVisibleFrameWithFlatBuffers(const fbs::TimeLineBoolFrame* options)
{
    VisibleFrame* frame = VisibleFrame::create();
    frame->setVisible(options->value());
    setCommon(frame, options);
    return frame;
}

Frame* ActionTimelineCache::loadZOrderFrameWithFlatBuffers(const fbs::TimeLineIntFrame* options)
{
    ZOrderFrame* frame = ZOrderFrame::create();
    frame->setZOrder(options->value());
    setCommon(frame, options);
    return frame;
}

Frame* ActionTimelineCache::loadRotationSkewFrameWithFlatBuffers(const fbs::TimeLinePointFrame* options)
{
    RotationSkewFrame* frame = RotationSkewFrame::create();
    // The shared point table carries the two skews in its x and y, as it carries the two factors
    // of a scale key.
    const mica::Vec2 skew = pointOf(options);
    frame->setSkewX(skew.x);
    frame->setSkewY(skew.y);
    setCommon(frame, options);
    return frame;
}

Frame* ActionTimelineCache::loadEventFrameWithFlatBuffers(const fbs::TimeLineStringFrame* options)
{
    EventFrame* frame = EventFrame::create();
    // An empty string counts as no value, so the frame keeps the event it was created with.
    if (options->value() && options->value()->size() > 0)
        frame->setEvent(options->value()->str());
    setCommon(frame, options);
    return frame;
}

Frame* ActionTimelineCache::loadAnchorPointFrameWithFlatBuffers(const fbs::TimeLinePointFrame* options)
{
    AnchorPointFrame* frame = AnchorPointFrame::create();
    frame->setAnchorPoint(pointOf(options));
    setCommon(frame, options);
    return frame;
}

Frame* ActionTimelineCache::loadPositionFrameWithFlatBuffers(const fbs::TimeLinePointFrame* options)
{
    PositionFrame* frame = PositionFrame::create();
    frame->setPosition(pointOf(options));
    setCommon(frame, options);
    return frame;
}

Frame* ActionTimelineCache::loadScaleFrameWithFlatBuffers(const fbs::TimeLinePointFrame* options)
{
    ScaleFrame* frame = ScaleFrame::create();
    const mica::Vec2 scale = pointOf(options);
    frame->setScaleX(scale.x);
    frame->setScaleY(scale.y);
    setCommon(frame, options);
    return frame;
}

Frame* ActionTimelineCache::loadColorFrameWithFlatBuffers(const fbs::TimeLineColorFrame* options)
{
    ColorFrame* frame = ColorFrame::create();
    // The colour is optional; without it the frame keeps its initial alpha and colour but still
    // gets its index and tween.
    if (const fbs::Color* color = options->color()) {
        frame->setAlpha(color->a());
        frame->setColor(mica::Color3B(color->r(), color->g(), color->b()));
    }
    setCommon(frame, options);
    return frame;
}

Frame* ActionTimelineCache::loadTextureFrameWithFlatBuffers(const fbs::TimeLineTextureFrame* options)
{
    TextureFrame* frame = TextureFrame::create();
    // Stays empty when there is no resource, no file utilities, another resource type or a file
    // that is not found; the frame is still made and keeps its place in the timeline.
    std::string name;
    const fbs::ResourceData* resource = options->textureFile();
    auto* files = mica::FileUtils::getInstance();
    if (resource && files) {
        const std::string path = resource->path() ? resource->path()->str() : std::string();
        // Type 0 takes the path as a file and stores the resolved full path. Type 1 stores the
        // path unchanged and tests only that its plist exists. Either test is made at load time,
        // so a file that turns up later is not seen by an action already in the cache.
        if (resource->resourceType() == 0) {
            if (files->isFileExist(path))
                name = files->fullPathForFilename(path);
        } else if (resource->resourceType() == 1) {
            const std::string plist = resource->plistFile() ? resource->plistFile()->str() : std::string();
            if (files->isFileExist(plist))
                name = path;
        }
    }
    frame->setTextureName(name);
    setCommon(frame, options);
    return frame;
}

// Nothing is stored, so the action is handed over directly instead of as a clone, and each call
// converts the file again. A failed conversion or verification gives null without a log line.
ActionTimeline* ActionTimelineCache::createActionWithFlatBuffersForSimulator(const std::string& fileName)
{
    FlatBuffersSerialize* serialize = FlatBuffersSerialize::getInstance();
    serialize->setSimulator(true);
    flatbuffers::FlatBufferBuilder* builder = serialize->createFlatBuffersWithXMLFileForSimulator(fileName);
    ActionTimeline* action = nullptr;
    if (builder && builder->GetSize() > 0 &&
        verifyLayoutBuffer(builder->GetBufferPointer(), builder->GetSize()))
        action = buildFromFlatBuffers(fbs::GetCSParseBinary(builder->GetBufferPointer()), fileName);
    // Has to follow the build, which reads straight from the builder's buffer. It runs on the
    // failure path as well, so the builder is released either way.
    serialize->deleteFlatBufferBuilder();
    return action;
}

} // namespace studio::timeline
