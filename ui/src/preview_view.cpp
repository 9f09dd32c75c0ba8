// The central region: the preview's toolbar and its picture, with the look-around
// mode's drag, scroll and double click.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "editor.h"
#include "preview.h"
#include "strip/strip.h"

namespace nimbrell::ui {
namespace {

using strip::kFaceNames;
constexpr float kWheelPoints = 50;  // points of scrolling a mouse wheel's notch gives

// The toolbar's controls flow like words in a paragraph: a group of controls
// that would pass the region's right edge starts a new row (without its
// separator), so every control stays reachable however narrow the region is.
class ToolbarFlow {
 public:
  explicit ToolbarFlow(std::vector<std::pair<ImVec2, ImVec2>>& items)
      : items_(items),
        right_(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x),
        spacing_(ImGui::GetStyle().ItemSpacing.x) {
    items_.clear();
  }
  // Starts a group of controls `width` wide in all (their spacing included).
  void group(float width) {
    if (empty_) return;
    constexpr float kGap = 6;
    if (end_ + 2 * kGap + 1 + width <= right_) {
      ImGui::SameLine(0, kGap);
      ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
      end_ = ImGui::GetItemRectMax().x;
      gap_ = kGap;
    } else {
      new_row_ = true;
    }
  }
  // Places the next control, `width` wide, on this row when it fits.
  void item(float width) {
    if (!empty_ && !new_row_ && end_ + gap_ + width <= right_) ImGui::SameLine(0, gap_);
    new_row_ = false;
    gap_ = spacing_;
  }
  // Notes the control just drawn.
  void placed() {
    empty_ = false;
    end_ = ImGui::GetItemRectMax().x;
    items_.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
  float spacing() const { return spacing_; }

 private:
  std::vector<std::pair<ImVec2, ImVec2>>& items_;
  float right_;
  float spacing_;
  float end_ = 0;
  float gap_ = 0;
  bool empty_ = true;
  bool new_row_ = false;
};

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
  ToolbarFlow flow(toolbar_items);
  const ImGuiStyle& style = ImGui::GetStyle();
  float gap = flow.spacing();
  // The mode tabs: framed like the row's other controls, so that their boxes and
  // texts line up with the slider's and the buttons'; the chosen one lit.
  auto tab = [&](const char* label, PreviewMode value) {
    bool chosen = mode == value;
    ImGui::PushStyleColor(ImGuiCol_Button, chosen ? style.Colors[ImGuiCol_Header] : ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style.Colors[ImGuiCol_HeaderHovered]);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, style.Colors[ImGuiCol_HeaderActive]);
    flow.item(ImGui::CalcTextSize(label).x + style.FramePadding.x * 2);
    if (ImGui::Button(label)) mode = value;
    flow.placed();
    ImGui::PopStyleColor(3);
  };
  tab("Look around", PreviewMode::look);
  tab("Strip", PreviewMode::strip);
  if (mode == PreviewMode::look) {
    float slider = 160 * scale + style.ItemInnerSpacing.x + ImGui::CalcTextSize("field of view").x;
    float reset = ImGui::CalcTextSize("Reset").x + style.FramePadding.x * 2;
    flow.group(slider + gap + reset);
    flow.item(slider);
    ImGui::SetNextItemWidth(160 * scale);
    ImGui::SliderFloat("field of view", &fov, 20, 140, "%.0f°");
    fov = std::clamp(fov, 20.0f, 140.0f);
    flow.placed();
    flow.item(reset);
    if (ImGui::Button("Reset")) {
      yaw = 0;
      pitch = 0;
      fov = 90;
    }
    flow.placed();
  }
  const char* ground_label = "Preview ground";
  float ground = ImGui::CalcTextSize(ground_label).x;
  float selector = ImGui::CalcTextSize("×64").x + ImGui::GetFrameHeight() * 2;
  flow.group(ground + gap + selector);
  flow.item(ground);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ground_label);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "How finely the preview marches the land. While you drag or hold a button it marches "
        "at ×1; the export has its own setting, Export ground.");
  }
  flow.placed();
  flow.item(selector);
  draw_march("preview march", march);
  flow.placed();

  const char* exposure_label = "Exposure";
  float exposure = ImGui::CalcTextSize(exposure_label).x;
  flow.group(exposure + gap + exposure_width());
  flow.item(exposure);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(exposure_label);
  flow.placed();
  flow.item(exposure_width());
  draw_exposure("preview exposure", preview_exposure,
                "The preview's light times 2 to this power, to judge a bright sky; it changes "
                "only what is shown here, not the preset. The export has its own setting, "
                "Exposure, and the preview shows its tone mapping.");
  flow.placed();

  const char* spheres_label = "Lit spheres";
  float toggle = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                 ImGui::CalcTextSize(spheres_label).x;
  flow.group(toggle);
  flow.item(toggle);
  ImGui::Checkbox(spheres_label, &lit_spheres);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "Show spheres lit by the sky's prefiltered light, rough to smooth, in the preview's "
        "corner");
  }
  flow.placed();

  // The picture's rectangle.
  ImVec2 space = ImGui::GetContentRegionAvail();
  ImVec2 origin = ImGui::GetCursorScreenPos();
  ImVec2 size(std::max(space.x, 1.0f), std::max(space.y, 1.0f));
  const ImVec2 region_min = origin;
  const ImVec2 region_max(origin.x + size.x, origin.y + size.y);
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

  // Half the resolution, one sample and march 1 once the picture changes while
  // the user interacts.
  bool interacting = quality.interactive(dragged || ImGui::IsAnyMouseDown(),
                                         {shown, yaw, pitch, fov, mode, march, size.x, size.y});
  float resolution = interacting ? 0.5f : 1.0f;
  std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
  if (renderer) largest = renderer->device().properties().limits.maxImageDimension2D;

  auto callback = std::make_unique<PreviewCallback>();
  callback->id = id;
  callback->preset = shown;
  callback->view.yaw = yaw;
  callback->view.pitch = pitch;
  callback->view.fov = fov;
  callback->view.mode = static_cast<std::uint8_t>(mode);
  callback->view.width = pixels(size.x, io.DisplayFramebufferScale.x * resolution, largest);
  callback->view.height = pixels(size.y, io.DisplayFramebufferScale.y * resolution, largest);
  callback->view.samples = interacting ? 1 : 2;
  callback->view.march = interacting ? 1 : march;
  callback->view.finish_first = interacting;
  // The picture as an 8-bit export would hold it: the blit alone applies these.
  callback->tone.exposure = preview_exposure;
  callback->tone.filmic =
      exporting::is_8bit(settings.format) && settings.tonemap == strip::Tonemap::filmic;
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
  float hint_right = origin.x;
  if (mode == PreviewMode::look) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "yaw %.0f°  pitch %.0f°  field %.0f°   drag to look, scroll to zoom, "
                  "double-click to reset",
                  yaw, pitch, fov);
    ImVec2 at(origin.x + 8 * scale, end.y - 20 * scale);
    // On a dark, rounded backing, so that it reads over a pale sky as over a dark one.
    ImVec2 size = small->CalcTextSizeA(12 * scale, FLT_MAX, 0, text);
    ImVec2 pad(5 * scale, 2 * scale);
    list->AddRectFilled(ImVec2(at.x - pad.x, at.y - pad.y),
                        ImVec2(at.x + size.x + pad.x, at.y + size.y + pad.y),
                        IM_COL32(0, 0, 0, 150), 4 * scale);
    list->AddText(small, 12 * scale, at, IM_COL32(255, 255, 255, 170), text);
    hint_right = at.x + size.x + pad.x;
  } else {
    ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    for (int i = 0; i < 6; ++i) {
      float middle = origin.x + (i + 0.5f) * size.x / 6;
      float width = mono->CalcTextSizeA(13 * scale, FLT_MAX, 0, kFaceNames[i]).x;
      list->AddText(mono, 13 * scale, ImVec2(middle - width / 2, end.y + 6 * scale), colour,
                    kFaceNames[i]);
    }
    const char* caption = "The export: six faces in the cube map's layer order";
    float width = small->CalcTextSizeA(12 * scale, FLT_MAX, 0, caption).x;
    list->AddText(small, 12 * scale,
                  ImVec2(origin.x + (size.x - width) / 2, origin.y - 18 * scale), colour,
                  caption);
  }
  // In the strip mode the corner of the region, clear of the strip where it can be.
  if (mode == PreviewMode::look) {
    draw_lit_spheres(origin, end, hint_right);
  } else {
    draw_lit_spheres(region_min, region_max, region_min.x);
  }
}

}  // namespace nimbrell::ui
