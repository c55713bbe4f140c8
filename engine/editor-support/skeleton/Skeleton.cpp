/*
 * Builds a posable skeleton instance from shared data and turns local bone values into world
 * matrices. skSkeleton_create makes bones, then slots, then IK constraints, and
 * skSkeleton_updateCache sorts the bones into lists to be computed before and after each
 * constraint. A caller changes local values, then calls skSkeleton_updateWorldTransform, which
 * walks those lists; world values are stale until then. Constraints write appliedRotation and
 * leave rotation alone, so a pose can be computed again from the same input. The instance owns its
 * bones, slots and constraints, while data, skins and attachments are only pointed to.
 */
#include "editor-support/skeleton/Skeleton.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor-support/skeleton/Extension.h"

namespace mica {
namespace skeleton {

namespace {
constexpr float kDegRad = 0.017453292f;
constexpr float kRadDeg = 57.295776f;

// Shifts an angle difference by one turn at most, so that a mix blends the short way round: 270
// becomes -90, but 600 becomes 240.
float wrapOnce(float degrees)
{
    if (degrees > 180)
        return degrees - 360;
    if (degrees < -180)
        return degrees + 360;
    return degrees;
}
} // namespace

// Bone -----------------------------------------------------------------------------------------

skBone* skBone_create(skBoneData* data, skSkeleton* skeleton, skBone* parent)
{
    auto* self = SK_CALLOC(skBone, 1);
    self->data = data;
    self->skeleton = skeleton;
    self->parent = parent;
    skBone_setToSetupPose(self);
    return self;
}

void skBone_dispose(skBone* self)
{
    SK_FREE(self);
}

// Resets local values only; the world matrix keeps its old values until the next
// skBone_updateWorldTransform.
void skBone_setToSetupPose(skBone* self)
{
    self->x = self->data->x;
    self->y = self->data->y;
    self->rotation = self->data->rotation;
    self->appliedRotation = self->rotation;
    self->scaleX = self->data->scaleX;
    self->scaleY = self->data->scaleY;
}

// The parent must be updated first, because its matrix and world values are read here. Position
// goes through the parent's matrix, but scale and rotation are combined as separate numbers, so
// that either can be left uninherited, and the matrix is rebuilt from them. The rotation used is
// appliedRotation, where constraints put their result.
void skBone_updateWorldTransform(skBone* self)
{
    const int32_t flipX = self->skeleton->flipX;
    const int32_t flipY = self->skeleton->flipY;
    if (const skBone* parent = self->parent) {
        self->worldX = self->x * parent->m00 + self->y * parent->m01 + parent->worldX;
        self->worldY = self->x * parent->m10 + self->y * parent->m11 + parent->worldY;
        if (self->data->inheritScale) {
            self->worldScaleX = parent->worldScaleX * self->scaleX;
            self->worldScaleY = parent->worldScaleY * self->scaleY;
        } else {
            self->worldScaleX = self->scaleX;
            self->worldScaleY = self->scaleY;
        }
        self->worldRotation =
            self->data->inheritRotation ? parent->worldRotation + self->appliedRotation : self->appliedRotation;
    } else {
        // Only a root negates its position; a child gets the flip through its parent's matrix.
        // With flipX, no rotation and scale 1, a root at x 10 lands at -10, and its child at x 5
        // lands at 5 * -1 - 10 = -15.
        self->worldX = flipX ? -self->x : self->x;
        self->worldY = flipY ? -self->y : self->y;
        self->worldScaleX = self->scaleX;
        self->worldScaleY = self->scaleY;
        self->worldRotation = self->appliedRotation;
    }
    const float radians = self->worldRotation * kDegRad;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // The columns are the bone's scaled axes: unflipped, at 90 degrees with scale 2, local (1, 0)
    // goes to (0, 2). A flip negates one whole row, so it mirrors a world axis after rotation and
    // scale.
    if (flipX) {
        self->m00 = -c * self->worldScaleX;
        self->m01 = s * self->worldScaleY;
    } else {
        self->m00 = c * self->worldScaleX;
        self->m01 = -s * self->worldScaleY;
    }
    if (flipY) {
        self->m10 = -s * self->worldScaleX;
        self->m11 = -c * self->worldScaleY;
    } else {
        self->m10 = s * self->worldScaleX;
        self->m11 = c * self->worldScaleY;
    }
}

void skBone_worldToLocal(const skBone* self, float worldX, float worldY, float* localX, float* localY)
{
    const float dx = worldX - self->worldX;
    const float dy = worldY - self->worldY;
    float a = self->m00;
    float d = self->m11;
    if ((self->skeleton->flipX != 0) != (self->skeleton->flipY != 0)) {
        a = -a;
        d = -d;
    }
    const float invDet = 1 / (a * d - self->m01 * self->m10);
    *localX = dx * a * invDet - dy * self->m01 * invDet;
    *localY = dy * d * invDet - dx * self->m10 * invDet;
}

// Applies the same matrix that places child bones, so the bone's world transform must have been
// computed before.
void skBone_localToWorld(const skBone* self, float localX, float localY, float* worldX, float* worldY)
{
    *worldX = localX * self->m00 + localY * self->m01 + self->worldX;
    *worldY = localX * self->m10 + localY * self->m11 + self->worldY;
}

// Slot -----------------------------------------------------------------------------------------

skSlot* skSlot_create(skSlotData* data, skBone* bone)
{
    auto* self = SK_CALLOC(skSlot, 1);
    self->data = data;
    self->bone = bone;
    // Needs the bone set, because the setup pose finds the skeleton through it.
    skSlot_setToSetupPose(self);
    return self;
}

void skSlot_dispose(skSlot* self)
{
    if (!self)
        return;
    SK_FREE(self->deformVertices);
    SK_FREE(self);
}

// Restarts the attachment time and drops the deformation, even when the same attachment is set
// again. Only the count is cleared; the deformation buffer stays with the slot.
void skSlot_setAttachment(skSlot* self, skAttachment* attachment)
{
    self->attachment = attachment;
    self->attachmentTime = self->bone->skeleton->time;
    self->deformCount = 0;
}

void skSlot_setToSetupPose(skSlot* self)
{
    self->r = self->data->r;
    self->g = self->data->g;
    self->b = self->data->b;
    self->a = self->data->a;
    skAttachment* attachment = nullptr;
    if (self->data->attachmentName) {
        const skSkeleton* skeleton = self->bone->skeleton;
        // The slot's index is found by the address of its data, because skSkeleton_create has not
        // yet stored the slot when this first runs. If it is not found, -1 makes the lookup give
        // null.
        int32_t index = -1;
        for (int32_t i = 0; i < skeleton->data->slotsCount; ++i) {
            if (skeleton->data->slots[i] == self->data) {
                index = i;
                break;
            }
        }
        attachment = skSkeleton_getAttachmentForSlotIndex(skeleton, index, self->data->attachmentName);
    }
    skSlot_setAttachment(self, attachment);
}

// IK constraint --------------------------------------------------------------------------------

namespace {
/// The constraint with its bones found by name through `find`.
template <class FindBone>
skIkConstraint* createIkConstraint(skIkConstraintData* data, FindBone find)
{
    auto* self = SK_CALLOC(skIkConstraint, 1);
    self->data = data;
    self->bendDirection = data->bendDirection;
    self->mix = data->mix;
    self->bonesCount = data->bonesCount;
    self->bones = SK_CALLOC(skBone*, data->bonesCount > 0 ? data->bonesCount : 1);
    // The data points at bone descriptions, so the instance's own bones are looked up by name. One
    // that is not found stays null, and skIkConstraint_apply then skips the constraint.
    for (int32_t i = 0; i < data->bonesCount; ++i)
        self->bones[i] = data->bones[i] ? find(data->bones[i]->name) : nullptr;
    self->target = data->target ? find(data->target->name) : nullptr;
    return self;
}
} // namespace

skIkConstraint* skIkConstraint_create(skIkConstraintData* data, const skSkeleton* skeleton)
{
    return createIkConstraint(data, [skeleton](const char* name) { return skSkeleton_findBone(skeleton, name); });
}

void skIkConstraint_dispose(skIkConstraint* self)
{
    if (!self)
        return;
    SK_FREE(self->bones);
    SK_FREE(self);
}

// Handles one or two bones and does nothing for other counts. World values of the bones and the
// target must be computed before; the result reaches the matrices only when the bones are updated
// again.
void skIkConstraint_apply(skIkConstraint* self)
{
    if (!self->target)
        return;
    switch (self->bonesCount) {
    case 1:
        if (self->bones[0])
            skIkConstraint_apply1(self->bones[0], self->target->worldX, self->target->worldY, self->mix);
        break;
    case 2:
        if (self->bones[0] && self->bones[1])
            skIkConstraint_apply2(self->bones[0], self->bones[1], self->target->worldX, self->target->worldY,
                                  self->bendDirection, self->mix);
        break;
    default:
        break;
    }
}

// Turns the bone at the target and blends by alpha. A parentless bone at the origin with rotation
// 30, target (0, 10) and alpha 0.5 gets 30 + (90 - 30) * 0.5 = 60.
void skIkConstraint_apply1(skBone* bone, float targetX, float targetY, float alpha)
{
    const float parentRotation =
        bone->parent && bone->data->inheritRotation ? bone->parent->worldRotation : 0.0f;
    const float rotationIK =
        std::atan2(targetY - bone->worldY, targetX - bone->worldX) * kRadDeg - parentRotation;
    bone->appliedRotation = bone->rotation + (rotationIK - bone->rotation) * alpha;
}

// Solves the triangle of the two bones and the target with the law of cosines, then blends both
// rotations by alpha. bendDirection multiplies the child's angle, so 1 and -1 choose the side to
// which the joint bends.
void skIkConstraint_apply2(skBone* parent, skBone* child, float targetX, float targetY, int32_t bendDirection,
                           float alpha)
{
    if (alpha == 0) {
        child->appliedRotation = child->rotation;
        parent->appliedRotation = parent->rotation;
        return;
    }
    float tx;
    float ty;
    // The target is taken relative to the parent bone's origin, in the space where that bone's
    // rotation is measured. Multiplying by the world scale puts it in the same units as the bone
    // lengths below.
    if (const skBone* pp = parent->parent) {
        float lx;
        float ly;
        skBone_worldToLocal(pp, targetX, targetY, &lx, &ly);
        tx = (lx - parent->x) * pp->worldScaleX;
        ty = (ly - parent->y) * pp->worldScaleY;
    } else {
        tx = targetX - parent->x;
        ty = targetY - parent->y;
    }
    float cx;
    float cy;
    if (child->parent == parent) {
        cx = child->x;
        cy = child->y;
    } else {
        /* A child without a parent (a constraint over two unrelated bones) sits at its own position */
        float wx = child->x;
        float wy = child->y;
        if (child->parent)
            skBone_localToWorld(child->parent, child->x, child->y, &wx, &wy);
        skBone_worldToLocal(parent, wx, wy, &cx, &cy);
    }
    cx *= parent->worldScaleX;
    cy *= parent->worldScaleY;
    // The child may sit off the parent's x axis. This angle is taken from the parent's result and
    // added to the child's to allow for it.
    const float offset = std::atan2(cy, cx);
    const float len1 = std::sqrt(cx * cx + cy * cy);
    const float len2 = child->data->length * child->worldScaleX;
    const float cosDenom = 2 * len1 * len2;
    // Without two real lengths there is no triangle, and the division below would fail. Only the
    // child is turned at the target then; the parent keeps the appliedRotation it had.
    if (cosDenom < 0.0001f) {
        child->appliedRotation =
            child->rotation + (std::atan2(ty, tx) * kRadDeg - parent->rotation - child->rotation) * alpha;
        return;
    }
    // With both lengths 10 and the target 10 away, (100 - 100 - 100) / 200 = -0.5, so the child
    // bends by 120 degrees.
    float cosine = (tx * tx + ty * ty - len1 * len1 - len2 * len2) / cosDenom;
    // A target out of reach gives more than 1 and one too near gives less than -1, where acos has
    // no result. Clamping stretches the bones straight or folds them back.
    if (cosine < -1)
        cosine = -1;
    else if (cosine > 1)
        cosine = 1;
    const float childAngle = std::acos(cosine) * bendDirection;
    const float adjacent = len1 + len2 * cosine;
    const float opposite = len2 * std::sin(childAngle);
    // Turns the parent away from the target's direction to make up for the bend. With the lengths
    // above, the target at (10, 0) and bend 1, adjacent is 5 and opposite 8.66, so atan2(-86.6,
    // 50) gives -60 degrees; the joint lies at (5, -8.66) and the child leads from there to the
    // target.
    const float parentAngle = std::atan2(ty * adjacent - tx * opposite, tx * adjacent + ty * opposite);
    float rotation = wrapOnce((parentAngle - offset) * kRadDeg - parent->rotation);
    parent->appliedRotation = parent->rotation + rotation * alpha;
    rotation = wrapOnce((childAngle + offset) * kRadDeg - child->rotation);
    // For a direct child these two world rotations are equal and cancel. For another bone the
    // difference carries the angle over to the space of its own parent.
    const float childParentRotation = child->parent ? child->parent->worldRotation : 0.0f;
    child->appliedRotation =
        child->rotation + (rotation + parent->worldRotation - childParentRotation) * alpha;
}

// Skeleton -------------------------------------------------------------------------------------

skSkeleton* skSkeleton_create(skSkeletonData* data)
{
    auto* self = SK_CALLOC(skSkeleton, 1);
    self->data = data;
    self->r = self->g = self->b = self->a = 1;

    self->bonesCount = data->bonesCount;
    self->bones = SK_CALLOC(skBone*, data->bonesCount > 0 ? data->bonesCount : 1);
    // Bone data to instance, in one pass: a file may chain a great many bones.
    std::unordered_map<const skBoneData*, skBone*> instances;
    instances.reserve(static_cast<std::size_t>(data->bonesCount > 0 ? data->bonesCount : 0));
    for (int32_t i = 0; i < data->bonesCount; ++i) {
        const skBoneData* boneData = data->bones[i];
        skBone* parent = nullptr;
        /* Parents come first, so only earlier bones are in the map */
        if (boneData->parent) {
            // A parent listed later in the data is not found here, and the bone is then treated as
            // a root.
            const auto found = instances.find(boneData->parent);
            if (found != instances.end())
                parent = found->second;
        }
        self->bones[i] = skBone_create(data->bones[i], self, parent);
        instances.emplace(boneData, self->bones[i]);
    }
    self->root = data->bonesCount > 0 ? self->bones[0] : nullptr;

    self->slotsCount = data->slotsCount;
    self->slots = SK_CALLOC(skSlot*, data->slotsCount > 0 ? data->slotsCount : 1);
    self->drawOrder = SK_CALLOC(skSlot*, data->slotsCount > 0 ? data->slotsCount : 1);
    for (int32_t i = 0; i < data->slotsCount; ++i) {
        skSlotData* slotData = data->slots[i];
        // Bones are built before slots because each slot reaches the skeleton through its bone.
        const auto found = instances.find(slotData->boneData);
        skBone* bone = found == instances.end() ? nullptr : found->second;
        self->slots[i] = skSlot_create(slotData, bone);
        // Both arrays share the same slots; skSkeleton_dispose frees them through slots alone.
        self->drawOrder[i] = self->slots[i];
    }

    self->ikConstraintsCount = data->ikConstraintsCount;
    self->ikConstraints = SK_CALLOC(skIkConstraint*, data->ikConstraintsCount > 0 ? data->ikConstraintsCount : 1);
    // The first bone of each name, as skSkeleton_findBone gives it, without a walk per lookup.
    std::unordered_map<std::string_view, skBone*> byName;
    if (data->ikConstraintsCount > 0) {
        byName.reserve(static_cast<std::size_t>(self->bonesCount));
        for (int32_t i = 0; i < self->bonesCount; ++i) {
            // emplace leaves an existing entry alone, which keeps the first of two bones with one
            // name. The keys point into the data's names without copying them.
            if (const char* name = self->bones[i]->data->name)
                byName.emplace(name, self->bones[i]);
        }
    }
    for (int32_t i = 0; i < data->ikConstraintsCount; ++i) {
        self->ikConstraints[i] = createIkConstraint(data->ikConstraints[i], [&byName](const char* name) -> skBone* {
            if (!name)
                return nullptr;
            const auto found = byName.find(name);
            return found == byName.end() ? nullptr : found->second;
        });
    }

    skSkeleton_updateCache(self);
    return self;
}

namespace {
// Leaves null pointers and a zero count, so it can run on a new skeleton and again before each
// rebuild.
void freeCache(skSkeleton* self)
{
    for (int32_t i = 0; i < self->boneCacheCount; ++i)
        SK_FREE(self->boneCache[i]);
    SK_FREE(self->boneCache);
    SK_FREE(self->boneCacheCounts);
    self->boneCache = nullptr;
    self->boneCacheCounts = nullptr;
    self->boneCacheCount = 0;
}

/**
 * The index of the constraint that owns each bone: the first whose chain (its last bone and that
 * bone's ancestors up to its first bone) holds the bone or, failing that, its nearest ancestor.
 * Parents come before their children, so one pass in bone order reads each parent's answer.
 */
std::vector<int32_t> boneOwners(const skSkeleton* self)
{
    // Take root 0, upper 1, lower 2 and hand 3 with one constraint over 1 and 2. The walk from 2
    // up to 1 gives the chain owners -1, 0, 0, -1, and the last pass hands 0 down from bone 2 to
    // bone 3.
    std::unordered_map<const skBone*, int32_t> indexes;
    indexes.reserve(static_cast<std::size_t>(self->bonesCount));
    for (int32_t i = 0; i < self->bonesCount; ++i)
        indexes.emplace(self->bones[i], i);
    std::vector<int32_t> chainOwner(static_cast<std::size_t>(self->bonesCount), -1);
    // Bones from which an earlier chain went on to the root: everything above them is owned.
    std::vector<char> ownedToRoot(static_cast<std::size_t>(self->bonesCount), 0);
    std::vector<int32_t> walked;
    for (int32_t c = 0; c < self->ikConstraintsCount; ++c) {
        const skIkConstraint* constraint = self->ikConstraints[c];
        if (constraint->bonesCount < 1)
            continue;
        const skBone* first = constraint->bones[0];
        const skBone* current = constraint->bones[constraint->bonesCount - 1];
        walked.clear();
        bool reachesRoot = true;
        for (; current; current = current->parent) {
            const auto found = indexes.find(current);
            if (found != indexes.end()) {
                // The rest of the way up is owned already. reachesRoot stays true, so the bones
                // walked so far are marked as well and later chains need not repeat the walk.
                if (ownedToRoot[found->second])
                    break;
                if (chainOwner[found->second] < 0)
                    chainOwner[found->second] = c;
                walked.push_back(found->second);
            }
            if (current == first) {
                reachesRoot = false;
                break;
            }
        }
        if (reachesRoot) {
            for (int32_t index : walked)
                ownedToRoot[index] = 1;
        }
    }
    std::vector<int32_t> owners(chainOwner);
    for (int32_t i = 0; i < self->bonesCount; ++i) {
        const skBone* parent = self->bones[i]->parent;
        if (owners[i] >= 0 || !parent)
            continue;
        const auto found = indexes.find(parent);
        if (found != indexes.end() && found->second < i)
            owners[i] = owners[found->second];
    }
    return owners;
}
} // namespace

// Must run again when bones, their parents or the constraints change. List i is computed before
// constraint i and list i + 1 after it, so there is one list more than constraints. A bone owned
// by constraint i goes into both: its world position is needed first, and its matrix must then
// take up the new rotation. For root, upper, lower and hand with one constraint over upper and
// lower, list 0 holds all four and list 1 the last three.
void skSkeleton_updateCache(skSkeleton* self)
{
    freeCache(self);
    const int32_t lists = self->ikConstraintsCount + 1;
    self->boneCacheCount = lists;
    self->boneCacheCounts = SK_CALLOC(int32_t, lists);
    self->boneCache = SK_CALLOC(skBone**, lists);
    const std::vector<int32_t> owners = boneOwners(self);
    for (int32_t i = 0; i < self->bonesCount; ++i) {
        if (owners[i] < 0) {
            ++self->boneCacheCounts[0];
        } else {
            ++self->boneCacheCounts[owners[i]];
            ++self->boneCacheCounts[owners[i] + 1];
        }
    }
    for (int32_t i = 0; i < lists; ++i)
        self->boneCache[i] = SK_CALLOC(skBone*, self->boneCacheCounts[i] > 0 ? self->boneCacheCounts[i] : 1);
    int32_t* filled = SK_CALLOC(int32_t, lists);
    // Filling in bone order keeps parents ahead of their children within a list.
    for (int32_t i = 0; i < self->bonesCount; ++i) {
        skBone* bone = self->bones[i];
        if (owners[i] < 0) {
            self->boneCache[0][filled[0]++] = bone;
        } else {
            const int32_t list = owners[i];
            self->boneCache[list][filled[list]++] = bone;
            self->boneCache[list + 1][filled[list + 1]++] = bone;
        }
    }
    SK_FREE(filled);
}

void skSkeleton_dispose(skSkeleton* self)
{
    if (!self)
        return;
    freeCache(self);
    for (int32_t i = 0; i < self->bonesCount; ++i)
        skBone_dispose(self->bones[i]);
    SK_FREE(self->bones);
    for (int32_t i = 0; i < self->slotsCount; ++i)
        skSlot_dispose(self->slots[i]);
    SK_FREE(self->slots);
    for (int32_t i = 0; i < self->ikConstraintsCount; ++i)
        skIkConstraint_dispose(self->ikConstraints[i]);
    SK_FREE(self->ikConstraints);
    SK_FREE(self->drawOrder);
    SK_FREE(self);
}

void skSkeleton_updateWorldTransform(const skSkeleton* self)
{
    // Drops the constraint results of the previous call, so they do not linger on a bone that no
    // constraint turns this time.
    for (int32_t i = 0; i < self->bonesCount; ++i)
        self->bones[i]->appliedRotation = self->bones[i]->rotation;
    const int32_t last = self->boneCacheCount - 1;
    for (int32_t i = 0; i <= last; ++i) {
        for (int32_t j = 0; j < self->boneCacheCounts[i]; ++j)
            skBone_updateWorldTransform(self->boneCache[i][j]);
        // The last list follows the final constraint, so there is none left to apply.
        if (i == last)
            break;
        skIkConstraint_apply(self->ikConstraints[i]);
    }
}

void skSkeleton_setToSetupPose(const skSkeleton* self)
{
    skSkeleton_setBonesToSetupPose(self);
    skSkeleton_setSlotsToSetupPose(self);
}

void skSkeleton_setBonesToSetupPose(const skSkeleton* self)
{
    for (int32_t i = 0; i < self->bonesCount; ++i)
        skBone_setToSetupPose(self->bones[i]);
    for (int32_t i = 0; i < self->ikConstraintsCount; ++i) {
        skIkConstraint* constraint = self->ikConstraints[i];
        // The constraint's own copies of these values count as part of the bone pose and go back
        // to the data's.
        constraint->bendDirection = constraint->data->bendDirection;
        constraint->mix = constraint->data->mix;
    }
}

void skSkeleton_setSlotsToSetupPose(const skSkeleton* self)
{
    for (int32_t i = 0; i < self->slotsCount; ++i) {
        // Undoes a reordering of drawOrder, since slots keeps the order of the data.
        self->drawOrder[i] = self->slots[i];
        skSlot_setToSetupPose(self->slots[i]);
    }
}

skBone* skSkeleton_findBone(const skSkeleton* self, const char* name)
{
    const int32_t index = skSkeleton_findBoneIndex(self, name);
    return index < 0 ? nullptr : self->bones[index];
}

// Compares with letter case and gives the first match, or -1 for a null or unknown name. Bones
// without a name are passed over.
int32_t skSkeleton_findBoneIndex(const skSkeleton* self, const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < self->bonesCount; ++i) {
        const char* boneName = self->bones[i]->data->name;
        if (boneName && std::strcmp(boneName, name) == 0)
            return i;
    }
    return -1;
}

skSlot* skSkeleton_findSlot(const skSkeleton* self, const char* name)
{
    const int32_t index = skSkeleton_findSlotIndex(self, name);
    return index < 0 ? nullptr : self->slots[index];
}

int32_t skSkeleton_findSlotIndex(const skSkeleton* self, const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < self->slotsCount; ++i) {
        const char* slotName = self->slots[i]->data->name;
        if (slotName && std::strcmp(slotName, name) == 0)
            return i;
    }
    return -1;
}

