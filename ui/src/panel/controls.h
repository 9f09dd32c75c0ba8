// The layer panel's controls. Each numeric control shows its field limited to the
// control's range and writes only when the user edits it, so drawing a panel never
// changes the preset; an edit is refused when it is not a finite number, and is
// limited to the range otherwise. Every function here draws into the current
// ImGui window and keeps no state of its own between frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <imgui.h>

#include "kesp/fields.h"
#include "kesp/model.h"

namespace nimbrell::ui::panel {

// A two-column grid, a label column and a control column 8 points apart and rows
// 6 points apart. `begin_grid` returns false when nothing is to be drawn; call
// `end_grid` only after a true.
bool begin_grid(const char* id);
void end_grid();
// Starts a grid row: `label` in the first column, with `hover` shown while the
// pointer is over it, then the control column with the item width filling it.
void row(const char* label, const char* hover = nullptr);

// Shows `text` while the pointer is over the last item, even a disabled one.
void hover_text(const char* text);
// A heading in `font` (the current font when null).
void heading(const char* text, ImFont* font);

// A drag field: `speed` per point of pointer travel within [min, max]; `format`
// holds the number's decimals and any prefix or suffix ("%.2f°", "×%.2f").
struct Drag {
  float min;
  float max;
  float speed;
  const char* format;
};
// A length: from `min` to 100000, speed the larger of 0.1 and 1 % of the value's
// magnitude, " m", one decimal.
Drag metres(float value, float min);
// An angle from 0 to `max`, speed 0.2, "°", two decimals.
Drag degrees(float max);

// The edited value, or nothing when the user did not change it this frame.
// A catalogue control: its slider or drag field (its decimals and unit shown).
std::optional<float> edit(const char* id, float value, const kesp::field::Control& control);
std::optional<float> drag_value(const char* id, float value, const Drag& drag);
std::optional<float> slider_value(const char* id, float value, float min, float max);
// A whole-number drag (the terrace's steps); shows the whole part.
std::optional<float> whole_drag_value(const char* id, float value, int min, int max,
                                      float speed);

// Two drags side by side in the row. When the user changed either this frame,
// both values (the other one as it was); otherwise nothing.
std::optional<std::array<float, 2>> drag_pair(const char* first_id, float first,
                                              const Drag& first_drag, const char* second_id,
                                              float second, const Drag& second_drag);

// The same, writing the field; true when it changed.
bool drag(const char* id, float& field, const Drag& drag);
bool slider(const char* id, float& field, float min, float max);
bool slider_whole(const char* id, std::uint32_t& field, int min, int max);
// A seed: a whole-number drag over 0 to 4294967295, speed 1.
bool seed_field(const char* id, std::uint32_t& field);
// Yaw −180 to 180 and pitch −90 to 90, side by side, speed 0.5, "°".
bool direction(const char* id, kesp::Dir& dir);
// A colour edit button on sRGB bytes with an opaque picker.
bool colour_button(const char* id, std::array<std::uint8_t, 3>& rgb);
// A colour button and, on the same row, the intensity from 0 to 64.
bool paint_editor(const char* id, kesp::Paint& paint);
// A combo box over `items`; true when the user picked another one.
bool combo(const char* id, std::size_t& index, std::span<const char* const> items);

template <typename E>
bool enum_combo(const char* id, E& value, std::span<const char* const> items) {
  auto index = static_cast<std::size_t>(value);
  if (!combo(id, index, items)) return false;
  value = static_cast<E>(index);
  return true;
}

// The width of each of `count` items sharing the rest of the row.
float item_width(int count);

// A small square button whose face is `text` (the character `codepoint`) when the
// font has it, and otherwise the same sign drawn in lines. `id` is "##…".
enum class Sign { cross, down, up };
bool sign_button(const char* id, const char* text, ImWchar32 codepoint, Sign sign);

}  // namespace nimbrell::ui::panel
