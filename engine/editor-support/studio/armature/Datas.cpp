/*
 * Implements how the armature records are created, filled, copied and subtracted. Records come
 * from two helper templates that hand them out autoreleased, and the add methods then put them
 * into the containers of their parent record. Named records are filed under the name they carry at
 * that moment, so the name has to be set before the record is added. The add methods for child
 * records ignore null.
 */
#include "editor-support/studio/armature/Datas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace studio {

namespace {

// For records with no init step. The result is null when memory runs out, otherwise autoreleased,
// so whoever keeps it must retain it or put it in a container that does.
template <typename T>
T* createAutoreleased()
{
    T* object = new (std::nothrow) T();
    if (object == nullptr)
        return nullptr;
    object->autorelease();
    return object;
}

// Runs init before autorelease, so a record that fails it can be deleted at once without the pool
// still holding its pointer.
template <typename T>
T* createInitialised()
{
    T* object = new (std::nothrow) T();
    if (object == nullptr)
        return nullptr;
    if (!object->init()) {
        delete object;
        return nullptr;
    }
    object->autorelease();
    return object;
}

constexpr double kPi = M_PI;

// Colours are a file's ints: a difference past the int range is held at its edge.
int colourDifference(int to, int from)
{
    // Widened before subtracting, so the subtraction itself cannot overflow: INT_MAX minus -1
    // gives 2147483648, which is then held at 2147483647.
    const long long difference = static_cast<long long>(to) - from;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, difference)));
}

} // namespace

// BaseData

BaseData* BaseData::create() { return createAutoreleased<BaseData>(); }

// A null source leaves the record unchanged. FrameData::copy calls this first, so a field added to
// BaseData must be listed here to be copied for frames too.
void BaseData::copy(const BaseData* other)
{
    if (other == nullptr)
        return;
    x = other->x;
    y = other->y;
    zOrder = other->zOrder;
    skewX = other->skewX;
    skewY = other->skewY;
    scaleX = other->scaleX;
    scaleY = other->scaleY;
    tweenRotate = other->tweenRotate;
    useColor = other->useColor;
    a = other->a;
    r = other->r;
    g = other->g;
    b = other->b;
}

// Fills this record with the change between two key frames. If either end is null nothing is
// written; zOrder and tweenRotate are not touched in any case.
void BaseData::subtract(BaseData* from, BaseData* to, bool limit)
{
    if (from == nullptr || to == nullptr)
        return;
    x = to->x - from->x;
    y = to->y - from->y;
    scaleX = to->scaleX - from->scaleX;
    scaleY = to->scaleY - from->scaleY;
    skewX = to->skewX - from->skewX;
    skewY = to->skewY - from->skewY;

    // One record using colour is enough, this one included. Once set here, useColor therefore
    // stays true when the same record is reused for later differences. Without colour the channels
    // become 0, meaning no change, rather than the default 255.
    if (useColor || from->useColor || to->useColor) {
        a = colourDifference(to->a, from->a);
        r = colourDifference(to->r, from->r);
        g = colourDifference(to->g, from->g);
        b = colourDifference(to->b, from->b);
        useColor = true;
    } else {
        a = r = g = b = 0;
        useColor = false;
    }

    // Picks the shorter way round: from -3 to 3 the plain difference is 6, which becomes about
    // -0.283. Just one turn is taken off, so a difference of 10 ends near 3.717, still above π.
    if (limit) {
        constexpr float kTwoPi = 6.2831855f;
        if (static_cast<double>(skewX) > kPi)
            skewX -= kTwoPi;
        if (static_cast<double>(skewX) < -kPi)
            skewX += kTwoPi;
        if (static_cast<double>(skewY) > kPi)
            skewY -= kTwoPi;
        if (static_cast<double>(skewY) < -kPi)
            skewY += kTwoPi;
    }

    // Extra turns are added after the wrap, which would otherwise take one off again. A
    // tweenRotate of 1 adds 2π to skewX and takes 2π from skewY; the opposite signs match how the
    // two skews describe one rotation.
    if (to->tweenRotate != 0.0f) {
        const double turns = static_cast<double>(to->tweenRotate) * kPi * 2;
        skewX = static_cast<float>(skewX + turns);
        skewY = static_cast<float>(skewY - turns);
    }
}

void BaseData::setColor(const mica::Color4B& color)
{
    r = color.r;
    g = color.g;
    b = color.b;
    a = color.a;
}

// Keeps the low byte of each channel and does not clamp: 256 becomes 0 and -1 becomes 255.
mica::Color4B BaseData::getColor()
{
    return mica::Color4B(static_cast<uint8_t>(r & 0xff), static_cast<uint8_t>(g & 0xff),
                         static_cast<uint8_t>(b & 0xff), static_cast<uint8_t>(a & 0xff));
}

// Displays

DisplayData* DisplayData::create() { return createAutoreleased<DisplayData>(); }

// Cuts at the last point only: "arm.v2.png" gives "arm.v2", "hand" stays "hand", and ".png" gives
// an empty name, for which the display factory makes a skin without a frame.
std::string DisplayData::changeDisplayToTexture(const std::string& displayName)
{
    const size_t point = displayName.rfind('.');
    return point == std::string::npos ? displayName : displayName.substr(0, point);
}

void DisplayData::copy(DisplayData* other)
{
    if (other == nullptr)
        return;
    displayName = other->displayName;
    displayType = other->displayType;
}

