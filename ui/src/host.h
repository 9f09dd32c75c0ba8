// The editor's only way out to files and dialogs. The desktop shell implements it
// with native dialogs; the tests implement it with a script of answers. The editor
// is handed a host with every frame and never keeps it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace nimbrell::ui {

using Bytes = std::vector<std::uint8_t>;

// A file the host opened and has not yet handed over.
struct OpenedFile {
  std::string name;  // the file's own name, as display text
  Bytes bytes;       // its whole contents
  std::optional<std::filesystem::path> path;  // where it lies, when the host knows
};

// What became of a save.
struct Saved {
  std::string path;             // the path written, as display text
  std::filesystem::path file{};  // the same path, for writing it again
};
struct Cancelled {};
struct Failed {
  std::string error;  // the system's error text
};
using SaveResult = std::variant<Saved, Cancelled, Failed>;

class Host {
 public:
  virtual ~Host() = default;

  // Lets the user choose a preset file to open. The chosen file arrives later
  // through take_opened.
  virtual void pick_preset() = 0;

  // The oldest opened file not yet taken, or nothing.
  virtual std::optional<OpenedFile> take_opened() = 0;

  // Lets the user choose where to save `bytes`, proposing `file_name`. `kind`
  // names the kind of file ("Nimbrell preset", "PNG image"); `extension` has no dot.
  virtual SaveResult save(std::string_view file_name, std::string_view kind,
                          std::string_view extension, std::span<const std::uint8_t> bytes) = 0;

  // The whole contents of the file at `path`, or the system's error text.
  virtual Result<Bytes, std::string> read(const std::filesystem::path& path) = 0;

  // Writes `bytes` over the file at `path` without asking, so that a failed write
  // leaves the old file whole; the system's error text on failure.
  virtual Result<bool, std::string> write(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes) = 0;

  // Whether a file is at `path` (the recent files leave out those that went).
  virtual bool exists(const std::filesystem::path& path) = 0;

  // The editor's own small files in the user's configuration directory (the
  // recent files): the contents of the one named `name`, or nothing when it is
  // missing or unreadable. Writing one that cannot be written is not an error the
  // user needs to hear of.
  virtual std::optional<Bytes> read_setting(std::string_view name) = 0;
  virtual void write_setting(std::string_view name, std::span<const std::uint8_t> bytes) = 0;
};

// A file dropped on the window this frame: its bytes when the drop carries them,
// else its path; `name` is the name the drop itself carries.
struct DroppedFile {
  std::optional<std::filesystem::path> path;
  std::string name;
  std::optional<Bytes> bytes;
};

// A path's last component when it is a normal name (invalid UTF-8 replaced),
// otherwise the whole path as display text.
std::string display_name(const std::filesystem::path& path);

}  // namespace nimbrell::ui
