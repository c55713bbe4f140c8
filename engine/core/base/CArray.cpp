/*
 * Implements two malloc-based pointer arrays: one retains and releases its Ref elements, the other
 * stores bare pointers. Creation reports lack of memory with null, whereas growth throws. Appends
 * without resize write straight into the buffer, so room must be ensured first, and the WithResize
 * variants do that before delegating to them. Removals by object look up the index and pass it to
 * the removals by index.
 */
#include "core/base/CArray.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace mica {

namespace {

constexpr ssize_t kDefaultCapacity = 7;

// Growth that cannot be met must not return: the next append writes into the room it asked for.
template <class T>
T* reallocItems(T* items, ssize_t capacity)
{
    // The result is kept apart from items because a failed realloc leaves the old block valid; the
    // throw then leaves the array unchanged.
    auto* grown = static_cast<T*>(std::realloc(items, static_cast<size_t>(capacity) * sizeof(T)));
    if (!grown)
        throw std::bad_alloc();
    return grown;
}

} // namespace

mcArray* mcArrayNew(ssize_t capacity)
{
    // Zero is replaced because doubling a capacity of zero would never grow it.
    if (capacity == 0)
        capacity = kDefaultCapacity;
    auto* array = static_cast<mcArray*>(std::malloc(sizeof(mcArray)));
    if (!array)
        return nullptr;
    array->items = static_cast<Ref**>(std::calloc(static_cast<size_t>(capacity), sizeof(Ref*)));
    if (!array->items) {
        std::free(array);
        return nullptr;
    }
    array->count = 0;
    array->capacity = capacity;
    return array;
}

void mcArrayFree(mcArray*& array)
{
    if (!array)
        return;
    // Must precede the frees: the elements are released through the buffer.
    mcArrayRemoveAllObjects(array);
    std::free(array->items);
    std::free(array);
    array = nullptr;
}

void mcArrayDoubleCapacity(mcArray* array)
{
    array->items = reallocItems(array->items, array->capacity * 2);
    // Updated only after the reallocation succeeded, so capacity never exceeds the real buffer.
    array->capacity *= 2;
}

void mcArrayEnsureExtraCapacity(mcArray* array, ssize_t extra)
{
    // Doubles until the extra items fit: with capacity 7, count 6 and extra 10, 16 slots are
    // needed, so it goes through 14 to 28.
    while (array->capacity < array->count + extra)
        mcArrayDoubleCapacity(array);
}

void mcArrayShrink(mcArray* array)
{
    if (array->count >= array->capacity || (array->count == 0 && array->capacity == 1))
        return;
    // An empty array keeps one slot, so that later doubling still works; 3 items in 14 slots
    // shrink to 3.
    const ssize_t capacity = array->count > 0 ? array->count : 1;
    array->items = reallocItems(array->items, capacity);
    array->capacity = capacity;
}

ssize_t mcArrayGetIndexOfObject(mcArray* array, Ref* object)
{
    // Compares addresses, not contents, and finds the first match.
    for (ssize_t i = 0; i < array->count; ++i)
        if (array->items[i] == object)
            return i;
    return -1;
}

bool mcArrayContainsObject(mcArray* array, Ref* object)
{
    return mcArrayGetIndexOfObject(array, object) != -1;
}

void mcArrayAppendObject(mcArray* array, Ref* object)
{
    // The object must not be null, and count must be below capacity.
    object->retain();
    array->items[array->count] = object;
    array->count++;
}

void mcArrayAppendObjectWithResize(mcArray* array, Ref* object)
{
    mcArrayEnsureExtraCapacity(array, 1);
    mcArrayAppendObject(array, object);
}

void mcArrayAppendArray(mcArray* array, mcArray* plus)
{
    // Counted before the loop: appending an array to itself must stop at its old end.
    const ssize_t count = plus->count;
    for (ssize_t i = 0; i < count; ++i)
        mcArrayAppendObject(array, plus->items[i]);
}

void mcArrayAppendArrayWithResize(mcArray* array, mcArray* plus)
{
    // Room for the whole batch is made first, so the buffer does not move during the copy. An
    // array of 4 appended to itself needs 8 slots.
    mcArrayEnsureExtraCapacity(array, plus->count);
    mcArrayAppendArray(array, plus);
}

