#pragma once

#include <cstdint>

#include "editor-support/skeleton/Atlas.h"
#include "editor-support/skeleton/SkeletonData.h"

/**
 * @file
 * @brief Reads skeleton data from the skeleton JSON document: bones, IK constraints, slots, skins
 * with their attachments (made by the attachment loader), events and animations.
 */

namespace mica {
namespace skeleton {

struct skSkeletonJson {
    /// Applied to lengths and positions while reading.
    float scale;
    skAttachmentLoader* attachmentLoader;
    /// Text of the last failure, at most 255 bytes; null after a clean read.
    char* error;
    int32_t ownsLoader;
};

/// A reader with scale 1 whose own atlas attachment loader finds regions in `atlas` (not owned).
skSkeletonJson* skSkeletonJson_create(skAtlas* atlas);
void skSkeletonJson_dispose(skSkeletonJson* reader);

/**
 * @brief The skeleton data of the document, or null with `error` set. An error inside one
 * animation leaves that animation out, sets `error` and returns the rest.
 *
 * Besides the document's own errors, the reader refuses what would make the runtime read or write
 * out of bounds: a bone, slot, IK constraint or attachment without its name, a slot without its
 * bone, meshes whose vertices, uvs or triangles do not fit together, bone indices outside the
 * skeleton, curves of fewer than four numbers, frames without their value, draw-order offsets
 * that leave the slots or collide, deformations longer than their mesh, IK timelines naming no
 * constraint, and draw-order or deform timelines holding more than the setting
 * `skeleton.max_timeline_values` (default 16,777,216) values in one animation.
 */
skSkeletonData* skSkeletonJson_readSkeletonData(skSkeletonJson* reader, const char* json);
/// Reads the file through FileUtils; "Unable to read skeleton file: " and the path when it cannot.
skSkeletonData* skSkeletonJson_readSkeletonDataFile(skSkeletonJson* reader, const char* path);

struct Json;
/// Replaces `error` with `message` and `detail` (when given), cut to 255 bytes; disposes `root`.
void _spSkeletonJson_setError(skSkeletonJson* reader, Json* root, const char* message, const char* detail);

} // namespace skeleton
} // namespace mica
