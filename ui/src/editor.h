// The editor: one object that owns the preset being edited and everything the
// interface needs round it, and draws the whole interface once a frame. Files and
// dialogs are reached only through the Host handed to each frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "export/settings.h"
#include "base/version.h"
#include "kesp/slug.h"
#include "host.h"
#include "kesp/model.h"
#include "base/version.h"
#include "kesp/slug.h"
#include "preview_mode.h"

namespace nimbrell::gpu {
class Renderer;
}
namespace nimbrell::exporting {
class ExportJob;
}

namespace nimbrell::ui {

using nimbrell::kVersion;

class PreviewCallback;

// The fonts the shell loaded; null members fall back to ImGui's current font.
struct Fonts {
  ImFont* text = nullptr;   // the interface's proportional font
  ImFont* small = nullptr;  // proportional, 12 points: texts over the picture
  ImFont* mono = nullptr;   // monospace, 13 points: the source and the face names
  ImFont* heading = nullptr;  // proportional, larger: the panels' headings
};

// The file-name stem of saved presets and exports.
using kesp::slug;

// The export's settings and its format table are the export pipeline's.
using exporting::ExportFormat;
using exporting::ExportSettings;
using exporting::kFaceSizes;
using exporting::kFormats;
using exporting::kMarches;

class Nimbrell {
 public:
  // `renderer` may be null where nothing is rendered (the editor's own tests).
  explicit Nimbrell(std::shared_ptr<gpu::Renderer> renderer, Fonts fonts = {});
  ~Nimbrell();
  Nimbrell(const Nimbrell&) = delete;
  Nimbrell& operator=(const Nimbrell&) = delete;

  // One frame inside the rectangle (pos, size) of the current ImGui frame: takes
  // opened and dropped files, handles the shortcuts, advances an export, draws the
  // panels and follows their changes.
  void ui(ImVec2 pos, ImVec2 size, Host& host, std::span<const DroppedFile> dropped = {});

  // Makes `preset` the one being edited; `file_name` is what a save proposes.
  void set_preset(kesp::Preset preset, std::optional<std::string> file_name);
  // Opens a preset file's contents; the outcome goes to the status line.
  void open_bytes(std::string_view file_name, std::span<const std::uint8_t> bytes);
  // Saves the preset through the host; refuses a preset with an empty name.
  void save_preset(Host& host);
  // Starts an export of the current preset with the current settings, unless one
  // is running.
  void start_export();

  // True while the editor needs frames without input (an export runs).
  bool wants_frames() const { return export_ != nullptr; }
  bool exporting() const { return export_ != nullptr; }
  // The export's progress, 0 to 1; 0 without one.
  float export_progress() const;

  // The paint callbacks this frame's draw lists refer to; they live until the next
  // frame starts.
  std::span<const std::unique_ptr<PreviewCallback>> paint_callbacks() const {
    return callbacks_;
  }

  // The editor's state, open to the shell and the tests.
  std::optional<std::size_t> selected;
  kesp::Preset preset;
  std::string source;
  kesp::Preset baseline;
  std::vector<kesp::Preset> presets;
  std::string status;
  std::string title;
  std::optional<std::string> source_error;
  std::optional<std::string> file_name;
  ExportSettings settings;
  std::shared_ptr<gpu::Renderer> renderer;
  std::shared_ptr<const kesp::Preset> shown;
  float yaw = 0;
  float pitch = 0;
  float fov = 90;
  std::uint32_t march = 2;
  PreviewMode mode = PreviewMode::look;
  Fonts fonts;
  // The side panels' widths in points; the user drags their edges.
  float left_width = 290;
  float right_width = 260;

 private:
  void take_files(Host& host, std::span<const DroppedFile> dropped);
  void handle_shortcuts(Host& host);
  void step_export(Host& host);
  void set_title();

  // One panel each, one file each.
  void draw_menu(Host& host);
  void draw_export_bar();
  void draw_bottom_panel(ImVec2 pos, float width, float height);
  void draw_left_panel();
  void draw_source_panel();
  void draw_preview();
  // The terrain march selector, shared by the preview's toolbar and the export bar.
  void draw_march(const char* id, std::uint32_t& value);

  std::unique_ptr<exporting::ExportJob> export_;
  std::vector<std::unique_ptr<PreviewCallback>> callbacks_;
  bool source_rewritten_ = false;  // the panels rewrote `source` this frame
};

}  // namespace nimbrell::ui
