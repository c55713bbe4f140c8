#include "editor-support/skeleton/Animation.h"

#include <cmath>
#include <cstring>

#include "editor-support/skeleton/Extension.h"
#include "editor-support/skeleton/Skeleton.h"

namespace mica {
namespace skeleton {

namespace {
constexpr int kCurveLinear = 0;
constexpr int kCurveStepped = 1;
constexpr int kCurveBezier = 2;
constexpr int kBezierSegments = 10;
constexpr int kBezierSize = kBezierSegments * 2 - 1;
/// Past every frame time: applies the last key of a timeline that wrapped.
constexpr float kEndOfTime = 2147483648.0f;

float wrapDegrees(float degrees)
{
    /* Subtracting 360 no longer changes a huge float, and never an infinite one */
    if (!(std::fabs(degrees) <= 3600))
        degrees = std::fmod(degrees, 360.0f);
    while (degrees > 180)
        degrees -= 360;
    while (degrees < -180)
        degrees += 360;
    return degrees;
}

float clamp01(float value)
{
    return value < 0 ? 0 : (value > 1 ? 1 : value);
}

/// Float index of the first frame (of `step` floats) whose time is greater than `time`.
int32_t binarySearch(const float* values, int32_t valuesLength, float target, int32_t step)
{
    int32_t low = 0;
    int32_t high = valuesLength / step - 2;
    if (high <= 0)
        return step;
    int32_t current = high / 2;
    while (true) {
        if (values[(current + 1) * step] <= target)
            low = current + 1;
        else
            high = current;
        if (low == high)
            return (low + 1) * step;
        current = (low + high) / 2;
    }
}

int32_t binarySearch1(const float* values, int32_t valuesLength, float target)
{
    return binarySearch(values, valuesLength, target, 1);
}

/// Percent between the frame before `frameIndex` (float index) and it, through the gap's curve.
float framePercent(const skBaseTimeline* self, int32_t frameIndex, int32_t frameSize, float time)
{
    const float frameTime = self->frames[frameIndex];
    const float previousTime = self->frames[frameIndex - frameSize];
    const float percent = clamp01(1 - (time - frameTime) / (previousTime - frameTime));
    return skCurveTimeline_getCurvePercent(self, frameIndex / frameSize - 1, percent);
}
} // namespace

void skTimeline_dispose(skTimeline* timeline)
{
    if (timeline)
        timeline->vtable->dispose(timeline);
}

void skTimeline_apply(const skTimeline* timeline, skSkeleton* skeleton, float lastTime, float time,
                      skEvent** firedEvents, int32_t* eventsCount, float alpha)
{
    timeline->vtable->apply(timeline, skeleton, lastTime, time, firedEvents, eventsCount, alpha);
}

// Curves ---------------------------------------------------------------------------------------

void _spCurveTimeline_init(skCurveTimeline* self, int32_t type, int32_t frameCount,
                           void (*dispose)(skTimeline* timeline), skTimelineApply apply)
{
    self->type = type;
    self->vtable = SK_CALLOC(_skTimelineVtable, 1);
    self->vtable->dispose = dispose;
    self->vtable->apply = apply;
    const int32_t gaps = frameCount > 1 ? frameCount - 1 : 1;
    self->curves = SK_CALLOC(float, static_cast<std::size_t>(gaps) * (kBezierSize + 1));
}

void _spCurveTimeline_deinit(skCurveTimeline* self)
{
    SK_FREE(self->vtable);
    SK_FREE(self->curves);
}

void skCurveTimeline_setLinear(skCurveTimeline* self, int32_t frameIndex)
{
    self->curves[frameIndex * (kBezierSize + 1)] = kCurveLinear;
}

void skCurveTimeline_setStepped(skCurveTimeline* self, int32_t frameIndex)
{
    self->curves[frameIndex * (kBezierSize + 1)] = kCurveStepped;
}

void skCurveTimeline_setCurve(skCurveTimeline* self, int32_t frameIndex, float cx1, float cy1, float cx2, float cy2)
{
    /* Forward differences over ten segments */
    const float subdiv3 = 0.001f;
    const float pre1 = 0.3f;
    const float pre2 = 0.03f;
    const float pre4 = 0.06f;
    const float pre5 = 0.006f;
    const float tmp1x = -cx1 * 2 + cx2;
    const float tmp1y = -cy1 * 2 + cy2;
    const float tmp2x = (cx1 - cx2) * 3 + 1;
    const float tmp2y = (cy1 - cy2) * 3 + 1;
    float dfx = cx1 * pre1 + tmp1x * pre2 + tmp2x * subdiv3;
    float dfy = cy1 * pre1 + tmp1y * pre2 + tmp2y * subdiv3;
    float ddfx = tmp1x * pre4 + tmp2x * pre5;
    float ddfy = tmp1y * pre4 + tmp2y * pre5;
    const float dddfx = tmp2x * pre5;
    const float dddfy = tmp2y * pre5;
    float x = dfx;
    float y = dfy;
    const int32_t start = frameIndex * (kBezierSize + 1);
    self->curves[start] = kCurveBezier;
    for (int32_t i = start + 1; i < start + kBezierSize; i += 2) {
        self->curves[i] = x;
        self->curves[i + 1] = y;
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        x += dfx;
        y += dfy;
    }
}

float skCurveTimeline_getCurvePercent(const skCurveTimeline* self, int32_t frameIndex, float percent)
{
    const int32_t start = frameIndex * (kBezierSize + 1);
    const float kind = self->curves[start];
    if (kind == kCurveLinear)
        return percent;
    if (kind == kCurveStepped)
        return 0;
    float x = 0;
    for (int32_t i = start + 1; i < start + kBezierSize; i += 2) {
        x = self->curves[i];
        if (x >= percent) {
            float prevX = 0;
            float prevY = 0;
            if (i != start + 1) {
                prevX = self->curves[i - 2];
                prevY = self->curves[i - 1];
            }
            const float y = self->curves[i + 1];
            return prevY + (y - prevY) * (percent - prevX) / (x - prevX);
        }
    }
    const float y = self->curves[start + kBezierSize - 1];
    return y + (1 - y) * (percent - x) / (1 - x);
}

// Keyed timelines ------------------------------------------------------------------------------

void _spBaseTimeline_dispose(skTimeline* timeline)
{
    auto* self = static_cast<skBaseTimeline*>(timeline);
    _spCurveTimeline_deinit(self);
    SK_FREE(self->frames);
    SK_FREE(self);
}

skBaseTimeline* _spBaseTimeline_create(int32_t frameCount, int32_t type, int32_t frameSize, skTimelineApply apply)
{
    auto* self = SK_CALLOC(skBaseTimeline, 1);
    _spCurveTimeline_init(self, type, frameCount, _spBaseTimeline_dispose, apply);
    self->framesCount = frameCount * frameSize;
    self->frames = SK_CALLOC(float, self->framesCount > 0 ? self->framesCount : 1);
    return self;
}

namespace {
constexpr int32_t kRotateFrameSize = 2;
constexpr int32_t kTranslateFrameSize = 3;
constexpr int32_t kColorFrameSize = 5;
constexpr int32_t kIkFrameSize = 3;

void applyRotate(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                 float alpha)
{
    const auto* self = static_cast<const skBaseTimeline*>(timeline);
    const float* frames = self->frames;
    if (self->framesCount < kRotateFrameSize || time < frames[0])
        return;
    skBone* bone = skeleton->bones[self->boneIndex];
    if (time >= frames[self->framesCount - kRotateFrameSize]) {
        const float amount =
            wrapDegrees(bone->data->rotation + frames[self->framesCount - 1] - bone->rotation);
        bone->rotation += amount * alpha;
        return;
    }
    const int32_t frameIndex = binarySearch(frames, self->framesCount, time, kRotateFrameSize);
    const float previous = frames[frameIndex - 1];
    const float percent = framePercent(self, frameIndex, kRotateFrameSize, time);
    const float delta = wrapDegrees(frames[frameIndex + 1] - previous);
    const float amount = wrapDegrees(bone->data->rotation + (previous + delta * percent) - bone->rotation);
    bone->rotation += amount * alpha;
}

void applyTranslate(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                    float alpha)
{
    const auto* self = static_cast<const skBaseTimeline*>(timeline);
    const float* frames = self->frames;
    if (self->framesCount < kTranslateFrameSize || time < frames[0])
        return;
    skBone* bone = skeleton->bones[self->boneIndex];
    if (time >= frames[self->framesCount - kTranslateFrameSize]) {
        bone->x += (bone->data->x + frames[self->framesCount - 2] - bone->x) * alpha;
        bone->y += (bone->data->y + frames[self->framesCount - 1] - bone->y) * alpha;
        return;
    }
    const int32_t frameIndex = binarySearch(frames, self->framesCount, time, kTranslateFrameSize);
    const float prevX = frames[frameIndex - 2];
    const float prevY = frames[frameIndex - 1];
    const float percent = framePercent(self, frameIndex, kTranslateFrameSize, time);
    bone->x += (bone->data->x + prevX + (frames[frameIndex + 1] - prevX) * percent - bone->x) * alpha;
    bone->y += (bone->data->y + prevY + (frames[frameIndex + 2] - prevY) * percent - bone->y) * alpha;
}

void applyScale(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                float alpha)
{
    const auto* self = static_cast<const skBaseTimeline*>(timeline);
    const float* frames = self->frames;
    if (self->framesCount < kTranslateFrameSize || time < frames[0])
        return;
    skBone* bone = skeleton->bones[self->boneIndex];
    if (time >= frames[self->framesCount - kTranslateFrameSize]) {
        bone->scaleX += (bone->data->scaleX * frames[self->framesCount - 2] - bone->scaleX) * alpha;
        bone->scaleY += (bone->data->scaleY * frames[self->framesCount - 1] - bone->scaleY) * alpha;
        return;
    }
    const int32_t frameIndex = binarySearch(frames, self->framesCount, time, kTranslateFrameSize);
    const float prevX = frames[frameIndex - 2];
    const float prevY = frames[frameIndex - 1];
    const float percent = framePercent(self, frameIndex, kTranslateFrameSize, time);
    bone->scaleX +=
        (bone->data->scaleX * (prevX + (frames[frameIndex + 1] - prevX) * percent) - bone->scaleX) * alpha;
    bone->scaleY +=
        (bone->data->scaleY * (prevY + (frames[frameIndex + 2] - prevY) * percent) - bone->scaleY) * alpha;
}

void applyColor(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                float alpha)
{
    const auto* self = static_cast<const skBaseTimeline*>(timeline);
    const float* frames = self->frames;
    if (self->framesCount < kColorFrameSize || time < frames[0])
        return;
    float c[4];
    if (time >= frames[self->framesCount - kColorFrameSize]) {
        for (int k = 0; k < 4; ++k)
            c[k] = frames[self->framesCount - 4 + k];
    } else {
        const int32_t frameIndex = binarySearch(frames, self->framesCount, time, kColorFrameSize);
        const float percent = framePercent(self, frameIndex, kColorFrameSize, time);
        for (int k = 0; k < 4; ++k) {
            const float previous = frames[frameIndex - 4 + k];
            c[k] = previous + (frames[frameIndex + 1 + k] - previous) * percent;
        }
    }
    skSlot* slot = skeleton->slots[self->slotIndex];
    float* channels[4] = {&slot->r, &slot->g, &slot->b, &slot->a};
    for (int k = 0; k < 4; ++k) {
        if (alpha < 1)
            *channels[k] += (c[k] - *channels[k]) * alpha;
        else
            *channels[k] = c[k];
    }
}

void applyIkConstraint(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                       float alpha)
{
    const auto* self = static_cast<const skBaseTimeline*>(timeline);
    const float* frames = self->frames;
    if (self->framesCount < kIkFrameSize || time < frames[0])
        return;
    skIkConstraint* constraint = skeleton->ikConstraints[self->ikConstraintIndex];
    if (time >= frames[self->framesCount - kIkFrameSize]) {
        constraint->mix += (frames[self->framesCount - 2] - constraint->mix) * alpha;
        constraint->bendDirection = static_cast<int32_t>(frames[self->framesCount - 1]);
        return;
    }
    const int32_t frameIndex = binarySearch(frames, self->framesCount, time, kIkFrameSize);
    const float prevMix = frames[frameIndex - 2];
    const float percent = framePercent(self, frameIndex, kIkFrameSize, time);
    const float mix = prevMix + (frames[frameIndex + 1] - prevMix) * percent;
    constraint->mix += (mix - constraint->mix) * alpha;
    constraint->bendDirection = static_cast<int32_t>(frames[frameIndex - 1]);
}
} // namespace

skRotateTimeline* skRotateTimeline_create(int32_t frameCount)
{
    return _spBaseTimeline_create(frameCount, SK_TIMELINE_ROTATE, kRotateFrameSize, applyRotate);
}

void skRotateTimeline_setFrame(skRotateTimeline* self, int32_t frameIndex, float time, float angle)
{
    frameIndex *= kRotateFrameSize;
    self->frames[frameIndex] = time;
    self->frames[frameIndex + 1] = angle;
}

skTranslateTimeline* skTranslateTimeline_create(int32_t frameCount)
{
    return _spBaseTimeline_create(frameCount, SK_TIMELINE_TRANSLATE, kTranslateFrameSize, applyTranslate);
}

void skTranslateTimeline_setFrame(skTranslateTimeline* self, int32_t frameIndex, float time, float x, float y)
{
    frameIndex *= kTranslateFrameSize;
    self->frames[frameIndex] = time;
    self->frames[frameIndex + 1] = x;
    self->frames[frameIndex + 2] = y;
}

skScaleTimeline* skScaleTimeline_create(int32_t frameCount)
{
    return _spBaseTimeline_create(frameCount, SK_TIMELINE_SCALE, kTranslateFrameSize, applyScale);
}

skColorTimeline* skColorTimeline_create(int32_t frameCount)
{
    return _spBaseTimeline_create(frameCount, SK_TIMELINE_COLOR, kColorFrameSize, applyColor);
}

void skColorTimeline_setFrame(skColorTimeline* self, int32_t frameIndex, float time, float r, float g, float b,
                              float a)
{
    frameIndex *= kColorFrameSize;
    self->frames[frameIndex] = time;
    self->frames[frameIndex + 1] = r;
    self->frames[frameIndex + 2] = g;
    self->frames[frameIndex + 3] = b;
    self->frames[frameIndex + 4] = a;
}

skIkConstraintTimeline* skIkConstraintTimeline_create(int32_t frameCount)
{
    return _spBaseTimeline_create(frameCount, SK_TIMELINE_IKCONSTRAINT, kIkFrameSize, applyIkConstraint);
}

void skIkConstraintTimeline_setFrame(skIkConstraintTimeline* self, int32_t frameIndex, float time, float mix,
                                     int32_t bendDirection)
{
    frameIndex *= kIkFrameSize;
    self->frames[frameIndex] = time;
    self->frames[frameIndex + 1] = mix;
    self->frames[frameIndex + 2] = static_cast<float>(bendDirection);
}

// Attachment -----------------------------------------------------------------------------------

namespace {
void applyAttachment(const skTimeline* timeline, skSkeleton* skeleton, float lastTime, float time,
                     skEvent** firedEvents, int32_t* eventsCount, float alpha)
{
    const auto* self = static_cast<const skAttachmentTimeline*>(timeline);
    const float* frames = self->frames;
    if (self->framesCount < 1)
        return;
    if (time < frames[0]) {
        if (lastTime > time)
            applyAttachment(timeline, skeleton, lastTime, kEndOfTime, firedEvents, eventsCount, alpha);
        return;
    }
    if (lastTime > time)
        lastTime = -1;
    const int32_t frameIndex = time >= frames[self->framesCount - 1]
                                   ? self->framesCount - 1
                                   : binarySearch1(frames, self->framesCount, time) - 1;
    if (frames[frameIndex] < lastTime)
        return;
    const char* name = self->attachmentNames[frameIndex];
    skSlot_setAttachment(skeleton->slots[self->slotIndex],
                         name ? skSkeleton_getAttachmentForSlotIndex(skeleton, self->slotIndex, name) : nullptr);
}

void disposeAttachmentTimeline(skTimeline* timeline)
{
    auto* self = static_cast<skAttachmentTimeline*>(timeline);
    for (int32_t i = 0; i < self->framesCount; ++i)
        SK_FREE(self->attachmentNames[i]);
    SK_FREE(self->attachmentNames);
    SK_FREE(self->frames);
    SK_FREE(self->vtable);
    SK_FREE(self);
}
} // namespace

skAttachmentTimeline* skAttachmentTimeline_create(int32_t frameCount)
{
    auto* self = SK_CALLOC(skAttachmentTimeline, 1);
    self->type = SK_TIMELINE_ATTACHMENT;
    self->vtable = SK_CALLOC(_skTimelineVtable, 1);
    self->vtable->apply = applyAttachment;
    self->vtable->dispose = disposeAttachmentTimeline;
    self->framesCount = frameCount;
    self->frames = SK_CALLOC(float, frameCount > 0 ? frameCount : 1);
    self->attachmentNames = SK_CALLOC(char*, frameCount > 0 ? frameCount : 1);
    return self;
}

void skAttachmentTimeline_setFrame(skAttachmentTimeline* self, int32_t frameIndex, float time,
                                   const char* attachmentName)
{
    self->frames[frameIndex] = time;
    char* copy = _spUtil_copyString(attachmentName);
    SK_FREE(self->attachmentNames[frameIndex]);
    self->attachmentNames[frameIndex] = copy;
}

// Events ---------------------------------------------------------------------------------------

namespace {
void fireEvents(const skEventTimeline* self, float lastTime, float time, skEvent** firedEvents,
                int32_t* eventsCount, int32_t capacity)
{
    const float* frames = self->frames;
    const int32_t frameCount = self->framesCount;
    if (!firedEvents || frameCount < 1)
        return;
    if (lastTime > time) {
        // A last time past the end of time (a huge time scale) has nothing left before the end.
        if (time >= kEndOfTime)
            return;
        fireEvents(self, lastTime, kEndOfTime, firedEvents, eventsCount, capacity);
        lastTime = -1;
    } else if (lastTime >= frames[frameCount - 1]) {
        return;
    }
    if (time < frames[0])
        return;
    int32_t frameIndex = 0;
    if (lastTime >= frames[0]) {
        frameIndex = binarySearch1(frames, frameCount, lastTime);
        // After a wrap the last time is -1: keys a file put before it have all been fired.
        if (frameIndex >= frameCount)
            return;
        const float frameTime = frames[frameIndex];
        while (frameIndex > 0 && frames[frameIndex - 1] == frameTime)
            --frameIndex;
    }
    for (; frameIndex < frameCount && time >= frames[frameIndex]; ++frameIndex) {
        if (*eventsCount >= capacity)
            return;
        firedEvents[(*eventsCount)++] = self->events[frameIndex];
    }
}

void applyEvent(const skTimeline* timeline, skSkeleton*, float lastTime, float time, skEvent** firedEvents,
                int32_t* eventsCount, float)
{
    fireEvents(static_cast<const skEventTimeline*>(timeline), lastTime, time, firedEvents, eventsCount,
               SK_MAX_FIRED_EVENTS);
}

void disposeEventTimeline(skTimeline* timeline)
{
    auto* self = static_cast<skEventTimeline*>(timeline);
    for (int32_t i = 0; i < self->framesCount; ++i)
        skEvent_dispose(self->events[i]);
    SK_FREE(self->events);
    SK_FREE(self->frames);
    SK_FREE(self->vtable);
    SK_FREE(self);
}
} // namespace

skEventTimeline* skEventTimeline_create(int32_t frameCount)
{
    auto* self = SK_CALLOC(skEventTimeline, 1);
    self->type = SK_TIMELINE_EVENT;
    self->vtable = SK_CALLOC(_skTimelineVtable, 1);
    self->vtable->apply = applyEvent;
    self->vtable->dispose = disposeEventTimeline;
    self->framesCount = frameCount;
    self->frames = SK_CALLOC(float, frameCount > 0 ? frameCount : 1);
    self->events = SK_CALLOC(skEvent*, frameCount > 0 ? frameCount : 1);
    return self;
}

void skEventTimeline_setFrame(skEventTimeline* self, int32_t frameIndex, float time, skEvent* event)
{
    self->frames[frameIndex] = time;
    if (self->events[frameIndex] != event)
        skEvent_dispose(self->events[frameIndex]);
    self->events[frameIndex] = event;
}

// Draw order -----------------------------------------------------------------------------------

namespace {
void applyDrawOrder(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                    float)
{
    const auto* self = static_cast<const skDrawOrderTimeline*>(timeline);
    const float* frames = self->frames;
    if (self->framesCount < 1 || time < frames[0])
        return;
    const int32_t frameIndex = time >= frames[self->framesCount - 1]
                                   ? self->framesCount - 1
                                   : binarySearch1(frames, self->framesCount, time) - 1;
    const int32_t* order = self->drawOrders[frameIndex];
    const int32_t count = self->slotsCount < skeleton->slotsCount ? self->slotsCount : skeleton->slotsCount;
    if (!order) {
        for (int32_t i = 0; i < skeleton->slotsCount; ++i)
            skeleton->drawOrder[i] = skeleton->slots[i];
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slotIndex = order[i];
        if (slotIndex >= 0 && slotIndex < skeleton->slotsCount)
            skeleton->drawOrder[i] = skeleton->slots[slotIndex];
    }
}

void disposeDrawOrderTimeline(skTimeline* timeline)
{
    auto* self = static_cast<skDrawOrderTimeline*>(timeline);
    for (int32_t i = 0; i < self->framesCount; ++i)
        SK_FREE(self->drawOrders[i]);
    SK_FREE(self->drawOrders);
    SK_FREE(self->frames);
    SK_FREE(self->vtable);
    SK_FREE(self);
}
} // namespace

skDrawOrderTimeline* skDrawOrderTimeline_create(int32_t frameCount, int32_t slotsCount)
{
    auto* self = SK_CALLOC(skDrawOrderTimeline, 1);
    self->type = SK_TIMELINE_DRAWORDER;
    self->vtable = SK_CALLOC(_skTimelineVtable, 1);
    self->vtable->apply = applyDrawOrder;
    self->vtable->dispose = disposeDrawOrderTimeline;
    self->framesCount = frameCount;
    self->frames = SK_CALLOC(float, frameCount > 0 ? frameCount : 1);
    self->drawOrders = SK_CALLOC(int32_t*, frameCount > 0 ? frameCount : 1);
    self->slotsCount = slotsCount;
    return self;
}

void skDrawOrderTimeline_setFrame(skDrawOrderTimeline* self, int32_t frameIndex, float time,
                                  const int32_t* drawOrder)
{
    self->frames[frameIndex] = time;
    SK_FREE(self->drawOrders[frameIndex]);
    self->drawOrders[frameIndex] = nullptr;
    if (drawOrder) {
        int32_t* copy = SK_MALLOC(int32_t, self->slotsCount > 0 ? self->slotsCount : 1);
        std::memcpy(copy, drawOrder, sizeof(int32_t) * static_cast<std::size_t>(self->slotsCount));
        self->drawOrders[frameIndex] = copy;
    }
}

// Deform ---------------------------------------------------------------------------------------

namespace {
void applyFFD(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
              float alpha)
{
    const auto* self = static_cast<const skFFDTimeline*>(timeline);
    skSlot* slot = skeleton->slots[self->slotIndex];
    if (slot->attachment != self->attachment || self->framesCount < 1)
        return;
    const float* frames = self->frames;
    if (time < frames[0]) {
        slot->deformCount = 0;
        return;
    }
    const int32_t count = self->frameVerticesCount;
    if (slot->deformCount < count && slot->deformCapacity < count) {
        SK_FREE(slot->deformVertices);
        slot->deformVertices = SK_CALLOC(float, count > 0 ? count : 1);
        slot->deformCapacity = count;
    }
    if (slot->deformCount != count)
        alpha = 1;
    slot->deformCount = count;
    float* vertices = slot->deformVertices;

    if (time >= frames[self->framesCount - 1]) {
        const float* last = self->frameVertices[self->framesCount - 1];
        if (!last)
            return;
        for (int32_t i = 0; i < count; ++i)
            vertices[i] = alpha < 1 ? vertices[i] + (last[i] - vertices[i]) * alpha : last[i];
        return;
    }
    const int32_t frameIndex = binarySearch1(frames, self->framesCount, time);
    const float frameTime = frames[frameIndex];
    float percent = clamp01(1 - (time - frameTime) / (frames[frameIndex - 1] - frameTime));
    percent = skCurveTimeline_getCurvePercent(self, frameIndex - 1, percent);
    const float* previous = self->frameVertices[frameIndex - 1];
    const float* next = self->frameVertices[frameIndex];
    if (!previous || !next)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const float value = previous[i] + (next[i] - previous[i]) * percent;
        vertices[i] = alpha < 1 ? vertices[i] + (value - vertices[i]) * alpha : value;
    }
}

void disposeFFDTimeline(skTimeline* timeline)
{
    auto* self = static_cast<skFFDTimeline*>(timeline);
    _spCurveTimeline_deinit(self);
    for (int32_t i = 0; i < self->framesCount; ++i)
        SK_FREE(self->frameVertices[i]);
    SK_FREE(self->frameVertices);
    SK_FREE(self->frames);
    SK_FREE(self);
}
} // namespace

skFFDTimeline* skFFDTimeline_create(int32_t frameCount, int32_t frameVerticesCount)
{
    auto* self = SK_CALLOC(skFFDTimeline, 1);
    _spCurveTimeline_init(self, SK_TIMELINE_FFD, frameCount, disposeFFDTimeline, applyFFD);
    self->framesCount = frameCount;
    self->frames = SK_CALLOC(float, frameCount > 0 ? frameCount : 1);
    self->frameVertices = SK_CALLOC(float*, frameCount > 0 ? frameCount : 1);
    self->frameVerticesCount = frameVerticesCount;
    return self;
}

void skFFDTimeline_setFrame(skFFDTimeline* self, int32_t frameIndex, float time, const float* vertices)
{
    self->frames[frameIndex] = time;
    SK_FREE(self->frameVertices[frameIndex]);
    self->frameVertices[frameIndex] = nullptr;
    if (vertices) {
        const int32_t count = self->frameVerticesCount;
        float* copy = SK_MALLOC(float, count > 0 ? count : 1);
        std::memcpy(copy, vertices, sizeof(float) * static_cast<std::size_t>(count));
        self->frameVertices[frameIndex] = copy;
    }
}

// Animation ------------------------------------------------------------------------------------

skAnimation* skAnimation_create(const char* name, int32_t timelinesCount)
{
    auto* self = SK_CALLOC(skAnimation, 1);
    self->name = _spUtil_copyString(name);
    self->timelinesCount = timelinesCount;
    self->timelines = SK_CALLOC(skTimeline*, timelinesCount > 0 ? timelinesCount : 1);
    return self;
}

void skAnimation_dispose(skAnimation* self)
{
    if (!self)
        return;
    for (int32_t i = 0; i < self->timelinesCount; ++i)
        skTimeline_dispose(self->timelines[i]);
    SK_FREE(self->timelines);
    SK_FREE(self->name);
    SK_FREE(self);
}

void skAnimation_apply(const skAnimation* self, skSkeleton* skeleton, float lastTime, float time, int32_t loop,
                       skEvent** events, int32_t* eventsCount)
{
    skAnimation_mix(self, skeleton, lastTime, time, loop, events, eventsCount, 1);
}

void skAnimation_mix(const skAnimation* self, skSkeleton* skeleton, float lastTime, float time, int32_t loop,
                     skEvent** events, int32_t* eventsCount, float alpha)
{
    skAnimation_mixEvents(self, skeleton, lastTime, time, loop, events, eventsCount, SK_MAX_FIRED_EVENTS, alpha);
}

void skAnimation_mixEvents(const skAnimation* self, skSkeleton* skeleton, float lastTime, float time, int32_t loop,
                           skEvent** events, int32_t* eventsCount, int32_t eventsCapacity, float alpha)
{
    if (loop && self->duration != 0) {
        time = std::fmod(time, self->duration);
        /* -1 means never applied; wrapped it would become -0 and skip the events keyed at 0 */
        if (lastTime >= 0)
            lastTime = std::fmod(lastTime, self->duration);
    }
    int32_t ignored = 0;
    if (!eventsCount)
        eventsCount = &ignored;
    for (int32_t i = 0; i < self->timelinesCount; ++i) {
        const skTimeline* timeline = self->timelines[i];
        if (!timeline)
            continue;
        if (timeline->type == SK_TIMELINE_EVENT)
            fireEvents(static_cast<const skEventTimeline*>(timeline), lastTime, time, events, eventsCount,
                       eventsCapacity);
        else
            skTimeline_apply(timeline, skeleton, lastTime, time, events, eventsCount, alpha);
    }
}

int32_t skAnimation_countEventFrames(const skAnimation* self)
{
    int64_t count = 0;
    for (int32_t i = 0; i < self->timelinesCount; ++i) {
        const skTimeline* timeline = self->timelines[i];
        if (timeline && timeline->type == SK_TIMELINE_EVENT)
            count += static_cast<const skEventTimeline*>(timeline)->framesCount;
    }
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

} // namespace skeleton
} // namespace mica
