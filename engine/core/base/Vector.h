#pragma once

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/Ref.h"

namespace mica {

/**
 * @brief An ordered sequence of `Ref`-derived pointers that owns one retain per occupied slot.
 *
 * Entering a slot retains, leaving one releases; copies retain, moves transfer. Read access
 * (indexing, iteration, look-ups) never changes counts and returns unretained pointers. Null
 * elements, out-of-range indexes and removals of absent iterators are caller errors.
 */
template <class T>
class Vector {
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    Vector() = default;
    explicit Vector(long capacity) { reserve(capacity); }

    Vector(const Vector& other) : m_data(other.m_data) { addRefForAllObjects(); }
    Vector(Vector&& other) noexcept : m_data(std::move(other.m_data)) { other.m_data.clear(); }

    ~Vector()
    {
        // Checked here rather than at class level: a node holds a Vector of its own
        // still-incomplete type, and only uses of the Vector need the element type complete.
        static_assert(std::is_pointer<T>::value && std::is_convertible<T, Ref*>::value,
                      "Vector holds pointers to Ref-derived objects only");
        clear();
    }

    Vector& operator=(const Vector& other)
    {
        if (this != &other) {
            clear();
            m_data = other.m_data;
            addRefForAllObjects();
        }
        return *this;
    }

    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other) {
            clear();
            std::vector<T>().swap(m_data);
            m_data = std::move(other.m_data);
            other.m_data.clear();
        }
        return *this;
    }

    void reserve(long n) { m_data.reserve(static_cast<size_t>(n)); }
    long capacity() const { return static_cast<long>(m_data.capacity()); }
    long size() const { return static_cast<long>(m_data.size()); }
    bool empty() const { return m_data.empty(); }
    long max_size() const { return static_cast<long>(m_data.max_size()); }

    iterator begin() { return m_data.begin(); }
    const_iterator begin() const { return m_data.begin(); }
    iterator end() { return m_data.end(); }
    const_iterator end() const { return m_data.end(); }
    const_iterator cbegin() const { return m_data.cbegin(); }
    const_iterator cend() const { return m_data.cend(); }
    reverse_iterator rbegin() { return m_data.rbegin(); }
    const_reverse_iterator rbegin() const { return m_data.rbegin(); }
    reverse_iterator rend() { return m_data.rend(); }
    const_reverse_iterator rend() const { return m_data.rend(); }

    T at(long index) const { return m_data[static_cast<size_t>(index)]; }
    T front() const { return m_data.front(); }
    T back() const { return m_data.back(); }

    /// Position of the first occurrence, −1 when absent.
    long getIndex(T object) const
    {
        auto it = std::find(m_data.begin(), m_data.end(), object);
        return it == m_data.end() ? -1 : static_cast<long>(it - m_data.begin());
    }
    const_iterator find(T object) const { return std::find(m_data.begin(), m_data.end(), object); }
    iterator find(T object) { return std::find(m_data.begin(), m_data.end(), object); }
    bool contains(T object) const { return find(object) != m_data.end(); }

    /// Same objects in the same order.
    bool equals(const Vector& other) const { return m_data == other.m_data; }

    void pushBack(T object)
    {
        m_data.push_back(object);
        object->retain();
    }

    void pushBack(const Vector<T>& other)
    {
        // Copied first: pushing a vector onto itself must not walk storage that grows.
        const std::vector<T> items = other.m_data;
        for (T object : items) {
            m_data.push_back(object);
            object->retain();
        }
    }

    /// Inserts before index (index = size appends).
    void insert(long index, T object)
    {
        m_data.insert(m_data.begin() + index, object);
        object->retain();
    }

    void popBack()
    {
        T last = m_data.back();
        m_data.pop_back();
        last->release();
    }

    /// Releases the element, then removes it; returns the iterator to the element that followed.
    iterator erase(iterator position)
    {
        // An index survives the release even if a destructor touches this vector's storage.
        const auto index = position - m_data.begin();
        (*position)->release();
        return m_data.erase(m_data.begin() + index);
    }

    iterator erase(long index) { return erase(m_data.begin() + index); }

    /// Releases and removes [first, last).
    iterator erase(iterator first, iterator last)
    {
        const auto from = first - m_data.begin();
        const auto to = last - m_data.begin();
        for (auto i = from; i < to; ++i)
            m_data[static_cast<size_t>(i)]->release();
        return m_data.erase(m_data.begin() + from, m_data.begin() + to);
    }

    /**
     * @brief Removes the first occurrence (or, with removeAll, every occurrence) of the object,
     * releasing it once per removed slot; nothing when absent.
     */
    void eraseObject(T object, bool removeAll = false)
    {
        if (removeAll) {
            for (auto i = m_data.size(); i-- > 0;) {
                if (m_data[i] == object) {
                    m_data.erase(m_data.begin() + static_cast<long>(i));
                    object->release();
                }
            }
            return;
        }
        auto it = std::find(m_data.begin(), m_data.end(), object);
        if (it != m_data.end()) {
            m_data.erase(it);
            object->release();
        }
    }

    /**
     * @brief Releases the element at index and leaves a null hole in its slot, so that the rest
     * does not move. The owner closes the holes (removeHoles) before the vector is read, copied
     * or cleared again.
     */
    void releaseToHole(long index)
    {
        T object = m_data[static_cast<size_t>(index)];
        m_data[static_cast<size_t>(index)] = nullptr;
        object->release();
    }

    /// Closes the holes left by releaseToHole, keeping the order.
    void removeHoles() { m_data.erase(std::remove(m_data.begin(), m_data.end(), nullptr), m_data.end()); }
    /// Closes a run of holes [first, last): one move of the rest.
    void removeHoles(long first, long last) { m_data.erase(m_data.begin() + first, m_data.begin() + last); }

    /// Stores object at index; the new one is retained before the old one is released.
    void replace(long index, T object)
    {
        object->retain();
        T old = m_data[static_cast<size_t>(index)];
        m_data[static_cast<size_t>(index)] = object;
        old->release();
    }

    void swap(T object1, T object2)
    {
        const long i1 = getIndex(object1);
        const long i2 = getIndex(object2);
        if (i1 >= 0 && i2 >= 0)
            std::swap(m_data[static_cast<size_t>(i1)], m_data[static_cast<size_t>(i2)]);
    }
    void swap(long index1, long index2)
    {
        std::swap(m_data[static_cast<size_t>(index1)], m_data[static_cast<size_t>(index2)]);
    }

    void reverse() { std::reverse(m_data.begin(), m_data.end()); }
    void shrinkToFit() { m_data.shrink_to_fit(); }

    /// A random element, or null when empty.
    T getRandomObject() const
    {
        if (m_data.empty())
            return nullptr;
        return m_data[static_cast<size_t>(std::rand()) % m_data.size()];
    }

    /// Releases every element, first to last, then empties the vector; the capacity stays.
    void clear()
    {
        // Elements are released while the vector still holds them; a destructor that walks
        // this vector sees its old contents, never a half-cleared one.
        for (size_t i = 0; i < m_data.size(); ++i)
            m_data[i]->release();
        m_data.clear();
    }

private:
    void addRefForAllObjects()
    {
        for (T object : m_data)
            object->retain();
    }

    std::vector<T> m_data;
};

} // namespace mica
