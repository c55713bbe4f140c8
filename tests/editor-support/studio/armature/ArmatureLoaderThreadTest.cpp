// The armature loader thread decoding queued files while the main thread steps its frames, loads
// and unloads files at once and reads the registries. Also built under ThreadSanitizer, where the
// main thread's services are stand-ins (tests/editor-support/studio/tsan).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/frame/Scheduler.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/ArmatureFileWriter.h"
#include "editor-support/studio/armature/DataReaderHelper.h"
#include "editor-support/studio/armature/DataReaderServices.h"
#include "support/TempDir.h"

namespace studio {
namespace {

using test::Doc;
using test::member;

Doc num(int value) { return Doc::num(std::to_string(value)); }
Doc str(const std::string& text) { return Doc::str(text); }

/// The documents given, moved into a list: an initializer list would copy each subtree.
template <typename... Docs>
std::vector<Doc> docs(Docs&&... items)
{
    std::vector<Doc> list;
    // Room is reserved so that the list never regrows while it is filled. The fold then pushes
    // from left to right, which keeps the members in the order written. An argument passed as an
    // lvalue would still be copied, hence the std::move calls at the call sites.
    list.reserve(sizeof...(items));
    (list.push_back(std::forward<Docs>(items)), ...);
    return list;
}

/// An armature of `boneCount` chained bones and its animation of two movements, enough frames
/// that decoding overlaps the main thread's frames.
Doc armatureDoc(const std::string& name, int boneCount, int frameCount)
{
    std::vector<Doc> bones;
    std::vector<Doc> movementBones;
    for (int b = 0; b < boneCount; ++b) {
        // Bones are named b0, b1 and so on, each the child of the one before, with an empty parent
        // for b0. The tests use the last name, such as b11 of 12, to check that a whole armature
        // arrived.
        const std::string bone = "b" + std::to_string(b);
        Doc skin = Doc::obj(docs(member("x", num(1))));
        Doc display = Doc::obj(docs(member("name", str(name + "_" + bone + ".png")), member("displayType", num(0)),
                                    member("skin_data", Doc::arr(docs(std::move(skin))))));
        bones.push_back(Doc::obj(docs(member("name", str(bone)),
                                      member("parent", str(b == 0 ? "" : "b" + std::to_string(b - 1))),
                                      member("x", num(b)), member("display_data", Doc::arr(docs(std::move(display)))))));
        std::vector<Doc> frames;
        frames.reserve(static_cast<size_t>(frameCount));
        for (int f = 0; f < frameCount; ++f)
            frames.push_back(Doc::obj(docs(member("fi", num(f * 2)), member("x", num(f)), member("kX", num(f % 7)))));
        // Frame indices step by 2, so the last of n frames sits at 2n - 2 and the movement's dr of
        // 2n reaches past it: 4 frames lie at 0, 2, 4 and 6 in a movement of 8.
        movementBones.push_back(Doc::obj(docs(member("name", str(bone)), member("frame_data", Doc::arr(std::move(frames))))));
    }
    auto movement = [&](const char* movementName, std::vector<Doc> movementBoneList) {
        return Doc::obj(docs(member("name", str(movementName)), member("dr", num(frameCount * 2)),
                             member("mov_bone_data", Doc::arr(std::move(movementBoneList)))));
    };
    // The first call copies the bone list and the second takes it over, so the two must stay in
    // this order; swapped, walk would be built from an emptied list.
    Doc walk = movement("walk", movementBones);
    Doc idle = movement("idle", std::move(movementBones));
    Doc armature = Doc::obj(docs(member("type", str("armature")), member("version", Doc::num("1.2")),
                                 member("name", str(name)), member("bone_data", Doc::arr(std::move(bones)))));
    Doc animation = Doc::obj(docs(member("name", str(name)),
                                  member("mov_data", Doc::arr(docs(std::move(walk), std::move(idle))))));
    // The order of these members matters: a test cuts the list down to its first two to get a file
    // with an armature and no animation.
    return Doc::obj(docs(member("content_scale", num(1)), member("armature_data", Doc::arr(docs(std::move(armature)))),
                         member("animation_data", Doc::arr(docs(std::move(animation)))),
                         member("config_file_path", Doc::arr(docs(str("sheets/" + name + ".png"))))));
}

/// An XML animation of the armature `armature` (looked up in the registry while it decodes).
std::string xmlAnimation(const std::string& armature, int boneCount, int frameCount)
{
    std::string bones;
    for (int b = 0; b < boneCount; ++b) {
        // The bone names have to match those armatureDoc gives, as the animation belongs to an
        // armature built there. The f entries carry dr 2, so the movement's dr is twice the frame
        // count: 200 frames give 400.
        bones += "<b name=\"b" + std::to_string(b) + "\">";
        for (int f = 0; f < frameCount; ++f)
            bones += "<f x=\"" + std::to_string(f) + "\" kX=\"" + std::to_string(f % 90) + "\" dr=\"2\"/>";
        bones += "</b>";
    }
    return "<skeleton version=\"2.0\"><animations><animation name=\"" + armature + "\"><mov name=\"walk\" dr=\""
        + std::to_string(frameCount * 2) + "\">" + bones + "</mov></animation></animations></skeleton>";
}

/// Records every progress it is given, the frame it came on, and runs an optional hook.
class ProgressTarget : public mica::Ref {
public:
    void onProgress(float progress)
    {
        // Recorded before the hook runs, so a hook that looks at the number of progresses already
        // sees the current one counted. The vectors have no lock, so the callback must run on the
        // thread that reads them.
        progresses.push_back(progress);
        frames.push_back(frame);
        if (hook)
            hook(progress);
    }
    // The cast turns a ProgressTarget method into the scheduler's selector type, so the result may
    // only be called on a ProgressTarget.
    static mica::SEL_SCHEDULE selector() { return static_cast<mica::SEL_SCHEDULE>(&ProgressTarget::onProgress); }

