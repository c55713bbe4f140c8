/*
 * Declares the reference-counted records that describe an armature and its animations. On the
 * skeleton side, ArmatureData holds bones by name and each bone lists its possible displays. On
 * the animation side, AnimationData holds movements by name, a movement holds one track per bone,
 * and a track lists its key frames. TextureData stands apart and is looked up by a display's name
 * without its extension. Fields are public and unchecked, so code that fills them must keep names,
 * counts and lists in step.
 */
#pragma once

#include <string>
#include <vector>

#include "core/base/Map.h"
#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "core/base/Vector.h"
#include "core/math/Vec2.h"

namespace studio {

/**
 * @brief Transform and colour of a bone, key frame or skin. Colour channels are full ints: a
 * difference record holds negative values.
 */
class BaseData : public mica::Ref {
public:
    static BaseData* create();
    BaseData() = default;
    ~BaseData() override = default;

    virtual void copy(const BaseData* other);
    /// Makes this record `to` minus `from`; `limit` wraps the skew differences into -π..π once.
    virtual void subtract(BaseData* from, BaseData* to, bool limit);
    virtual void setColor(const mica::Color4B& color);
    virtual mica::Color4B getColor();

    float x{0.0f};
    float y{0.0f};
    int zOrder{0};
    // Skews are in radians: subtract wraps their differences at π.
    float skewX{0.0f};
    float skewY{0.0f};
    // Scale starts at 1, so an untouched record leaves size alone. In a difference record it holds
    // a change, where 0 means none.
    float scaleX{1.0f};
    float scaleY{1.0f};
    // Counted in full turns, so 0.5 adds π to skewX. Subtract reads it from the frame being moved
    // to, not from the one left behind.
    float tweenRotate{0.0f};
    bool useColor{false};
    int a{255};
    int r{255};
    int g{255};
    int b{255};
};

// The value selects the case in DisplayFactory, which also casts the record by it, so it must
// match the record's class. CS_DISPLAY_MAX marks a display of no listed kind, for which the
// factory builds no node.
enum DisplayType { CS_DISPLAY_SPRITE = 0, CS_DISPLAY_ARMATURE = 1, CS_DISPLAY_PARTICLE = 2, CS_DISPLAY_MAX = 3 };

class DisplayData : public mica::Ref {
public:
    static DisplayData* create();
    /// The name without its extension (from the last ".").
    static std::string changeDisplayToTexture(const std::string& displayName);
    ~DisplayData() override = default;

    virtual void copy(DisplayData* other);

    int displayType{CS_DISPLAY_MAX};
    std::string displayName;
};

class SpriteDisplayData : public DisplayData {
public:
    static SpriteDisplayData* create();
    SpriteDisplayData() { displayType = CS_DISPLAY_SPRITE; }
    void copy(DisplayData* other) override;

    // Held by value, so each sprite record has its own offset. The factory hands it to the skin
    // when the armature data is of version 0.3 or later.
    BaseData skinData;
};

class ArmatureDisplayData : public DisplayData {
public:
    static ArmatureDisplayData* create();
    ArmatureDisplayData() { displayType = CS_DISPLAY_ARMATURE; }
};

class ParticleDisplayData : public DisplayData {
public:
    static ParticleDisplayData* create();
    ParticleDisplayData() { displayType = CS_DISPLAY_PARTICLE; }
};

class BoneData : public BaseData {
public:
    static BoneData* create();
    virtual bool init();
    void addDisplayData(DisplayData* displayData);
    /// The caller keeps `index` within the list.
    DisplayData* getDisplayData(int index);

    std::string name;
    std::string parentName;
    // Indexed by display index, with one entry made for each record when the display manager
    // builds its list.
    mica::Vector<DisplayData*> displayDataList;
};

class ArmatureData : public mica::Ref {
public:
    static ArmatureData* create();
    virtual bool init();
    void addBoneData(BoneData* boneData);
    BoneData* getBoneData(const std::string& boneName);
    // Returns the live map by reference, so it is valid only as long as this record and shows
    // later additions.
    const mica::Map<std::string, BoneData*>& getBoneDataDic() const { return boneDataMap; }

    std::string name;
    mica::Map<std::string, BoneData*> boneDataMap;
    // The default lies below 0.3, so data that sets no version has its skins placed from the
    // bone's data instead of skinData.
    float dataVersion{0.1f};
};

class FrameData : public BaseData {
public:
    static FrameData* create();
    ~FrameData() override;
    FrameData() = default;
    // Copying is barred because two frames would then share and both delete one easingParams
    // array; use copy(), which duplicates it.
    FrameData(const FrameData&) = delete;
    FrameData& operator=(const FrameData&) = delete;

    void copy(const BaseData* other) override;

    int frameIndex{0};
    int duration{1};
    int tweenEasing{0};
    // Must equal the number of floats in easingParams, since copy reads that many.
    int easingParamCount{0};
    // Owned by the frame and released with delete[], so it must come from new[] or be null.
    float* easingParams{nullptr};
    bool tweenFrame{true};
    int displayIndex{0};
    mica::BlendFunc blendFunc{1, 771}; // GL_ONE, GL_ONE_MINUS_SRC_ALPHA
    std::string eventName;
    std::string movementName;
    std::string soundName;
    std::string soundEffectName;
};

class MovementBoneData : public mica::Ref {
public:
    static MovementBoneData* create();
    virtual bool init();
    void addFrameData(FrameData* frameData);
    /// The caller keeps `index` within the list.
    FrameData* getFrameData(int index);

    float delay{0.0f};
    float scale{1.0f};
    float duration{0.0f};
    std::string name;
    mica::Vector<FrameData*> frameList;
};

class MovementData : public mica::Ref {
public:
    static MovementData* create();
    void addMovementBoneData(MovementBoneData* movBoneData);
    MovementBoneData* getMovementBoneData(const std::string& boneName);

    std::string name;
    int duration{0};
    float scale{1.0f};
    int durationTo{0};
    int durationTween{0};
    bool loop{true};
    int tweenEasing{0};
    mica::Map<std::string, MovementBoneData*> movementBoneDataMap;
};

class AnimationData : public mica::Ref {
public:
    static AnimationData* create();
    /// Stored by name (replacing an earlier one); the name is listed again in every case.
    void addMovement(MovementData* movData);
    MovementData* getMovement(const std::string& movementName);
    size_t getMovementCount() const { return static_cast<size_t>(movementDataMap.size()); }

    std::string name;
    mica::Map<std::string, MovementData*> movementDataMap;
    // Names in the order of adding, which the map does not promise to keep.
    std::vector<std::string> movementNames;
};

class ContourData : public mica::Ref {
public:
    static ContourData* create();
    virtual bool init();
    virtual void addVertex(mica::Vec2& vertex);

    std::vector<mica::Vec2> vertexList;
};

class TextureData : public mica::Ref {
public:
    static TextureData* create();
    virtual bool init();
    void addContourData(ContourData* contourData);
    /// The caller keeps `index` within the list.
    ContourData* getContourData(int index);

    float height{0.0f};
    float width{0.0f};
    // Pivot as a fraction of the size, set as the skin's anchor point; 0.5 on both axes is the
    // centre.
    float pivotX{0.5f};
    float pivotY{0.5f};
    std::string name;
    // When this is empty the sprite gets no collider detector.
    mica::Vector<ContourData*> contourDataList;
};

} // namespace studio
