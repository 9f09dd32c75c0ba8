// Where nimbrell-cli render writes, decided before any rendering: the format an
// output's extension names, a --format that contradicts it refused, a file name
// made from a long preset name shortened to fit its directory, and the preset's
// own file refused as the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nimbrell::cli {

// The format code that the extension of `path` names (".png" PNG, ".hdr"
// Radiance, ".exr" OpenEXR, in any case): the first format of the export table
// with that extension, so ".png" is the plain PNG and RGBM needs --format rgbm.
// None for another extension or none.
std::optional<std::uint8_t> format_of_extension(std::string_view path);

// The format to write `path` in, given the --format code if there was one: the
// asked one, else the extension's, else the plain PNG. A format whose extension
// differs from one the table knows is refused with one line naming both, such
// as "--format hdr writes .hdr files, not .png (sky.png)".
Result<std::uint8_t, std::string> output_format(std::string_view path,
                                                std::optional<std::uint8_t> asked);

// The longest prefix of `text` of at most `limit` bytes that does not end inside
// a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// The export's file name for a preset name and format (exporting::file_name), its
// stem shortened when the whole would pass `limit` bytes; the suffix and
// extension stay whole.
std::string fitted_file_name(std::string_view preset_name, std::uint8_t format, std::size_t limit);

// The longest file name the directory takes (NAME_MAX there); 255 when the
// system cannot say.
std::size_t name_limit(const std::filesystem::path& directory);

// Whether `output` is the file `input` (the same device and inode once symbolic
// links are followed); false when either does not exist.
bool same_file(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace nimbrell::cli
