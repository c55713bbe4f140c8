/*
 * Handles the host's statistics switch at both ends of a run: it takes the option out of the
 * arguments before they are parsed, and prints averages from the Director's totals once the frames
 * have run.
 */
#include "linux/HostStatistics.h"

#include <algorithm>
#include <cstdio>

#include "core/base/AllocationCounter.h"
#include "core/frame/Director.h"

namespace mica {

bool takeStatisticsOption(std::vector<std::string>& args)
{
    const auto end = std::remove(args.begin(), args.end(), std::string("--stats"));
    // Read before the erase, which invalidates the iterator. Repeated options all go at once.
    const bool given = end != args.end();
    args.erase(end, args.end());
    return given;
}

void printRunStatistics(const char* program)
{
    const Director* director = Director::getInstance();
    const unsigned int frames = director->getFrameStatisticsCount();
    // Also keeps the divisions below from dividing by zero.
    if (frames == 0) {
        std::printf("%s: stats: no frame was drawn\n", program);
        return;
    }
    const Director::FrameStatistics& total = director->getFrameStatisticsTotal();
    const double n = frames;
    // Totals become averages here: 0.96 s over 60 frames prints as 16.000 ms.
    std::printf("%s: stats: %u frames; per frame: %.3f ms, %.1f draw calls, %.0f vertices, ", program, frames,
                total.seconds * 1000.0 / n, static_cast<double>(total.drawCalls) / n,
                static_cast<double>(total.vertices) / n);
    if (AllocationCounter::isCounting())
        std::printf("%.1f allocations\n", static_cast<double>(total.allocations) / n);
    else
        std::printf("allocations not counted\n");
    std::fflush(stdout);
}

} // namespace mica
