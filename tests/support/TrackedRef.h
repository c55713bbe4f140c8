#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/base/Ref.h"

namespace mica::test {

/// A Ref that records its name into a shared list when it is destroyed (and runs an optional
/// hook), so tests can check when and in which order containers and pools release objects.
class TrackedRef : public Ref {
public:
    explicit TrackedRef(std::vector<std::string>* log = nullptr, std::string name = {})
        : m_log(log), m_name(std::move(name)) {}
    ~TrackedRef() override
    {
        if (m_log)
            m_log->push_back(m_name);
        if (onDestroy)
            onDestroy();
    }

    const std::string& name() const { return m_name; }
    std::function<void()> onDestroy;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

} // namespace mica::test
