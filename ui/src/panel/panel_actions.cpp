/*
 * Carries out what the panel's controls ask for, as plain edits of a preset's layers, a gradient's
 * stops and single numbers. The preset and the selection belong to the caller and come in by
 * reference; an edit that moves, adds or removes layers sets the selection along with the list, so
 * that it names the layer the user acted on or its successor. Numbers pass through fit, and
 * readable adds the catalogue's range and whole-number rule, which the fit functions for pairs and
 * triples look up with parts_of. The stop functions count on stops standing in ascending order of
 * position.
 */
#include "panel/panel_actions.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace nimbrell::ui::panel {
namespace {

// By tag.
constexpr std::string_view kKindNames[] = {
    "Gradient", "Light", "Band",   "Noise",  "Sun",    "Clouds", "Terrain",    "Water",
    "Lava",     "Haze",  "Stars",  "Nebula", "Galaxy", "Planet", "Calibration"};
// Catches a missing or extra name, but not a wrong order: a new kind's name has to go at the index
// of its tag.
static_assert(std::size(kKindNames) == std::variant_size_v<kesp::Body::Variant>);

// The catalogue's parts of the pair or triple `keyword` of kind K.
template <typename K, std::size_t N>
std::array<kesp::field::Part, N> parts_of(std::string_view keyword) {
  // Stays value-initialised when the visitor assigns nothing, for instance when the field found
  // has a different number of parts than N.
  std::array<kesp::field::Part, N> parts{};
  kesp::field::find(K::fields, keyword, [&](const auto& f) {
    // Lets the generic visitor compile for field types that have no parts member.
    if constexpr (requires { f.parts; }) {
      if constexpr (std::tuple_size_v<std::decay_t<decltype(f.parts)>> == N) parts = f.parts;
    }
  });
  return parts;
}

// The shapes as the panel says them; the text format's "rect" reads "rectangle".
constexpr std::string_view kShapeNames[] = {"disc", "ring", "rectangle"};

}  // namespace

std::string_view kind_name(const kesp::Body& body) { return kKindNames[body.tag()]; }

std::string layer_name(const kesp::Layer& layer, std::size_t index) {
  std::string name = std::to_string(index + 1) + ". " + std::string(kind_name(layer.body));
  if (const auto* light = std::get_if<kesp::Light>(&layer.body.value)) {
    name += ", ";
    // The enumerator's value is the index, so kShapeNames has to keep the order of the shape enum.
    name += kShapeNames[static_cast<std::size_t>(light->shape)];
  } else if (const auto* planet = std::get_if<kesp::Planet>(&layer.body.value)) {
    name += ", ";
    name += kesp::word(planet->surface);
  }
  return name;
}

std::string layer_heading(const kesp::Layer& layer, std::size_t index) {
  return std::to_string(index + 1) + ". " + std::string(kind_name(layer.body));
}

SurfaceLabels surface_labels(kesp::Surface surface) {
  switch (surface) {
    case kesp::Surface::rock: return {"Seas", "Land"};
    case kesp::Surface::gas: return {"Dark bands", "Light bands"};
    case kesp::Surface::ice: return {"Cracks", "Ice"};
    case kesp::Surface::lava: return {"Crust", "Glow"};
  }
  // Reached only by a value outside the four enumerators, which then reads like rock.
  return {"Seas", "Land"};
}

// Ticking gives the same starting values each time; numbers set before an untick are not brought
// back.
std::optional<kesp::Crunch> crunch_for(bool ticked) {
  if (!ticked) return std::nullopt;
  return kesp::Crunch{64, 256, 0.35f};
}

bool add_layer(kesp::Preset& preset, std::optional<std::size_t>& selected, kesp::Body body) {
  if (preset.layers.size() >= kesp::kMaxLayers) return false;
  std::size_t at = preset.layers.size();
  // With layer 1 of four selected the new one goes in at 2; with the last one selected, `at`
  // equals the size and the insert appends.
  if (selected && *selected < preset.layers.size()) at = *selected + 1;
  preset.layers.insert(preset.layers.begin() + static_cast<std::ptrdiff_t>(at),
                       kesp::Layer::of(std::move(body)));
  selected = at;
  return true;
}

