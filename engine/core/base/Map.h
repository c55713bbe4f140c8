#pragma once

#include <cstddef>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/Ref.h"

namespace mica {

/**
 * @brief A hash map from K to `Ref`-derived pointers that owns one retain per stored value.
 *
 * Storing retains, removing, replacing, clearing and destroying release; copies retain, moves
 * transfer. Look-ups never change counts and return unretained pointers. Iteration order is the
 * hash map's and carries no meaning.
 */
template <class K, class V>
class Map {
    static_assert(std::is_pointer<V>::value && std::is_convertible<V, Ref*>::value,
                  "Map holds pointers to Ref-derived objects only");

    using Data = std::unordered_map<K, V>;

public:
    using iterator = typename Data::iterator;
    using const_iterator = typename Data::const_iterator;

    Map() = default;
    explicit Map(long capacity) { m_data.reserve(static_cast<size_t>(capacity)); }

    Map(const Map& other) : m_data(other.m_data) { addRefForAllObjects(); }
    Map(Map&& other) noexcept : m_data(std::move(other.m_data)) { other.m_data.clear(); }

    ~Map() { clear(); }

    Map& operator=(const Map& other)
    {
        if (this != &other) {
            clear();
            m_data = other.m_data;
            m_data.max_load_factor(other.m_data.max_load_factor());
            addRefForAllObjects();
        }
        return *this;
    }

    Map& operator=(Map&& other) noexcept
    {
        if (this != &other) {
            clear();
            m_data = std::move(other.m_data);
            other.m_data.clear();
        }
        return *this;
    }

    void reserve(long capacity) { m_data.reserve(static_cast<size_t>(capacity)); }
    long size() const { return static_cast<long>(m_data.size()); }
    bool empty() const { return m_data.empty(); }

    iterator begin() { return m_data.begin(); }
    const_iterator begin() const { return m_data.begin(); }
    iterator end() { return m_data.end(); }
    const_iterator end() const { return m_data.end(); }
    const_iterator cbegin() const { return m_data.cbegin(); }
    const_iterator cend() const { return m_data.cend(); }

    /// The keys, in iteration order.
    std::vector<K> keys() const
    {
        std::vector<K> result;
        result.reserve(m_data.size());
        for (const auto& entry : m_data)
            result.push_back(entry.first);
        return result;
    }

    /// The value under key, or null when absent.
    V at(const K& key) const
    {
        auto it = m_data.find(key);
        return it == m_data.end() ? nullptr : it->second;
    }

    iterator find(const K& key) { return m_data.find(key); }
    const_iterator find(const K& key) const { return m_data.find(key); }

    /**
     * @brief Stores object under key. The object is retained before any old value under the key
     * is released, so storing the same object again keeps its count and keeps it alive.
     */
    void insert(const K& key, V object)
    {
        object->retain();
        erase(key);
        m_data.emplace(key, object);
    }

    /// Releases and removes the entry; returns 1 when the key was present, 0 otherwise.
    size_t erase(const K& key)
    {
        auto it = m_data.find(key);
        if (it == m_data.end())
            return 0;
        V old = it->second;
        m_data.erase(it);
        old->release();
        return 1;
    }

    iterator erase(const_iterator position)
    {
        V old = position->second;
        auto next = m_data.erase(position);
        old->release();
        return next;
    }

    /// Releases every value in iteration order, then empties the table.
    void clear()
    {
        for (auto& entry : m_data)
            entry.second->release();
        m_data.clear();
    }

private:
    void addRefForAllObjects()
    {
        for (auto& entry : m_data)
            entry.second->retain();
    }

    Data m_data;
};

} // namespace mica
