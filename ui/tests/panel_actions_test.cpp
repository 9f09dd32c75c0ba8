// The layer panel's actions, as the buttons apply them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kesp/reader.h"
#include "kesp/writer.h"
#include "panel/panel_actions.h"

namespace nimbrell::ui::panel {
namespace {

using kesp::Body;
using kesp::Layer;
using kesp::Preset;

// A preset of `count` layers, each a noise with its index as seed, so that a test
// can tell which layer went where.
Preset numbered(std::size_t count) {
  Preset preset;
  preset.layers.clear();
  for (std::size_t i = 0; i < count; ++i) {
    kesp::Noise noise;
    noise.seed = static_cast<std::uint32_t>(i);
    preset.layers.push_back(Layer::of(Body{noise}));
  }
  return preset;
}

std::vector<std::uint32_t> seeds(const Preset& preset) {
  std::vector<std::uint32_t> out;
  for (const auto& layer : preset.layers) {
    const auto* noise = std::get_if<kesp::Noise>(&layer.body.value);
    out.push_back(noise ? noise->seed : 99);
  }
  return out;
}

TEST(PanelAdd, InsertsAfterTheSelectionAndSelectsTheNewLayer) {
  struct Case {
    std::size_t layers;
    std::optional<std::size_t> selected;
    std::size_t at;  // where the new layer lands and the selection after
  };
  const Case cases[] = {
      {3, std::nullopt, 3},  // no selection: at the end
      {3, 1, 2},             // the second selected: the new one is the third
      {3, 0, 1},
      {3, 2, 3},             // the last selected: at the end
      {3, 7, 3},             // a selection past the end counts as the end
      {0, std::nullopt, 0},
      {31, 5, 6},            // a 32nd layer is still allowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layers << " layers, selected "
                                    << (c.selected ? std::to_string(*c.selected) : "none"));
    Preset preset = numbered(c.layers);
    std::optional<std::size_t> selected = c.selected;
    ASSERT_TRUE(add_layer(preset, selected, Body{kesp::Sun{}}));
    ASSERT_EQ(preset.layers.size(), c.layers + 1);
    EXPECT_EQ(selected, c.at);
    EXPECT_TRUE(std::holds_alternative<kesp::Sun>(preset.layers[c.at].body.value));
    // The others keep their order round it.
    auto order = seeds(preset);
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(c.at));
    EXPECT_EQ(order, seeds(numbered(c.layers)));
  }
}

TEST(PanelAdd, RefusedAtThirtyTwoLayers) {
  Preset preset = numbered(32);
  std::optional<std::size_t> selected = 3;
  EXPECT_FALSE(add_layer(preset, selected, Body{kesp::Sun{}}));
  EXPECT_EQ(preset, numbered(32));
  EXPECT_EQ(selected, 3u);
}

TEST(PanelAdd, EveryKindComesWithItsDefaultsAndBlend) {
  for (const Body& body : Body::all()) {
    SCOPED_TRACE(std::string(body.word()));
    Preset preset = numbered(0);
    std::optional<std::size_t> selected;
    ASSERT_TRUE(add_layer(preset, selected, body));
    const Layer& layer = preset.layers.at(0);
    EXPECT_EQ(layer.body, body);
    EXPECT_EQ(layer.opacity, 1.0f);
    EXPECT_FALSE(layer.hidden);
    bool adds = body.word() == "light" || body.word() == "sun" || body.word() == "stars";
    EXPECT_EQ(layer.blend, adds ? kesp::Blend::add : kesp::Blend::normal);
  }
  // A new gradient holds the two default stops.
  Preset preset = numbered(0);
  std::optional<std::size_t> selected;
  add_layer(preset, selected, Body::all()[0]);
  EXPECT_EQ(std::get<kesp::Gradient>(preset.layers[0].body.value).stops.size(), 2u);
}

