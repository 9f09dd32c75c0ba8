// The thirty built-in presets, embedded into the library at build time from
// core/src/presets/*.kesp, in the table's order.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "kesp/model.h"

namespace nimbrell::presets {

struct Entry {
  std::string_view file_name;  // "archipelago.kesp"
  std::string_view text;       // the whole canonical text, ending with a line feed
};

inline constexpr std::size_t kCount = 30;
extern const std::array<Entry, kCount> kTable;

// The entry with this file name, or nullptr.
const Entry* find(std::string_view file_name);

// Reads every text of the table in order. A text that does not read is a defect
// of the build: the program stops with "presets/{file name}: line {n}: {message}".
std::vector<kesp::Preset> built_in();

}  // namespace nimbrell::presets
