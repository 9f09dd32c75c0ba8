// The editor's frame: the files and keys it takes, the panels' layout, and
// following what the panels changed.
#include "editor.h"

#include <imgui_internal.h>

#include <algorithm>

#include "base/file.h"
#include "base/utf8.h"
#include "export/job.h"
#include "kesp/reader.h"
#include "kesp/writer.h"
#include "lit_spheres.h"
#include "panel/left_panel.h"
#include "panel/panel_actions.h"
#include "presets/presets.h"
#include "preview.h"

namespace nimbrell::ui {
namespace {

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus;

constexpr float kLeftMin = 240;
constexpr float kRightMin = 180;
constexpr float kSplitter = 8;  // the grab width of a side panel's edge
// Each side panel takes at most this share of the width, so that the preview
// keeps at least a third of it.
constexpr float kSideShare = 1.0f / 3;

std::string welcome() {
  return std::string(kNameAndVersion) +
         ": pick a preset, drag the view to look around, export the strip.";
}

// An ImGui window with no decoration at a fixed place.
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, ImGuiWindowFlags extra = 0,
                 ImGuiWindowFlags base = kPanelFlags) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  return ImGui::Begin(id, nullptr, base | extra);
}

// A thin window over a side panel's inner edge that drags its width: a line that
// lights up under the pointer, with the resize cursor. `width` is in pixels.
void splitter(const char* id, ImVec2 pos, float grab, float height, float& width, float sign) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  // Above the panels: ImGui puts windows that never come to the front at the back
  // of its list, so this one must be allowed to.
  begin_panel(id, pos, ImVec2(grab, height),
              ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                  ImGuiWindowFlags_NoScrollWithMouse,
              kPanelFlags & ~ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::InvisibleButton("##edge", ImVec2(grab, std::max(height, 1.0f)));
  bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
  if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive()) width += sign * ImGui::GetIO().MouseDelta.x;
  ImGuiCol colour = ImGui::IsItemActive() ? ImGuiCol_SeparatorActive
                    : hot                 ? ImGuiCol_SeparatorHovered
                                          : ImGuiCol_Separator;
  float middle = pos.x + grab / 2;
  float thickness = hot ? std::max(2.0f, grab / 3) : 1.0f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(middle, pos.y), ImVec2(middle, pos.y + height),
                                      ImGui::GetColorU32(colour), thickness);
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace

bool shortcut_held(const ImGuiIO& io, bool shift) {
  bool command = io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
  bool other = io.ConfigMacOSXBehaviors ? io.KeyCtrl : io.KeySuper;
  return command && !other && !io.KeyAlt && io.KeyShift == shift;
}

std::string display_name(const std::filesystem::path& path) {
  std::filesystem::path last = path.filename();
  if (last.empty() && path.has_relative_path()) last = path.parent_path().filename();
  if (last.empty() || last == "." || last == "..") return lossy_utf8(path.native());
  return lossy_utf8(last.native());
}

Nimbrell::Nimbrell(std::shared_ptr<gpu::Renderer> renderer_, Fonts fonts_)
    : renderer(std::move(renderer_)), fonts(fonts_), history_(Snapshot{}) {
  spheres = std::make_unique<LitSpheres>(renderer ? ibl_bakes(renderer) : StartBake{});
  presets = presets::built_in();
  std::size_t at = 0;
  for (std::size_t i = 0; i < presets::kTable.size(); ++i) {
    if (presets::kTable[i].file_name == "archipelago.kesp") at = i;
  }
  if (at >= presets.size()) at = 0;
  preset = presets.empty() ? kesp::Preset{} : presets[at];
  selected = preset.layers.empty() ? std::nullopt : std::optional<std::size_t>(0);
  shown = std::make_shared<const kesp::Preset>(preset);
  source = kesp::write(preset);
  baseline = preset;
  saved_ = preset;
  history_ = History(snapshot());
  status = welcome();
  set_title();
}

Nimbrell::~Nimbrell() = default;

bool Nimbrell::wants_frames() const {
  if (export_) return true;
  if (lit_spheres) {
    // A bake to step, or spheres newer than the ones drawn.
    if (spheres->baking()) return true;
    if (spheres->image() && (!spheres_callback_ || spheres_callback_->version != spheres->version())) {
      return true;
    }
  }
  return std::any_of(callbacks_.begin(), callbacks_.end(),
                     [](const auto& callback) { return callback->unfinished; });
}

bool Nimbrell::preview_rendered() const {
  return std::any_of(callbacks_.begin(), callbacks_.end(),
                     [](const auto& callback) { return callback->rendered; });
}

void Nimbrell::open_file(Host& host, const OpenedFile& file) {
  open_bytes(file.name, file.bytes, file.path);
  if (file.path && file_path == file.path) note_recent(host, *file.path);
}