void apply(const LayerAction& action, kesp::Preset& preset,
           std::optional<std::size_t>& selected) {
  auto& layers = preset.layers;
  std::size_t i = action.index;
  // Past this check the list holds at least one layer, so the size() - 1 further down cannot wrap
  // around.
  if (i >= layers.size()) return;
  switch (action.op) {
    case LayerAction::Op::none:
      return;
    case LayerAction::Op::earlier:
      if (i == 0) return;
      std::swap(layers[i], layers[i - 1]);
      selected = i - 1;
      return;
    case LayerAction::Op::later:
      if (i + 1 >= layers.size()) return;
      std::swap(layers[i], layers[i + 1]);
      selected = i + 1;
      return;
    case LayerAction::Op::remove:
      layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
      if (layers.empty()) {
        selected.reset();
      } else {
        // Removing index 2 of three layers leaves two, and min(2, 1) selects the new last one;
        // removing index 0 keeps 0, now the layer that followed.
        selected = std::min(i, layers.size() - 1);
      }
      return;
    case LayerAction::Op::duplicate:
      if (layers.size() >= kesp::kMaxLayers) return;
      layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(i) + 1, kesp::Layer(layers[i]));
      selected = i + 1;
      return;
    case LayerAction::Op::hide:
      layers[i].hidden = !layers[i].hidden;
      return;
    case LayerAction::Op::move_to: {
      // `to` is the index after the move, not a gap between rows. Moving A in A B C D to 2 first
      // leaves B C D, then inserting at 2 gives B C A D. The limit also keeps the insert valid, as
      // the shortened list accepts at most its own size.
      std::size_t to = std::min(action.target, layers.size() - 1);
      if (to == i) return;
      kesp::Layer moved = std::move(layers[i]);
      layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
      layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
      selected = to;
      return;
    }
  }
}

bool add_stop_in_gap(kesp::Gradient& gradient) {
  auto& stops = gradient.stops;
  if (stops.size() >= kesp::kMaxStops) return false;
  // Entry j of 0, positions…, 1 and entry j + 1 bound gap j.
  std::size_t best = 0;
  // Below any gap between ordered stops, so gap 0 is taken first; the strict comparison then keeps
  // the earliest of equal gaps.
  float widest = -1;
  for (std::size_t j = 0; j <= stops.size(); ++j) {
    float lower = j == 0 ? 0.0f : stops[j - 1].position;
    float upper = j == stops.size() ? 1.0f : stops[j].position;
    if (upper - lower > widest) {
      widest = upper - lower;
      best = j;
    }
  }
  float lower = best == 0 ? 0.0f : stops[best - 1].position;
  float upper = best == stops.size() ? 1.0f : stops[best].position;
  // Stops at 0.2 and 0.5 bound gaps of 0.2, 0.3 and 0.5, so best is 2 and the new stop lands at
  // 0.75, coloured like the one at 0.5.
  kesp::Stop stop{(lower + upper) / 2, kesp::paint(0x808080)};
  // Only the colour is copied; the intensity stays the one paint() gave, however bright the
  // neighbour is.
  if (!stops.empty()) stop.paint.rgb = stops[best == 0 ? 0 : best - 1].paint.rgb;
  stops.insert(stops.begin() + static_cast<std::ptrdiff_t>(best), stop);
  return true;
}

bool remove_stop(kesp::Gradient& gradient, std::size_t index) {
  if (gradient.stops.size() <= 1 || index >= gradient.stops.size()) return false;
  gradient.stops.erase(gradient.stops.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

float fit(float value, float lo, float hi) {
  // Both tests are negated because a comparison with NaN is false: NaN fails the first one and
  // becomes lo.
  if (!(value >= lo)) return lo;
  if (!(value <= hi)) return hi;
  return value;
}

std::optional<float> accept(float value, float min, float max) {
  // Tested before fit, which would turn an infinity into a bound and NaN into min instead of
  // leaving the field alone.
  if (!std::isfinite(value)) return std::nullopt;
  return fit(value, min, max);
}

kesp::Glow fit_glow(kesp::Glow glow, float max_strength, float max_reach) {
  return {fit(glow.strength, 0, max_strength), fit(glow.reach, 0, max_reach)};
}

float readable(float value, const kesp::field::Part& part) {
  float fitted = fit(value, part.range.lo, part.range.hi);
  // Truncates rather than rounds, so 12.7 becomes 12. As this comes after the limiting, a whole
  // part needs whole bounds to be sure of staying in range.
  return part.whole_message.empty() ? fitted : std::trunc(fitted);
}

Terrace fit_terrace(Terrace terrace) {
  auto parts = parts_of<kesp::Terrain, 2>("terrace");
  return {readable(terrace.steps, parts[0]), readable(terrace.softness, parts[1])};
}

Dunes fit_dunes(Dunes dunes) {
  auto parts = parts_of<kesp::Terrain, 2>("dunes");
  return {readable(dunes.spacing, parts[0]), readable(dunes.height, parts[1])};
}

Basin fit_basin(Basin basin) {
  auto parts = parts_of<kesp::Terrain, 2>("basin");
  return {readable(basin.radius, parts[0]), readable(basin.depth, parts[1])};
}

Rings fit_rings(Rings rings) {
  auto parts = parts_of<kesp::Planet, 3>("rings");
  float inner = readable(rings.inner, parts[0]);
  // The inner radius is settled first because it replaces the catalogue's lower bound for the
  // outer one: inner 5 with outer 3 gives 5 and 5.
  return {inner, fit(rings.outer, inner, parts[1].range.hi), readable(rings.opacity, parts[2])};
}

}  // namespace nimbrell::ui::panel
