#include "export/settings.h"

#include "kesp/slug.h"

namespace nimbrell::exporting {

std::optional<std::uint8_t> format_of_word(std::string_view word) {
  for (std::size_t code = 0; code < kFormats.size(); ++code) {
    if (kFormats[code].word == word) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

std::string file_name(std::string_view preset_name, std::uint8_t format) {
  const ExportFormat& f = kFormats.at(format);
  return kesp::slug(preset_name) + std::string(f.suffix) + "." + std::string(f.extension);
}

std::optional<std::string> refusal(const ExportSettings& settings, bool crunched) {
  if (settings.format == strip::kKtx2 && crunched) return std::string(kKtx2NoCrunch);
  return std::nullopt;
}

std::string strip_dimensions(std::uint32_t size) {
  return std::to_string(6 * std::uint64_t{size}) + "×" + std::to_string(size);
}

}  // namespace nimbrell::exporting
