// What render and probe share: the PRESET argument, and the file-name stem that
// an export takes from the preset's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kesp/model.h"

namespace nimbrell::cli {

// PRESET is a .kesp file, or a built-in's file name with or without ".kesp" (a
// file of that name wins). On failure writes one line to standard error, such as
// "{path}: line {n}: {message}", and returns nothing.
std::optional<kesp::Preset> load_preset(std::string_view arg);

// The file-name stem of a preset name: ASCII letters (lowered) and digits kept,
// every run of anything else one hyphen, none at the ends; "nimbrell" when
// nothing is left. "Red Canyon" gives "red-canyon".
std::string slug(std::string_view name);

}  // namespace nimbrell::cli
