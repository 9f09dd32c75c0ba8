// The editor: one object that owns the preset being edited and everything the
// interface needs round it, and draws the whole interface once a frame. Files and
// dialogs are reached only through the Host handed to each frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "export/settings.h"
#include "base/version.h"
#include "history.h"
#include "host.h"
#include "kesp/model.h"
#include "kesp/reader.h"
#include "kesp/slug.h"
#include "preview_mode.h"
#include "preview_quality.h"
#include "recent.h"

namespace nimbrell::gpu {
class Renderer;
}
namespace nimbrell::exporting {
class ExportJob;
}
namespace nimbrell::light {
struct SpheresLayout;
}

namespace nimbrell::ui {

using nimbrell::kVersion;

class PreviewCallback;
class LitSpheres;
class SpheresCallback;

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

// Whether exactly the shortcut's modifiers are held: Command (Ctrl, or Cmd on
// macOS), with Shift when `shift`, and nothing else; Ctrl+S is not Ctrl+Shift+S
// nor Ctrl+Alt+S.
bool shortcut_held(const ImGuiIO& io, bool shift);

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

  // Makes `preset` the one being edited, as one undo step; `file_name` is what a
  // save proposes and `path` the file a plain save writes.
  void set_preset(kesp::Preset preset, std::optional<std::string> file_name,
                  std::optional<std::filesystem::path> path = std::nullopt);
  // Opens a preset file's contents; the outcome goes to the status line. A text
  // that does not read is kept for fix_in_source while its message is the status.
  void open_bytes(std::string_view file_name, std::span<const std::uint8_t> bytes,
                  std::optional<std::filesystem::path> path = std::nullopt);
  // Puts the text of the file that last did not read into the source panel, with
  // its error, as if typed there: the preset stays until the text reads, and then
  // takes the file's name and path, so that saving writes the file it came from.
  // What the status line's "Fix in the source panel" button does.
  void fix_in_source();
  // Saves the preset over the file it came from, or through the save dialog when
  // there is none; refuses a preset with an empty name. True when it was saved.
  bool save_preset(Host& host);
  // Saves the preset through the save dialog.
  bool save_preset_as(Host& host);

  // What replaces the preset being edited asks first, while it has unsaved
  // changes, whether to save them; each of these acts at the end of the frame, or
  // once the question is answered.
  void request_open();                        // the open dialog
  void request_new();                         // the default preset
  void start_from(const kesp::Preset& built_in);  // a copy of a built-in preset
  void request_recent(const std::filesystem::path& path);
  void request_quit();                        // sets `quit`

  // The question being asked, "Save changes to {name}?", or nothing.
  std::optional<std::string> question() const;
  enum class Answer { save, discard, cancel };
  void answer(Answer answer, Host& host);

  // One step back or forward in the preset's history; a no-op at either end.
  void undo();
  void redo();
  const History& history() const { return history_; }

  // True while the preset differs from what was last opened or saved.
  bool modified() const { return modified_; }
  // Starts an export of the current preset with the current settings, unless one
  // is running.
  void start_export();
  // Stops a running export at once (its slice in flight waited for): nothing is
  // written; "Export cancelled.".
  void cancel_export();

  // True while the editor needs frames without input: an export runs, the last
  // frame's preview left its picture unfinished, or the lit spheres bake or have
  // newer spheres than the ones drawn.
  bool wants_frames() const;
  // Whether the last frame recorded GPU work of the preview.
  bool preview_rendered() const;
  // The lit spheres' paint callback of this frame, when they were drawn.
  const SpheresCallback* spheres_callback() const { return spheres_callback_.get(); }
  bool exporting() const { return export_ != nullptr; }
  // The export's progress, 0 to 1; 0 without one.
  float export_progress() const;

