/*
 * Draws the rows of an editing form and turns the user's edits into field values. The functions
 * that return an optional show a limited copy of the value and give nothing back unless ImGui
 * reports a change; the ones that take a reference write the field only after such a change.
 * `edit` chooses the kind of control from a catalogue entry. Rows are drawn between begin_grid and
 * end_grid, and `row` must come directly before its control, since the width it sets holds for one
 * item.
 */
#include "panel/controls.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "panel/panel_actions.h"

namespace nimbrell::ui::panel {
namespace {

using kesp::field::Control;
using kesp::field::Unit;
using kesp::field::Widget;

// A drag field's printf format: its decimals and its unit's prefix or suffix.
std::string format_of(const Control& control) {
  // The result is a printf format: two decimals give "×%.2f" for times and "%.2f°" for degrees. A
  // unit containing a percent sign would need it doubled.
  std::string format = control.unit == Unit::times ? "×" : "";
  format += "%." + std::to_string(control.decimals) + "f";
  switch (control.unit) {
    case Unit::degrees: format += "°"; break;
    case Unit::metres: format += " m"; break;
    case Unit::thousands: format += " k"; break;
    case Unit::none:
    case Unit::times: break;
  }
  return format;
}

// sRGB bytes as the picker's 0 to 1 floats and back; a byte survives the trip.
std::array<float, 3> to_floats(const std::array<std::uint8_t, 3>& rgb) {
  return {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
}

// Rounds to the nearest byte, where truncation could lose one on the way back from a float. The
// value is limited first because a result outside 0 to 255 would wrap in the cast.
std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(std::lround(fit(value, 0, 1) * 255.0f));
}

}  // namespace

bool begin_grid(const char* id) {
  // Cells padded 4 by 3 on each side: columns 8 points apart, rows 6.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 3));
  bool open = ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit);
  // Popped before the early return, so the style stack stays balanced whether or not the table
  // opened.
  ImGui::PopStyleVar();
  if (!open) return false;
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
  return true;
}

void end_grid() { ImGui::EndTable(); }

void row(const char* label, const char* hover) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  // Lowers the label to the text line of the framed control beside it.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  if (hover) hover_text(hover);
  ImGui::TableSetColumnIndex(1);
  // A negative width reaches to the right edge of the column, less that amount, here practically
  // nothing.
  ImGui::SetNextItemWidth(-FLT_MIN);
}

void hover_text(const char* text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  // Wrapped, so that a long text stays inside a narrow window.
  ImGui::BeginTooltip();
  // The wrap width follows the font: a size of 13 wraps at 312.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void heading(const char* text, ImFont* font) {
  if (font) ImGui::PushFont(font);
  ImGui::TextUnformatted(text);
  if (font) ImGui::PopFont();
}

// The speed grows with the length, so large values stay quick to drag: 2000 moves by 20 a point,
// while 5 would give 0.05 and is raised to 0.1.
Drag metres(float value, float min) {
  return {min, 100000, std::max(0.1f, 0.01f * std::fabs(value)), "%.1f m"};
}

Drag degrees(float max) { return {0, max, 0.2f, "%.2f°"}; }

std::optional<float> edit(const char* id, float value, const Control& control) {
  switch (control.widget) {
    case Widget::slider:
      return slider_value(id, value, control.lo, control.hi);
    case Widget::whole_drag:
      return whole_drag_value(id, value, static_cast<int>(control.lo),
                              static_cast<int>(control.hi), control.speed);
    case Widget::metres:
      // Only the lower limit comes from the catalogue here; the upper limit, speed and format are
      // those of `metres`.
      return drag_value(id, value, metres(value, control.lo));
    case Widget::drag:
    // Whole sliders and seeds get a plain drag here; slider_whole and seed_field edit unsigned
    // integer fields directly.
    case Widget::whole_slider:
    case Widget::seed:
      break;
  }
  // Kept in a named string because Drag holds only a pointer, which must stay valid through the
  // call.
  std::string format = format_of(control);
  return drag_value(id, value, {control.lo, control.hi, control.speed, format.c_str()});
}

