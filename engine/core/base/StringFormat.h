#pragma once

#include <string>

namespace mica {
namespace StringUtils {

/// Longest result of `format`, in bytes.
constexpr std::size_t kMaxFormatLength = 102399;

/// printf-style formatting into a string of at most kMaxFormatLength bytes.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace StringUtils
} // namespace mica