void mcArrayInsertObjectAtIndex(mcArray* array, Ref* object, ssize_t index)
{
    // Growth comes before the shift, which writes one slot past the current end.
    mcArrayEnsureExtraCapacity(array, 1);
    // An index equal to count moves nothing and simply appends.
    const ssize_t remaining = array->count - index;
    if (remaining > 0)
        std::memmove(&array->items[index + 1], &array->items[index],
                     sizeof(Ref*) * static_cast<size_t>(remaining));
    object->retain();
    array->items[index] = object;
    array->count++;
}

// Both objects stay in the array, so no reference count changes.
void mcArraySwapObjectsAtIndexes(mcArray* array, ssize_t index1, ssize_t index2)
{
    Ref* object = array->items[index1];
    array->items[index1] = array->items[index2];
    array->items[index2] = object;
}

void mcArrayRemoveAllObjects(mcArray* array)
{
    while (array->count > 0) {
        // Lowered before the release, so code run by the object's destructor does not find it
        // within count.
        array->count--;
        array->items[array->count]->release();
    }
}

void mcArrayRemoveObjectAtIndex(mcArray* array, ssize_t index, bool releaseObject)
{
    if (releaseObject && array->items[index])
        array->items[index]->release();
    // The count drops first, so remaining is the number of items after the hole: removing index 1
    // of 4 moves 2 items down.
    array->count--;
    const ssize_t remaining = array->count - index;
    if (remaining > 0)
        std::memmove(&array->items[index], &array->items[index + 1],
                     sizeof(Ref*) * static_cast<size_t>(remaining));
}

void mcArrayFastRemoveObjectAtIndex(mcArray* array, ssize_t index)
{
    array->items[index]->release();
    // Takes constant time but loses the order: removing index 0 of [a, b, c] gives [c, b].
    // Removing the last item just copies the slot onto itself.
    const ssize_t last = --array->count;
    array->items[index] = array->items[last];
}

void mcArrayFastRemoveObject(mcArray* array, Ref* object)
{
    const ssize_t index = mcArrayGetIndexOfObject(array, object);
    if (index != -1)
        mcArrayFastRemoveObjectAtIndex(array, index);
}

// Removes only the first match and does nothing when there is none. With releaseObject false, the
// array's reference passes to the caller.
void mcArrayRemoveObject(mcArray* array, Ref* object, bool releaseObject)
{
    const ssize_t index = mcArrayGetIndexOfObject(array, object);
    if (index != -1)
        mcArrayRemoveObjectAtIndex(array, index, releaseObject);
}

void mcArrayRemoveArray(mcArray* array, mcArray* minus)
{
    // Each entry takes out at most one occurrence: [a, a, b] minus [a] leaves [a, b].
    for (ssize_t i = 0; i < minus->count; ++i)
        mcArrayRemoveObject(array, minus->items[i]);
}

mcCArray* mcCArrayNew(ssize_t capacity)
{
    if (capacity == 0)
        capacity = kDefaultCapacity;
    auto* array = static_cast<mcCArray*>(std::malloc(sizeof(mcCArray)));
    if (!array)
        return nullptr;
    array->items = static_cast<void**>(std::malloc(static_cast<size_t>(capacity) * sizeof(void*)));
    if (!array->items) {
        std::free(array);
        return nullptr;
    }
    array->count = 0;
    array->capacity = capacity;
    return array;
}

void mcCArrayFree(mcCArray* array)
{
    if (!array)
        return;
    // Frees only the array's own memory; whatever the values point at is untouched.
    array->count = 0;
    std::free(array->items);
    std::free(array);
}

void mcCArrayInsertValueAtIndex(mcCArray* array, void* value, ssize_t index)
{
    // Grows one insertion early, so a slot always stays free: with capacity 7, the insertion at
    // count 6 doubles it to 14.
    if (array->count + 1 == array->capacity) {
        array->items = reallocItems(array->items, array->capacity * 2);
        array->capacity *= 2;
    }
    const ssize_t remaining = array->count - index;
    if (remaining > 0)
        std::memmove(&array->items[index + 1], &array->items[index],
                     sizeof(void*) * static_cast<size_t>(remaining));
    array->items[index] = value;
    array->count++;
}

void mcCArrayRemoveValueAtIndex(mcCArray* array, ssize_t index)
{
    array->count--;
    // Closes the gap in order; the buffer keeps its capacity.
    const ssize_t remaining = array->count - index;
    if (remaining > 0)
        std::memmove(&array->items[index], &array->items[index + 1],
                     sizeof(void*) * static_cast<size_t>(remaining));
}

} // namespace mica
