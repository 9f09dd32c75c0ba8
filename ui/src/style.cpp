/*
 * Sets the dark colours, then multiplies the sizes already in the style, so a second call scales
 * them again.
 */
#include "style.h"

namespace nimbrell::ui {

void apply_style(ImGuiStyle& style, float scale) {
  ImGui::StyleColorsDark(&style);
  style.Colors[ImGuiCol_PopupBg].w = 1;
  style.Colors[ImGuiCol_MenuBarBg].w = 1;
  style.ScaleAllSizes(scale);
}

}  // namespace nimbrell::ui
