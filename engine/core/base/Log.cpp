/*
 * Formats a line into a stack buffer, then writes it to stdout and passes it to the sinks under
 * one mutex. That mutex also guards adding and removing sinks and is not recursive, so a sink must
 * not call any of these functions.
 */
#include "core/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace mica {
namespace {

struct SinkList {
    std::mutex mutex;
    std::vector<std::pair<int, LogSink>> sinks;
    int nextId = 1;
};

SinkList& sinkList()
{
    // Leaked on purpose: logging may happen from static destructors.
    static SinkList* list = new SinkList;
    return *list;
}

} // namespace

void log(const char* format, ...)
{
    char buf[kMaxLogLength + 4];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, kMaxLogLength + 1, format, args);
    va_end(args);
    // vsnprintf returns the untruncated length: 20000 is cut to 16380 here, and a negative error
    // result becomes an empty line.
    std::size_t len = n < 0 ? 0 : (static_cast<std::size_t>(n) > kMaxLogLength ? kMaxLogLength : static_cast<std::size_t>(n));
    buf[len] = '\n';
    buf[len + 1] = '\0';
    const std::string line(buf, len + 1);

    SinkList& list = sinkList();
    std::lock_guard<std::mutex> lock(list.mutex);
    fwrite(buf, 1, len + 1, stdout);
    fflush(stdout);
    for (auto& entry : list.sinks) {
        if (entry.second)
            entry.second(line);
    }
}

int addLogSink(LogSink sink)
{
    SinkList& list = sinkList();
    std::lock_guard<std::mutex> lock(list.mutex);
    // Ids count up from 1 and are not reused after removal, so a stale id removes nothing.
    int id = list.nextId++;
    list.sinks.emplace_back(id, std::move(sink));
    return id;
}

void removeLogSink(int id)
{
    SinkList& list = sinkList();
    std::lock_guard<std::mutex> lock(list.mutex);
    for (auto it = list.sinks.begin(); it != list.sinks.end(); ++it) {
        if (it->first == id) {
            list.sinks.erase(it);
            return;
        }
    }
}

} // namespace mica