std::optional<float> drag_value(const char* id, float value, const Drag& drag) {
  // Only the shown copy is limited: a stored 150 under a maximum of 100 appears as 100, and the
  // field keeps 150 until the user edits it.
  float shown = fit(value, drag.min, drag.max);
  float edited = shown;
  // No clamping inside ImGui: a typed "inf" must reach `accept` to be refused.
  if (!ImGui::DragFloat(id, &edited, drag.speed, drag.min, drag.max, drag.format)) {
    return std::nullopt;
  }
  return accept(edited, drag.min, drag.max);
}

std::optional<float> slider_value(const char* id, float value, float min, float max) {
  float shown = fit(value, min, max);
  float edited = shown;
  if (!ImGui::SliderFloat(id, &edited, min, max, "%.2f")) return std::nullopt;
  return accept(edited, min, max);
}

std::optional<float> whole_drag_value(const char* id, float value, int min, int max,
                                      float speed) {
  // Shows 3 for a stored 3.9; the fraction is lost only when the user edits the value.
  int shown = static_cast<int>(std::trunc(fit(value, static_cast<float>(min),
                                                static_cast<float>(max))));
  int edited = shown;
  if (!ImGui::DragInt(id, &edited, speed, min, max, "%d")) return std::nullopt;
  // A typed number can lie outside the range, so it is clamped; an integer needs no check for
  // being finite.
  return static_cast<float>(std::clamp(edited, min, max));
}

bool drag(const char* id, float& field, const Drag& form) {
  auto edited = drag_value(id, field, form);
  if (!edited) return false;
  field = *edited;
  return true;
}

bool slider(const char* id, float& field, float min, float max) {
  auto edited = slider_value(id, field, min, max);
  if (!edited) return false;
  field = *edited;
  return true;
}

bool slider_whole(const char* id, std::uint32_t& field, int min, int max) {
  // Widened before clamping, since a large unsigned value would turn negative as an int:
  // 4000000000 with a maximum of 8 shows as 8.
  auto wide = static_cast<std::int64_t>(field);
  int edited = static_cast<int>(std::clamp<std::int64_t>(wide, min, max));
  if (!ImGui::SliderInt(id, &edited, min, max)) return false;
  field = static_cast<std::uint32_t>(std::clamp(edited, min, max));
  return true;
}

bool seed_field(const char* id, std::uint32_t& field) {
  constexpr std::uint32_t kMin = 0;
  constexpr std::uint32_t kMax = 4294967295u;
  std::uint32_t edited = field;
  // DragScalar with an unsigned type covers the full range, whose upper half does not fit the int
  // of DragInt.
  if (!ImGui::DragScalar(id, ImGuiDataType_U32, &edited, 1.0f, &kMin, &kMax, "%u")) {
    return false;
  }
  field = edited;
  return true;
}

std::optional<std::array<float, 2>> drag_pair(const char* first_id, float first,
                                              const Drag& first_drag, const char* second_id,
                                              float second, const Drag& second_drag) {
  float width = item_width(2);
  ImGui::SetNextItemWidth(width);
  auto a = drag_value(first_id, first, first_drag);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width);
  auto b = drag_value(second_id, second, second_drag);
  if (!a && !b) return std::nullopt;
  // The untouched half is returned as it was passed in, not as shown, so editing one value never
  // limits the other.
  return std::array{a.value_or(first), b.value_or(second)};
}

bool direction(const char* id, kesp::Dir& dir) {
  // The ID scope keeps the fixed "##yaw" and "##pitch" apart when a window holds several
  // directions.
  ImGui::PushID(id);
  float width = item_width(2);
  ImGui::SetNextItemWidth(width);
  auto yaw = edit("##yaw", dir.yaw, kesp::field::kYaw);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width);
  auto pitch = edit("##pitch", dir.pitch, kesp::field::kPitch);
  ImGui::PopID();
  // Any finite yaw and pitch reads back, so the other half stays as it is.
  if (yaw) dir.yaw = *yaw;
  if (pitch) dir.pitch = *pitch;
  return yaw || pitch;
}

