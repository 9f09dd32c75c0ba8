// Reading presets named on the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kesp/model.h"

namespace nimbrell::cli {

// The preset a file's bytes hold. When they are not UTF-8 or do not read, writes
// "{where} is not text: a .kesp is a text file." or "{where}: line {n}: {message}"
// to standard error and returns nothing.
std::optional<kesp::Preset> parse_preset(std::string_view where, std::string_view text);

// PRESET is a .kesp file, or a built-in's file name with or without ".kesp" (a
// file of that name wins). On failure writes one line to standard error, such as
// "{path}: line {n}: {message}", and returns nothing.
std::optional<kesp::Preset> load_preset(std::string_view arg);

}  // namespace nimbrell::cli
