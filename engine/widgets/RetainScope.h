#pragma once

#include "core/base/Ref.h"

namespace mica::ui {

/// Keeps a widget alive across a callback that may remove it from the tree.
class RetainScope {
public:
    explicit RetainScope(Ref* ref) : m_ref(ref) { m_ref->retain(); }
    ~RetainScope() { m_ref->release(); }
    RetainScope(const RetainScope&) = delete;
    RetainScope& operator=(const RetainScope&) = delete;

private:
    Ref* m_ref;
};

} // namespace mica::ui