bool colour_button(const char* id, std::array<std::uint8_t, 3>& rgb) {
  auto floats = to_floats(rgb);
  constexpr ImGuiColorEditFlags kFlags = ImGuiColorEditFlags_NoInputs |
                                         ImGuiColorEditFlags_NoLabel |
                                         ImGuiColorEditFlags_NoAlpha;
  if (!ImGui::ColorEdit3(id, floats.data(), kFlags)) return false;
  std::array<std::uint8_t, 3> edited{to_byte(floats[0]), to_byte(floats[1]), to_byte(floats[2])};
  // The picker can report a move too small to alter a byte; that does not count as a change.
  if (edited == rgb) return false;
  rgb = edited;
  return true;
}

bool paint_editor(const char* id, kesp::Paint& paint) {
  ImGui::PushID(id);
  bool changed = colour_button("##colour", paint.rgb);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (auto intensity = edit("##intensity", paint.intensity, kesp::field::kIntensity)) {
    paint.intensity = *intensity;
    changed = true;
  }
  // Refers to the last item drawn, the intensity field, so it has to follow it directly.
  hover_text(kesp::field::kIntensityHover);
  ImGui::PopID();
  return changed;
}

bool combo(const char* id, std::size_t& index, std::span<const char* const> items) {
  // An index past the end shows an empty preview and marks no item; picking any item then counts
  // as a change.
  const char* preview = index < items.size() ? items[index] : "";
  bool changed = false;
  if (ImGui::BeginCombo(id, preview)) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      bool current = i == index;
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(items[i], current) && !current) {
        index = i;
        changed = true;
      }
      if (current) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

float item_width(int count) {
  float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
  float room = ImGui::GetContentRegionAvail().x - spacing * static_cast<float>(count - 1);
  // At least 1, because ImGui reads a width of zero as its default and a negative one as a
  // distance from the right edge.
  return std::max(1.0f, room / static_cast<float>(count));
}

bool sign_button(const char* id, const char* text, ImWchar32 codepoint, Sign sign) {
  float side = ImGui::GetFrameHeight();
  // The "##" ID leaves the button without a label of its own; the face is drawn over it below.
  bool pressed = ImGui::Button(id, ImVec2(side, side));
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  ImFont* font = ImGui::GetFont();
  // The range is checked before the cast, as ImWchar may have only 16 bits and a larger codepoint
  // would wrap to another character. The lookup without fallback returns null instead of the
  // font's replacement glyph.
  bool has_glyph = codepoint <= IM_UNICODE_CODEPOINT_MAX && font &&
                   font->FindGlyphNoFallback(static_cast<ImWchar>(codepoint)) != nullptr;
  if (has_glyph) {
    ImVec2 size = ImGui::CalcTextSize(text);
    draw->AddText(ImVec2((min.x + max.x - size.x) / 2, (min.y + max.y - size.y) / 2), colour,
                  text);
    return pressed;
  }
  // The font lacks the character: the same sign in lines.
  float cx = (min.x + max.x) / 2;
  float cy = (min.y + max.y) / 2;
  float r = side * 0.22f;
  float thick = std::max(1.0f, side / 14);
  switch (sign) {
    case Sign::cross:
      draw->AddLine(ImVec2(cx - r, cy - r), ImVec2(cx + r, cy + r), colour, thick);
      draw->AddLine(ImVec2(cx - r, cy + r), ImVec2(cx + r, cy - r), colour, thick);
      break;
    case Sign::down:
    case Sign::up: {
      // Screen y grows downwards, so -1 flips the arrow up. With cy 10 and r 4, the up arrow's
      // shaft runs from 14 to 9.2 and its tip is at 6; the shaft ends just inside the head, whose
      // base lies at 10.
      float d = sign == Sign::up ? -1.0f : 1.0f;
      draw->AddLine(ImVec2(cx, cy - d * r), ImVec2(cx, cy + d * r * 0.2f), colour, thick);
      draw->AddTriangleFilled(ImVec2(cx - r, cy), ImVec2(cx + r, cy), ImVec2(cx, cy + d * r),
                              colour);
      break;
    }
  }
  return pressed;
}

}  // namespace nimbrell::ui::panel
