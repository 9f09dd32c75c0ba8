// The editor's look: ImGui's dark colours with opaque menus, pop-ups and tooltips
// (a translucent menu over the sky behind it is hard to read), and every size at
// the interface's scale. The shell applies it once, before the first frame.
#pragma once

#include <imgui.h>

namespace nimbrell::ui {

void apply_style(ImGuiStyle& style, float scale);

}  // namespace nimbrell::ui
