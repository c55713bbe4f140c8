#pragma once

#include <string>
#include <vector>

namespace mica {

/// Takes "--stats" out of the host's arguments (the other options are parsed as before); true
/// when it was given.
bool takeStatisticsOption(std::vector<std::string>& args);

/// Prints the per-frame averages of the Director's frames so far to standard output: wall-clock
/// frame time in ms, draw calls, vertices and heap allocation calls ("not counted" in a build that
/// does not count them).
void printRunStatistics(const char* program);

} // namespace mica