    std::vector<float> progresses;
    std::vector<int> frames;
    // Set by stepUntil before each scheduler update; progresses recorded with the same value
    // arrived in the same frame.
    int frame{0};
    std::function<void(float)> hook;
};

class ArmatureLoaderThreadTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the loader is gone by the time the
    // temporary directory is.
    void TearDown() override { ArmatureDataManager::destroyInstance(); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (dir.path() / name).string();
        // The stream is a temporary and closes at the end of this statement, so the bytes are on
        // disk before the path can be queued. Binary mode keeps them unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string writeJson(const std::string& name, const Doc& doc) { return write(name, test::toJson(doc)); }
    std::string writeBinary(const std::string& name, const Doc& doc)
    {
        const std::vector<char> bytes = test::toBinary(doc);
        // Built from iterators because the binary form is full of zero bytes, at which a C string
        // would end.
        return write(name, std::string(bytes.begin(), bytes.end()));
    }

    /// Steps frames until `target` holds `count` progresses, running `eachFrame` before each step.
    static void stepUntil(ProgressTarget* target, size_t count, const std::function<void()>& eachFrame = {})
    {
        mica::Scheduler* scheduler = dataReaderScheduler();
        // The bound keeps a stuck loader from hanging the run: after 19999 frames, about 4 seconds
        // of sleep at least, the loop just ends. It reports nothing itself, so callers check the
        // number of progresses afterwards. That number is the target's total, not what arrived
        // during this call.
        for (int frame = 1; frame < 20000 && target->progresses.size() < count; ++frame) {
            target->frame = frame;
            if (eachFrame)
                eachFrame();
            scheduler->update(1.0f / 60);
            // The short sleep gives the loader time to decode between frames; it is skipped once
            // the last awaited progress is in.
            if (target->progresses.size() < count)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    mica::test::TempDir dir{"mica-armature-thread"};
};

TEST_F(ArmatureLoaderThreadTest, QueuedFilesDecodeWhileTheMainThreadLoadsAndUnloads)
{
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    // The XML animations look up this armature while the main thread unloads and reloads it.
    Doc churnDoc = armatureDoc("churn", 8, 4);
    churnDoc.children.resize(2); // the armature alone: its animation comes from the XML files
    const std::string churn = writeJson("churn.ExportJson", churnDoc);
    // Loaded at once, not queued, so that the armature is registered before the first XML file
    // that names it is queued.
    manager->addArmatureFileInfo(churn);

    std::vector<std::string> files;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        // Names and files grow in step, so names[i] belongs to files[i] for the first 6 entries.
        // The checks at the end rely on this, which is why the two XML files are added after the
        // loop and get no name.
        names.push_back("json" + std::to_string(i));
        files.push_back(writeJson(names.back() + ".ExportJson", armatureDoc(names.back(), 12, 40)));
        names.push_back("bin" + std::to_string(i));
        files.push_back(writeBinary(names.back() + ".csb", armatureDoc(names.back(), 12, 40)));
    }
    for (int i = 0; i < 2; ++i)
        files.push_back(write("anim" + std::to_string(i) + ".xml", xmlAnimation("churn", 8, 200)));

    auto* target = new ProgressTarget();
    for (const std::string& file : files)
        manager->addArmatureFileInfoAsync(file, target, ProgressTarget::selector());

    int reloads = 0;
    stepUntil(target, files.size(), [&] {
        // Between these two calls the armature is not registered, so a lookup from the loader can
        // find it or miss it; the XML files have to decode in either case.
        manager->removeArmatureFileInfo(churn);
        manager->addArmatureFileInfo(churn);
        ++reloads;
        for (const std::string& name : names) {
            // Null only means that the file is not decoded yet. Once an armature can be looked up
            // it has to be complete, so its last bone, b11, must be there.
            if (ArmatureData* armature = manager->getArmatureData(name)) {
                EXPECT_NE(armature->getBoneData("b11"), nullptr) << name;
            }
        }
        if (AnimationData* animation = manager->getAnimationData("churn")) {
            EXPECT_NE(animation->getMovement("walk"), nullptr);
        }
    });

    // Stops the test if the wait ran out, since the loop below indexes both lists by file.
    ASSERT_EQ(target->progresses.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        // All 8 files were queued before the first step, so they form one batch: the progresses
        // run 0.125, 0.25 and so on up to 1, in delivery order.
        EXPECT_FLOAT_EQ(target->progresses[i], static_cast<float>(i + 1) / static_cast<float>(files.size()));
        if (i > 0) {
            EXPECT_LT(target->frames[i - 1], target->frames[i]) << "one file per frame";
        }
    }
    EXPECT_GT(reloads, 0);
    // Only the test's own reference is left, so the references held for the queued files have been
    // given back.
    EXPECT_EQ(target->getReferenceCount(), 1u);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ArmatureData* armature = manager->getArmatureData(names[i]);
        ASSERT_NE(armature, nullptr);
        EXPECT_EQ(armature->boneDataMap.size(), 12u);
        AnimationData* animation = manager->getAnimationData(names[i]);
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->getMovementCount(), 2u);
        const RelativeData* relative = manager->getRelativeData(files[i]);
        ASSERT_NE(relative, nullptr);
        // The image path in the document comes back as a plist path beside the armature file:
        // "sheets/json0.png" gives "sheets/json0.plist" under the temporary directory.
        EXPECT_EQ(relative->plistFileList,
                  std::vector<std::string>{dir.path().string() + "/sheets/" + names[i] + ".plist"});
    }
    AnimationData* xml = manager->getAnimationData("churn");
    ASSERT_NE(xml, nullptr);
    MovementBoneData* bone = xml->getMovement("walk")->getMovementBoneData("b7");
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->frameList.size(), 201u) << "200 frames and the closing one";
    target->release();
}