// Null only clears the skin, and the slots keep what they show. Neither the old nor the new skin
// is freed.
void skSkeleton_setSkin(skSkeleton* self, skSkin* skin)
{
    if (skin) {
        if (self->skin) {
            skSkin_attachAll(skin, self, self->skin);
        } else {
            // Without an old skin only slots with a setup attachment name are considered, and a
            // name that the new skin lacks leaves the slot as it is.
            for (int32_t i = 0; i < self->slotsCount; ++i) {
                skSlot* slot = self->slots[i];
                const char* name = slot->data->attachmentName;
                if (!name)
                    continue;
                if (skAttachment* attachment = skSkin_getAttachment(skin, i, name))
                    skSlot_setAttachment(slot, attachment);
            }
        }
    }
    // Set last, because the branch above still needs the old skin.
    self->skin = skin;
}

// Null clears the skin and counts as success; an unknown name returns 0 and changes nothing.
int32_t skSkeleton_setSkinByName(skSkeleton* self, const char* skinName)
{
    if (!skinName) {
        skSkeleton_setSkin(self, nullptr);
        return 1;
    }
    skSkin* skin = skSkeletonData_findSkin(self->data, skinName);
    if (!skin)
        return 0;
    skSkeleton_setSkin(self, skin);
    return 1;
}

skAttachment* skSkeleton_getAttachmentForSlotIndex(const skSkeleton* self, int32_t slotIndex,
                                                   const char* attachmentName)
{
    if (slotIndex == -1)
        return nullptr;
    if (self->skin) {
        if (skAttachment* attachment = skSkin_getAttachment(self->skin, slotIndex, attachmentName))
            return attachment;
    }
    // Reached without a skin and also when the skin lacks the attachment, so a skin need hold only
    // what differs from the default one.
    if (self->data->defaultSkin)
        return skSkin_getAttachment(self->data->defaultSkin, slotIndex, attachmentName);
    return nullptr;
}

// Moves only the clock, from which skSlot_setAttachment takes its times; no bone is posed here.
void skSkeleton_update(skSkeleton* self, float deltaTime)
{
    // A step that is not finite (a hostile time scale) would stop the clock for good.
    const float time = self->time + deltaTime;
    if (std::isfinite(time))
        self->time = time;
}

} // namespace skeleton
} // namespace mica
