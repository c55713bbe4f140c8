#pragma once

#include <string>

/// Replaces every occurrence of from (never empty) in text, never searching text that a
/// replacement inserted; returns text.
std::string& replaceAll(std::string& text, const std::string& from, const std::string& to);
