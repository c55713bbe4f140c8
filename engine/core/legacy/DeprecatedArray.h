#pragma once

#include <string>
#include <sys/types.h>

#include "core/base/CArray.h"
#include "core/base/Clonable.h"
#include "core/base/Ref.h"

namespace mica {

class DataVisitor;

/**
 * @brief The older retaining object array over an `mcArray`; new code uses `Vector`.
 *
 * Every insertion retains once and every removal releases once (an ordered removal asked not to
 * release excepted). Indexes are not checked: callers pass valid ones.
 */
class __Array : public Ref, public Clonable {
public:
    static __Array* create();
    /// Capacity 0 gives 7.
    static __Array* createWithCapacity(ssize_t capacity);
    static __Array* createWithObject(Ref* object);
    /// other's clone.
    static __Array* createWithArray(__Array* other);
    /// One __String per value of the property-list array; autoreleased.
    static __Array* createWithContentsOfFile(const std::string& path);
    /// As createWithContentsOfFile, but the caller owns the array's one reference.
    static __Array* createWithContentsOfFileThreadSafe(const std::string& path);

    __Array() = default;
    ~__Array() override;
    bool init();
    bool initWithCapacity(ssize_t capacity);

    ssize_t count() const { return m_data->count; }
    ssize_t capacity() const { return m_data->capacity; }
    Ref* getObjectAtIndex(ssize_t index) const { return m_data->items[index]; }
    Ref* getLastObject() const { return m_data->count > 0 ? m_data->items[m_data->count - 1] : nullptr; }
    /// -1 when absent.
    ssize_t getIndexOfObject(Ref* object) const;
    bool containsObject(Ref* object) const;
    /// Null when empty.
    Ref* getRandomObject();
    /// Same objects at every index of this array; false when other is shorter.
    bool isEqualToArray(__Array* other);

    void addObject(Ref* object);
    void addObjectsFromArray(__Array* other);
    void insertObject(Ref* object, ssize_t index);

    void removeLastObject(bool releaseObject = true);
    void removeObject(Ref* object, bool releaseObject = true);
    void removeObjectAtIndex(ssize_t index, bool releaseObject = true);
    void removeObjectsInArray(__Array* other);
    void removeAllObjects();
    void fastRemoveObjectAtIndex(ssize_t index);
    void fastRemoveObject(Ref* object);

    /// Swaps the first occurrences of a and b; nothing when either is absent.
    void exchangeObject(Ref* object1, Ref* object2);
    void exchangeObjectAtIndex(ssize_t index1, ssize_t index2);
    /// The replaced element is always released.
    void replaceObjectAtIndex(ssize_t index, Ref* object, bool releaseObject = true);
    void reverseObjects();
    void reduceMemoryFootprint();

    virtual void acceptVisitor(DataVisitor& visitor);
    /// A new autoreleased array of the clones of the elements that are Clonable.
    __Array* clone() const override;

    mcArray* m_data{nullptr};
};

} // namespace mica
