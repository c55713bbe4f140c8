#pragma once

#include <utility>

namespace mica::detail {

/**
 * @brief A retained pointer for what a render command draws with (program states, programs,
 * atlases): a node that drops or replaces one after queueing cannot free it under the queue.
 * Setting the pointer it already holds costs one comparison, so commands re-initialised every
 * frame retain only on a change.
 */
template <class T>
class HeldRef {
public:
    HeldRef() = default;
    HeldRef(const HeldRef& other) : m_object(other.m_object)
    {
        if (m_object)
            m_object->retain();
    }
    HeldRef(HeldRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    HeldRef& operator=(const HeldRef& other)
    {
        reset(other.m_object);
        return *this;
    }
    HeldRef& operator=(HeldRef&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old)
                old->release();
        }
        return *this;
    }
    ~HeldRef()
    {
        if (m_object)
            m_object->release();
    }

    void reset(T* object)
    {
        if (object == m_object)
            return;
        // Retained before the old one goes: the old may be what holds the new one.
        if (object)
            object->retain();
        T* old = std::exchange(m_object, object);
        if (old)
            old->release();
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object{nullptr};
};

} // namespace mica::detail
