#pragma once

#include <cstdint>
#include <string>

#include <uthash.h>

#include "core/base/Clonable.h"
#include "core/base/Ref.h"

namespace mica {

class DataVisitor;
class __Dictionary;

/// One entry of a __Dictionary: a string or an integer key and the retained object.
class DictElement {
public:
    DictElement(const std::string& key, Ref* object);
    DictElement(intptr_t key, Ref* object);

    /// The whole key, however long.
    const std::string& getStrKey() const { return m_strKey; }
    intptr_t getIntKey() const { return m_intKey; }
    Ref* getObject() const { return m_object; }

private:
    friend class __Dictionary;

    std::string m_strKey;
    intptr_t m_intKey{0};
    Ref* m_object{nullptr};

public:
    UT_hash_handle hh;
};

/**
 * @brief The older retaining object dictionary, string or integer keys kept in insertion order;
 * new code uses `Map`.
 *
 * The first insertion decides the key kind; a dictionary holds one kind of key by convention.
 */
class __Dictionary : public Ref, public Clonable {
public:
    enum class DictType { kDictUnknown = 0, kDictStr = 1, kDictInt = 2 };

    static __Dictionary* create();

    __Dictionary() = default;
    ~__Dictionary() override;

    unsigned int count() const;
    DictType getType() const { return m_dictType; }
    /// First element in insertion order (iterate with `hh.next`); null when empty.
    DictElement* getFirstElement() const { return m_elements; }

    void setObject(Ref* object, const std::string& key);
    void setObject(Ref* object, intptr_t key);
    /// Not retained; null when absent.
    Ref* objectForKey(const std::string& key) const;
    Ref* objectForKey(intptr_t key) const;
    void removeObjectForKey(const std::string& key);
    void removeObjectForKey(intptr_t key);
    /// Unlinks the element, releases its object and deletes it; nothing for null.
    void removeObjectForElememt(DictElement* element);
    /// Releases every object in insertion order; the key kind stays.
    void removeAllObjects();

    virtual void acceptVisitor(DataVisitor& visitor);
    /// A new autoreleased dictionary of the clones of the objects that are Clonable.
    __Dictionary* clone() const override;

private:
    void insert(DictElement* element);
    DictElement* find(const std::string& key) const;
    DictElement* find(intptr_t key) const;
    template <typename Key>
    void setObjectForKey(Ref* object, const Key& key, DictType keyType);

    DictElement* m_elements{nullptr};
    DictType m_dictType{DictType::kDictUnknown};
};

} // namespace mica
