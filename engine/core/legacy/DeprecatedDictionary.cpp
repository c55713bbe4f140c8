/*
 * Keeps retained objects in a uthash table whose elements are allocated here and freed on removal.
 * Both setters pass through one template that fixes the key kind on the first insertion, then
 * finds, replaces or adds; the kind decides which member of the element is hashed. Each stored
 * element holds one reference to its object, taken in insert and given back when the element is
 * removed. uthash also links the elements in insertion order, which clone follows.
 */
#include "core/legacy/DeprecatedDictionary.h"

#include <new>

#include "core/legacy/DataVisitor.h"

namespace mica {

DictElement::DictElement(const std::string& key, Ref* object) : m_strKey(key), m_object(object) {}

DictElement::DictElement(intptr_t key, Ref* object) : m_intKey(key), m_object(object) {}

__Dictionary* __Dictionary::create()
{
    auto* ret = new (std::nothrow) __Dictionary();
    if (ret)
        ret->autorelease();
    return ret;
}

__Dictionary::~__Dictionary() { removeAllObjects(); }

unsigned int __Dictionary::count() const { return HASH_COUNT(m_elements); }

void __Dictionary::insert(DictElement* element)
{
    element->m_object->retain();
    if (m_dictType == DictType::kDictStr) {
        // uthash keeps a pointer to the key bytes, not a copy, so the key passed is the one inside
        // the element, which lives as long as its table entry.
        HASH_ADD_KEYPTR(hh, m_elements, element->m_strKey.data(), element->m_strKey.size(), element);
    } else {
        HASH_ADD_KEYPTR(hh, m_elements, &element->m_intKey, sizeof(element->m_intKey), element);
    }
}

DictElement* __Dictionary::find(const std::string& key) const
{
    DictElement* element = nullptr;
    HASH_FIND(hh, m_elements, key.data(), key.size(), element);
    return element;
}

DictElement* __Dictionary::find(intptr_t key) const
{
    DictElement* element = nullptr;
    HASH_FIND(hh, m_elements, &key, sizeof(key), element);
    return element;
}

template <typename Key>
void __Dictionary::setObjectForKey(Ref* object, const Key& key, DictType keyType)
{
    if (!object)
        return;
    if (m_dictType == DictType::kDictUnknown)
        m_dictType = keyType;
    DictElement* old = m_elements ? find(key) : nullptr;
    // Storing the same object again under its key changes neither its retain count nor its place
    // in the order.
    if (old && old->m_object == object)
        return;
    if (!old) {
        insert(new DictElement(key, object));
        return;
    }
    // The old object may own the new one: keep it alive until the new one is stored.
    Ref* previous = old->m_object;
    previous->retain();
    // The replacement is a fresh element, so its key moves to the end of the order: setting a anew
    // in a, b gives b, a.
    removeObjectForElememt(old);
    insert(new DictElement(key, object));
    previous->release();
}

void __Dictionary::setObject(Ref* object, const std::string& key)
{
    setObjectForKey(object, key, DictType::kDictStr);
}

void __Dictionary::setObject(Ref* object, intptr_t key)
{
    setObjectForKey(object, key, DictType::kDictInt);
}

Ref* __Dictionary::objectForKey(const std::string& key) const
{
    if (m_dictType == DictType::kDictUnknown || !m_elements)
        return nullptr;
    DictElement* element = find(key);
    return element ? element->m_object : nullptr;
}

Ref* __Dictionary::objectForKey(intptr_t key) const
{
    if (m_dictType == DictType::kDictUnknown || !m_elements)
        return nullptr;
    DictElement* element = find(key);
    return element ? element->m_object : nullptr;
}

void __Dictionary::removeObjectForKey(const std::string& key)
{
    if (m_dictType == DictType::kDictUnknown || !m_elements)
        return;
    removeObjectForElememt(find(key));
}

void __Dictionary::removeObjectForKey(intptr_t key)
{
    if (m_dictType == DictType::kDictUnknown || !m_elements)
        return;
    removeObjectForElememt(find(key));
}

void __Dictionary::removeObjectForElememt(DictElement* element)
{
    if (!element)
        return;
    HASH_DEL(m_elements, element);
    element->m_object->release();
    delete element;
}

void __Dictionary::removeAllObjects()
{
    DictElement* element = nullptr;
    DictElement* next = nullptr;
    // HASH_ITER reads the next element before the body runs, so the loop survives deleting the
    // current one. Unlinking the last element sets m_elements to null.
    HASH_ITER(hh, m_elements, element, next)
    {
        HASH_DEL(m_elements, element);
        element->m_object->release();
        delete element;
    }
}

void __Dictionary::acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }

__Dictionary* __Dictionary::clone() const
{
    __Dictionary* ret = create();
    if (!ret || m_dictType == DictType::kDictUnknown)
        return ret;
    for (DictElement* element = m_elements; element; element = static_cast<DictElement*>(element->hh.next)) {
        auto* clonable = dynamic_cast<Clonable*>(element->m_object);
        if (!clonable)
            continue;
        auto* copy = dynamic_cast<Ref*>(clonable->clone());
        // A clone that is not a Ref is skipped like an object that cannot be cloned, so ret can
        // hold fewer entries than this dictionary.
        if (!copy)
            continue;
        if (m_dictType == DictType::kDictStr)
            ret->setObject(copy, element->m_strKey);
        else
            ret->setObject(copy, element->m_intKey);
    }
    return ret;
}

// This DataVisitor overload is the one acceptVisitor selects by passing this.
void DataVisitor::visit(const __Dictionary* value) { visitObject(value); }

} // namespace mica
