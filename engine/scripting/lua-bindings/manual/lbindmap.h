#pragma once

// A hash map for the binding runtime's per-object records: open addressing with linear probing
// and backward-shift deletion, so an entry costs no heap node and a lookup touches one or two
// cache lines. Keys are addresses or positive integers; the zero key marks an empty slot and is
// never stored.

#include <cstddef>
#include <cstdint>
#include <vector>

template <class Key, class Value>
class lbind_FlatMap {
public:
    /// The value stored under key, or null.
    Value* find(Key key)
    {
        if (m_count == 0 || key == Key{})
            return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.key == key)
                return &slot.value;
            if (slot.key == Key{})
                return nullptr;
        }
    }

    /// The value stored under key, made (value-initialised) when missing. key must not be zero.
    Value& insert(Key key)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        for (std::size_t i = home(key);; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.key == key)
                return slot.value;
            if (slot.key == Key{}) {
                slot.key = key;
                slot.value = Value{};
                ++m_count;
                return slot.value;
            }
        }
    }

    /// Removes key; its value goes to *removed. False when key was not stored.
    bool erase(Key key, Value* removed)
    {
        if (m_count == 0 || key == Key{})
            return false;
        std::size_t hole = home(key);
        while (m_slots[hole].key != key) {
            if (m_slots[hole].key == Key{})
                return false;
            hole = (hole + 1) & m_mask;
        }
        if (removed)
            *removed = m_slots[hole].value;
        // Entries after the hole whose home lies at or before it move back into it, so that no
        // probe sequence crosses an empty slot.
        for (std::size_t j = (hole + 1) & m_mask; m_slots[j].key != Key{}; j = (j + 1) & m_mask) {
            const std::size_t wanted = home(m_slots[j].key);
            if (((j - wanted) & m_mask) >= ((j - hole) & m_mask)) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole].key = Key{};
        --m_count;
        return true;
    }

    std::size_t size() const { return m_count; }

    /// Calls function(key, value) for every entry; the map must not change meanwhile.
    template <class Function>
    void forEach(Function function) const
    {
        for (const Slot& slot : m_slots) {
            if (slot.key != Key{})
                function(slot.key, slot.value);
        }
    }

    /// Frees the storage; the map is empty and usable afterwards.
    void release()
    {
        std::vector<Slot>().swap(m_slots);
        m_count = 0;
        m_mask = 0;
        m_shift = 64;
    }

private:
    struct Slot {
        Key key{};
        Value value{};
    };

    static std::uint64_t bits(const void* key) { return reinterpret_cast<std::uintptr_t>(key); }
    static std::uint64_t bits(int key) { return static_cast<std::uint32_t>(key); }

    /// Fibonacci hashing: the top bits of the product spread aligned addresses and runs of ids.
    std::size_t home(Key key) const
    {
        return static_cast<std::size_t>((bits(key) * 0x9E3779B97F4A7C15ull) >> m_shift) & m_mask;
    }

    void grow()
    {
        const std::size_t capacity = m_slots.empty() ? 16 : m_slots.size() * 2;
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        m_mask = capacity - 1;
        m_shift = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1)
            --m_shift;
        // Keys are distinct: each goes to the first free slot of its probe sequence.
        for (const Slot& slot : old) {
            if (slot.key == Key{})
                continue;
            std::size_t i = home(slot.key);
            while (m_slots[i].key != Key{})
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count{0};
    std::size_t m_mask{0};
    unsigned m_shift{64};
};
