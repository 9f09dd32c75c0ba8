// The menu bar: File, Edit and View, and the program's name at the right-hand end.
#include "editor.h"
#include "panel/panel_actions.h"

namespace nimbrell::ui {
namespace {

using panel::kKindLabels;

}  // namespace

// Draws the File items; a chosen item hands the work on to a request, save or export method. The
// shortcut strings are display text only: ImGui shows them but does not listen for the keys.
void Nimbrell::draw_file_menu(Host& host) {
  const char* command = ImGui::GetIO().ConfigMacOSXBehaviors ? "Cmd+" : "Ctrl+";
  auto keys = [&](const char* rest) { return std::string(command) + rest; };
  if (ImGui::MenuItem("New", keys("N").c_str())) request_new();
  if (ImGui::BeginMenu("New from preset")) {
    for (int kind = 0; kind < 3; ++kind) {
      // A submenu that is closed skips EndMenu too, because ImGui wants EndMenu only after
      // BeginMenu returned true.
      if (!ImGui::BeginMenu(kKindLabels[kind])) continue;
      for (std::size_t i = 0; i < presets.size(); ++i) {
        // Each submenu filters the whole preset list, so `i` stays an index into `presets` and
        // gives every entry its own ID, even when two share a name.
        if (static_cast<int>(presets[i].kind) != kind) continue;
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::MenuItem(presets[i].name.c_str())) start_from(presets[i]);
        ImGui::PopID();
      }
      ImGui::EndMenu();
    }
    ImGui::EndMenu();
  }
  if (ImGui::MenuItem("Open .kesp…", keys("O").c_str())) request_open();
  if (ImGui::BeginMenu("Open Recent", !recent.empty())) {
    for (std::size_t i = 0; i < recent.size(); ++i) {
      // A file that went since the list was read shows, greyed out.
      std::string label = display_name(recent[i]);
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::MenuItem(label.c_str(), nullptr, false, host.exists(recent[i]))) {
        request_recent(recent[i]);
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", recent[i].c_str());
      ImGui::PopID();
    }
    ImGui::EndMenu();
  }
  if (ImGui::MenuItem("Save", keys("S").c_str())) save_preset(host);
  if (ImGui::MenuItem("Save As…", keys("Shift+S").c_str())) save_preset_as(host);
  // Greyed out while an export runs, so a second one cannot be started from here.
  if (ImGui::MenuItem("Export strip…", keys("E").c_str(), false, !exporting())) {
    start_export();
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Quit", keys("Q").c_str())) request_quit();
}

void Nimbrell::draw_edit_menu() {
  const char* command = ImGui::GetIO().ConfigMacOSXBehaviors ? "Cmd+" : "Ctrl+";
  auto keys = [&](const char* rest) { return std::string(command) + rest; };
  const History& steps = history_;
  std::string undo_label = steps.can_undo() ? "Undo " + steps.undo_what() : "Undo";
  std::string redo_label = steps.can_redo() ? "Redo " + steps.redo_what() : "Redo";
  // While `source_error` is set, undo is offered even with no step to go back to; the label is
  // then the plain "Undo".
  if (ImGui::MenuItem(undo_label.c_str(), keys("Z").c_str(), false,
                      steps.can_undo() || source_error)) {
    undo();
  }
  if (ImGui::MenuItem(redo_label.c_str(), keys("Shift+Z").c_str(), false, steps.can_redo())) {
    redo();
  }
  ImGui::Separator();
  // The selection can be empty or lie past the end: index 3 with three layers counts as none. A
  // disabled item returns false, so `*selected` is read below only when this check passed.
  bool one = selected && *selected < preset.layers.size();
  if (ImGui::MenuItem("Duplicate layer", keys("D").c_str(), false,
                      one && preset.layers.size() < kesp::kMaxLayers)) {
    panel::apply({panel::LayerAction::Op::duplicate, *selected}, preset, selected);
  }
  if (ImGui::MenuItem("Delete layer", "Delete", false, one)) {
    panel::apply({panel::LayerAction::Op::remove, *selected}, preset, selected);
  }
}

void Nimbrell::draw_menu(Host& host) {
  // EndMenuBar must be called only when BeginMenuBar returned true, hence the early return.
  if (!ImGui::BeginMenuBar()) return;
  if (ImGui::BeginMenu("File")) {
    draw_file_menu(host);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Edit")) {
    draw_edit_menu();
    ImGui::EndMenu();
  }

  if (ImGui::BeginMenu("View")) {
    // The third argument is the tick, so the mode in use is marked; picking it again changes
    // nothing.
    if (ImGui::MenuItem("Look around", nullptr, mode == PreviewMode::look)) {
      mode = PreviewMode::look;
    }
    if (ImGui::MenuItem("Strip", nullptr, mode == PreviewMode::strip)) {
      mode = PreviewMode::strip;
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Reset the view")) {
      yaw = 0;
      pitch = 0;
      fov = 90;
    }
    ImGui::EndMenu();
  }

  const std::string name(kNameAndVersion);
  float width = ImGui::CalcTextSize(name.c_str()).x;
  float right = ImGui::GetWindowContentRegionMax().x - ImGui::GetStyle().ItemSpacing.x;
  // Right-aligned, but never moved left over the menus: with `right` 800 and a width of 120 the
  // name starts at 680, or at 700 if the menus reach that far.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
  ImGui::TextDisabled("%s", name.c_str());
  ImGui::EndMenuBar();
}

}  // namespace nimbrell::ui
