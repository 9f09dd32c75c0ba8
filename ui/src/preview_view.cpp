// The central region: the preview's toolbar and its picture, with the look-around
// mode's drag, scroll and double click.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "editor.h"
#include "preview.h"

namespace nimbrell::ui {
namespace {

constexpr const char* kFaceNames[] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
constexpr float kWheelPoints = 50;  // points of scrolling a mouse wheel's notch gives

void toolbar_separator() {
  ImGui::SameLine(0, 6);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0, 6);
}

// A side of the target in pixels: rounded, halves away from zero, at least 1 and
// at most `largest`.
std::uint32_t pixels(float points, float scale, std::uint32_t largest) {
  double value = std::round(static_cast<double>(points) * scale);
  if (!(value >= 1)) return 1;
  return static_cast<std::uint32_t>(std::min<double>(value, largest));
}

}  // namespace

void Nimbrell::draw_preview() {
  // The toolbar.
  if (ImGui::Selectable("Look around", mode == PreviewMode::look, 0,
                        ImGui::CalcTextSize("Look around"))) {
    mode = PreviewMode::look;
  }
  ImGui::SameLine();
  if (ImGui::Selectable("Strip", mode == PreviewMode::strip, 0, ImGui::CalcTextSize("Strip"))) {
    mode = PreviewMode::strip;
  }
  if (mode == PreviewMode::look) {
    toolbar_separator();
    ImGui::SetNextItemWidth(160);
    ImGui::SliderFloat("field of view", &fov, 20, 140, "%.0f°");
    fov = std::clamp(fov, 20.0f, 140.0f);
    ImGui::SameLine();
    if (ImGui::Button("Reset")) {
      yaw = 0;
      pitch = 0;
      fov = 90;
    }
  }
  toolbar_separator();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Ground");
  ImGui::SameLine();
  draw_march("preview march", march);

  // The picture's rectangle.
  ImVec2 space = ImGui::GetContentRegionAvail();
  ImVec2 origin = ImGui::GetCursorScreenPos();
  ImVec2 size(std::max(space.x, 1.0f), std::max(space.y, 1.0f));
  if (mode == PreviewMode::strip) {
    float width = std::min(size.x, 6 * size.y);
    ImVec2 strip(width, width / 6);
    origin.x += (size.x - strip.x) / 2;
    origin.y += (size.y - strip.y) / 2;
    size = strip;
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::InvisibleButton("##picture", size);
  ImGuiID id = ImGui::GetItemID();
  bool dragged = ImGui::IsItemActive();
  ImGuiIO& io = ImGui::GetIO();

  if (mode == PreviewMode::look) {
    if (dragged && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
      float k = fov / std::max(size.y, 1.0f);
      float turned = std::fmod(yaw - io.MouseDelta.x * k + 180, 360.0f);
      if (turned < 0) turned += 360;
      yaw = turned - 180;
      pitch = std::clamp(pitch + io.MouseDelta.y * k, -89.0f, 89.0f);
    }
    if (ImGui::IsItemHovered() && io.MouseWheel != 0) {
      fov = std::clamp(fov - 0.05f * io.MouseWheel * kWheelPoints, 20.0f, 140.0f);
    }
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      yaw = 0;
      pitch = 0;
      fov = 90;
    }
  }

  // While the user interacts, half the resolution, one sample, march 1.
  bool interacting = dragged || ImGui::IsAnyMouseDown();
  float scale = interacting ? 0.5f : 1.0f;
  std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
  if (renderer) largest = renderer->device().properties().limits.maxImageDimension2D;

  auto callback = std::make_unique<PreviewCallback>();
  callback->id = id;
  callback->preset = shown;
  callback->view.yaw = yaw;
  callback->view.pitch = pitch;
  callback->view.fov = fov;
  callback->view.mode = static_cast<std::uint8_t>(mode);
  callback->view.width = pixels(size.x, io.DisplayFramebufferScale.x * scale, largest);
  callback->view.height = pixels(size.y, io.DisplayFramebufferScale.y * scale, largest);
  callback->view.samples = interacting ? 1 : 2;
  callback->view.march = interacting ? 1 : march;
  ImVec2 end(origin.x + size.x, origin.y + size.y);
  callback->min = origin;
  callback->max = end;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(origin, end, true);
  callback->add_to(list);
  list->PopClipRect();
  callbacks_.push_back(std::move(callback));

  // The texts over the picture.
  ImFont* small = fonts.small ? fonts.small : ImGui::GetFont();
  ImFont* mono = fonts.mono ? fonts.mono : ImGui::GetFont();
  if (mode == PreviewMode::look) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "yaw %.0f°  pitch %.0f°  field %.0f°   drag to look, scroll to zoom, "
                  "double-click to reset",
                  yaw, pitch, fov);
    ImVec2 at(origin.x + 8, end.y - 8 - 12);
    list->AddText(small, 12, at, IM_COL32(255, 255, 255, 170), text);
  } else {
    ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    for (int i = 0; i < 6; ++i) {
      float middle = origin.x + (i + 0.5f) * size.x / 6;
      float width = mono->CalcTextSizeA(13, FLT_MAX, 0, kFaceNames[i]).x;
      list->AddText(mono, 13, ImVec2(middle - width / 2, end.y + 6), colour, kFaceNames[i]);
    }
    const char* caption = "The export: six faces in the cube map's layer order";
    float width = small->CalcTextSizeA(12, FLT_MAX, 0, caption).x;
    list->AddText(small, 12, ImVec2(origin.x + (size.x - width) / 2, origin.y - 6 - 12),
                  colour, caption);
  }
}

}  // namespace nimbrell::ui