TEST_F(ArmatureLoaderThreadTest, RecordsAQueuedFileDisplacesAreReleasedOnTheMainThread)
{
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfo(writeJson("old.ExportJson", armatureDoc("hero", 2, 2)));
    // These pointers are not retained, so reading them further down works only as long as the
    // displaced records are being kept alive.
    ArmatureData* oldArmature = manager->getArmatureData("hero");
    AnimationData* oldAnimation = manager->getAnimationData("hero");
    ASSERT_NE(oldArmature, nullptr);
    ASSERT_NE(oldAnimation, nullptr);

    auto* target = new ProgressTarget();
    manager->addArmatureFileInfoAsync(writeBinary("new.csb", armatureDoc("hero", 3, 2)), target,
                                      ProgressTarget::selector());
    // Registered by the loader, not yet delivered: the displaced records stay readable here.
    for (int wait = 0; wait < 20000 && manager->getAnimationData("hero") == oldAnimation; ++wait)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The wait above never steps the scheduler, so nothing can have been delivered yet. If it ran
    // out, the old animation is still registered and the test stops here.
    ASSERT_NE(manager->getAnimationData("hero"), oldAnimation);
    EXPECT_EQ(oldArmature->boneDataMap.size(), 2u);
    EXPECT_NE(oldAnimation->getMovement("walk"), nullptr);
    // The registry now points at the new animation, so the one reference left is what keeps the
    // old record alive until the delivery.
    EXPECT_EQ(oldAnimation->getReferenceCount(), 1u);

    // Taken after the new records are registered, so they are already counted and a lower number
    // after the step means that displaced objects went away. The old pointers must not be used
    // after that step.
    const long live = mica::Ref::liveCount();
    stepUntil(target, 1);
    ASSERT_EQ(target->progresses.size(), 1u);
    EXPECT_LT(mica::Ref::liveCount(), live) << "released at the delivery";
    EXPECT_EQ(manager->getArmatureData("hero")->boneDataMap.size(), 3u);
    target->release();
}