TEST(PanelLayerActions, MovesAndRemovalsAndTheSelectionAfter) {
  using Op = LayerAction::Op;
  struct Case {
    std::size_t layers;
    std::optional<std::size_t> selected;
    LayerAction action;
    std::vector<std::uint32_t> order;
    std::optional<std::size_t> after;
  };
  const Case cases[] = {
      {3, 0, {Op::later, 0}, {1, 0, 2}, 1},    // the first moved later stays selected
      {3, 2, {Op::earlier, 2}, {0, 2, 1}, 1},
      {3, 0, {Op::earlier, 1}, {1, 0, 2}, 0},  // a move replaces the selection
      {3, 1, {Op::earlier, 0}, {0, 1, 2}, 1},  // the first cannot go earlier
      {3, 1, {Op::later, 2}, {0, 1, 2}, 1},    // nor the last later
      {3, 2, {Op::remove, 2}, {0, 1}, 1},      // the last removed: the new last
      {3, 0, {Op::remove, 1}, {0, 2}, 1},      // the one now at the removed index
      {3, std::nullopt, {Op::remove, 0}, {1, 2}, 0},
      {1, 0, {Op::remove, 0}, {}, std::nullopt},  // none left: nothing selected
      {3, 1, {Op::remove, 5}, {0, 1, 2}, 1},      // an index outside the list
      {3, 1, {Op::none, 0}, {0, 1, 2}, 1},
      // Duplicate: the copy follows the layer and is selected.
      {3, 0, {Op::duplicate, 1}, {0, 1, 1, 2}, 2},
      {3, 2, {Op::duplicate, 2}, {0, 1, 2, 2}, 3},
      {32, 4, {Op::duplicate, 0}, {}, 4},  // at the most layers: refused
      // A row dragged onto another: taken out, put back there, selected.
      {4, 0, {Op::move_to, 0, 2}, {1, 2, 0, 3}, 2},
      {4, 0, {Op::move_to, 3, 0}, {3, 0, 1, 2}, 0},
      {4, 1, {Op::move_to, 1, 9}, {0, 2, 3, 1}, 3},  // past the end: the last
      {4, 1, {Op::move_to, 2, 2}, {0, 1, 2, 3}, 1},  // onto itself: nothing
      {3, 2, {Op::hide, 0}, {0, 1, 2}, 2},           // the selection stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(c.action.op) << " at "
                                    << c.action.index);
    Preset preset = numbered(c.layers);
    std::optional<std::size_t> selected = c.selected;
    Preset before = preset;
    apply(c.action, preset, selected);
    if (c.action.op == Op::duplicate && c.layers == kesp::kMaxLayers) {
      EXPECT_EQ(preset, before);  // refused
    } else {
      EXPECT_EQ(seeds(preset), c.order);
    }
    EXPECT_EQ(selected, c.after);
    if (c.action.op == Op::hide) {
      EXPECT_TRUE(preset.layers[c.action.index].hidden);
      apply(c.action, preset, selected);
      EXPECT_EQ(preset, before);
    }
  }
}

kesp::Stop stop(float position, std::uint32_t hex, float intensity = 1) {
  return {position, kesp::paint(hex, intensity)};
}

