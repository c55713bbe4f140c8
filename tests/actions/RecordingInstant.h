#pragma once

#include <string>
#include <vector>

#include "actions/ActionInstant.h"

namespace mica::test {

/// An instant action that appends its name to a shared log each time it runs.
class RecordingInstant : public ActionInstant {
public:
    static RecordingInstant* create(std::vector<std::string>* log, const std::string& name)
    {
        auto* ret = new RecordingInstant();
        ret->m_log = log;
        ret->m_name = name;
        ret->autorelease();
        return ret;
    }

    RecordingInstant* clone() const override { return create(m_log, m_name); }
    RecordingInstant* reverse() const override { return create(m_log, m_name + "'"); }
    void update(float) override { m_log->push_back(m_name); }

private:
    std::vector<std::string>* m_log{nullptr};
    std::string m_name;
};

} // namespace mica::test
