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

// How the six faces are laid out in the files an export writes.
enum class Layout : std::uint8_t {
  strip,  // one 6N x N image: +X, -X, +Y, -Y, +Z, -Z side by side
  faces,  // six N x N files, {stem}-px, -nx, -py, -ny, -pz, -nz
  cross,  // one 4N x 3N image: -X, +Z, +X, -Z across the middle, +Y above +Z, -Y below
  equirect,  // one 2N x N panorama, every pixel the sky toward its own longitude and
             // latitude (the README's convention), no face resampled
};

struct ExportLayout {
  Layout layout;
  std::string_view word;   // the command line's --layout value
  std::string_view label;  // in the export bar's "Layout" combo
};

inline constexpr std::array<ExportLayout, 4> kLayouts = {{
    {Layout::strip, "strip", "Strip"},
    {Layout::faces, "faces", "Six faces"},
    {Layout::cross, "cross", "Cross"},
    {Layout::equirect, "equirect", "Equirectangular"},
}};

// The bit of a layout in ExportFormat::layouts.
constexpr std::uint8_t layout_bit(Layout layout) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(layout));
}
inline constexpr std::uint8_t kEveryLayout = layout_bit(Layout::strip) |
                                              layout_bit(Layout::faces) |
                                              layout_bit(Layout::cross) |
                                              layout_bit(Layout::equirect);

// The largest face the command line renders in any layout and format (or the
// device's largest image side, when that is smaller).
inline constexpr std::uint32_t kLargestFace = 8192;

struct ExportSettings {
  std::uint32_t size = 1024;  // face side in pixels: 256 to 4096 in the editor (at most the
                              // format's max_size); the command line takes 1 to kLargestFace
  std::uint32_t samples = 2;  // per pixel along each axis, 1 to 4
  std::uint32_t march = 4;    // terrain march: 1, 2, 4 ... 64
  std::uint8_t format = strip::kPngRgb;  // 0 to 4, an index of kFormats
  bool dither = true;         // half a step of noise before rounding to 8 bits
  std::uint8_t zstd = 0;      // KTX2 only: Zstandard level 1 to 22, 0 for none
  Layout layout = Layout::strip;
  bool mirror_x = false;      // faces: each face mirrored left to right, for viewers that
                              // read a cube map mirrored in X; equirect: the panorama
                              // mirrored left to right (longitude running the other way)
  float exposure = 0;         // EV, -20 to 20: linear light times 2^EV, in every format
  strip::Tonemap tonemap = strip::Tonemap::none;  // after the exposure; filmic for the
                                                  // 8-bit formats (0 and 1) only

  // The exposure and the curve, as the strip's conversion takes them.
  strip::Tone tone() const { return {exposure, tonemap}; }
};

struct ExportTonemap {
  strip::Tonemap tonemap;
  std::string_view word;   // the command line's --tonemap value
  std::string_view label;  // in the export bar's "Tone mapping" combo
};

inline constexpr std::array<ExportTonemap, 2> kTonemaps = {{
    {strip::Tonemap::none, "none", "None"},
    {strip::Tonemap::filmic, "filmic", "Filmic"},
}};

// Whether the format holds 8-bit colours (PNG RGB, RGBM PNG): the ones a tone
// curve is for; the others keep linear light.
constexpr bool is_8bit(std::uint8_t format) { return format <= strip::kPngRgbm; }

struct ExportFormat {
  std::string_view label;      // in the export bar
  std::string_view word;       // the command line's --format value
  std::string_view kind;       // the file kind handed to the host
  std::string_view extension;  // without the dot
  std::string_view suffix;     // after the slug
  std::uint32_t max_size;      // the largest face the editor's export bar offers
  std::uint8_t layouts = kEveryLayout;  // the layouts it writes (layout_bit)
};

// Indexed by the strip's format code. In the editor the half-float formats stop
// at 2048 (a 4096 strip of halves is 604 MB before the writer's output), and the
// others at 4096. KTX2 takes EXR's largest face and writes one cube file.
inline constexpr std::array<ExportFormat, 5> kFormats = {{
    {"PNG (RGB)", "png", "PNG image", "png", "", 4096},
    {"PNG (RGBM, intensity in alpha)", "rgbm", "PNG image", "png", "-rgbm", 4096},
    {"HDR (Radiance RGBE)", "hdr", "Radiance HDR image", "hdr", "", 2048},
    {"EXR (OpenEXR, half float)", "exr", "OpenEXR image", "exr", "", 2048},
    {"KTX2 cube map (half float)", "ktx2", "KTX2 texture", "ktx2", "", 2048,
     layout_bit(Layout::strip)},
}};
static_assert(kFormats[strip::kKtx2].max_size == kFormats[strip::kExr].max_size);

inline constexpr std::array<std::uint32_t, 5> kFaceSizes = {256, 512, 1024, 2048, 4096};
inline constexpr std::array<std::uint32_t, 7> kMarches = {1, 2, 4, 8, 16, 32, 64};

// The format code of a command-line word ("png", "rgbm", "hdr", "exr", "ktx2"), if
// any.
std::optional<std::uint8_t> format_of_word(std::string_view word);

// The layout of a command-line word ("strip", "faces", "cross", "equirect"), if any.
std::optional<Layout> layout_of_word(std::string_view word);

// The tone curve of a command-line word ("none", "filmic"), if any.
std::optional<strip::Tonemap> tonemap_of_word(std::string_view word);

// The proposed file name: the slug of the preset's name, the format's suffix, a
// dot and its extension. "Red Canyon" as format 1 gives "red-canyon-rgbm.png".
std::string file_name(std::string_view preset_name, std::uint8_t format);

// Why `settings` cannot be exported (of a preset with a crunch when `crunched`),
// or nothing when they can: a layout the format does not write ("{format} writes
// no {layout} layout", or kKtx2OneLayout for KTX2), mirroring outside the faces
// and equirect layouts, a crunch in a KTX2 cube map (kKtx2NoCrunch: a cube of
// linear halves holds no palette of 8-bit colours), an exposure that is not a
// number from -20 to 20 (kExposureRange), a tone curve for a format that keeps
// linear light ("{format} keeps linear light: tone mapping is for the PNG formats
// only").
std::optional<std::string> refusal(const ExportSettings& settings, bool crunched = false);
inline constexpr std::string_view kKtx2NoCrunch =
    "a KTX2 cube map holds no crunch: remove the preset's crunch or choose another format";
inline constexpr std::string_view kKtx2OneLayout =
    "a KTX2 cube map is one file of six faces: it takes no layout";
inline constexpr std::string_view kExposureRange = "the exposure is a number of EV from -20 to 20";

// The six names of the faces layout for a file name: the stem (the name up to
// its last dot), then -px, -nx, -py, -ny, -pz, -nz, then the dot and extension.
// "sky.png" gives "sky-px.png" ... "sky-nz.png".
std::array<std::string, 6> face_file_names(std::string_view name);

// "6144×1024" for a face of 1024: the strip's width and height.
std::string strip_dimensions(std::uint32_t size);

// What the GPU renders for a layout with faces of `size`: six pictures of N x N
// (every layout of faces), or one of 2N x N (equirect). Band rows, slice costs,
// column parts and read-back rows all follow the picture's width.
struct Pictures {
  std::uint32_t count = 6;  // 6, or 1
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t rows() const { return std::uint64_t{count} * height; }  // every picture's
};
Pictures pictures(Layout layout, std::uint32_t size);

}  // namespace nimbrell::exporting