TEST_F(ArmatureLoaderThreadTest, AProgressCallbackThatQueuesAFileStartsANewBatch)
{
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    const std::string first = writeJson("first.ExportJson", armatureDoc("first", 4, 10));
    const std::string second = writeBinary("second.csb", armatureDoc("second", 4, 10));
    auto* target = new ProgressTarget();
    target->hook = [&](float) {
        // The first delivery alone queues the second file; without the condition each delivery
        // would queue another. The call is made from inside a delivery, while the scheduler is
        // still updating.
        if (target->progresses.size() == 1)
            manager->addArmatureFileInfoAsync(second, target, ProgressTarget::selector());
    };
    manager->addArmatureFileInfoAsync(first, target, ProgressTarget::selector());

    stepUntil(target, 2);
    ASSERT_EQ(target->progresses.size(), 2u);
    EXPECT_FLOAT_EQ(target->progresses[0], 1.0f);
    EXPECT_FLOAT_EQ(target->progresses[1], 1.0f) << "the new batch counts from zero";
    EXPECT_NE(manager->getArmatureData("second"), nullptr);
    EXPECT_EQ(target->getReferenceCount(), 1u);
    // The hook refers to locals of this test, so it is cleared once both deliveries are in.
    target->hook = nullptr;
    target->release();
}

