// The desktop host: native file dialogs (GTK's, which go through the desktop
// portal where there is one) and whole-file reads and writes.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host.h"

struct _GtkFileChooserNative;

namespace nimbrell::app {

class Desktop : public ui::Host {
 public:
  // Reads the file and queues it for the editor; sets `directory` to its parent.
  // Returns the system's error text when it cannot be read.
  Result<bool, std::string> open_path(const std::filesystem::path& path);

  void pick_preset() override;
  std::optional<ui::OpenedFile> take_opened() override;
  ui::SaveResult save(std::string_view file_name, std::string_view kind,
                      std::string_view extension, std::span<const std::uint8_t> bytes) override;
  Result<ui::Bytes, std::string> read(const std::filesystem::path& path) override;
  Result<bool, std::string> write(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes) override;
  bool exists(const std::filesystem::path& path) override;
  std::optional<ui::Bytes> read_setting(std::string_view name) override;
  void write_setting(std::string_view name, std::span<const std::uint8_t> bytes) override;

  // The directory the next dialog starts in: that of the last file opened or saved.
  const std::optional<std::filesystem::path>& directory() const { return directory_; }

  // The window the dialogs belong to: they stay above it (its X11 id, 0 for
  // none), and `repaint` paints it again while one is open.
  void set_owner(unsigned long x11_window, std::function<void()> repaint);

 private:
  std::optional<std::filesystem::path> run(::_GtkFileChooserNative* dialog);

  std::deque<ui::OpenedFile> opened_;
  std::optional<std::filesystem::path> directory_;
  unsigned long owner_ = 0;
  std::function<void()> repaint_;
};

// Writes the bytes over `path` through a temporary file in the same directory, so
// that a failed write leaves the old file whole. Returns the system's error text.
Result<bool, std::string> write_replacing(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes);

// The path a save dialog's answer names: `.{extension}` added when the typed name
// has no extension of its own ("night" becomes "night.kesp"; "night.txt" stays).
std::filesystem::path with_extension(const std::filesystem::path& picked,
                                     std::string_view extension);

// The editor's settings directory: `$XDG_CONFIG_HOME/nimbrell` when that is an
// absolute path, else `$HOME/.config/nimbrell`; nothing without either.
std::optional<std::filesystem::path> settings_directory();

}  // namespace nimbrell::app