SpriteDisplayData* SpriteDisplayData::create() { return createAutoreleased<SpriteDisplayData>(); }

// The skin offset is copied only from another sprite record. From any other kind, just the name
// and type are taken, and skinData keeps its values.
void SpriteDisplayData::copy(DisplayData* other)
{
    DisplayData::copy(other);
    if (auto* sprite = dynamic_cast<SpriteDisplayData*>(other))
        skinData.copy(&sprite->skinData);
}

ArmatureDisplayData* ArmatureDisplayData::create() { return createAutoreleased<ArmatureDisplayData>(); }

ParticleDisplayData* ParticleDisplayData::create() { return createAutoreleased<ParticleDisplayData>(); }

// Bones and armatures

BoneData* BoneData::create() { return createInitialised<BoneData>(); }

bool BoneData::init() { return true; }

// The position in the list is the display index that key frames and the display manager use, so
// the order of adding matters.
void BoneData::addDisplayData(DisplayData* displayData)
{
    if (displayData != nullptr)
        displayDataList.pushBack(displayData);
}

DisplayData* BoneData::getDisplayData(int index) { return displayDataList.at(index); }

ArmatureData* ArmatureData::create() { return createInitialised<ArmatureData>(); }

bool ArmatureData::init() { return true; }

// The bone's name is read once, as the key. Renaming the bone afterwards does not move it in the
// map.
void ArmatureData::addBoneData(BoneData* boneData)
{
    if (boneData != nullptr)
        boneDataMap.insert(boneData->name, boneData);
}

BoneData* ArmatureData::getBoneData(const std::string& boneName) { return boneDataMap.at(boneName); }

// Frames and movements

FrameData* FrameData::create() { return createAutoreleased<FrameData>(); }

FrameData::~FrameData() { delete[] easingParams; }

// Takes any BaseData: a plain one supplies only the transform and colour, a FrameData also its
// timing, easing, display and blend values. The frame index and the event, movement and sound
// names keep their own values.
void FrameData::copy(const BaseData* other)
{
    BaseData::copy(other);
    const auto* frame = dynamic_cast<const FrameData*>(other);
    // Copying a frame onto itself must stop here, since the delete below would free the array it
    // is about to read.
    if (frame == nullptr || frame == this)
        return;
    duration = frame->duration;
    displayIndex = frame->displayIndex;
    tweenEasing = frame->tweenEasing;
    easingParamCount = frame->easingParamCount;
    delete[] easingParams;
    // Cleared before the new allocation: if that throws, the destructor must not free the old
    // array a second time.
    easingParams = nullptr;
    // Each frame gets an array of its own, because each destructor deletes its own. A count
    // without an array, or a count of zero or less, ends as count 0 with a null pointer, so the
    // two always agree after a copy.
    if (easingParamCount > 0 && frame->easingParams != nullptr) {
        easingParams = new float[static_cast<size_t>(easingParamCount)];
        std::memcpy(easingParams, frame->easingParams, sizeof(float) * static_cast<size_t>(easingParamCount));
    } else {
        easingParamCount = 0;
    }
    blendFunc = frame->blendFunc;
    tweenFrame = frame->tweenFrame;
}

MovementBoneData* MovementBoneData::create() { return createInitialised<MovementBoneData>(); }

bool MovementBoneData::init() { return true; }

// Frames are kept in the order they are added; nothing here sorts them by frameIndex.
void MovementBoneData::addFrameData(FrameData* frameData)
{
    if (frameData != nullptr)
        frameList.pushBack(frameData);
}

FrameData* MovementBoneData::getFrameData(int index) { return frameList.at(index); }

MovementData* MovementData::create() { return createAutoreleased<MovementData>(); }

// Filed under the name of the bone it moves, which is how getMovementBoneData finds it.
void MovementData::addMovementBoneData(MovementBoneData* movBoneData)
{
    if (movBoneData != nullptr)
        movementBoneDataMap.insert(movBoneData->name, movBoneData);
}

MovementBoneData* MovementData::getMovementBoneData(const std::string& boneName)
{
    return movementBoneDataMap.at(boneName);
}

AnimationData* AnimationData::create() { return createAutoreleased<AnimationData>(); }

void AnimationData::addMovement(MovementData* movData)
{
    if (movData == nullptr)
        return;
    // Adding "run" twice leaves one entry in the map but two in movementNames, so the length of
    // the names list can exceed getMovementCount.
    movementDataMap.insert(movData->name, movData);
    movementNames.push_back(movData->name);
}

MovementData* AnimationData::getMovement(const std::string& movementName)
{
    return movementDataMap.at(movementName);
}

// Textures and contours

ContourData* ContourData::create() { return createInitialised<ContourData>(); }

bool ContourData::init() { return true; }

// Stores a copy of the point. The parameter is a non-const reference, so callers need a named
// Vec2, not a temporary.
void ContourData::addVertex(mica::Vec2& vertex) { vertexList.push_back(vertex); }

TextureData* TextureData::create() { return createInitialised<TextureData>(); }

bool TextureData::init() { return true; }

void TextureData::addContourData(ContourData* contourData)
{
    if (contourData != nullptr)
        contourDataList.pushBack(contourData);
}

ContourData* TextureData::getContourData(int index) { return contourDataList.at(index); }

} // namespace studio
