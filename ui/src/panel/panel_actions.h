// The layer panel's actions as plain functions over the preset and the selection,
// so that what a button does is the same whether a frame or a test asks for it.
// None of them draws anything.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kesp/fields.h"
#include "kesp/model.h"

namespace nimbrell::ui::panel {

// The preset kinds as the interface names them, in kesp::Kind's order.
inline constexpr std::array<const char*, 3> kKindLabels = {"Abstract", "Space", "Landscape"};

// The kind's display name: "Gradient", "Light", … "Calibration".
std::string_view kind_name(const kesp::Body& body);
// The label of the layer at `index`: "{n}. Light, {shape}", "{n}. Planet, {surface}"
// or "{n}. {Kind}", with n = index + 1.
std::string layer_name(const kesp::Layer& layer, std::size_t index);
// "{n}. {Kind}": the selected layer's heading.
std::string layer_heading(const kesp::Layer& layer, std::size_t index);

// The planet's two colour rows, named after its surface.
struct SurfaceLabels {
  const char* low;   // rock "Seas", gas "Dark bands", ice "Cracks", lava "Crust"
  const char* high;  // rock "Land", gas "Light bands", ice "Ice", lava "Glow"
};
SurfaceLabels surface_labels(kesp::Surface surface);

// What ticking or unticking "Crunch" leaves: 64 colours, 256 pixels and dither
// 0.35, or no crunch.
std::optional<kesp::Crunch> crunch_for(bool ticked);

// "Add": the kind's catalogue default as a shown layer at opacity 1 with the kind's
// blend, directly after the selected layer (a selection past the end counts as the
// end), or at the end without one; the new layer becomes selected. Refused (false,
// nothing changed) when the preset already holds the most layers.
bool add_layer(kesp::Preset& preset, std::optional<std::size_t>& selected, kesp::Body body);

// The one change a layer row may ask for in a frame, applied after the list.
struct LayerAction {
  enum class Op { none, earlier, later, remove, duplicate, hide, move_to };
  Op op = Op::none;
  std::size_t index = 0;
  std::size_t target = 0;  // move_to: the index the layer ends at
};

// Moving swaps with the neighbour and selects the moved layer at its new index;
// removing selects the layer now at the removed index, or the new last one, or
// nothing when no layer is left. Duplicating puts a copy directly after the layer
// and selects the copy, unless the preset holds the most layers. Hiding flips the
// layer's hidden flag and keeps the selection. Moving to a target (a row dragged
// onto another) takes the layer out and puts it back at the target, limited to
// the last index, and selects it there. A move past either end or an index
// outside the list changes nothing.
void apply(const LayerAction& action, kesp::Preset& preset,
           std::optional<std::size_t>& selected);

// "Add a stop": a new stop of intensity 1 in the middle of the largest gap of
// 0, the stops' positions, 1 (the first of equal gaps), coloured like the stop at
// the gap's lower end (the first stop when it starts at 0; #808080 without stops),
// inserted where it keeps the order. Refused (false) at the most stops.
bool add_stop_in_gap(kesp::Gradient& gradient);
// Removes stop `index`, unless it is the last one left or past the end.
bool remove_stop(kesp::Gradient& gradient, std::size_t index);

// A number typed or dragged into a field: nothing when it is not finite (the field
// keeps its value), otherwise the number limited to [min, max].
std::optional<float> accept(float value, float min, float max);
// `value` limited to [lo, hi]; a value that is not a number becomes `lo`.
float fit(float value, float lo, float hi);

// A number of a pair or a triple as the reader takes it: inside the part's range,
// and whole where the part must be.
float readable(float value, const kesp::field::Part& part);

// The pairs and triples as the reader accepts them. Editing one number of such a
// field writes the whole field back through these, so an edit never leaves a value
// the reader would refuse (an "off" pair of zeros comes back on at its smallest).
kesp::Glow fit_glow(kesp::Glow glow, float max_strength, float max_reach);
struct Terrace {
  float steps;     // a whole number 0 to 64
  float softness;  // 0 to 1
};
Terrace fit_terrace(Terrace terrace);
struct Dunes {
  float spacing;  // 1 to 100000 metres
  float height;   // 0 to 1
};
Dunes fit_dunes(Dunes dunes);
struct Basin {
  float radius;  // 0 to 100000 metres
  float depth;   // 0 to 1
};
Basin fit_basin(Basin basin);
struct Rings {
  float inner;    // 1 to 20 radii
  float outer;    // inner to 20 radii
  float opacity;  // 0 to 1
};
Rings fit_rings(Rings rings);

}  // namespace nimbrell::ui::panel
