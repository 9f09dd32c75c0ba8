/*
 * Turns a PRESET argument into a parsed preset. Text from a file and from the built-in table both
 * go through parse_preset, so they get the same checks and the same form of message.
 */
#include "preset_arg.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "base/file.h"
#include "base/utf8.h"
#include "kesp/reader.h"
#include "presets/presets.h"

namespace nimbrell::cli {

std::optional<kesp::Preset> parse_preset(std::string_view where, std::string_view text) {
  if (!is_utf8(text)) {
    std::cerr << where << " is not text: a .kesp is a text file.\n";
    return std::nullopt;
  }
  auto preset = kesp::parse(text);
  if (!preset) {
    std::cerr << where << ": " << preset.error().display() << '\n';
    return std::nullopt;
  }
  return std::move(preset.value());
}

std::optional<kesp::Preset> load_preset(std::string_view arg) {
  std::filesystem::path path{std::string(arg)};
  std::error_code error;
  // The error_code overload returns false instead of throwing when the path cannot be examined, so
  // the built-in names are still tried.
  bool is_file = !arg.empty() && std::filesystem::exists(path, error);
  if (!is_file) {
    std::string name(arg);
    if (!name.ends_with(".kesp")) name += ".kesp";
    if (const presets::Entry* entry = presets::find(name)) return parse_preset(arg, entry->text);
  }
  // Also reached when no file was found and no built-in matched; read_file's error then supplies
  // the reason printed.
  auto bytes = read_file(path);
  if (!bytes) {
    std::cerr << arg << ": " << bytes.error().message
              << (is_file ? "" : ", and no built-in preset has that name") << '\n';
    return std::nullopt;
  }
  return parse_preset(arg, bytes.value());
}

}  // namespace nimbrell::cli
