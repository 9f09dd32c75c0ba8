/*
 * Settles an output's format and file name by string work and lookups in exporting::kFormats,
 * whose index is the format code, and asks the system about name limits and file identity.
 * Extensions are lowered before they are compared. Shortening a name cuts only its stem and puts
 * the same ending back.
 */
#include "output_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include "export/settings.h"

namespace nimbrell::cli {
namespace {

// The extension of the path's last component, lowered, without the dot.
std::string extension_of(std::string_view path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  std::size_t dot = name.find_last_of('.');
  // A dot in first place starts a hidden file's name, not an extension: ".png" has none, "sky.PNG"
  // has "png".
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

}  // namespace

std::optional<std::uint8_t> format_of_extension(std::string_view path) {
  const std::string extension = extension_of(path);
  for (std::size_t code = 0; code < exporting::kFormats.size(); ++code) {
    if (!extension.empty() && exporting::kFormats[code].extension == extension) {
      return static_cast<std::uint8_t>(code);
    }
  }
  return std::nullopt;
}

Result<std::uint8_t, std::string> output_format(std::string_view path,
                                                std::optional<std::uint8_t> asked) {
  const std::optional<std::uint8_t> named = format_of_extension(path);
  if (!asked) return named.value_or(exporting::ExportSettings{}.format);
  const exporting::ExportFormat& format = exporting::kFormats.at(*asked);
  // Extensions are compared, not codes, so asking for rgbm with a .png path passes although .png
  // alone names the plain PNG.
  if (named && exporting::kFormats[*named].extension != format.extension) {
    return "--format " + std::string(format.word) + " writes ." + std::string(format.extension) +
           " files, not ." + extension_of(path) + " (" + std::string(path) + ")";
  }
  return *asked;
}

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. With limit 4, "abcé" has é in bytes 3 and 4, so end
  // backs off to 3 and "abc" is left.
  std::size_t end = limit;
  // Back off the continuation bytes (10xxxxxx) so the cut falls before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string fitted_file_name(std::string_view preset_name, std::uint8_t format, std::size_t limit) {
  std::string name = exporting::file_name(preset_name, format);
  if (name.size() <= limit) return name;
  const exporting::ExportFormat& f = exporting::kFormats.at(format);
  // The 1 is the dot. With no suffix, "png" and a limit of 20, the tail is 4 bytes and the stem
  // gets at most 16.
  const std::size_t tail = f.suffix.size() + 1 + f.extension.size();
  std::string_view stem = utf8_prefix(std::string_view(name).substr(0, name.size() - tail),
                                      limit > tail ? limit - tail : 0);
  // A cut slug may end on the hyphen between two words.
  while (stem.ends_with('-')) stem.remove_suffix(1);
  return std::string(stem) + name.substr(name.size() - tail);
}

std::size_t name_limit(const std::filesystem::path& directory) {
  // A bare file name has an empty parent path, which pathconf would not find.
  const std::filesystem::path dir = directory.empty() ? "." : directory;
  long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

bool same_file(const std::filesystem::path& input, const std::filesystem::path& output) {
  struct stat a, b;
  if (::stat(input.c_str(), &a) != 0 || ::stat(output.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace nimbrell::cli
