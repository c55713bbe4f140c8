/*
 * Implements the deprecated array as a thin layer over the mcArray functions, which work on the
 * storage behind `m_data`. Methods that read or change elements use `m_data` without a null check,
 * so an init function must have succeeded first; the create functions see to that and return null
 * otherwise. `clone` and the file loader fill new arrays through `addObject`.
 */
#include "core/legacy/DeprecatedArray.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/base/Value.h"
#include "core/files/FileUtils.h"
#include "core/legacy/DataVisitor.h"
#include "core/legacy/DeprecatedString.h"

namespace mica {

__Array* __Array::create() { return createWithCapacity(7); }

__Array* __Array::createWithCapacity(ssize_t capacity)
{
    auto* ret = new (std::nothrow) __Array();
    if (ret && ret->initWithCapacity(capacity)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

__Array* __Array::createWithObject(Ref* object)
{
    __Array* ret = create();
    if (ret)
        ret->addObject(object);
    return ret;
}

// Elements are cloned, not shared, so those that cannot be cloned are absent from the result.
__Array* __Array::createWithArray(__Array* other) { return other ? other->clone() : nullptr; }

__Array* __Array::createWithContentsOfFile(const std::string& path)
{
    __Array* ret = createWithContentsOfFileThreadSafe(path);
    if (ret)
        ret->autorelease();
    return ret;
}

__Array* __Array::createWithContentsOfFileThreadSafe(const std::string& path)
{
    const ValueVector values = FileUtils::getInstance()->getValueVectorFromFile(path);
    // Unlike in `create`, the result is not autoreleased, so the caller owns it and must release
    // it; `createWithContentsOfFile` adds that step.
    auto* ret = new (std::nothrow) __Array();
    if (!ret || !ret->initWithCapacity(static_cast<ssize_t>(values.size()))) {
        delete ret;
        return nullptr;
    }
    for (const Value& value : values)
        ret->addObject(__String::create(value.asString()));
    return ret;
}

__Array::~__Array()
{
    if (m_data)
        mcArrayFree(m_data);
}

bool __Array::init() { return initWithCapacity(7); }

bool __Array::initWithCapacity(ssize_t capacity)
{
    // A negative capacity fails before the current storage is touched. Otherwise that storage is
    // freed first, so a repeated init does not leak it.
    if (capacity < 0)
        return false;
    if (m_data)
        mcArrayFree(m_data);
    m_data = mcArrayNew(capacity);
    return m_data != nullptr;
}

ssize_t __Array::getIndexOfObject(Ref* object) const { return mcArrayGetIndexOfObject(m_data, object); }

bool __Array::containsObject(Ref* object) const { return mcArrayContainsObject(m_data, object); }

Ref* __Array::getRandomObject()
{
    if (m_data->count == 0)
        return nullptr;
    // Where RAND_MAX is 2147483647, the largest values round up to 2147483648 as floats, so r can
    // reach 1 and is set back to 0. An r of 0.5 with three elements gives 1.5, hence index 1.
    float r = static_cast<float>(std::rand()) / 2147483648.0f;
    if (r == 1.0f)
        r = 0.0f;
    ssize_t index = static_cast<ssize_t>(static_cast<float>(m_data->count) * r);
    // float rounding of count * r can land on count itself
    index = std::min(index, m_data->count - 1);
    return m_data->items[index];
}

bool __Array::isEqualToArray(__Array* other)
{
    // The length check keeps the loop inside `other`. Elements are compared by address, so two
    // separate strings with the same text count as different.
    if (!other || other->count() < count())
        return false;
    for (ssize_t i = 0; i < count(); ++i) {
        if (getObjectAtIndex(i) != other->getObjectAtIndex(i))
            return false;
    }
    return true;
}

void __Array::addObject(Ref* object) { mcArrayAppendObjectWithResize(m_data, object); }

void __Array::addObjectsFromArray(__Array* other)
{
    if (other)
        mcArrayAppendArrayWithResize(m_data, other->m_data);
}

void __Array::insertObject(Ref* object, ssize_t index) { mcArrayInsertObjectAtIndex(m_data, object, index); }

void __Array::removeLastObject(bool releaseObject)
{
    if (m_data->count > 0)
        mcArrayRemoveObjectAtIndex(m_data, m_data->count - 1, releaseObject);
}

void __Array::removeObject(Ref* object, bool releaseObject) { mcArrayRemoveObject(m_data, object, releaseObject); }

void __Array::removeObjectAtIndex(ssize_t index, bool releaseObject)
{
    mcArrayRemoveObjectAtIndex(m_data, index, releaseObject);
}

void __Array::removeObjectsInArray(__Array* other)
{
    if (other)
        mcArrayRemoveArray(m_data, other->m_data);
}

void __Array::removeAllObjects() { mcArrayRemoveAllObjects(m_data); }

void __Array::fastRemoveObjectAtIndex(ssize_t index) { mcArrayFastRemoveObjectAtIndex(m_data, index); }

void __Array::fastRemoveObject(Ref* object) { mcArrayFastRemoveObject(m_data, object); }

void __Array::exchangeObject(Ref* object1, Ref* object2)
{
    const ssize_t index1 = mcArrayGetIndexOfObject(m_data, object1);
    if (index1 < 0)
        return;
    // Both lookups come before the swap, so if either object is missing the array stays as it was.
    const ssize_t index2 = mcArrayGetIndexOfObject(m_data, object2);
    if (index2 < 0)
        return;
    mcArraySwapObjectsAtIndexes(m_data, index1, index2);
}

void __Array::exchangeObjectAtIndex(ssize_t index1, ssize_t index2)
{
    mcArraySwapObjectsAtIndexes(m_data, index1, index2);
}

void __Array::replaceObjectAtIndex(ssize_t index, Ref* object, bool /*releaseObject*/)
{
    // The insertion pushes the old object up one place, which is why index + 1 is removed.
    mcArrayInsertObjectAtIndex(m_data, object, index);
    mcArrayRemoveObjectAtIndex(m_data, index + 1);
}

void __Array::reverseObjects()
{
    if (m_data->count < 2)
        return;
    const ssize_t count = m_data->count;
    // Going past the middle would undo the swaps. With five elements, 0 and 4 and then 1 and 3
    // trade places, and 2 stays.
    for (ssize_t i = 0; i < count / 2; ++i)
        mcArraySwapObjectsAtIndexes(m_data, i, count - 1 - i);
}

void __Array::reduceMemoryFootprint() { mcArrayShrink(m_data); }

// `this` is an `__Array*` here, which selects the array overload of `visit` over the one for Ref.
void __Array::acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }

__Array* __Array::clone() const
{
    __Array* ret = createWithCapacity(std::max<ssize_t>(m_data->count, 1));
    if (!ret)
        return nullptr;
    for (ssize_t i = 0; i < m_data->count; ++i) {
        // Elements that are not Clonable are skipped, so the copy can be shorter and its later
        // elements sit at lower indexes.
        auto* clonable = dynamic_cast<Clonable*>(m_data->items[i]);
        if (!clonable)
            continue;
        // Clones of Refs are Refs; anything else cannot be stored.
        if (auto* copy = dynamic_cast<Ref*>(clonable->clone()))
            ret->addObject(copy);
    }
    return ret;
}

// Defined here because converting to Ref needs the full `__Array` class, which the visitor header
// just forward-declares.
void DataVisitor::visit(const __Array* value) { visitObject(value); }

} // namespace mica