TEST(PanelStops, AddAStopFillsTheLargestGap) {
  struct Case {
    const char* name;
    std::vector<kesp::Stop> stops;
    std::size_t at;
    kesp::Stop added;
  };
  const Case cases[] = {
      {"ends", {stop(0, 0x112233), stop(1, 0x445566)}, 1, stop(0.5f, 0x112233)},
      {"first of equal gaps",
       {stop(0, 0x112233), stop(0.5f, 0x445566), stop(1, 0x778899)},
       1,
       stop(0.25f, 0x112233)},
      {"the lone stop at 0.8", {stop(0.8f, 0xabcdef, 3)}, 0, stop(0.4f, 0xabcdef)},
      {"gap to the end", {stop(0, 0x112233), stop(0.2f, 0x445566)}, 2, stop(0.6f, 0x445566)},
      {"inner gap takes its lower stop's colour",
       {stop(0, 0x112233), stop(0.1f, 0x445566), stop(0.9f, 0x778899), stop(1, 0xaabbcc)},
       2,
       stop(0.5f, 0x445566)},
      {"no stops", {}, 0, stop(0.5f, 0x808080)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kesp::Gradient gradient;
    gradient.stops = c.stops;
    ASSERT_TRUE(add_stop_in_gap(gradient));
    ASSERT_EQ(gradient.stops.size(), c.stops.size() + 1);
    EXPECT_EQ(gradient.stops[c.at], c.added);  // intensity 1 whatever the source's
    for (std::size_t i = 1; i < gradient.stops.size(); ++i) {
      EXPECT_LE(gradient.stops[i - 1].position, gradient.stops[i].position);
    }
  }
}

TEST(PanelStops, LimitsOfAddingAndRemoving) {
  kesp::Gradient gradient;
  while (gradient.stops.size() < kesp::kMaxStops) ASSERT_TRUE(add_stop_in_gap(gradient));
  kesp::Gradient full = gradient;
  EXPECT_FALSE(add_stop_in_gap(gradient));
  EXPECT_EQ(gradient, full);

  EXPECT_FALSE(remove_stop(gradient, 8));
  ASSERT_TRUE(remove_stop(gradient, 0));
  EXPECT_EQ(gradient.stops.front(), full.stops[1]);
  while (gradient.stops.size() > 1) ASSERT_TRUE(remove_stop(gradient, 0));
  EXPECT_FALSE(remove_stop(gradient, 0));  // the last stop stays
  EXPECT_EQ(gradient.stops.size(), 1u);
}

TEST(PanelCrunch, TheToggleSetsItsValues) {
  auto on = crunch_for(true);
  ASSERT_TRUE(on.has_value());
  EXPECT_EQ(on->colours, 64u);
  EXPECT_EQ(on->pixels, 256u);
  EXPECT_EQ(on->dither, 0.35f);
  EXPECT_FALSE(crunch_for(false).has_value());
}

TEST(PanelNames, LayerNamesAndHeadings) {
  auto layer = [](auto kind) { return Layer::of(Body{kind}); };
  kesp::Light ring;
  ring.shape = kesp::Shape::ring;
  kesp::Light rect;
  rect.shape = kesp::Shape::rect;
  kesp::Planet gas;
  gas.surface = kesp::Surface::gas;
  kesp::Planet lava;
  lava.surface = kesp::Surface::lava;
  struct Case {
    Layer layer;
    std::size_t index;
    const char* name;
    const char* heading;
  };
  const Case cases[] = {
      {layer(kesp::Light{}), 0, "1. Light, disc", "1. Light"},
      {layer(ring), 1, "2. Light, ring", "2. Light"},
      {layer(rect), 4, "5. Light, rectangle", "5. Light"},
      {layer(kesp::Planet{}), 0, "1. Planet, rock", "1. Planet"},
      {layer(gas), 1, "2. Planet, gas", "2. Planet"},
      {layer(kesp::Planet{.surface = kesp::Surface::ice}), 2, "3. Planet, ice", "3. Planet"},
      {layer(lava), 31, "32. Planet, lava", "32. Planet"},
      {layer(kesp::Terrain{}), 2, "3. Terrain", "3. Terrain"},
      {layer(kesp::Calibration{}), 9, "10. Calibration", "10. Calibration"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layer_name(c.layer, c.index), c.name);
    EXPECT_EQ(layer_heading(c.layer, c.index), c.heading);
  }
  // Every kind's display name, in tag order.
  const char* names[] = {"Gradient", "Light", "Band",  "Noise",  "Sun",
                         "Clouds",   "Terrain", "Water", "Lava", "Haze",
                         "Stars",    "Nebula",  "Galaxy", "Planet", "Calibration"};
  for (const Body& body : Body::all()) EXPECT_EQ(kind_name(body), names[body.tag()]);
}

TEST(PanelNames, PlanetRowsFollowTheSurface) {
  struct Case {
    kesp::Surface surface;
    std::string low;
    std::string high;
  };
  const Case cases[] = {
      {kesp::Surface::rock, "Seas", "Land"},
      {kesp::Surface::gas, "Dark bands", "Light bands"},
      {kesp::Surface::ice, "Cracks", "Ice"},
      {kesp::Surface::lava, "Crust", "Glow"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(surface_labels(c.surface).low, c.low);
    EXPECT_EQ(surface_labels(c.surface).high, c.high);
  }
}

TEST(PanelFields, TypedNumbersAreRefusedUnlessFinite) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(accept(kNan, 0, 1));
  EXPECT_FALSE(accept(kInf, 0, 1));
  EXPECT_FALSE(accept(-kInf, 0, 1));
  EXPECT_EQ(accept(2, 0, 1), 1.0f);
  EXPECT_EQ(accept(-3, 0, 1), 0.0f);
  EXPECT_EQ(accept(0.25f, 0, 1), 0.25f);
}

// An edit of any one number of a pair or triple writes the whole field back as the
// reader accepts it: the field's text reads back.
TEST(PanelFields, PairsAndTriplesAreWrittenBackReadable) {
  EXPECT_EQ(fit_dunes({0, 0.3f}).spacing, 1.0f);  // off spacing comes on at 1
  EXPECT_EQ(fit_dunes({250, 2}).height, 1.0f);
  EXPECT_EQ(fit_basin({-5, 0.5f}).radius, 0.0f);
  EXPECT_EQ(fit_terrace({7.6f, 0.3f}).steps, 7.0f);
  EXPECT_EQ(fit_terrace({90, 0.3f}).steps, 64.0f);
  Rings rings = fit_rings({0, 5, 0});  // the outer edited from the off state
  EXPECT_EQ(rings.inner, 1.0f);
  EXPECT_EQ(rings.outer, 5.0f);
  rings = fit_rings({6, 3, 0.5f});  // the inner edited past the outer
  EXPECT_EQ(rings.inner, 6.0f);
  EXPECT_EQ(rings.outer, 6.0f);
  kesp::Glow glow = fit_glow({3, 400}, 1, 180);
  EXPECT_EQ(glow.strength, 1.0f);
  EXPECT_EQ(glow.reach, 180.0f);

  // What the editors write, through the writer and back through the reader.
  Preset preset = numbered(0);
  kesp::Terrain terrain;
  Dunes dunes = fit_dunes({terrain.dunes_spacing, 0.4f});
  terrain.dunes_spacing = dunes.spacing;
  terrain.dunes_height = dunes.height;
  Basin basin = fit_basin({terrain.basin_radius, 0.2f});
  terrain.basin_radius = basin.radius;
  terrain.basin_depth = basin.depth;
  preset.layers.push_back(Layer::of(Body{terrain}));
  kesp::Planet planet;
  Rings fitted = fit_rings({planet.rings_inner, 2.5f, planet.rings_opacity});
  planet.rings_inner = fitted.inner;
  planet.rings_outer = fitted.outer;
  planet.rings_opacity = fitted.opacity;
  preset.layers.push_back(Layer::of(Body{planet}));
  auto read = kesp::parse(kesp::write(preset));
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(read.value(), preset);
}

}  // namespace
}  // namespace nimbrell::ui::panel
