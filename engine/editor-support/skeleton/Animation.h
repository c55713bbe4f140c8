#pragma once

#include <cstdint>

/**
 * @file
 * @brief Animations and their timelines. A timeline keys one property (of a bone, slot, IK
 * constraint or attachment, or the draw order, or fired events) at frame times; applying it at a
 * time sets or blends that property with weight alpha. Frames must be in increasing time order.
 */

namespace mica {
namespace skeleton {

struct skAttachment;
struct skEvent;
struct skSkeleton;

/// The most events one apply appends to an events array; further events of that apply are dropped.
constexpr int32_t SK_MAX_FIRED_EVENTS = 64;

enum skTimelineType {
    SK_TIMELINE_SCALE = 0,
    SK_TIMELINE_ROTATE = 1,
    SK_TIMELINE_TRANSLATE = 2,
    SK_TIMELINE_COLOR = 3,
    SK_TIMELINE_ATTACHMENT = 4,
    SK_TIMELINE_EVENT = 5,
    SK_TIMELINE_DRAWORDER = 6,
    SK_TIMELINE_FFD = 7,
    SK_TIMELINE_IKCONSTRAINT = 8,
};

struct skTimeline;
using skTimelineApply = void (*)(const skTimeline* timeline, skSkeleton* skeleton, float lastTime, float time,
                                 skEvent** firedEvents, int32_t* eventsCount, float alpha);
struct _skTimelineVtable {
    skTimelineApply apply;
    void (*dispose)(skTimeline* timeline);
};

struct skTimeline {
    int32_t type;
    _skTimelineVtable* vtable;
};

void skTimeline_dispose(skTimeline* timeline);
void skTimeline_apply(const skTimeline* timeline, skSkeleton* skeleton, float lastTime, float time,
                      skEvent** firedEvents, int32_t* eventsCount, float alpha);

/// 19 floats per gap between frames: kind (0 linear, 1 stepped, 2 Bézier), then nine points.
struct skCurveTimeline : skTimeline {
    float* curves;
};

void _spCurveTimeline_init(skCurveTimeline* timeline, int32_t type, int32_t frameCount,
                           void (*dispose)(skTimeline* timeline), skTimelineApply apply);
void _spCurveTimeline_deinit(skCurveTimeline* timeline);
void skCurveTimeline_setLinear(skCurveTimeline* timeline, int32_t frameIndex);
void skCurveTimeline_setStepped(skCurveTimeline* timeline, int32_t frameIndex);
void skCurveTimeline_setCurve(skCurveTimeline* timeline, int32_t frameIndex, float cx1, float cy1, float cx2,
                              float cy2);
float skCurveTimeline_getCurvePercent(const skCurveTimeline* timeline, int32_t frameIndex, float percent);

/// Rotate, translate, scale, colour and IK timelines: `framesCount` floats, a fixed count per frame.
struct skBaseTimeline : skCurveTimeline {
    int32_t framesCount;
    float* frames;
    union {
        int32_t boneIndex;
        int32_t slotIndex;
        int32_t ikConstraintIndex;
    };
};

skBaseTimeline* _spBaseTimeline_create(int32_t frameCount, int32_t type, int32_t frameSize, skTimelineApply apply);
void _spBaseTimeline_dispose(skTimeline* timeline);

using skRotateTimeline = skBaseTimeline;
skRotateTimeline* skRotateTimeline_create(int32_t frameCount);
void skRotateTimeline_setFrame(skRotateTimeline* timeline, int32_t frameIndex, float time, float angle);

using skTranslateTimeline = skBaseTimeline;
skTranslateTimeline* skTranslateTimeline_create(int32_t frameCount);
/// Also the frame setter of scale timelines.
void skTranslateTimeline_setFrame(skTranslateTimeline* timeline, int32_t frameIndex, float time, float x, float y);

using skScaleTimeline = skBaseTimeline;
skScaleTimeline* skScaleTimeline_create(int32_t frameCount);

using skColorTimeline = skBaseTimeline;
skColorTimeline* skColorTimeline_create(int32_t frameCount);
void skColorTimeline_setFrame(skColorTimeline* timeline, int32_t frameIndex, float time, float r, float g,
                              float b, float a);

using skIkConstraintTimeline = skBaseTimeline;
skIkConstraintTimeline* skIkConstraintTimeline_create(int32_t frameCount);
void skIkConstraintTimeline_setFrame(skIkConstraintTimeline* timeline, int32_t frameIndex, float time, float mix,
                                     int32_t bendDirection);

struct skAttachmentTimeline : skTimeline {
    int32_t framesCount;
    float* frames;
    int32_t slotIndex;
    char** attachmentNames;
};

skAttachmentTimeline* skAttachmentTimeline_create(int32_t frameCount);
void skAttachmentTimeline_setFrame(skAttachmentTimeline* timeline, int32_t frameIndex, float time,
                                   const char* attachmentName);

struct skEventTimeline : skTimeline {
    int32_t framesCount;
    float* frames;
    skEvent** events;
};

skEventTimeline* skEventTimeline_create(int32_t frameCount);
/// Takes ownership of the event.
void skEventTimeline_setFrame(skEventTimeline* timeline, int32_t frameIndex, float time, skEvent* event);

struct skDrawOrderTimeline : skTimeline {
    int32_t framesCount;
    float* frames;
    /// Per frame: the setup index of the slot at each draw position, or null for the setup order.
    int32_t** drawOrders;
    int32_t slotsCount;
};

skDrawOrderTimeline* skDrawOrderTimeline_create(int32_t frameCount, int32_t slotsCount);
void skDrawOrderTimeline_setFrame(skDrawOrderTimeline* timeline, int32_t frameIndex, float time,
                                  const int32_t* drawOrder);

struct skFFDTimeline : skCurveTimeline {
    int32_t framesCount;
    float* frames;
    int32_t frameVerticesCount;
    float** frameVertices;
    int32_t slotIndex;
    skAttachment* attachment;
};

skFFDTimeline* skFFDTimeline_create(int32_t frameCount, int32_t frameVerticesCount);
void skFFDTimeline_setFrame(skFFDTimeline* timeline, int32_t frameIndex, float time, const float* vertices);

struct skAnimation {
    char* name;
    float duration;
    int32_t timelinesCount;
    skTimeline** timelines;
};

skAnimation* skAnimation_create(const char* name, int32_t timelinesCount);
void skAnimation_dispose(skAnimation* animation);
/**
 * @brief Applies every timeline with alpha 1. A looping animation of non-zero duration wraps both
 * times. `events` (null when not wanted) receives fired events after the `eventsCount` already in
 * it, up to SK_MAX_FIRED_EVENTS.
 */
void skAnimation_apply(const skAnimation* animation, skSkeleton* skeleton, float lastTime, float time, int32_t loop,
                       skEvent** events, int32_t* eventsCount);
void skAnimation_mix(const skAnimation* animation, skSkeleton* skeleton, float lastTime, float time, int32_t loop,
                     skEvent** events, int32_t* eventsCount, float alpha);
/// How a clock moved from lastTime to time.
enum skPlayDirection {
    /// lastTime > time is a loop wrap.
    SK_PLAY_FORWARD = 0,
    /// The keys in [time, lastTime) fire, last first; time > lastTime is a wrap of a looping clock.
    SK_PLAY_BACKWARD = 1,
};
/// skAnimation_mix with room for `eventsCapacity` events in `events` instead of SK_MAX_FIRED_EVENTS,
/// for a clock that moved in `direction`.
void skAnimation_mixEvents(const skAnimation* animation, skSkeleton* skeleton, float lastTime, float time,
                           int32_t loop, skEvent** events, int32_t* eventsCount, int32_t eventsCapacity, float alpha,
                           skPlayDirection direction = SK_PLAY_FORWARD);
/// The frames of all its event timelines: the most events one apply can fire.
int32_t skAnimation_countEventFrames(const skAnimation* animation);

} // namespace skeleton
} // namespace mica