  // The paint callbacks this frame's draw lists refer to; they live until the end
  // of the next frame, so that the shell may paint this frame's lists again while
  // a dialog is open during the next one.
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
  std::uint32_t source_error_line = 0;  // the 1-based line `source_error` is about
  std::optional<std::string> file_name;
  std::optional<std::filesystem::path> file_path;  // the file a plain save writes
  RecentFiles recent;  // the recent files, newest first
  bool quit = false;   // the user chose to quit; the shell closes the window
  ExportSettings settings;
  std::shared_ptr<gpu::Renderer> renderer;
  std::shared_ptr<const kesp::Preset> shown;
  float yaw = 0;
  float pitch = 0;
  float fov = 90;
  std::uint32_t march = 2;
  // EV: the preview's own exposure, drawn by the blit alone (no new render), and
  // kept neither in the preset nor in its history.
  float preview_exposure = 0;
  PreviewMode mode = PreviewMode::look;
  PreviewQuality quality;  // when the preview drops to its interactive quality
  // The preview toolbar's "Lit spheres": spheres lit by the sky's prefiltered
  // light in the preview's corner, baked a step a frame while shown.
  bool lit_spheres = false;
  std::unique_ptr<LitSpheres> spheres;
  Fonts fonts;
  // The side panels' widths in points as the user dragged them; a narrow window
  // lays them out narrower, and they come back when it grows.
  float left_width = 290;
  float right_width = 260;
  // Points to pixels: the display's content scale. The style and the fonts are
  // the shell's to scale; the editor scales its own sizes.
  float scale = 1;
  // The preview toolbar's controls as laid out in the last frame (min, max).
  std::vector<std::pair<ImVec2, ImVec2>> toolbar_items;
  // The status line's "Fix in the source panel" button as laid out in the last
  // frame (min, max), when it was shown.
  std::optional<std::pair<ImVec2, ImVec2>> fix_button;

 private:
  void take_files(Host& host, std::span<const DroppedFile> dropped);
  void open_file(Host& host, const OpenedFile& file);
  void handle_shortcuts(Host& host);
  void step_export(Host& host);
  // The lit spheres' frame of work while they are shown (none while hidden).
  void step_spheres();
  light::SpheresLayout spheres_layout() const;
  void set_title();
  Snapshot snapshot() const;
  void restore(Snapshot state);
  void follow_changes();
  // The source panel shows the preset's own text again, with no error and no
  // broken file being fixed, and the preset is the baseline of what follows.
  void source_follows_preset();
  void ask_then(std::function<void(Host&)> action);
  void settle_request(Host& host);
  void note_recent(Host& host, const std::filesystem::path& path);
  void load_recent(Host& host);
  void write_recent(Host& host);

  // One panel each, one file each.
  void draw_menu(Host& host);
  void draw_file_menu(Host& host);
  void draw_edit_menu();
  void draw_prompt(Host& host);
  void draw_export_bar();
  void draw_bottom_panel(ImVec2 pos, float width, float height);
  void draw_left_panel();
  void draw_source_panel();
  void mark_error_line(ImGuiID id);
  void draw_preview();
  // The lit spheres in the corner of the picture (min, max), clear of the look-
  // around's hint, which ends at `hint_right`.
  void draw_lit_spheres(ImVec2 min, ImVec2 max, float hint_right);
  // The terrain march selector, shared by the preview's toolbar and the export bar.
  void draw_march(const char* id, std::uint32_t& value);
  // An exposure field of EV, -20 to 20 in steps of 0.1, with `hover` over it;
  // shared likewise. Its width in points.
  void draw_exposure(const char* id, float& value, const char* hover);
  float exposure_width() const;

  // A file that did not read: its text, and the status line that said so; the
  // button shows while that line does.
  struct BrokenFile {
    OpenedFile file;
    kesp::Error error;
    std::string status;
  };
  std::optional<BrokenFile> broken_;
  // The file the source text was taken from while that text has not read yet.
  struct Origin {
    std::string name;
    std::optional<std::filesystem::path> path;
  };
  std::optional<Origin> fixing_;

  std::unique_ptr<exporting::ExportJob> export_;
  std::vector<std::unique_ptr<PreviewCallback>> callbacks_;
  std::vector<std::unique_ptr<PreviewCallback>> last_callbacks_;
  std::unique_ptr<SpheresCallback> spheres_callback_;
  std::unique_ptr<SpheresCallback> last_spheres_callback_;
  bool source_rewritten_ = false;  // the panels rewrote `source` this frame
  int scroll_to_error_ = 0;        // frames left to bring the error's line into view
  bool source_typed_ = false;      // the source panel changed the preset this frame
  bool solo_change_ = false;       // a shortcut changed it: a step that joins none
  History history_;
  kesp::Preset saved_;  // the preset as last opened or saved
  bool modified_ = false;
  std::function<void(Host&)> pending_;  // waits for the answer to the question
  bool asking_ = false;
  bool recent_loaded_ = false;
};

}  // namespace nimbrell::ui
