// What an export makes: the face size, the samples, the terrain march and the file
// format, and the four formats' names.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nimbrell::ui {

struct ExportSettings {
  std::uint32_t size = 1024;  // face side in pixels: 256 to 4096 (2048 for HDR, EXR)
  std::uint32_t samples = 2;  // per pixel along each axis, 1 to 4
  std::uint32_t march = 4;    // terrain march: 1, 2, 4 ... 64
  std::uint8_t format = 0;    // 0 to 3, an index of kFormats
  bool dither = true;         // half a step of noise before rounding to 8 bits
};

struct ExportFormat {
  std::string_view label;      // in the export bar
  std::string_view kind;       // the file kind handed to the host
  std::string_view extension;  // without the dot
  std::string_view suffix;     // after the slug
  std::uint32_t max_size;      // the largest face size
};

inline constexpr std::array<ExportFormat, 4> kFormats = {{
    {"PNG (RGB)", "PNG image", "png", "", 4096},
    {"PNG (RGBM, intensity in alpha)", "PNG image", "png", "-rgbm", 4096},
    {"HDR (Radiance RGBE)", "Radiance HDR image", "hdr", "", 2048},
    {"EXR (OpenEXR, half float)", "OpenEXR image", "exr", "", 2048},
}};

inline constexpr std::array<std::uint32_t, 5> kFaceSizes = {256, 512, 1024, 2048, 4096};
inline constexpr std::array<std::uint32_t, 7> kMarches = {1, 2, 4, 8, 16, 32, 64};

}  // namespace nimbrell::ui