void Nimbrell::take_files(Host& host, std::span<const DroppedFile> dropped) {
  // Files the host opened were asked for after any question was answered.
  while (auto file = host.take_opened()) open_file(host, *file);
  std::vector<OpenedFile> waiting;  // drops that wait for the question's answer
  for (const DroppedFile& drop : dropped) {
    std::optional<Bytes> bytes = drop.bytes;
    if (!bytes && drop.path) {
      auto read = host.read(*drop.path);
      if (read) bytes = std::move(read).value();
    }
    std::string name = drop.name;
    if (drop.path) {
      std::filesystem::path last = drop.path->filename();
      if (!last.empty() && last != "." && last != "..") name = lossy_utf8(last.native());
    }
    if (!bytes) {
      status = "Could not read " + name + ".";
      continue;
    }
    OpenedFile file{std::move(name), std::move(*bytes), drop.path};
    if (modified_ || pending_) {
      waiting.push_back(std::move(file));
    } else {
      open_file(host, file);
    }
  }
  // One question for all of them; then they open in order and the last wins.
  if (!waiting.empty()) {
    ask_then([this, files = std::move(waiting)](Host& h) {
      for (const OpenedFile& file : files) open_file(h, file);
    });
  }
}

void Nimbrell::handle_shortcuts(Host& host) {
  ImGuiIO& io = ImGui::GetIO();
  auto consume = [&](int key) {
    io.KeysDown[key] = false;
    io.KeysDownDuration[key] = -1;
  };
  // Letters follow ImGuiKey_A in the shell's key codes (GLFW's and SDL's do).
  int a = io.KeyMap[ImGuiKey_A];
  auto letter = [&](char c) { return a < 0 ? -1 : a + (c - 'A'); };
  auto take = [&](char c, bool shift = false, bool repeat = false) {
    int key = letter(c);
    if (key < 0 || key >= IM_ARRAYSIZE(io.KeysDown) || !shortcut_held(io, shift) ||
        !ImGui::IsKeyPressed(key, repeat)) {
      return false;
    }
    consume(key);  // no widget sees the press
    return true;
  };
  bool open = take('O');
  bool save = take('S');
  bool save_as = take('S', true);
  bool start = take('E');
  bool fresh = take('N');
  bool leave = take('Q');
  bool twin = take('D');
  // Delete removes the selected layer unless a text field has the keyboard.
  int del = io.KeyMap[ImGuiKey_Delete];
  bool remove = del >= 0 && !io.WantTextInput && ImGui::IsKeyPressed(del, false);
  // Undo repeats while held, as text fields do.
  bool back = take('Z', false, true);
  bool forth = take('Z', true, true) || take('Y', false, true);
  if (asking_) return;  // the question comes first
  if (open) request_open();
  if (save) save_preset(host);
  if (save_as) save_preset_as(host);
  if (start) start_export();
  if (fresh) request_new();
  if (leave) request_quit();
  if (back) undo();
  if (forth) redo();
  if ((twin || remove) && selected && *selected < preset.layers.size()) {
    // A step of its own, even while a text field still holds the keyboard.
    history_.seal();
    solo_change_ = true;
    using Op = panel::LayerAction::Op;
    if (twin) panel::apply({Op::duplicate, *selected}, preset, selected);
    if (remove) panel::apply({Op::remove, *selected}, preset, selected);
  }
}

