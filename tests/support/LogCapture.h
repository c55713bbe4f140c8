#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/base/Log.h"

namespace mica::test {

/// Collects the log lines written while it lives (newline included). The sink is removed by the
/// destructor, so a failing assertion cannot leave it pointing at a dead test's storage.
class LogCapture {
public:
    LogCapture()
    {
        m_id = addLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() { removeLogSink(m_id); }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    /// Whether some line contains the text.
    bool contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    int m_id = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace mica::test
