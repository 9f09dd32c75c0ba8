/*
 * Finds an embedded preset by file name with a linear search, and parses all the embedded texts in
 * table order.
 */
#include "presets/presets.h"

#include <string>

#include "base/fail.h"
#include "kesp/reader.h"

namespace nimbrell::presets {

const Entry* find(std::string_view file_name) {
  for (const Entry& entry : kTable) {
    if (entry.file_name == file_name) return &entry;
  }
  return nullptr;
}

std::vector<kesp::Preset> built_in() {
  std::vector<kesp::Preset> presets;
  presets.reserve(kTable.size());
  for (const Entry& entry : kTable) {
    auto read = kesp::parse(entry.text);
    // The first text that fails ends the program, so a returned list matches the table entry for
    // entry.
    if (!read) fail("presets/" + std::string(entry.file_name) + ": " + read.error().display());
    presets.push_back(std::move(read).value());
  }
  return presets;
}

}  // namespace nimbrell::presets
