/*
 * Plays keyed skeleton animation: for a given time it finds the surrounding keys of a timeline,
 * interpolates between them and writes the result into the bones, slots, IK constraints or draw
 * order of a skeleton. An animation owns a list of timelines and runs them in list order, each
 * through its own small function table, except event timelines, which it fires directly because
 * they also need the play direction, the loop flag and the room in the caller's array. Value
 * timelines share one key search and one curve lookup, then blend from the pose already in the
 * skeleton by alpha, so the order of applies matters. Attachment and event timelines also use the
 * last time, to tell which keys the clock has just passed. Timelines are created with a fixed
 * frame count, filled frame by frame, and free what they hold when disposed.
 */
#include "editor-support/skeleton/Animation.h"

#include <cmath>
#include <cstring>

#include "editor-support/skeleton/Extension.h"
#include "editor-support/skeleton/Skeleton.h"

namespace mica {
namespace skeleton {

namespace {
// The kind is stored as a float in the first element of a gap's curve data. Linear has to stay 0,
// since a zeroed curve array must mean linear for gaps whose curve is never set.
constexpr int kCurveLinear = 0;
constexpr int kCurveStepped = 1;
constexpr int kCurveBezier = 2;
constexpr int kBezierSegments = 10;
// Ten segments meet at nine inner points, so 9 * 2 coordinates plus the kind make 19. The end
// points (0, 0) and (1, 1) are implied and not stored.
constexpr int kBezierSize = kBezierSegments * 2 - 1;

// Brings an angle into -180 to 180, both ends included, so that a difference of angles turns the
// short way: 350 becomes -10 and -190 becomes 170. An infinite angle comes out of fmod as NaN,
// which fails both loop conditions and is returned.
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

/// NaN (from infinite key times) gives 0.
float clamp01(float value)
{
    return !(value > 0) ? 0 : (value > 1 ? 1 : value);
}

/**
 * The one key search of every timeline: the index of the first of `count` frames (each `step`
 * floats, its time first) whose time is greater than `time`. 0 before the first key and for NaN,
 * `count` at or after the last key, whatever the times a file gave.
 */
int32_t frameAfter(const float* frames, int32_t count, int32_t step, float time)
{
    // Frames below `low` are known to be at or before the time, and those from `high` on are not.
    // With times 0, 1, 2 and time 1, the probe at 1 moves `low` to 2, the probe at 2 moves `high`
    // to 2, and the answer is 2.
    int32_t low = 0;
    int32_t high = count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        // The index is widened before it is multiplied, so the product cannot overflow 32 bits. A
        // NaN time fails the comparison at each probe, which drives the result to 0.
        if (frames[static_cast<std::size_t>(middle) * step] <= time)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

/// Where a time falls among a curve timeline's keys.
struct KeySpan {
    /// Float index of the last key at or before the time.
    int32_t previous;
    /// Float index of the key after it; the same key at or after the last one.
    int32_t next;
    /// 0 .. 1 from `previous` to `next`, through the gap's curve.
    float percent;
};

/// False before the first key (nothing to apply).
bool locateKey(const skCurveTimeline* self, const float* frames, int32_t framesCount, int32_t step, float time,
               KeySpan& span)
{
    // `framesCount` counts floats here, so it is divided by the floats per key. With no keys the
    // search returns 0 and the caller applies nothing.
    const int32_t count = framesCount / step;
    const int32_t after = frameAfter(frames, count, step, time);
    if (after == 0)
        return false;
    // Past the last key both indexes name that key and percent is 0, so its value is held. No
    // curve is looked up, because curve data exists only for the gaps between keys.
    if (after == count) {
        span = {(count - 1) * step, (count - 1) * step, 0};
        return true;
    }
    const float nextTime = frames[after * step];
    const float previousTime = frames[(after - 1) * step];
    // With keys at 1 and 3 and time 1.5 this is 1 - (-1.5 / -2) = 0.25. The search has just found
    // the previous time at or below `time` and the next one above it, so the divisor is not zero.
    const float percent = clamp01(1 - (time - nextTime) / (previousTime - nextTime));
    span = {(after - 1) * step, after * step, skCurveTimeline_getCurvePercent(self, after - 1, percent)};
    return true;
}

/// The value between two keys; exactly `from` at percent 0, even for an infinite key.
float between(float from, float to, float percent)
{
    // The test for 0 is needed because an infinite difference multiplied by 0 would give NaN
    // instead of `from`.
    return percent == 0 ? from : from + (to - from) * percent;
}
} // namespace

void skTimeline_dispose(skTimeline* timeline)
{
    // Null is accepted because an animation's timeline list may have entries that were never
    // filled.
    if (timeline)
        timeline->vtable->dispose(timeline);
}

void skTimeline_apply(const skTimeline* timeline, skSkeleton* skeleton, float lastTime, float time,
                      skEvent** firedEvents, int32_t* eventsCount, float alpha)
{
    // Unlike dispose, this needs a non-null timeline. Event timelines reached this way are limited
    // to SK_MAX_FIRED_EVENTS.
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
    // A curve belongs to the gap after a key, so five keys have curves 0 to 3 and the last key has
    // none. One gap is still allocated for zero or one key.
    const int32_t gaps = frameCount > 1 ? frameCount - 1 : 1;
    self->curves = SK_CALLOC(float, static_cast<std::size_t>(gaps) * (kBezierSize + 1));
}

// Frees only the shared members. The caller frees its own arrays and the object itself, and the
// object must come last.
void _spCurveTimeline_deinit(skCurveTimeline* self)
{
    SK_FREE(self->vtable);
    SK_FREE(self->curves);
}

void skCurveTimeline_setLinear(skCurveTimeline* self, int32_t frameIndex)
{
    // Only the kind changes. Points left from an earlier Bézier curve stay in the array but are
    // not read while the kind is linear.
    self->curves[frameIndex * (kBezierSize + 1)] = kCurveLinear;
}

void skCurveTimeline_setStepped(skCurveTimeline* self, int32_t frameIndex)
{
    self->curves[frameIndex * (kBezierSize + 1)] = kCurveStepped;
}

// Samples the cubic Bézier curve from (0, 0) to (1, 1) with control points (cx1, cy1) and (cx2,
// cy2) at t = 0.1 to 0.9, using additions only. Control points at one third and two thirds give
// zero second and third differences, so x advances by 0.1 each time.
void skCurveTimeline_setCurve(skCurveTimeline* self, int32_t frameIndex, float cx1, float cy1, float cx2, float cy2)
{
    /* Forward differences over ten segments */
    const float subdiv3 = 0.001f;
    // These factors come from the step of 0.1: 3 * 0.1, 3 * 0.01, 6 * 0.01 and 6 * 0.001, while
    // `subdiv3` is 0.1 cubed. Changing the number of segments means changing all five.
    const float pre1 = 0.3f;
    const float pre2 = 0.03f;
    const float pre4 = 0.06f;
    const float pre5 = 0.006f;
    // With the end points fixed at 0 and 1, the curve is 3 * c1 * t + 3 * tmp1 * t² + tmp2 * t³,
    // which is where these two terms come from.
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
    // A gap takes kBezierSize + 1 = 20 floats, with the kind at offset 0 and the x, y pairs at
    // offsets 1 to 18. The getter and the other setters must use the same stride.
    const int32_t start = frameIndex * (kBezierSize + 1);
    self->curves[start] = kCurveBezier;
    for (int32_t i = start + 1; i < start + kBezierSize; i += 2) {
        self->curves[i] = x;
        self->curves[i + 1] = y;
        // Each difference is advanced by the next higher one before the point moves, so the order
        // of these updates matters. The third difference of a cubic is constant.
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        x += dfx;
        y += dfy;
    }
}

// Turns linear progress through a gap into eased progress. `percent` must be in 0 to 1, which
// locateKey ensures by clamping.
float skCurveTimeline_getCurvePercent(const skCurveTimeline* self, int32_t frameIndex, float percent)
{
    const int32_t start = frameIndex * (kBezierSize + 1);
    const float kind = self->curves[start];
    if (kind == kCurveLinear)
        return percent;
    // Staying at 0 holds the previous key's value for the whole gap; the jump happens when the
    // time reaches the next key.
    if (kind == kCurveStepped)
        return 0;
    float x = 0;
    for (int32_t i = start + 1; i < start + kBezierSize; i += 2) {
        x = self->curves[i];
        // The first point at or beyond `percent` ends the segment to interpolate on. Between (0.1,
        // 0.05) and (0.2, 0.15), a percent of 0.15 gives 0.05 + 0.1 * 0.05 / 0.1 = 0.1.
        if (x >= percent) {
            float prevX = 0;
            float prevY = 0;
            // The first segment has no stored start, so it begins at (0, 0).
            if (i != start + 1) {
                prevX = self->curves[i - 2];
                prevY = self->curves[i - 1];
            }
            const float y = self->curves[i + 1];
            return prevY + (y - prevY) * (percent - prevX) / (x - prevX);
        }
    }
    // Beyond the ninth point the segment runs to the implied end (1, 1). From a last point of
    // (0.9, 0.8), a percent of 0.95 gives 0.8 + 0.2 * 0.05 / 0.1 = 0.9.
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

// Builds a timeline whose keys lie in one flat float array. The caller still has to set the bone,
// slot or IK constraint index, which share storage, so only the one matching the type is
// meaningful.
skBaseTimeline* _spBaseTimeline_create(int32_t frameCount, int32_t type, int32_t frameSize, skTimelineApply apply)
{
    auto* self = SK_CALLOC(skBaseTimeline, 1);
    _spCurveTimeline_init(self, type, frameCount, _spBaseTimeline_dispose, apply);
    // This is the number of floats, not of keys: four rotate keys give 8. Attachment, event, draw
    // order and deform timelines store the number of keys under the same name.
    self->framesCount = frameCount * frameSize;
    self->frames = SK_CALLOC(float, self->framesCount > 0 ? self->framesCount : 1);
    return self;
}

namespace {
// Floats per key, the time included. Creation, frame setter and apply function of a type must
// agree on the size; scale timelines use the translate layout.
constexpr int32_t kRotateFrameSize = 2;
constexpr int32_t kTranslateFrameSize = 3;
constexpr int32_t kColorFrameSize = 5;
constexpr int32_t kIkFrameSize = 3;

// Key angles are offsets from the bone's setup rotation. Before the first key the bone is left as
// it is.
void applyRotate(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                 float alpha)
{
    const auto* self = static_cast<const skBaseTimeline*>(timeline);
    const float* frames = self->frames;
    KeySpan key;
    if (!locateKey(self, frames, self->framesCount, kRotateFrameSize, time, key))
        return;
    skBone* bone = skeleton->bones[self->boneIndex];
    const float previous = frames[key.previous + 1];
    // Wrapping the difference turns the short way between keys: from 170 to -170 the difference of
    // -340 becomes 20, so halfway gives 180. At percent 0 the wrap is skipped, because with an
    // infinite key it would yield NaN.
    const float angle =
        key.percent == 0 ? previous : previous + wrapDegrees(frames[key.next + 1] - previous) * key.percent;
    // The way from the current rotation to the target is wrapped as well. From 350 towards 10 it
    // is +20, so alpha 0.5 gives 360; the stored rotation itself is not brought back into range.
    bone->rotation += wrapDegrees(bone->data->rotation + angle - bone->rotation) * alpha;
}

void applyTranslate(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                    float alpha)
{
    const auto* self = static_cast<const skBaseTimeline*>(timeline);
    const float* frames = self->frames;
    KeySpan key;
    if (!locateKey(self, frames, self->framesCount, kTranslateFrameSize, time, key))
        return;
    skBone* bone = skeleton->bones[self->boneIndex];
    const float x = between(frames[key.previous + 1], frames[key.next + 1], key.percent);
    const float y = between(frames[key.previous + 2], frames[key.next + 2], key.percent);
    // Keys are offsets from the setup position, and the bone moves the fraction alpha of the way
    // from where it is now. Alpha 1 therefore replaces whatever earlier timelines left there.
    bone->x += (bone->data->x + x - bone->x) * alpha;
    bone->y += (bone->data->y + y - bone->y) * alpha;
}

void applyScale(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                float alpha)
{
    const auto* self = static_cast<const skBaseTimeline*>(timeline);
    const float* frames = self->frames;
    KeySpan key;
    if (!locateKey(self, frames, self->framesCount, kTranslateFrameSize, time, key))
        return;
    skBone* bone = skeleton->bones[self->boneIndex];
    const float x = between(frames[key.previous + 1], frames[key.next + 1], key.percent);
    const float y = between(frames[key.previous + 2], frames[key.next + 2], key.percent);
    // Scale keys are factors of the setup scale. With setup scale 2 and key 1.5 the target is 3,
    // so a bone now at 1 goes to 2 at alpha 0.5.
    bone->scaleX += (bone->data->scaleX * x - bone->scaleX) * alpha;
    bone->scaleY += (bone->data->scaleY * y - bone->scaleY) * alpha;
}

void applyColor(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                float alpha)
{
    const auto* self = static_cast<const skBaseTimeline*>(timeline);
    const float* frames = self->frames;
    KeySpan key;
    if (!locateKey(self, frames, self->framesCount, kColorFrameSize, time, key))
        return;
    skSlot* slot = skeleton->slots[self->slotIndex];
    // The channels are listed in the order in which skColorTimeline_setFrame stores them, so `k`
    // indexes both. Colour keys are absolute and do not involve the setup colour.
    float* channels[4] = {&slot->r, &slot->g, &slot->b, &slot->a};
    for (int k = 0; k < 4; ++k) {
        const float c = between(frames[key.previous + 1 + k], frames[key.next + 1 + k], key.percent);
        // At full alpha the key value is stored directly, which avoids the rounding of adding a
        // difference to the old value.
        if (alpha < 1)
            *channels[k] += (c - *channels[k]) * alpha;
        else
            *channels[k] = c;
    }
}

void applyIkConstraint(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                       float alpha)
{
    const auto* self = static_cast<const skBaseTimeline*>(timeline);
    const float* frames = self->frames;
    KeySpan key;
    if (!locateKey(self, frames, self->framesCount, kIkFrameSize, time, key))
        return;
    skIkConstraint* constraint = skeleton->ikConstraints[self->ikConstraintIndex];
    const float mix = between(frames[key.previous + 1], frames[key.next + 1], key.percent);
    constraint->mix += (mix - constraint->mix) * alpha;
    // A direction cannot be blended, so it is taken from the previous key whatever alpha is, and
    // changes only when the next key is reached.
    constraint->bendDirection = static_cast<int32_t>(frames[key.previous + 2]);
}
} // namespace

skRotateTimeline* skRotateTimeline_create(int32_t frameCount)
{
    return _spBaseTimeline_create(frameCount, SK_TIMELINE_ROTATE, kRotateFrameSize, applyRotate);
}

void skRotateTimeline_setFrame(skRotateTimeline* self, int32_t frameIndex, float time, float angle)
{
    // Callers pass the number of the key; this turns it into the index of its first float.
    frameIndex *= kRotateFrameSize;
    self->frames[frameIndex] = time;
    self->frames[frameIndex + 1] = angle;
}

skTranslateTimeline* skTranslateTimeline_create(int32_t frameCount)
{
    return _spBaseTimeline_create(frameCount, SK_TIMELINE_TRANSLATE, kTranslateFrameSize, applyTranslate);
}

// For translate timelines x and y are offsets from the setup position, for scale timelines factors
// of the setup scale.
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
    // Stored as a float to fit the flat key array; applyIkConstraint casts it back.
    self->frames[frameIndex + 2] = static_cast<float>(bendDirection);
}

// Attachment -----------------------------------------------------------------------------------

namespace {
// Sets the attachment only when its key lies from the last time up to the current one, so a slot
// changed by other code in between is not overwritten on each apply. With keys at 0 and 1, going
// from 0.2 to 0.5 does nothing, while 0.9 to 1.1 sets the second. Alpha has no effect.
void applyAttachment(const skTimeline* timeline, skSkeleton* skeleton, float lastTime, float time, skEvent**,
                     int32_t*, float)
{
    const auto* self = static_cast<const skAttachmentTimeline*>(timeline);
    const float* frames = self->frames;
    const int32_t count = self->framesCount;
    if (count < 1)
        return;
    int32_t frameIndex = frameAfter(frames, count, 1, time) - 1;
    // With keys at 0.5 and 1.8, a loop from 1.7 to 0.2 has passed the key at 1.8 although no key
    // lies before 0.2, so that one is applied.
    if (frameIndex < 0) {
        // Wrapped before the first key: the last key still counts when it lies at or after the last time.
        if (!(lastTime > time) || frames[count - 1] < lastTime)
            return;
        frameIndex = count - 1;
    } else {
        // After a wrap the last time belongs to the previous round. Replacing it with -1 lets a
        // key between the loop start and the current time pass the next test.
        if (lastTime > time)
            lastTime = -1;
        if (frames[frameIndex] < lastTime)
            return;
    }
    // A null name clears the slot's attachment.
    const char* name = self->attachmentNames[frameIndex];
    skSlot_setAttachment(skeleton->slots[self->slotIndex],
                         name ? skSkeleton_getAttachmentForSlotIndex(skeleton, self->slotIndex, name) : nullptr);
}

void disposeAttachmentTimeline(skTimeline* timeline)
{
    auto* self = static_cast<skAttachmentTimeline*>(timeline);
    // The names are copies made by skAttachmentTimeline_setFrame. `framesCount` is also the length
    // of the array, so it must not change after creation.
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
    // The copy is made before the old name is freed, so the name already stored in this frame may
    // be passed in.
    char* copy = _spUtil_copyString(attachmentName);
    SK_FREE(self->attachmentNames[frameIndex]);
    self->attachmentNames[frameIndex] = copy;
}

// Events ---------------------------------------------------------------------------------------

namespace {
/// Appends the events keyed after `after` up to and including `upTo`, in frame order.
void fireBetween(const skEventTimeline* self, float after, float upTo, skEvent** firedEvents, int32_t* eventsCount,
                 int32_t capacity)
{
    const float* frames = self->frames;
    for (int32_t i = frameAfter(frames, self->framesCount, 1, after); i < self->framesCount && frames[i] <= upTo;
         ++i) {
        // The count includes events already in the array from other timelines, so the capacity is
        // for the whole array.
        if (*eventsCount >= capacity)
            return;
        // The caller gets a borrowed pointer. The timeline still owns the event and disposes it,
        // so fired events must not outlive the animation.
        firedEvents[(*eventsCount)++] = self->events[i];
    }
}

// Fires the keys in (lastTime, time]. Leaving out the start means two applies that meet at a key
// fire it once: 0 to 0.5 fires a key at 0.5, and 0.5 to 1 does not repeat it.
void fireEvents(const skEventTimeline* self, float lastTime, float time, skEvent** firedEvents,
                int32_t* eventsCount, int32_t capacity)
{
    // A NaN last time has to be caught here, since frameAfter answers 0 for it and all keys up to
    // `time` would fire.
    if (!firedEvents || self->framesCount < 1 || std::isnan(lastTime) || std::isnan(time))
        return;
    // With keys at 0, 0.5 and 1.5, a wrap from 1.4 to 0.1 fires 1.5 in the first pass and 0 in the
    // second.
    if (lastTime > time) {
        // Wrapped: the keys after the last time up to the end, then those from the loop start, which
        // is -1 so that keys at 0 fire; keys a file put at or before -1 have all been fired.
        fireBetween(self, lastTime, INFINITY, firedEvents, eventsCount, capacity);
        lastTime = -1;
    }
    fireBetween(self, lastTime, time, firedEvents, eventsCount, capacity);
}

/// The first of `count` frames (one float each) whose time is not below `time`.
int32_t frameAtOrAfter(const float* frames, int32_t count, float time)
{
    int32_t low = 0;
    int32_t high = count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        // The strict comparison is the difference from frameAfter: with times 0, 1, 2 and time 1
        // this search gives 1, the other gives 2.
        if (frames[middle] < time)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

/// Appends the events keyed from `downTo` up to but not including `below`, last key first: the
/// order a clock running backwards passes them.
void fireDown(const skEventTimeline* self, float below, float downTo, skEvent** firedEvents, int32_t* eventsCount,
              int32_t capacity)
{
    const float* frames = self->frames;
    // Starts at the last key strictly before `below`. When there is none the index is -1 and the
    // loop does not run.
    for (int32_t i = frameAtOrAfter(frames, self->framesCount, below) - 1; i >= 0 && frames[i] >= downTo; --i) {
        if (*eventsCount >= capacity)
            return;
        firedEvents[(*eventsCount)++] = self->events[i];
    }
}

/**
 * A clock that ran backwards from `lastTime` to `time` passed the keys in [time, lastTime). A
 * looping one that crossed its start came back in from the end: the keys below the last time,
 * then those from the end down to the time.
 */
void fireEventsBackward(const skEventTimeline* self, float lastTime, float time, int32_t loop, skEvent** firedEvents,
                        int32_t* eventsCount, int32_t capacity)
{
    if (!firedEvents || self->framesCount < 1 || std::isnan(lastTime) || std::isnan(time))
        return;
    // Never applied: the clock stood at 0, whose keys count as on a first forward apply.
    if (lastTime < 0)
        lastTime = std::nextafter(0.0f, 1.0f);
    // With keys at 0, 0.5 and 1.5, a backward wrap from 0.6 to 1.2 fires 0.5, then 0, then 1.5.
    // Without looping, a time above the last one leaves an empty range and nothing fires.
    if (loop && time > lastTime) {
        fireDown(self, lastTime, -INFINITY, firedEvents, eventsCount, capacity);
        lastTime = INFINITY;
    }
    fireDown(self, lastTime, time, firedEvents, eventsCount, capacity);
}

// The function table entry, used by skTimeline_apply, and it fires forwards only.
// skAnimation_mixEvents calls fireEvents itself so that the caller's capacity applies.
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

// A frame's event is handed to skEvent_dispose when it is replaced or the timeline is disposed,
// once per frame holding it, so each frame needs an event of its own.
void skEventTimeline_setFrame(skEventTimeline* self, int32_t frameIndex, float time, skEvent* event)
{
    self->frames[frameIndex] = time;
    // Setting the same event again, for instance to change only the time, must not dispose it.
    if (self->events[frameIndex] != event)
        skEvent_dispose(self->events[frameIndex]);
    self->events[frameIndex] = event;
}

// Draw order -----------------------------------------------------------------------------------

namespace {
// Writes the order of the latest key on each apply, whatever the last time and alpha are. Before
// the first key the draw order stays as it is.
void applyDrawOrder(const skTimeline* timeline, skSkeleton* skeleton, float, float time, skEvent**, int32_t*,
                    float)
{
    const auto* self = static_cast<const skDrawOrderTimeline*>(timeline);
    const float* frames = self->frames;
    if (self->framesCount < 1)
        return;
    const int32_t frameIndex = frameAfter(frames, self->framesCount, 1, time) - 1;
    if (frameIndex < 0)
        return;
    const int32_t* order = self->drawOrders[frameIndex];
    // The smaller count keeps reads inside the key's array and writes inside the skeleton's draw
    // order when the two differ.
    const int32_t count = self->slotsCount < skeleton->slotsCount ? self->slotsCount : skeleton->slotsCount;
    if (!order) {
        for (int32_t i = 0; i < skeleton->slotsCount; ++i)
            skeleton->drawOrder[i] = skeleton->slots[i];
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slotIndex = order[i];
        // An index outside the skeleton's slots leaves that draw position with the slot it already
        // had.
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

// `drawOrder` must hold `slotsCount` entries, which are copied. It must not be the array this
// frame already stores, since that one is freed first.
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
    // The vertices fit one attachment only, so nothing happens while the slot shows another.
    if (slot->attachment != self->attachment || self->framesCount < 1)
        return;
    KeySpan key;
    // With a step of 1 the span holds key numbers, so the same indexes also pick the entries of
    // `frameVertices`.
    if (!locateKey(self, self->frames, self->framesCount, 1, time, key)) {
        // Marks the slot as having no deform. The buffer and its capacity are kept for reuse.
        slot->deformCount = 0;
        return;
    }
    const int32_t count = self->frameVerticesCount;
    // The old contents need not be carried over, because the count differs in this case and alpha
    // is forced to 1 below.
    if (slot->deformCount < count && slot->deformCapacity < count) {
        SK_FREE(slot->deformVertices);
        slot->deformVertices = SK_CALLOC(float, count > 0 ? count : 1);
        slot->deformCapacity = count;
    }
    // The buffer does not hold a deform of this size, so there is nothing to blend from and the
    // key values are written in full. This must be tested before the count is updated.
    if (slot->deformCount != count)
        alpha = 1;
    slot->deformCount = count;
    float* vertices = slot->deformVertices;
    const float* previous = self->frameVertices[key.previous];
    const float* next = self->frameVertices[key.next];
    if (!previous || !next)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const float value = between(previous[i], next[i], key.percent);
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

// `vertices` must hold `frameVerticesCount` floats, which are copied; null leaves the frame
// without vertices.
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
                           skEvent** events, int32_t* eventsCount, int32_t eventsCapacity, float alpha,
                           skPlayDirection direction)
{
    // A duration of 0 is excluded because fmod by 0 gives NaN. With duration 2, going from 3.9 to
    // 4.1 becomes 1.9 to 0.1, and the last time being the larger one is how timelines recognise a
    // forward wrap.
    if (loop && self->duration != 0) {
        time = std::fmod(time, self->duration);
        /* -1 means never applied; wrapped it would become -0 and skip the events keyed at 0 */
        if (lastTime >= 0)
            lastTime = std::fmod(lastTime, self->duration);
    }
    const bool backward = direction == SK_PLAY_BACKWARD;
    // Poses backwards are those of the time alone: the attachment keyed at or before it shows.
    const float poseLastTime = backward ? -1 : lastTime;
    int32_t ignored = 0;
    // Gives the firing functions a counter to work on when the caller passes none.
    if (!eventsCount)
        eventsCount = &ignored;
    // Later timelines blend onto what earlier ones wrote. Events are appended one timeline after
    // another, so those of two event timelines are not merged by time.
    for (int32_t i = 0; i < self->timelinesCount; ++i) {
        const skTimeline* timeline = self->timelines[i];
        if (!timeline)
            continue;
        // The common apply signature carries no direction, loop flag or capacity, so event
        // timelines are fired here instead of through their function table.
        if (timeline->type != SK_TIMELINE_EVENT)
            skTimeline_apply(timeline, skeleton, poseLastTime, time, events, eventsCount, alpha);
        else if (backward)
            fireEventsBackward(static_cast<const skEventTimeline*>(timeline), lastTime, time, loop, events,
                               eventsCount, eventsCapacity);
        else
            fireEvents(static_cast<const skEventTimeline*>(timeline), lastTime, time, events, eventsCount,
                       eventsCapacity);
    }
}

int32_t skAnimation_countEventFrames(const skAnimation* self)
{
    // Summed in 64 bits and capped, so a huge total cannot wrap to a negative count.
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
