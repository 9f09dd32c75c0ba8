// The menu bar: File and View, and the program's name at the right-hand end.
#include "editor.h"

namespace nimbrell::ui {
namespace {

constexpr const char* kKindLabels[] = {"Abstract", "Space", "Landscape"};

}  // namespace

void Nimbrell::draw_menu(Host& host) {
  if (!ImGui::BeginMenuBar()) return;
  const char* command = ImGui::GetIO().ConfigMacOSXBehaviors ? "Cmd+" : "Ctrl+";
  std::string open_keys = std::string(command) + "O";
  std::string save_keys = std::string(command) + "S";
  std::string export_keys = std::string(command) + "E";

  if (ImGui::BeginMenu("File")) {
    if (ImGui::BeginMenu("New from preset")) {
      for (int kind = 0; kind < 3; ++kind) {
        if (!ImGui::BeginMenu(kKindLabels[kind])) continue;
        for (std::size_t i = 0; i < presets.size(); ++i) {
          if (static_cast<int>(presets[i].kind) != kind) continue;
          ImGui::PushID(static_cast<int>(i));
          if (ImGui::MenuItem(presets[i].name.c_str())) {
            status = "Started from " + presets[i].name + ".";
            set_preset(presets[i], std::nullopt);
          }
          ImGui::PopID();
        }
        ImGui::EndMenu();
      }
      ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Open .kesp…", open_keys.c_str())) host.pick_preset();
    if (ImGui::MenuItem("Save .kesp…", save_keys.c_str())) save_preset(host);
    if (ImGui::MenuItem("Export strip…", export_keys.c_str(), false, !exporting())) {
      start_export();
    }
    ImGui::EndMenu();
  }

  if (ImGui::BeginMenu("View")) {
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

  std::string name = "Nimbrell " + std::string(kVersion);
  float width = ImGui::CalcTextSize(name.c_str()).x;
  float right = ImGui::GetWindowContentRegionMax().x - ImGui::GetStyle().ItemSpacing.x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
  ImGui::TextDisabled("%s", name.c_str());
  ImGui::EndMenuBar();
}

}  // namespace nimbrell::ui
