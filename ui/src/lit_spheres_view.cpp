// The lit spheres in the preview's bottom-right corner: their dark backing, the
// shaded image, the captions, and the bake's progress while a bake runs.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor.h"
#include "lit_spheres.h"
#include "strip/strip.h"

namespace nimbrell::ui {

light::SpheresLayout Nimbrell::spheres_layout() const {
  // The image is drawn pixel for pixel: its sizes are points × pixels per point.
  const float pixels = scale * std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
  auto px = [&](float points) {
    return static_cast<std::uint32_t>(std::max(std::lround(points * pixels), 1L));
  };
  light::SpheresLayout layout;
  layout.diameter = px(40);
  layout.gap = px(6);
  layout.below = px(14);  // the captions' row
  return layout;
}

void Nimbrell::draw_lit_spheres(ImVec2 min, ImVec2 max, float hint_right) {
  if (!lit_spheres) return;
  const light::SpheresLayout layout = spheres_layout();
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 per_point(std::max(io.DisplayFramebufferScale.x, 1.0f),
                         std::max(io.DisplayFramebufferScale.y, 1.0f));
  const ImVec2 size(static_cast<float>(layout.width()) / per_point.x,
                    static_cast<float>(layout.height()) / per_point.y);
  const float margin = 8 * scale;
  ImVec2 at(max.x - margin - size.x, max.y - margin - size.y);
  // Above the look-around's hint where the two would meet.
  if (at.x < hint_right + margin) at.y -= 24 * scale;
  const ImVec2 end(at.x + size.x, at.y + size.y);

  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(min, max, true);
  // The image's own backing continues in a rounded frame round it.
  const auto backing = strip::srgb8(layout.backing, 0, 0, false);
  const float pad = 3 * scale;
  list->AddRectFilled(ImVec2(at.x - pad, at.y - pad), ImVec2(end.x + pad, end.y + pad),
                      IM_COL32(backing[0], backing[1], backing[2], 255), 6 * scale);
  if (spheres->image()) {
    auto callback = std::make_unique<SpheresCallback>();
    callback->image = spheres->image();
    callback->version = spheres->version();
    callback->min = at;
    callback->max = end;
    callback->add_to(list);
    spheres_callback_ = std::move(callback);
  }

  ImFont* small = fonts.small ? fonts.small : ImGui::GetFont();
  const float text_size = 11 * scale;
  const float caption_top =
      at.y + static_cast<float>(layout.gap + layout.diameter) / per_point.y + 2 * scale;
  for (std::size_t i = 0; i < light::kSpheres.size(); ++i) {
    const char* caption = light::kSpheres[i].caption;
    const float middle = at.x + layout.centre(i)[0] / per_point.x;
    const float width = small->CalcTextSizeA(text_size, FLT_MAX, 0, caption).x;
    list->AddText(small, text_size, ImVec2(middle - width / 2, caption_top),
                  IM_COL32(200, 200, 200, 200), caption);
  }

  // The bake's progress, or why there is none, over the middle of the row.
  char text[96] = "";
  if (spheres->baking()) {
    std::snprintf(text, sizeof text, "Baking the light… %.0f%%",
                  std::floor(spheres->progress() * 100));
  } else if (spheres->error()) {
    std::snprintf(text, sizeof text, "The light could not be baked.");
  }
  if (text[0] != 0) {
    const ImVec2 extent = small->CalcTextSizeA(12 * scale, FLT_MAX, 0, text);
    const ImVec2 place(at.x + (size.x - extent.x) / 2,
                       at.y + (static_cast<float>(layout.gap) + layout.diameter / 2.0f) /
                                  per_point.y - extent.y / 2);
    list->AddRectFilled(ImVec2(place.x - 5 * scale, place.y - 2 * scale),
                        ImVec2(place.x + extent.x + 5 * scale, place.y + extent.y + 2 * scale),
                        IM_COL32(0, 0, 0, 190), 4 * scale);
    list->AddText(small, 12 * scale, place, IM_COL32(255, 255, 255, 220), text);
  }
  list->PopClipRect();

  if (ImGui::IsMouseHoveringRect(at, end) && ImGui::IsWindowHovered()) {
    if (spheres->error()) {
      ImGui::SetTooltip("The light could not be baked: %s", spheres->error()->c_str());
    } else {
      ImGui::SetTooltip(
          "The sky's light on a white diffuse sphere and on metal spheres of roughness 1 to 0 "
          "(a mirror), seen from the preview's camera.");
    }
  }
}

}  // namespace nimbrell::ui
