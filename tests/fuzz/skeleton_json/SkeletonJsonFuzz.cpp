// Reads arbitrary bytes as a skeleton JSON document against a fixed atlas, then does what a
// skeleton node does with the data: poses it, swaps skins, applies and mixes every animation at
// several times and computes the world vertices of every attachment it shows; then plays the
// animations through an animation state as a game does: each one set in turn, mixed from the one
// before and stepped a few frames (at most 32 animations, so one input stays small).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editor-support/skeleton/Animation.h"
#include "editor-support/skeleton/AnimationState.h"
#include "editor-support/skeleton/Skeleton.h"
#include "editor-support/skeleton/SkeletonJson.h"

namespace {
using namespace mica::skeleton;

const char kAtlas[] = "page.png\nsize: 64, 64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                      "a\nrotate: false\nxy: 0, 0\nsize: 16, 16\norig: 16, 16\noffset: 0, 0\nindex: -1\n"
                      "b\nrotate: true\nxy: 16, 0\nsize: 8, 16\norig: 8, 16\noffset: 0, 0\nindex: -1\n";

void noTexture(skAtlasPage*, const char*) {}

void drawAttachments(const skSkeleton* skeleton, std::vector<float>& vertices)
{
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
        const skSlot* slot = skeleton->drawOrder[i];
        const skAttachment* attachment = slot->attachment;
        if (!attachment)
            continue;
        switch (attachment->type) {
        case SK_ATTACHMENT_REGION:
            vertices.resize(8);
            skRegionAttachment_computeWorldVertices(static_cast<const skRegionAttachment*>(attachment), slot->bone,
                                                    vertices.data());
            break;
        case SK_ATTACHMENT_MESH: {
            const auto* mesh = static_cast<const skMeshAttachment*>(attachment);
            vertices.resize(static_cast<std::size_t>(mesh->verticesCount) + 1);
            skMeshAttachment_computeWorldVertices(mesh, slot, vertices.data());
            break;
        }
        case SK_ATTACHMENT_SKINNED_MESH: {
            const auto* mesh = static_cast<const skSkinnedMeshAttachment*>(attachment);
            vertices.resize(static_cast<std::size_t>(mesh->uvsCount) + 1);
            skSkinnedMeshAttachment_computeWorldVertices(mesh, slot, vertices.data());
            break;
        }
        default:
            break;
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    skAtlasPage_setTextureLoader(noTexture);
    static skAtlas* atlas = skAtlas_create(kAtlas, static_cast<int32_t>(sizeof(kAtlas) - 1), "", nullptr);
    skSkeletonJson* reader = skSkeletonJson_create(atlas);
    reader->scale = 0.5f;
    const std::string text(reinterpret_cast<const char*>(data), size);
    skSkeletonData* skeletonData = skSkeletonJson_readSkeletonData(reader, text.c_str());
    if (!skeletonData && !reader->error)
        __builtin_trap();
    if (skeletonData) {
        skSkeleton* skeleton = skSkeleton_create(skeletonData);
        std::vector<float> vertices;
        skEvent* events[SK_MAX_FIRED_EVENTS];
        for (int32_t s = -1; s < skeletonData->skinsCount; ++s) {
            skSkeleton_setSkin(skeleton, s < 0 ? nullptr : skeletonData->skins[s]);
            skSkeleton_setToSetupPose(skeleton);
            for (int32_t a = 0; a < skeletonData->animationsCount; ++a) {
                const skAnimation* animation = skeletonData->animations[a];
                const float times[] = {-1, 0, 0.3f, animation->duration * 0.5f, animation->duration,
                                       animation->duration + 0.7f};
                float last = -1;
                for (float time : times) {
                    int32_t count = 0;
                    skAnimation_apply(animation, skeleton, last, time, 1, events, &count);
                    skAnimation_mix(animation, skeleton, last, time, 0, events, &count, 0.5f);
                    if (count > SK_MAX_FIRED_EVENTS)
                        __builtin_trap();
                    skSkeleton_updateWorldTransform(skeleton);
                    drawAttachments(skeleton, vertices);
                    last = time;
                }
            }
        }

        skAnimationStateData* stateData = skAnimationStateData_create(skeletonData);
        stateData->defaultMix = 0.1f;
        skAnimationState* state = skAnimationState_create(stateData);
        skSkeleton_setToSetupPose(skeleton);
        const int32_t played = skeletonData->animationsCount < 32 ? skeletonData->animationsCount : 32;
        for (int32_t a = 0; a < played; ++a) {
            skAnimationState_setAnimation(state, a % 2, skeletonData->animations[a], a % 3 == 0);
            if (a + 1 < played)
                skAnimationState_addAnimation(state, 2, skeletonData->animations[a + 1], 0, 0.05f);
            for (int frame = 0; frame < 4; ++frame) {
                skAnimationState_update(state, 1.0f / 30);
                skAnimationState_apply(state, skeleton);
                skSkeleton_updateWorldTransform(skeleton);
                drawAttachments(skeleton, vertices);
            }
        }
        skAnimationState_clearTracks(state);
        skAnimationState_dispose(state);
        skAnimationStateData_dispose(stateData);
        skSkeleton_dispose(skeleton);
    }
    skSkeletonData_dispose(skeletonData);
    skSkeletonJson_dispose(reader);
    return 0;
}
