#pragma once

#include <sys/types.h>

#include "core/base/Ref.h"

namespace mica {

/**
 * @brief A plain growable array of `Ref` pointers that retains what it holds.
 *
 * It grows only by doubling and shrinks only through `mcArrayShrink`. Every insertion retains
 * once per slot, every removal releases once (except an ordered removal asked not to release).
 * Indexes are not checked: callers pass valid ones, and an append without resize needs room.
 */
typedef struct _ccArray {
    ssize_t count;
    ssize_t capacity;
    Ref** items;
} mcArray;

/// A new array with room for capacity items (7 when 0 is given); null when out of memory.
mcArray* mcArrayNew(ssize_t capacity);
/// Releases every element, frees the array and sets the pointer to null; nothing for null.
void mcArrayFree(mcArray*& array);
void mcArrayDoubleCapacity(mcArray* array);
void mcArrayEnsureExtraCapacity(mcArray* array, ssize_t extra);
void mcArrayShrink(mcArray* array);

ssize_t mcArrayGetIndexOfObject(mcArray* array, Ref* object);
bool mcArrayContainsObject(mcArray* array, Ref* object);

void mcArrayAppendObject(mcArray* array, Ref* object);
void mcArrayAppendObjectWithResize(mcArray* array, Ref* object);
void mcArrayAppendArray(mcArray* array, mcArray* plus);
void mcArrayAppendArrayWithResize(mcArray* array, mcArray* plus);
void mcArrayInsertObjectAtIndex(mcArray* array, Ref* object, ssize_t index);
void mcArraySwapObjectsAtIndexes(mcArray* array, ssize_t index1, ssize_t index2);

/// Releases from the last element to the first.
void mcArrayRemoveAllObjects(mcArray* array);
/// Keeps the order; a null element is not released.
void mcArrayRemoveObjectAtIndex(mcArray* array, ssize_t index, bool releaseObject = true);
/// Moves the last element into the hole.
void mcArrayFastRemoveObjectAtIndex(mcArray* array, ssize_t index);
void mcArrayFastRemoveObject(mcArray* array, Ref* object);
void mcArrayRemoveObject(mcArray* array, Ref* object, bool releaseObject = true);
void mcArrayRemoveArray(mcArray* array, mcArray* minus);

/**
 * @brief A plain growable array of untyped pointers; it owns nothing it points at.
 *
 * It doubles before an insertion that would leave no free slot.
 */
typedef struct _ccCArray {
    ssize_t count;
    ssize_t capacity;
    void** items;
} mcCArray;

/// A new array with room for capacity values (7 when 0 is given); null when out of memory.
mcCArray* mcCArrayNew(ssize_t capacity);
void mcCArrayFree(mcCArray* array);
void mcCArrayInsertValueAtIndex(mcCArray* array, void* value, ssize_t index);
void mcCArrayRemoveValueAtIndex(mcCArray* array, ssize_t index);

} // namespace mica
