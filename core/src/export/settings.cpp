/*
 * Turns command-line words into codes by scanning the header's tables, checks a whole
 * ExportSettings against those tables, and builds the file names and picture sizes that follow
 * from them. The word lookups match exactly, case included, and give nothing for an unknown word.
 * The tables are also read by position, so the order of their rows has to follow the format codes
 * and the Layout values.
 */
#include "export/settings.h"

#include "kesp/slug.h"

namespace nimbrell::exporting {

std::optional<std::uint8_t> format_of_word(std::string_view word) {
  for (std::size_t code = 0; code < kFormats.size(); ++code) {
    // The row's index is itself the code: "hdr" stands in row 2, so it gives 2.
    if (kFormats[code].word == word) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

std::optional<Layout> layout_of_word(std::string_view word) {
  for (const ExportLayout& l : kLayouts) {
    if (l.word == word) return l.layout;
  }
  return std::nullopt;
}

std::optional<strip::Tonemap> tonemap_of_word(std::string_view word) {
  for (const ExportTonemap& t : kTonemaps) {
    if (t.word == word) return t.tonemap;
  }
  return std::nullopt;
}

std::optional<std::string> refusal(const ExportSettings& settings, bool crunched) {
  const ExportFormat& format = kFormats.at(settings.format);
  // Indexed by the enum's value, so kLayouts must keep Layout's order; at() throws for a value
  // past the table's end.
  const ExportLayout& layout = kLayouts.at(static_cast<std::size_t>(settings.layout));
  // KTX2's mask holds bit 0 alone, so cross, whose bit is 1 << 2 = 4, gives 1 & 4 = 0 and is
  // refused.
  if ((format.layouts & layout_bit(settings.layout)) == 0) {
    if (settings.format == strip::kKtx2) return std::string(kKtx2OneLayout);
    return std::string(format.label) + " writes no " + std::string(layout.word) + " layout";
  }
  if (settings.format == strip::kKtx2 && crunched) return std::string(kKtx2NoCrunch);
  if (settings.mirror_x && settings.layout != Layout::faces &&
      settings.layout != Layout::equirect) {
    return std::string("mirroring in X is for the faces and equirect layouts only");
  }
  // Written so that NaN fails it too.
  if (!(settings.exposure >= strip::kLeastExposure && settings.exposure <= strip::kMostExposure)) {
    return std::string(kExposureRange);
  }
  if (settings.tonemap != strip::Tonemap::none && !is_8bit(settings.format)) {
    return std::string(format.label) + " keeps linear light: tone mapping is for the PNG formats only";
  }
  return std::nullopt;
}

std::array<std::string, 6> face_file_names(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kSuffixes = {"-px", "-nx", "-py",
                                                                 "-ny", "-pz", "-nz"};
  // The stem ends at the last dot of the file's own name, not of a folder's.
  const std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  // In "shots.v2/sky" the last dot is at 5 and the slash at 8, so the name has no extension and +X
  // becomes "shots.v2/sky-px".
  if (dot != std::string_view::npos && slash != std::string_view::npos && dot < slash) {
    dot = std::string_view::npos;
  }
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  std::array<std::string, 6> names;
  for (std::size_t f = 0; f < 6; ++f) {
    names[f] = std::string(stem) + std::string(kSuffixes[f]) + std::string(extension);
  }
  return names;
}

std::string file_name(std::string_view preset_name, std::uint8_t format) {
  const ExportFormat& f = kFormats.at(format);
  return kesp::slug(preset_name) + std::string(f.suffix) + "." + std::string(f.extension);
}

std::string strip_dimensions(std::uint32_t size) {
  // Widened before multiplying, so six times a large size cannot wrap in 32 bits.
  return std::to_string(6 * std::uint64_t{size}) + "×" + std::to_string(size);
}

Pictures pictures(Layout layout, std::uint32_t size) {
  if (layout == Layout::equirect) return {1, 2 * size, size};
  return {6, size, size};
}

}  // namespace nimbrell::exporting
