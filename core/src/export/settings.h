// What an export makes and the one table of its formats, which the editor's export
// bar and the command line both read: labels, command-line words, the host's file
// kinds, extensions, name suffixes and the largest face each format takes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "strip/strip.h"

namespace nimbrell::exporting {

struct ExportSettings {
  std::uint32_t size = 1024;  // face side in pixels: 256 to 4096 in the editor (at most the
                              // format's max_size); the command line takes any from 1
  std::uint32_t samples = 2;  // per pixel along each axis, 1 to 4
  std::uint32_t march = 4;    // terrain march: 1, 2, 4 ... 64
  std::uint8_t format = strip::kPngRgb;  // 0 to 4, an index of kFormats
  bool dither = true;         // half a step of noise before rounding to 8 bits
  std::uint8_t zstd = 0;      // KTX2 only: Zstandard level 1 to 22, 0 for none
};

struct ExportFormat {
  std::string_view label;      // in the export bar
  std::string_view word;       // the command line's --format value
  std::string_view kind;       // the file kind handed to the host
  std::string_view extension;  // without the dot
  std::string_view suffix;     // after the slug
  std::uint32_t max_size;      // the largest face size
};

// Indexed by the strip's format code. The half-float formats stop at 2048: a 4096
// strip of halves is 604 MB before the writer's output. KTX2 takes EXR's largest
// face.
inline constexpr std::array<ExportFormat, 5> kFormats = {{
    {"PNG (RGB)", "png", "PNG image", "png", "", 4096},
    {"PNG (RGBM, intensity in alpha)", "rgbm", "PNG image", "png", "-rgbm", 4096},
    {"HDR (Radiance RGBE)", "hdr", "Radiance HDR image", "hdr", "", 2048},
    {"EXR (OpenEXR, half float)", "exr", "OpenEXR image", "exr", "", 2048},
    {"KTX2 cube map (half float)", "ktx2", "KTX2 texture", "ktx2", "", 2048},
}};
static_assert(kFormats[strip::kKtx2].max_size == kFormats[strip::kExr].max_size);

inline constexpr std::array<std::uint32_t, 5> kFaceSizes = {256, 512, 1024, 2048, 4096};
inline constexpr std::array<std::uint32_t, 7> kMarches = {1, 2, 4, 8, 16, 32, 64};

// The format code of a command-line word ("png", "rgbm", "hdr", "exr", "ktx2"), if
// any.
std::optional<std::uint8_t> format_of_word(std::string_view word);

// The proposed file name: the slug of the preset's name, the format's suffix, a
// dot and its extension. "Red Canyon" as format 1 gives "red-canyon-rgbm.png".
std::string file_name(std::string_view preset_name, std::uint8_t format);

// Why a preset cannot be exported with these settings, or nothing when it can. A
// KTX2 cube map holds the sky's linear light, so a preset's crunch (a palette of
// 8-bit colours) does not apply to it: kKtx2NoCrunch.
std::optional<std::string> refusal(const ExportSettings& settings, bool crunched);
inline constexpr std::string_view kKtx2NoCrunch =
    "a KTX2 cube map holds no crunch: remove the preset's crunch or choose another format";
// A KTX2 export is one cube-map file whatever the layout; every layout but the
// plain strip is refused with this (the check belongs in refusal() once the
// settings name a layout).
inline constexpr std::string_view kKtx2OneLayout =
    "a KTX2 cube map is one file of six faces: it takes no layout";

// "6144×1024" for a face of 1024: the strip's width and height.
std::string strip_dimensions(std::uint32_t size);

}  // namespace nimbrell::exporting
