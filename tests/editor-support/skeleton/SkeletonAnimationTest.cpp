/*
 * Checks how timelines pose a skeleton over time and how whole animations drive them through
 * looping, mixing and event collection. The tests build timelines key by key, apply them to a
 * skeleton made from the fixture's shared data, and compare the resulting bone, slot, constraint
 * or draw-order state with hand-computed values. Single-property timelines mostly go through
 * expectSamples, which also disposes of them; the others are applied directly or placed in an
 * animation. A lastTime of -1 stands for a first application, so keys from time 0 onwards count as
 * not yet passed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SkeletonFixture.h"

using namespace mica::skeleton;
using mica::skeleton::test::DataBuilder;
using mica::skeleton::test::SkeletonHolder;

// Interpolated values are compared within 1e-4; Bézier lookups within 1e-3 (ten segments).
namespace {
constexpr float kTolerance = 1e-4f;

// One application of a timeline: the first three fields go straight into skTimeline_apply, and
// expected is what the reader must return afterwards, within kTolerance.
struct Sample {
    float lastTime;
    float time;
    float alpha;
    float expected;
};

/// One bone "bone" (setup x 5, rotation 0, scale 2 × 1), one slot, one IK constraint over the bone.
class SkeletonAnimationTest : public ::testing::Test {
protected:
    // The tests reach these objects by index: "bone" is bone 0, "slot" is slot 0 and "ik" is
    // constraint 0, so anything added must come after them. The constraint starts with bend
    // direction 1 and mix 0, which the mixing tests use as their starting point.
    SkeletonAnimationTest()
    {
        m_builder.bone("bone", nullptr, 5, 0, 0, 10);
        // A setup scale other than 1 shows whether scale keys multiply the setup value or replace
        // it.
        m_builder.data()->bones[0]->scaleX = 2;
        m_builder.bone("target", nullptr, 0, 0, 0);
        m_builder.slot("slot", "bone");
        m_builder.ik("ik", {"bone"}, "target", 1, 0);
    }

    /// Applies the timeline to a fresh skeleton in setup pose for every sample.
    template <class Read>
    void expectSamples(skTimeline* timeline, std::initializer_list<Sample> samples, Read read)
    {
        // Samples do not build on one another. With alpha below 1 the result depends on the pose
        // already present, so reusing a skeleton would make the expected numbers depend on sample
        // order.
        for (const Sample& s : samples) {
            SCOPED_TRACE(::testing::Message() << "lastTime " << s.lastTime << " time " << s.time << " alpha "
                                              << s.alpha);
            SkeletonHolder skeleton(m_builder.data());
            skTimeline_apply(timeline, skeleton.skeleton, s.lastTime, s.time, nullptr, nullptr, s.alpha);
            EXPECT_NEAR(read(skeleton.skeleton), s.expected, kTolerance);
        }
        // The helper takes over the timeline, so a caller must not touch it afterwards. This is
        // why tests that read a second property build the same timeline again.
        skTimeline_dispose(timeline);
    }

    DataBuilder m_builder;
};

// Reads only the first count entries, because callers pass an array whose remaining slots are
// uninitialised. An empty result is therefore valid for a count of 0.
std::vector<std::string> firedNames(skEvent** events, int32_t count)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(events[i]->data->name);
    return names;
}
} // namespace

TEST_F(SkeletonAnimationTest, RotateTakesTheShortWayAndMixes)
{
    skRotateTimeline* rotate = skRotateTimeline_create(2);
    skRotateTimeline_setFrame(rotate, 0, 0, 350);
    skRotateTimeline_setFrame(rotate, 1, 1, 10);
    // From 350 to 10 the raw difference is -340, which wraps to +20. A quarter of the way gives
    // 355, that is -5, and half the way gives 360, that is 0. With alpha 0.5 the -5 becomes -2.5,
    // measured from the setup rotation 0. The sample at -0.5 lies before the first key and leaves
    // the setup pose.
    expectSamples(rotate,
                  {{-1, -0.5f, 1, 0}, {-1, 0, 1, -10}, {-1, 0.25f, 1, -5}, {-1, 0.5f, 1, 0}, {-1, 0.75f, 1, 5},
                   {-1, 2, 1, 10}, {-1, 2, 0.5f, 5}, {-1, 0.25f, 0.5f, -2.5f}},
                  [](skSkeleton* s) { return s->bones[0]->rotation; });
}

TEST_F(SkeletonAnimationTest, HugeAndInfiniteAnglesEndTheWrap)
{
    // A float of 1e30 does not change when 360 is subtracted, so a wrap that steps by whole turns
    // would never finish on these angles. Reaching the end of the test is part of what is checked.
    for (float angle : {1e30f, -1e30f, HUGE_VALF}) {
        SCOPED_TRACE(angle);
        skRotateTimeline* rotate = skRotateTimeline_create(2);
        skRotateTimeline_setFrame(rotate, 0, 0, 0);
        skRotateTimeline_setFrame(rotate, 1, 1, angle);
        SkeletonHolder skeleton(m_builder.data());
        skTimeline_apply(rotate, skeleton.skeleton, -1, 0.5f, nullptr, nullptr, 1);
        // The second application lies past the last key, so the huge angle itself is wrapped, and
        // not just the interpolated difference. It also starts from the rotation the first one
        // left behind.
        skTimeline_apply(rotate, skeleton.skeleton, -1, 2, nullptr, nullptr, 1);
        const float rotation = skeleton->bones[0]->rotation;
        // No range is expected for an infinite key, since arithmetic on infinity can yield NaN.
        // For that angle only termination counts.
        if (std::isfinite(angle)) {
            EXPECT_GE(rotation, -180);
            EXPECT_LE(rotation, 180);
        }
        skTimeline_dispose(rotate);
    }
}

TEST_F(SkeletonAnimationTest, TranslateAndScaleAreRelativeToTheSetupPose)
{
    skTranslateTimeline* translate = skTranslateTimeline_create(2);
    skTranslateTimeline_setFrame(translate, 0, 0, 0, 0);
    skTranslateTimeline_setFrame(translate, 1, 1, 10, 20);
    // Keys are offsets from setup x 5: halfway the offset is 5, giving 10, and alpha 0.5 applies
    // half of it, giving 7.5. Past the last key the full offset holds at 15, and before the first
    // key x stays 5.
    expectSamples(translate, {{-1, 0.5f, 1, 10}, {-1, 0.5f, 0.5f, 7.5f}, {-1, 1.5f, 1, 15}, {-1, -1, 1, 5}},
                  [](skSkeleton* s) { return s->bones[0]->x; });

    translate = skTranslateTimeline_create(2);
    skTranslateTimeline_setFrame(translate, 0, 0, 0, 0);
    skTranslateTimeline_setFrame(translate, 1, 1, 10, 20);
    expectSamples(translate, {{-1, 0.5f, 1, 10}, {-1, 0.5f, 0.5f, 5}},
                  [](skSkeleton* s) { return s->bones[0]->y; });

    skScaleTimeline* scale = skScaleTimeline_create(2);
    // Scale timelines are filled through the translate setter, with the x and y factors in place
    // of offsets.
    skTranslateTimeline_setFrame(scale, 0, 0, 1, 1);
    skTranslateTimeline_setFrame(scale, 1, 1, 3, 0);
    // Keys are factors on setup scaleX 2: halfway between 1 and 3 is 2, giving 4, and the last key
    // gives 6. With alpha 0.5 the result is midway between the setup 2 and 6, again 4.
    expectSamples(scale, {{-1, 0.5f, 1, 4}, {-1, 2, 1, 6}, {-1, 2, 0.5f, 4}},
                  [](skSkeleton* s) { return s->bones[0]->scaleX; });

    scale = skScaleTimeline_create(2);
    skTranslateTimeline_setFrame(scale, 0, 0, 1, 1);
    skTranslateTimeline_setFrame(scale, 1, 1, 3, 0);
    expectSamples(scale, {{-1, 0.5f, 1, 0.5f}, {-1, 1, 1, 0}},
                  [](skSkeleton* s) { return s->bones[0]->scaleY; });
}

TEST_F(SkeletonAnimationTest, ColorAndIkConstraintInterpolateAndMix)
{
    skColorTimeline* color = skColorTimeline_create(2);
    skColorTimeline_setFrame(color, 0, 0, 1, 1, 1, 1);
    skColorTimeline_setFrame(color, 1, 1, 0, 0.5f, 0, 0);
    color->slotIndex = 0;
    // Red falls from 1 to 0, so a quarter of the way it is 0.75. Mixing at 0.5 stops midway
    // between the setup value 1 and 0.75, at 0.875.
    expectSamples(color, {{-1, 0.25f, 1, 0.75f}, {-1, 0.25f, 0.5f, 0.875f}, {-1, 3, 1, 0}},
                  [](skSkeleton* s) { return s->slots[0]->r; });

    color = skColorTimeline_create(2);
    skColorTimeline_setFrame(color, 0, 0, 1, 1, 1, 1);
    skColorTimeline_setFrame(color, 1, 1, 0, 0.5f, 0, 0);
    expectSamples(color, {{-1, 0.5f, 1, 0.75f}}, [](skSkeleton* s) { return s->slots[0]->g; });

    skIkConstraintTimeline* ik = skIkConstraintTimeline_create(2);
    skIkConstraintTimeline_setFrame(ik, 0, 0, 0, 1);
    skIkConstraintTimeline_setFrame(ik, 1, 1, 1, -1);
    // The mix blends from the setup value 0, so the last key's 1 at alpha 0.5 gives 0.5.
    expectSamples(ik, {{-1, 0.5f, 1, 0.5f}, {-1, 1, 1, 1}, {-1, 1, 0.5f, 0.5f}},
                  [](skSkeleton* s) { return s->ikConstraints[0]->mix; });

    ik = skIkConstraintTimeline_create(2);
    skIkConstraintTimeline_setFrame(ik, 0, 0, 0, 1);
    skIkConstraintTimeline_setFrame(ik, 1, 1, 1, -1);
    // Bend direction is a sign and is not interpolated: between the keys the earlier key's 1
    // holds, and from the second key on -1 applies in full even at alpha 0.25.
    expectSamples(ik, {{-1, 0.5f, 1, 1}, {-1, 1, 0.25f, -1}},
                  [](skSkeleton* s) { return static_cast<float>(s->ikConstraints[0]->bendDirection); });
}

TEST_F(SkeletonAnimationTest, CurvesStepOrFollowTheirBezier)
{
    skRotateTimeline* rotate = skRotateTimeline_create(3);
    skRotateTimeline_setFrame(rotate, 0, 0, 0);
    skRotateTimeline_setFrame(rotate, 1, 1, 90);
    skRotateTimeline_setFrame(rotate, 2, 2, 0);
    // Only the span starting at frame 0 is stepped. It holds 0 until the key at time 1, so 0.99
    // still reads 0, while the next span stays linear and reads 45 halfway from 90 to 0.
    skCurveTimeline_setStepped(rotate, 0);
    expectSamples(rotate, {{-1, 0.99f, 1, 0}, {-1, 1, 1, 90}, {-1, 1.5f, 1, 45}},
                  [](skSkeleton* s) { return s->bones[0]->rotation; });

    skRotateTimeline* curve = skRotateTimeline_create(2);
    // Control points at (0, 0) and (1, 1) put the curve on the diagonal, so the percentage that
    // comes out should equal the one that goes in.
    skCurveTimeline_setCurve(curve, 0, 0, 0, 1, 1);
    for (float percent : {0.0f, 0.05f, 0.3f, 0.5f, 0.95f, 1.0f})
        EXPECT_NEAR(skCurveTimeline_getCurvePercent(curve, 0, percent), percent, 1e-3f) << percent;
    // Ease in: slow at the start, reaching the end.
    skCurveTimeline_setCurve(curve, 0, 0.5f, 0, 1, 1);
    // Linear progress would give 0.25 here; this curve is still near 0.08, so the bound separates
    // the two clearly.
    EXPECT_LT(skCurveTimeline_getCurvePercent(curve, 0, 0.25f), 0.2f);
    EXPECT_NEAR(skCurveTimeline_getCurvePercent(curve, 0, 1), 1, 1e-3f);
    skCurveTimeline_setLinear(curve, 0);
    // Exact equality is meant: a linear span hands the percentage back without going through the
    // curve segments, even after a curve was set on the same frame.
    EXPECT_EQ(skCurveTimeline_getCurvePercent(curve, 0, 0.25f), 0.25f);
    // This timeline never went through expectSamples, so the test disposes of it itself.
    skTimeline_dispose(curve);
}

TEST_F(SkeletonAnimationTest, AttachmentKeysApplyOnceAndAcrossTheLoop)
{
    skSkin* skin = m_builder.skin("default");
    skRegionAttachment* early = skRegionAttachment_create("early");
    skRegionAttachment* late = skRegionAttachment_create("late");
    skSkin_addAttachment(skin, 0, "early", early);
    skSkin_addAttachment(skin, 0, "late", late);
    skAttachmentTimeline* timeline = skAttachmentTimeline_create(2);
    skAttachmentTimeline_setFrame(timeline, 0, 0.2f, "early");
    skAttachmentTimeline_setFrame(timeline, 1, 0.95f, "late");
    m_builder.animation("blink", {timeline}, 1);
    skAnimation* animation = m_builder.data()->animations[0];

    struct Case {
        const char* name;
        float lastTime, time, alpha;
        skAttachment* expected;
    };
    // The marker belongs to no skin and no key names it. If the slot still shows it after the
    // call, the timeline left the slot alone. Being outside the skin, it is disposed of by the
    // test at the end.
    skRegionAttachment* marker = skRegionAttachment_create("marker");
    // A key applies when it lies after lastTime and not after time. For 0.9 to 1.1 the time wraps
    // to 0.1, before the first key, so the late key at 0.95 must come from the tail of the
    // previous pass. Attachments cannot be blended, so an alpha of 0.1 still switches fully.
    const Case cases[] = {
        {"before the first key", -1, 0.1f, 1, marker},
        {"first key", -1, 0.5f, 1, early},
        {"key already applied", 0.3f, 0.5f, 1, marker},
        {"while mixing", -1, 0.5f, 0.1f, early},
        {"wrapped loop shows the late key", 0.9f, 1.1f, 1, late},
        {"last key", 0.5f, 0.97f, 1, late},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonHolder skeleton(m_builder.data());
        skSlot_setAttachment(skeleton->slots[0], marker);
        skAnimation_mix(animation, skeleton.skeleton, c.lastTime, c.time, 1, nullptr, nullptr, c.alpha);
        EXPECT_EQ(skeleton->slots[0]->attachment, c.expected);
    }
    skAttachment_dispose(marker);
}

TEST_F(SkeletonAnimationTest, EventsFireOnceBetweenLastTimeAndTime)
{
    // Two names share the time 0.5, so the cases can check that simultaneous events keep their key
    // order.
    const char* names[] = {"start", "hit", "shout", "end"};
    const float times[] = {0, 0.5f, 0.5f, 0.95f};
    skEventTimeline* timeline = skEventTimeline_create(4);
    for (int i = 0; i < 4; ++i) {
        skEventData* data = skEventData_create(names[i]);
        mica::skeleton::test::append(m_builder.data()->events, m_builder.data()->eventsCount, data);
        skEventTimeline_setFrame(timeline, i, times[i], skEvent_create(data));
    }
    m_builder.animation("talk", {timeline}, 1);
    skAnimation* animation = m_builder.data()->animations[0];

    struct Case {
        const char* name;
        float lastTime, time, alpha;
        std::vector<std::string> fired;
    };
    // The window excludes lastTime and includes time: 0.4 to 0.5 fires both events at 0.5, and 0.5
    // to 0.6 fires neither again. From 0.9 to 1.1 the tail comes first, so "end" at 0.95 precedes
    // "start" at 0. Alpha has no influence on firing.
    const Case cases[] = {
        // A looping animation's first application (lastTime -1) is not wrapped to -0.
        {"first application fires time 0", -1, 0, 1, {"start"}},
        {"same time fire together in order", 0.4f, 0.5f, 1, {"hit", "shout"}},
        {"at exactly lastTime not again", 0.5f, 0.6f, 1, {}},
        {"while mixing", 0.4f, 0.5f, 0.2f, {"hit", "shout"}},
        {"across the loop", 0.9f, 1.1f, 1, {"end", "start"}},
        {"after the last key", 0.96f, 0.99f, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonHolder skeleton(m_builder.data());
        skEvent* fired[SK_MAX_FIRED_EVENTS];
        // The count is both input and output: events are added after those already counted, so it
        // has to start at 0 for each application.
        int32_t count = 0;
        skAnimation_mix(animation, skeleton.skeleton, c.lastTime, c.time, 1, fired, &count, c.alpha);
        EXPECT_EQ(firedNames(fired, count), c.fired);
    }
}

// A file may give keys negative times: across the loop end the wrapped part starts at -1, so keys
// at or before -1 are past, however many there are.
TEST_F(SkeletonAnimationTest, EventsKeyedBeforeTheLoopStartFireOnlyOnTheFirstApplication)
{
    skEventData* data = skEventData_create("early");
    mica::skeleton::test::append(m_builder.data()->events, m_builder.data()->eventsCount, data);
    struct Case {
        const char* name;
        float lastTime, time;
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {"across the loop", 0.9f, 0.1f, {}},
        {"first application before the keys", -5, 0, {"early"}},
        {"inside the loop", 0.2f, 0.3f, {}},
    };
    // The last set ends exactly at -1, the edge of the wrapped window. That edge is excluded, so
    // the key must not fire when the loop restarts.
    const std::vector<std::vector<float>> keySets = {{-1.5f}, {-1.5f, -1.2f}, {-3, -2, -1}};
    for (const std::vector<float>& keys : keySets) {
        skEventTimeline* timeline = skEventTimeline_create(static_cast<int32_t>(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i)
            skEventTimeline_setFrame(timeline, static_cast<int32_t>(i), keys[i], skEvent_create(data));
        // This animation is created directly instead of through the builder, so the loop disposes
        // of it once its cases have run.
        skAnimation* animation = skAnimation_create("early", 1);
        animation->timelines[0] = timeline;
        animation->duration = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << keys.size() << " keys");
            SkeletonHolder skeleton(m_builder.data());
            skEvent* fired[SK_MAX_FIRED_EVENTS];
            int32_t count = 0;
            skAnimation_mix(animation, skeleton.skeleton, c.lastTime, c.time, 1, fired, &count, 1);
            std::vector<std::string> expected;
            // A non-empty list in the case only says that events fire. The number expected is one
            // per key, which differs between the key sets.
            if (!c.fired.empty())
                expected.assign(keys.size(), "early");
            EXPECT_EQ(firedNames(fired, count), expected);
        }
        skAnimation_dispose(animation);
    }
}

// Times a file gives are not bounded: keys past 2^31 s wrap like any other, in one pass.
TEST_F(SkeletonAnimationTest, KeysFarPastTheLoopStartWrapOnce)
{
    skSkin* skin = m_builder.skin("default");
    skRegionAttachment* shown = skRegionAttachment_create("shown");
    skSkin_addAttachment(skin, 0, "shown", shown);
    skEventData* data = skEventData_create("far");
    mica::skeleton::test::append(m_builder.data()->events, m_builder.data()->eventsCount, data);
    skAttachmentTimeline* attachment = skAttachmentTimeline_create(1);
    skAttachmentTimeline_setFrame(attachment, 0, 3e9f, "shown");
    skEventTimeline* events = skEventTimeline_create(2);
    skEventTimeline_setFrame(events, 0, 3e9f, skEvent_create(data));
    skEventTimeline_setFrame(events, 1, 4e9f, skEvent_create(data));
    skRotateTimeline* rotate = skRotateTimeline_create(2);
    skRotateTimeline_setFrame(rotate, 0, 0, 0);
    skRotateTimeline_setFrame(rotate, 1, 5e9f, 90);
    skAnimation* animation = m_builder.animation("far", {attachment, events, rotate}, 5e9f);

    struct Case {
        const char* name;
        float lastTime, time;
        bool shows;
        size_t fired;
    };
    // With a duration of 5e9, a time of 5.1e9 wraps to 1e8. Starting from 3.5e9, the tail then
    // holds only the event at 4e9, while the attachment key at 3e9 has already passed and the slot
    // stays empty. The last case does not wrap and shows that a key exactly at time is included.
    const Case cases[] = {
        {"wrapped from before the keys", 2.5e9f, 5e9f, true, 2},
        {"wrapped from between the keys", 3.5e9f, 5.1e9f, false, 1},
        {"wrapped after every key", 4.5e9f, 5.2e9f, false, 0},
        {"up to the first key", 2e9f, 3e9f, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonHolder skeleton(m_builder.data());
        skEvent* fired[SK_MAX_FIRED_EVENTS];
        int32_t count = 0;
        skAnimation_apply(animation, skeleton.skeleton, c.lastTime, c.time, 1, fired, &count);
        EXPECT_EQ(skeleton->slots[0]->attachment, c.shows ? shown : nullptr);
        EXPECT_EQ(static_cast<size_t>(count), c.fired);
    }
}

// Every kind of timeline finds its key through the same search: before the first key, on a key,
// between two, at and after the last, for a NaN time and on keys a file gave out of order.
TEST_F(SkeletonAnimationTest, EveryTimelineKindFindsItsKeyAlike)
{
    skSkin* skin = m_builder.skin("default");
    skRegionAttachment* names[3] = {skRegionAttachment_create("k0"), skRegionAttachment_create("k1"),
                                    skRegionAttachment_create("k2")};
    for (skRegionAttachment* a : names)
        skSkin_addAttachment(skin, 0, a->name, a);
    // A second slot is needed so that the draw order has something to swap.
    m_builder.slot("second", "bone");
    skEventData* data = skEventData_create("e");
    mica::skeleton::test::append(m_builder.data()->events, m_builder.data()->eventsCount, data);

    const float keyTimes[3] = {1, 2, 4};
    const float values[3] = {10, 20, 40};
    skRotateTimeline* rotate = skRotateTimeline_create(3);
    skTranslateTimeline* translate = skTranslateTimeline_create(3);
    skColorTimeline* color = skColorTimeline_create(3);
    skIkConstraintTimeline* ik = skIkConstraintTimeline_create(3);
    skAttachmentTimeline* attachment = skAttachmentTimeline_create(3);
    skDrawOrderTimeline* drawOrder = skDrawOrderTimeline_create(3, 2);
    skEventTimeline* events = skEventTimeline_create(3);
    const int32_t swapped[2] = {1, 0};
    // The middle key differs from its neighbours in bend direction and draw order, so picking a
    // wrong key shows up in those stepped values too. Values are divided by 100 for colour and mix
    // to keep them between 0 and 1.
    for (int32_t i = 0; i < 3; ++i) {
        skRotateTimeline_setFrame(rotate, i, keyTimes[i], values[i]);
        skTranslateTimeline_setFrame(translate, i, keyTimes[i], values[i], 0);
        skColorTimeline_setFrame(color, i, keyTimes[i], values[i] / 100, 0, 0, 1);
        skIkConstraintTimeline_setFrame(ik, i, keyTimes[i], values[i] / 100, i % 2 ? -1 : 1);
        skAttachmentTimeline_setFrame(attachment, i, keyTimes[i], names[i]->name);
        // A null order stands for the setup order, so only key 1 swaps the slots.
        skDrawOrderTimeline_setFrame(drawOrder, i, keyTimes[i], i % 2 ? swapped : nullptr);
        skEventTimeline_setFrame(events, i, keyTimes[i], skEvent_create(data));
    }
    skAnimation* animation =
        m_builder.animation("all", {rotate, translate, color, ik, attachment, drawOrder, events}, 4);

    struct Case {
        const char* name;
        float time;
        int key;        // the key shown, -1 for none
        float value;    // the interpolated value (of 10, 20, 40)
        size_t fired;   // events fired from lastTime -1
    };
    // At time 3, halfway between the keys at 2 and 4, interpolated kinds read 30 while stepped
    // kinds still show key 1, and the events at 1 and 2 have fired. NaN is expected to behave like
    // a time before the first key.
    const Case cases[] = {
        {"before the first key", 0.5f, -1, 0, 0},
        {"on the first key", 1, 0, 10, 1},
        {"between two keys", 3, 1, 30, 2},
        {"on the last key", 4, 2, 40, 3},
        {"after the last key", 9, 2, 40, 3},
        {"not a number", NAN, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonHolder skeleton(m_builder.data());
        skEvent* fired[SK_MAX_FIRED_EVENTS];
        int32_t count = 0;
        // Looping is off so that time 9 holds the last key; with looping it would wrap on the
        // duration of 4.
        skAnimation_apply(animation, skeleton.skeleton, -1, c.time, 0, fired, &count);
        const skBone* bone = skeleton->bones[0];
        const skSlot* slot = skeleton->slots[0];
        EXPECT_NEAR(bone->rotation, c.value, kTolerance);
        EXPECT_NEAR(bone->x, 5 + c.value, kTolerance);
        // Without a key the setup values remain: red 1 here, and mix 0 for the constraint below.
        EXPECT_NEAR(slot->r, c.key < 0 ? 1 : c.value / 100, kTolerance);
        EXPECT_NEAR(skeleton->ikConstraints[0]->mix, c.key < 0 ? 0 : c.value / 100, kTolerance);
        EXPECT_EQ(skeleton->ikConstraints[0]->bendDirection, c.key == 1 ? -1 : 1);
        EXPECT_EQ(slot->attachment, c.key < 0 ? nullptr : names[c.key]);
        EXPECT_EQ(skeleton->drawOrder[0], skeleton->slots[c.key == 1 ? 1 : 0]);
        EXPECT_EQ(static_cast<size_t>(count), c.fired);
    }

    // Keys out of order: every search ends, and each kind reads a key it has.
    skRotateTimeline_setFrame(rotate, 0, 5, 10);
    skAttachmentTimeline_setFrame(attachment, 0, 5, "k0");
    skEventTimeline_setFrame(events, 0, 5, skEvent_create(data));
    for (float time : {0.5f, 3.0f, 4.5f, 9.0f}) {
        SkeletonHolder skeleton(m_builder.data());
        skEvent* fired[SK_MAX_FIRED_EVENTS];
        int32_t count = 0;
        skAnimation_apply(animation, skeleton.skeleton, -1, time, 0, fired, &count);
        EXPECT_TRUE(std::isfinite(skeleton->bones[0]->rotation)) << time;
        // The upper bound is the number of keys: no event may be reported twice in a single
        // application.
        EXPECT_LE(count, 3) << time;
    }
}

TEST_F(SkeletonAnimationTest, EventsBeyondTheFiredArrayAreDropped)
{
    skEventData* data = skEventData_create("tick");
    mica::skeleton::test::append(m_builder.data()->events, m_builder.data()->eventsCount, data);
    const int32_t frames = SK_MAX_FIRED_EVENTS + 6;
    skEventTimeline* timeline = skEventTimeline_create(frames);
    for (int32_t i = 0; i < frames; ++i)
        skEventTimeline_setFrame(timeline, i, 0, skEvent_create(data));
    SkeletonHolder skeleton(m_builder.data());
    skEvent* fired[SK_MAX_FIRED_EVENTS];
    int32_t count = 0;
    skTimeline_apply(timeline, skeleton.skeleton, -1, 1, fired, &count, 1);
    // The count must stop at the array's capacity, since callers use it as the limit when reading
    // the fired events.
    EXPECT_EQ(count, SK_MAX_FIRED_EVENTS);
    skTimeline_dispose(timeline);
}

TEST_F(SkeletonAnimationTest, DrawOrderFramesReorderOrRestoreTheSetup)
{
    m_builder.slot("second", "bone");
    m_builder.slot("third", "bone");
    skDrawOrderTimeline* timeline = skDrawOrderTimeline_create(2, 3);
    // Entry i names the setup index of the slot drawn at position i, so slot 2 is drawn first,
    // then slots 0 and 1.
    const int32_t order[] = {2, 0, 1};
    skDrawOrderTimeline_setFrame(timeline, 0, 0, order);
    skDrawOrderTimeline_setFrame(timeline, 1, 1, nullptr);

    struct Case {
        float time, alpha;
        int32_t expected[3];
    };
    const Case cases[] = {{-0.5f, 1, {0, 1, 2}}, {0.5f, 0.1f, {2, 0, 1}}, {1, 1, {0, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        SkeletonHolder skeleton(m_builder.data());
        // Swapping the first two slots beforehand makes the null frame prove that it restores the
        // setup order, and shows whether a time before the first key leaves the order untouched.
        skeleton->drawOrder[0] = skeleton->slots[1];
        skeleton->drawOrder[1] = skeleton->slots[0];
        if (c.time < 0) {
            // Before the first key the order is left alone.
            skTimeline_apply(timeline, skeleton.skeleton, -1, c.time, nullptr, nullptr, c.alpha);
            EXPECT_EQ(skeleton->drawOrder[0], skeleton->slots[1]);
            continue;
        }
        // The case with alpha 0.1 still expects the complete new order, because an order cannot be
        // partly applied.
        skTimeline_apply(timeline, skeleton.skeleton, -1, c.time, nullptr, nullptr, c.alpha);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(skeleton->drawOrder[i], skeleton->slots[c.expected[i]]) << i;
    }
    skTimeline_dispose(timeline);
}

TEST_F(SkeletonAnimationTest, DeformChangesOnlyTheSlotShowingItsAttachment)
{
    skSkin* skin = m_builder.skin("default");
    skMeshAttachment* mesh = skMeshAttachment_create("mesh");
    skMeshAttachment* other = skMeshAttachment_create("other");
    skSkin_addAttachment(skin, 0, "mesh", mesh);
    skSkin_addAttachment(skin, 0, "other", other);
    skFFDTimeline* timeline = skFFDTimeline_create(2, 4);
    timeline->slotIndex = 0;
    timeline->attachment = mesh;
    const float zero[4] = {0, 0, 0, 0};
    const float moved[4] = {2, 4, 6, 8};
    skFFDTimeline_setFrame(timeline, 0, 0, zero);
    skFFDTimeline_setFrame(timeline, 1, 1, moved);

    // One skeleton serves the whole sequence on purpose: the later steps blend from the
    // deformation left by the earlier ones, so their order matters.
    SkeletonHolder skeleton(m_builder.data());
    skSlot* slot = skeleton->slots[0];
    skSlot_setAttachment(slot, other);
    skTimeline_apply(timeline, skeleton.skeleton, -1, 0.5f, nullptr, nullptr, 1);
    EXPECT_EQ(slot->deformCount, 0);

    skSlot_setAttachment(slot, mesh);
    // A fresh deformation is not blended from stale values, whatever the alpha.
    skTimeline_apply(timeline, skeleton.skeleton, -1, 0.5f, nullptr, nullptr, 0.5f);
    // An assertion that stops the test, because the checks below read up to index 3 and need four
    // values to be there.
    ASSERT_EQ(slot->deformCount, 4);
    EXPECT_NEAR(slot->deformVertices[0], 1, kTolerance);
    EXPECT_NEAR(slot->deformVertices[3], 4, kTolerance);
    skTimeline_apply(timeline, skeleton.skeleton, -1, 2, nullptr, nullptr, 0.5f);
    // Now there are values to blend from: alpha 0.5 moves the first from 1 halfway to the last
    // key's 2, giving 1.5, and the fourth from 4 halfway to 8, giving 6.
    EXPECT_NEAR(slot->deformVertices[0], 1.5f, kTolerance);
    EXPECT_NEAR(slot->deformVertices[3], 6, kTolerance);
    skTimeline_apply(timeline, skeleton.skeleton, -1, 2, nullptr, nullptr, 1);
    EXPECT_NEAR(slot->deformVertices[3], 8, kTolerance);
    skTimeline_apply(timeline, skeleton.skeleton, -1, -1, nullptr, nullptr, 1);
    // A time before the first key drops the deformation altogether instead of writing zeros, so
    // the count returns to 0.
    EXPECT_EQ(slot->deformCount, 0);
    skTimeline_dispose(timeline);
}

TEST_F(SkeletonAnimationTest, AnimationWrapsLoopingTimesAndMixesEveryTimeline)
{
    skTranslateTimeline* translate = skTranslateTimeline_create(2);
    skTranslateTimeline_setFrame(translate, 0, 0, 0, 0);
    skTranslateTimeline_setFrame(translate, 1, 2, 20, 0);
    skRotateTimeline* rotate = skRotateTimeline_create(2);
    skRotateTimeline_setFrame(rotate, 0, 0, 0);
    skRotateTimeline_setFrame(rotate, 1, 2, 40);
    skAnimation* animation = m_builder.animation("walk", {translate, rotate}, 2);

    struct Case {
        const char* name;
        float time;
        int32_t loop;
        float alpha, x, rotation;
    };
    // At time 1 the offset is 10 and the rotation 20, so x is 15 from setup 5. Time 3 holds the
    // last keys without looping, but wraps to 1 on the duration of 2 with it. Alpha 0.5 halves
    // both changes, giving x 10 and rotation 10, which shows that it reaches both timelines.
    const Case cases[] = {
        {"inside", 1, 0, 1, 15, 20},
        {"past the end, not looping", 3, 0, 1, 25, 40},
        {"past the end, looping", 3, 1, 1, 15, 20},
        {"mixed at half", 1, 1, 0.5f, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonHolder skeleton(m_builder.data());
        skAnimation_mix(animation, skeleton.skeleton, -1, c.time, c.loop, nullptr, nullptr, c.alpha);
        EXPECT_NEAR(skeleton->bones[0]->x, c.x, kTolerance);
        EXPECT_NEAR(skeleton->bones[0]->rotation, c.rotation, kTolerance);
    }
}
