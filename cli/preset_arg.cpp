#include "preset_arg.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "base/file.h"
#include "kesp/reader.h"
#include "presets/presets.h"

namespace nimbrell::cli {

namespace {

std::optional<kesp::Preset> parsed(std::string_view where, std::string_view text) {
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

}  // namespace

std::optional<kesp::Preset> load_preset(std::string_view arg) {
  std::filesystem::path path{std::string(arg)};
  std::error_code error;
  bool is_file = !arg.empty() && std::filesystem::exists(path, error);
  if (!is_file) {
    std::string name(arg);
    if (!name.ends_with(".kesp")) name += ".kesp";
    if (const presets::Entry* entry = presets::find(name)) return parsed(arg, entry->text);
  }
  auto bytes = read_file(path);
  if (!bytes) {
    std::cerr << arg << ": " << bytes.error().message
              << (is_file ? "" : ", and no built-in preset has that name") << '\n';
    return std::nullopt;
  }
  return parsed(arg, bytes.value());
}

std::string slug(std::string_view name) {
  std::string out;
  bool hyphen = false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    bool keep = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (!keep) {
      hyphen = !out.empty();
      continue;
    }
    if (hyphen) out += '-';
    hyphen = false;
    out += static_cast<char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
  }
  return out.empty() ? "nimbrell" : out;
}

}  // namespace nimbrell::cli
