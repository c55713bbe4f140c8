// Reads arbitrary bytes as a skeleton JSON document against an atlas of the harness's own (two
// pages; a region for each letter "a" .. "z" and a few words, so that the attachments an input
// names are found), then does what a skeleton node does with the data: poses it, swaps skins,
// applies and mixes every animation at several times and computes the world vertices of every
// attachment it shows; then plays the animations through an animation state as a game does: each
// one set in turn, mixed from the one before and stepped a few frames (at most 32 animations, so
// one input stays small). Last, the file is shown through two skeleton nodes side by side in a
// stage, playing on two tracks with their listeners on, one with another skin and its debug
// drawing, and the frames are drawn through the renderer.
// Watched: SkeletonRenderer SkeletonAnimation TrianglesQueue BatchReorder
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/image/Image.h"
#include "editor-support/skeleton/Animation.h"
#include "editor-support/skeleton/AnimationState.h"
#include "editor-support/skeleton/Skeleton.h"
#include "editor-support/skeleton/SkeletonAnimation.h"
#include "editor-support/skeleton/SkeletonJson.h"

#include "../FuzzSupport.h"

namespace {
using namespace mica::skeleton;

constexpr int kPageSide = 32;
constexpr int kCell = 4;
constexpr int kNodeFrames = 8;
constexpr float kNodeFrameTimes[] = {1.0f / 60, 0.25f};

/// The atlas text: regions alternate between the two pages, every third one rotated.
std::string atlasText()
{
    static const char* const kWords[] = {"torso", "skin", "weighted", "plain", "head", "body", "box", "arm"};
    std::vector<std::string> names;
    for (char c = 'a'; c <= 'z'; ++c)
        names.push_back(std::string(1, c));
    names.insert(names.end(), std::begin(kWords), std::end(kWords));
    std::string text;
    for (int page = 0; page < 2; ++page) {
        text += std::string(page == 0 ? "" : "\n") + "page" + std::to_string(page + 1) + ".png\nsize: " +
                std::to_string(kPageSide) + ", " + std::to_string(kPageSide) +
                "\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
        for (size_t i = static_cast<size_t>(page); i < names.size(); i += 2) {
            const size_t cell = i / 2;
            const int x = static_cast<int>(cell % (kPageSide / kCell)) * kCell;
            const int y = static_cast<int>(cell / (kPageSide / kCell)) * kCell;
            text += names[i] + "\nrotate: " + (i % 3 == 2 ? "true" : "false") + "\nxy: " + std::to_string(x) + ", " +
                    std::to_string(y) + "\nsize: 4, 4\norig: 4, 4\noffset: 0, 0\nindex: -1\n";
        }
    }
    return text;
}

/// The atlas file and its two page images, written once; the atlas path.
const std::string& atlasFile()
{
    static const std::string path = [] {
        std::vector<unsigned char> pixels(kPageSide * kPageSide * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i * 5);
        static std::vector<std::string> written;
        for (const char* page : {"page1.png", "page2.png"}) {
            const std::string file = mica::fuzz::writeInput(page, nullptr, 0);
            auto* image = new mica::Image();
            if (file.empty() || !image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), kPageSide,
                                                        kPageSide, 8) ||
                !image->saveToFile(file, false))
                std::abort();
            image->release();
            written.push_back(file);
        }
        const std::string text = atlasText();
        const std::string atlas = mica::fuzz::writeInput("fuzz.atlas", reinterpret_cast<const uint8_t*>(text.data()),
                                                         text.size());
        if (atlas.empty())
            std::abort();
        written.push_back(atlas);
        std::atexit([] {
            for (const std::string& file : written)
                unlink(file.c_str());
        });
        return atlas;
    }();
    return path;
}

/// The atlas the runtime reads the documents against, its pages loaded as the node loads them.
skAtlas* sharedAtlas()
{
    static skAtlas* atlas = [] {
        mica::fuzz::frameRenderer();
        skAtlas* made = skAtlas_createFromFile(atlasFile().c_str(), nullptr);
        if (made == nullptr)
            std::abort();
        return made;
    }();
    return atlas;
}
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
/// Two nodes of the file in a stage, on two pages' textures, drawn for some frames.
void playNodes(const std::string& json)
{
    mica::fuzz::frameRenderer();
    mica::Node* stage = mica::Node::create();
    stage->retain();
    stage->onEnter();
    std::vector<SkeletonAnimation*> nodes;
    for (int n = 0; n < 2; ++n) {
        SkeletonAnimation* node = SkeletonAnimation::createWithFile(json, atlasFile(), n == 0 ? 1.0f : 0.5f);
        if (node == nullptr || node->getSkeleton() == nullptr)
            continue;
        node->setPosition(static_cast<float>(n * 16), 8);
        node->setEventListener([node](int, skEvent* event) {
            if (event != nullptr)
                node->getBoundingBox();
        });
        node->setCompleteListener([node](int track, int) { node->clearTrack(track + 1); });
        const skSkeletonData* data = node->getSkeleton()->data;
        if (n == 1) {
            node->setDebugSlotsEnabled(true);
            node->setDebugBonesEnabled(true);
            // Skins and animations read from an array have no name.
            if (data->skinsCount > 0 && data->skins[data->skinsCount - 1]->name != nullptr)
                node->setSkin(data->skins[data->skinsCount - 1]->name);
        }
        const int32_t animations = data->animationsCount < 4 ? data->animationsCount : 4;
        for (int32_t a = 0; a < animations; ++a) {
            if (data->animations[a]->name == nullptr)
                continue;
            const std::string name = data->animations[a]->name;
            if (a == 0)
                node->setAnimation(n, name, true);
            else
                node->addAnimation(a % 2, name, a % 3 == 0, 0.1f);
        }
        stage->addChild(node);
        nodes.push_back(node);
    }
    if (!nodes.empty()) {
        constexpr int kPeriod = sizeof(kNodeFrameTimes) / sizeof(kNodeFrameTimes[0]);
        for (int frame = 0; frame < kNodeFrames; ++frame) {
            for (SkeletonAnimation* node : nodes)
                node->update(kNodeFrameTimes[frame % kPeriod]);
            mica::fuzz::drawFrame(stage);
        }
        nodes.front()->setToSetupPose();
        nodes.front()->getBoundingBox();
        mica::fuzz::drawFrame(stage);
    }
    stage->onExit();
    stage->cleanup();
    stage->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sharedAtlas();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    skSkeletonJson* reader = skSkeletonJson_create(sharedAtlas());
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
    const bool read = skeletonData != nullptr;
    skSkeletonData_dispose(skeletonData);
    skSkeletonJson_dispose(reader);
    if (read) {
        const std::string path = mica::fuzz::writeInput("skeleton.json", data, size);
        if (!path.empty()) {
            playNodes(path);
            unlink(path.c_str());
        }
    }
    return 0;
}