void Nimbrell::ui(ImVec2 pos, ImVec2 size, Host& host, std::span<const DroppedFile> dropped) {
  // The last frame's callbacks stay for one more frame: a dialog opened during
  // this one repaints the window from the last frame's draw lists.
  last_callbacks_ = std::exchange(callbacks_, {});
  last_spheres_callback_ = std::exchange(spheres_callback_, {});
  if (!recent_loaded_) load_recent(host);
  take_files(host, dropped);
  handle_shortcuts(host);
  if (export_) step_export(host);
  // A file opened (or undone, or a preset picked by a shortcut) before the panels
  // shows in this frame's picture already: rendering the preset it replaced would
  // cost a whole picture, seconds of it on a software driver, to show nothing the
  // user asked for.
  if (!(*shown == preset)) shown = std::make_shared<const kesp::Preset>(preset);

  const ImGuiStyle& style = ImGui::GetStyle();
  float menu_height = ImGui::GetFontSize() + style.FramePadding.y * 2;
  float bottom_height = (4 + 2) * scale + ImGui::GetFrameHeight() +
                        ImGui::GetTextLineHeight() + style.ItemSpacing.y * 3;
  float middle_top = pos.y + menu_height;
  float middle_height = std::max(size.y - menu_height - bottom_height, 1.0f);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  bool menu_open = begin_panel("##menu", pos, ImVec2(size.x, menu_height),
                               ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar();
  if (menu_open) draw_menu(host);
  ImGui::End();

  draw_bottom_panel(ImVec2(pos.x, pos.y + size.y - bottom_height), size.x, bottom_height);

  // The side panels keep their minimum widths and at most their share; the widths
  // the user dragged stay as they were, so the panels widen again with the window.
  float share = size.x * kSideShare;
  left_width = std::max(left_width, kLeftMin);
  right_width = std::max(right_width, kRightMin);
  float left_min = kLeftMin * scale;
  float right_min = kRightMin * scale;
  float left = std::clamp(left_width * scale, left_min, std::max(left_min, share));
  float right = std::clamp(right_width * scale, right_min, std::max(right_min, share));
  float grab = kSplitter * scale;

  if (begin_panel("##left", ImVec2(pos.x, middle_top), ImVec2(left, middle_height),
                  ImGuiWindowFlags_NoScrollbar)) {
    ImGui::BeginChild("##left scroll", ImVec2(0, 0), false);
    draw_left_panel();
    ImGui::EndChild();
  }
  ImGui::End();

  float right_x = pos.x + size.x - right;
  if (begin_panel("##right", ImVec2(right_x, middle_top), ImVec2(right, middle_height),
                  ImGuiWindowFlags_NoScrollbar)) {
    draw_source_panel();
  }
  ImGui::End();

  float centre_x = pos.x + left;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * scale, 8 * scale));
  if (begin_panel("##preview", ImVec2(centre_x, middle_top),
                  ImVec2(right_x - centre_x, middle_height),
                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    draw_preview();
  }
  ImGui::End();
  ImGui::PopStyleVar();

  float dragged_left = left;
  float dragged_right = right;
  splitter("##left edge", ImVec2(centre_x - grab / 2, middle_top), grab, middle_height,
           dragged_left, 1);
  splitter("##right edge", ImVec2(right_x - grab / 2, middle_top), grab, middle_height,
           dragged_right, -1);
  if (dragged_left != left) {
    left_width = std::clamp(dragged_left, left_min, std::max(left_min, share)) / scale;
  }
  if (dragged_right != right) {
    right_width = std::clamp(dragged_right, right_min, std::max(right_min, share)) / scale;
  }
  ImGui::PopStyleVar(2);

  follow_changes();
  settle_request(host);
  draw_prompt(host);
  // Follow the preview: this frame's picture used the old copy.
  if (!(*shown == preset)) shown = std::make_shared<const kesp::Preset>(preset);
  // After the panels, so that the toggle, an edit or a turn of this frame starts
  // its work now; the next frame draws what it made.
  step_spheres();
}

void Nimbrell::step_spheres() {
  if (!lit_spheres || !renderer) {
    spheres->stop();
    return;
  }
  // The spheres turn with the look-around; the strip has no camera, so there
  // they are seen looking toward +Z.
  const bool look = mode == PreviewMode::look;
  spheres->step(shown, spheres_layout(), look ? yaw : 0, look ? pitch : 0);
}

void Nimbrell::source_follows_preset() {
  source = kesp::write(preset);
  source_error.reset();
  fixing_.reset();
  baseline = preset;
  source_rewritten_ = true;
}

void Nimbrell::follow_changes() {
  // Follow the panels: the layer panel and the menus change `preset` in place.
  if (!(preset == baseline)) {
    source_follows_preset();
    set_title();
  }
  // One undo step for each change; a change made while the same control stays
  // active (a drag, typing in one field) joins the step it started.
  std::uint64_t active = ImGui::GetActiveID();
  if (active != history_.open_group()) history_.seal();
  const kesp::Preset& before = history_.current().preset;
  if (!(preset == before)) {
    std::string what = source_typed_ ? "typing in the source" : change_name(before, preset);
    history_.record(snapshot(), std::move(what), solo_change_ ? 0 : active);
  }
  source_typed_ = false;
  solo_change_ = false;
}

void Nimbrell::draw_bottom_panel(ImVec2 pos, float width, float height) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * scale, 0));
  if (begin_panel("##bottom", pos, ImVec2(width, height), ImGuiWindowFlags_NoScrollbar)) {
    ImGui::Dummy(ImVec2(0, 4 * scale));
    draw_export_bar();
    ImGui::TextUnformatted(status.c_str());
    fix_button.reset();
    if (broken_ && broken_->status == status) {
      // A small button: as tall as the line of text it sits beside.
      ImGui::SameLine();
      bool clicked = ImGui::SmallButton("Fix in the source panel");
      fix_button.emplace(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      if (clicked) {
        fix_in_source();
        fix_button.reset();
      }
    }
    ImGui::Dummy(ImVec2(0, 2 * scale));
  }
  ImGui::End();
  ImGui::PopStyleVar();
}

void Nimbrell::draw_left_panel() {
  panel::PanelState state{preset, selected, presets, status,
                          [this](const kesp::Preset& p) { start_from(p); }};
  panel::left_panel(state);
}

}  // namespace nimbrell::ui