TEST_F(ArmatureLoaderThreadTest, DestroyingTheManagerMidDecodeDeliversNothingAndLoadingStartsAfresh)
{
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(writeJson("big" + std::to_string(i) + ".ExportJson", armatureDoc("big", 16, 60)));
    auto* target = new ProgressTarget();
    for (const std::string& file : files)
        ArmatureDataManager::getInstance()->addArmatureFileInfoAsync(file, target, ProgressTarget::selector());
    // One reference from new and one for each of the 4 queued files. No frame has been stepped, so
    // none can have been delivered and released.
    EXPECT_EQ(target->getReferenceCount(), 5u);

    // The loader is still decoding: destruction waits for it and drops its results.
    ArmatureDataManager::destroyInstance();
    EXPECT_TRUE(target->progresses.empty());
    EXPECT_EQ(target->getReferenceCount(), 1u);
    // A delivery left scheduled after the destruction would run in one of these frames and show up
    // as a progress.
    for (int frame = 0; frame < 3; ++frame)
        dataReaderScheduler()->update(1.0f / 60);
    EXPECT_TRUE(target->progresses.empty());

    // A new manager has a new reader and loader thread.
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfoAsync(files[0], target, ProgressTarget::selector());
    stepUntil(target, 1);
    ASSERT_EQ(target->progresses.size(), 1u);
    // One file out of one: the 4 dropped files do not count towards the new batch, which would
    // otherwise start below 1.
    EXPECT_FLOAT_EQ(target->progresses[0], 1.0f);
    EXPECT_NE(manager->getArmatureData("big"), nullptr);
    target->release();
}

// The engine's end stops the loader wherever it is (inside a file, between files, idle): it
// returns with the thread joined, every file it did not deliver dropped with the reference to
// its target, and a later load starts a new loader.
TEST_F(ArmatureLoaderThreadTest, TheEnginesEndStopsTheLoaderWhereverItIs)
{
    // The big files are the same in every case: written once.
    std::vector<std::string> big;
    {
        // Each file holds 40 bones with 400 frames in 2 movements, 32000 frames in all, so
        // decoding takes far longer than for the small file. Lists of 400 would not fit the
        // one-byte count of toBinary, so the files are JSON.
        const std::string bigText = test::toJson(armatureDoc("big", 40, 400));
        for (int i = 0; i < 6; ++i)
            big.push_back(write("big" + std::to_string(i) + ".ExportJson", bigText));
    }
    const std::string small = writeJson("small.ExportJson", armatureDoc("small", 2, 2));
    const struct {
        const char* name;
        int queued;
        int framesFirst;
    } cases[] = {
        {"idle", 0, 0},
        {"one big file just queued", 1, 0},
        {"many files queued", 6, 0},
        {"after some frames", 6, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArmatureDataManager* manager = ArmatureDataManager::getInstance();
        auto* target = new ProgressTarget();
        // Every case first loads the small file to the end, so a loader has been started before it
        // is stopped. With nothing queued after that, the first case stops it while idle.
        manager->addArmatureFileInfoAsync(small, target, ProgressTarget::selector());
        stepUntil(target, 1);
        ASSERT_EQ(target->progresses.size(), 1u);
        for (int i = 0; i < c.queued; ++i)
            manager->addArmatureFileInfoAsync(big[static_cast<size_t>(i)], target, ProgressTarget::selector());
        // Some big files may be delivered in these frames. How many depends on timing, so the
        // number of progresses is not checked here.
        for (int frame = 0; frame < c.framesFirst; ++frame)
            dataReaderScheduler()->update(1.0f / 60);
        DataReaderHelper::endLoading();
        // Holds whether a file was delivered or dropped, as its reference to the target has to be
        // given back in both cases.
        EXPECT_EQ(target->getReferenceCount(), 1u);
        ArmatureDataManager::destroyInstance();

        // A new loader after the end.
        manager = ArmatureDataManager::getInstance();
        // stepUntil compares the total, so the progress from the first load would make it return
        // at once without waiting for the new loader.
        target->progresses.clear();
        manager->addArmatureFileInfoAsync(small, target, ProgressTarget::selector());
        stepUntil(target, 1);
        EXPECT_EQ(target->progresses.size(), 1u);
        // The next case then starts with a new manager, and the count below shows that the second
        // loader kept no reference either.
        ArmatureDataManager::destroyInstance();
        EXPECT_EQ(target->getReferenceCount(), 1u);
        target->release();
    }
}

} // namespace
} // namespace studio
