// The preset model: one sky-box design as plain values. Every type here owns its
// text and lists, copies deeply and compares field by field (floats by value, so a
// NaN never equals anything). Units: angles in degrees, lengths in metres,
// fractions 0 to 1. Each kind's fields take their defaults from the kind's table
// in kesp/catalogue.h, which also holds the ranges the reader accepts; a kind's
// `fields` names that table.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kesp/catalogue.h"
#include "kesp/values.h"

namespace nimbrell::kesp {

using field::initial;

// The backdrop: a colour ramp from the direction opposite `toward` (position 0)
// to `toward` (position 1).
struct Gradient {
  static constexpr const auto& fields = kGradientFields;
  std::vector<Stop> stops = std::vector<Stop>(kDefaultStops.begin(), kDefaultStops.end());
  Dir toward = initial<Dir>(fields, "toward");
  bool operator==(const Gradient&) const = default;

 private:
  static constexpr auto kDefaultStops = initial<std::array<Stop, 2>>(fields, "stop");
};

// A soft shape of light: a softbox, a ring light, a strip.
struct Light {
  static constexpr const auto& fields = kLightFields;
  Shape shape = initial<Shape>(fields, "shape");
  Dir toward = initial<Dir>(fields, "toward");
  float width = initial<float>(fields, "size", 0);   // a disc's or ring's radius
  float height = initial<float>(fields, "size", 1);  // a rectangle's height
  float spin = initial<float>(fields, "spin");       // a rectangle turned about its middle
  float round = initial<float>(fields, "round");     // a rectangle's corner radius
  float thickness = initial<float>(fields, "thickness");  // a ring's
  float softness = initial<float>(fields, "softness");
  Glow glow{initial<float>(fields, "glow", 0), initial<float>(fields, "glow", 1)};
  Paint color = initial<Paint>(fields, "color");
  bool operator==(const Light&) const = default;
};

// A band of colour round a circle of the sky: a horizon line or a floor.
struct Band {
  static constexpr const auto& fields = kBandFields;
  Dir toward = initial<Dir>(fields, "toward");  // the pole of the band's circle
  float at = initial<float>(fields, "at");
  float width = initial<float>(fields, "width");
  float softness = initial<float>(fields, "softness");
  Paint color = initial<Paint>(fields, "color");
  bool floor = false;  // fill everything below it too
  bool operator==(const Band&) const = default;
};

// Soft blots of colour over the whole sphere.
struct Noise {
  static constexpr const auto& fields = kNoiseFields;
  // The panel shows contrast before the seed.
  static constexpr std::array<std::uint8_t, 6> rows = {0, 1, 3, 2, 4, 5};
  Paint low = initial<Paint>(fields, "low");
  Paint high = initial<Paint>(fields, "high");
  float scale = initial<float>(fields, "scale");
  std::uint32_t detail = initial<std::uint32_t>(fields, "detail");
  std::uint32_t seed = initial<std::uint32_t>(fields, "seed");
  float contrast = initial<float>(fields, "contrast");
  bool operator==(const Noise&) const = default;
};

struct Sun {
  static constexpr const auto& fields = kSunFields;
  Dir toward = initial<Dir>(fields, "toward");
  float size = initial<float>(fields, "size");
  float softness = initial<float>(fields, "softness");
  Glow glow{initial<float>(fields, "glow", 0), initial<float>(fields, "glow", 1)};
  Paint color = initial<Paint>(fields, "color");
  float light = initial<float>(fields, "light");  // how strongly it lights land and clouds
  bool operator==(const Sun&) const = default;
};

// A cloud deck at a height above the eye.
struct Clouds {
  static constexpr const auto& fields = kCloudsFields;
  Paint color = initial<Paint>(fields, "color");
  Paint shade = initial<Paint>(fields, "shade");
  float height = initial<float>(fields, "height");  // metres above the eye
  float scale = initial<float>(fields, "scale");    // metres, a cloud's size
  float cover = initial<float>(fields, "cover");
  float softness = initial<float>(fields, "softness");
  std::uint32_t detail = initial<std::uint32_t>(fields, "detail");
  std::uint32_t seed = initial<std::uint32_t>(fields, "seed");
  bool operator==(const Clouds&) const = default;
};

// A height-mapped land round the eye.
struct Terrain {
  static constexpr const auto& fields = kTerrainFields;
  float scale = initial<float>(fields, "scale");    // metres; the map repeats every 8
  float height = initial<float>(fields, "height");  // metres, peak above lowest valley
  std::uint32_t detail = initial<std::uint32_t>(fields, "detail");
  std::uint32_t seed = initial<std::uint32_t>(fields, "seed");
  float ridges = initial<float>(fields, "ridges");
  float power = initial<float>(fields, "power");
  float terrace_steps = initial<float>(fields, "terrace", 0);  // a whole number; 0 none
  float terrace_softness = initial<float>(fields, "terrace", 1);
  float craters = initial<float>(fields, "craters");
  float dunes_spacing = initial<float>(fields, "dunes", 0);  // metres (0 with height 0: off)
  float dunes_height = initial<float>(fields, "dunes", 1);
  float basin_radius = initial<float>(fields, "basin", 0);  // metres
  float basin_depth = initial<float>(fields, "basin", 1);
  float eye = initial<float>(fields, "eye");  // metres above the ground
  Paint low = initial<Paint>(fields, "low");
  Paint high = initial<Paint>(fields, "high");
  Paint cliff = initial<Paint>(fields, "cliff");
  float cliffs = initial<float>(fields, "cliffs");  // degrees
  Paint snow = initial<Paint>(fields, "snow");
  float snowline = initial<float>(fields, "snowline");  // of the height; 1 none
  float grain = initial<float>(fields, "grain");
  float ambient = initial<float>(fields, "ambient");
  bool operator==(const Terrain&) const = default;
};

// A flat sea or lake over the terrain.
struct Water {
  static constexpr const auto& fields = kWaterFields;
  float level = initial<float>(fields, "level");  // metres above the lowest valley
  Paint color = initial<Paint>(fields, "color");
  float mirror = initial<float>(fields, "mirror");
  float ripples = initial<float>(fields, "ripples");
  bool operator==(const Water&) const = default;
};

// A molten sea over the terrain.
struct Lava {
  static constexpr const auto& fields = kLavaFields;
  float level = initial<float>(fields, "level");  // metres
  Paint color = initial<Paint>(fields, "color");
  Paint crust = initial<Paint>(fields, "crust");
  float scale = initial<float>(fields, "scale");  // metres, the crust's plates
  Glow glow{initial<float>(fields, "glow", 0), initial<float>(fields, "glow", 1)};  // metres
  bool operator==(const Lava&) const = default;
};

// Air that thickens toward the ground.
struct Haze {
  static constexpr const auto& fields = kHazeFields;
  Paint color = initial<Paint>(fields, "color");
  float density = initial<float>(fields, "density");  // per kilometre at the lowest valley
  float height = initial<float>(fields, "height");    // metres in which it falls to a third
  float sun = initial<float>(fields, "sun");
  bool operator==(const Haze&) const = default;
};

struct Stars {
  static constexpr const auto& fields = kStarsFields;
  Paint warm = initial<Paint>(fields, "warm");
  Paint cool = initial<Paint>(fields, "cool");
  float density = initial<float>(fields, "density");  // thousands of stars
  float size = initial<float>(fields, "size");        // degrees
  float brightness = initial<float>(fields, "brightness");
  float spikes = initial<float>(fields, "spikes");
  std::uint32_t seed = initial<std::uint32_t>(fields, "seed");
  bool operator==(const Stars&) const = default;
};

// Coloured gas over the whole sky.
struct Nebula {
  static constexpr const auto& fields = kNebulaFields;
  Paint inner = initial<Paint>(fields, "inner");
  Paint outer = initial<Paint>(fields, "outer");
  float scale = initial<float>(fields, "scale");
  std::uint32_t detail = initial<std::uint32_t>(fields, "detail");
  std::uint32_t seed = initial<std::uint32_t>(fields, "seed");
  float warp = initial<float>(fields, "warp");
  float cover = initial<float>(fields, "cover");
  float dust = initial<float>(fields, "dust");
  bool operator==(const Nebula&) const = default;
};

// A galaxy's band of light across the sky.
struct Galaxy {
  static constexpr const auto& fields = kGalaxyFields;
  Dir toward = initial<Dir>(fields, "toward");  // the pole of the band
  Paint color = initial<Paint>(fields, "color");
  float width = initial<float>(fields, "width");  // degrees
  float scale = initial<float>(fields, "scale");
  float dust = initial<float>(fields, "dust");
  std::uint32_t seed = initial<std::uint32_t>(fields, "seed");
  bool operator==(const Galaxy&) const = default;
};

// A planet or moon seen from afar.
struct Planet {
  static constexpr const auto& fields = kPlanetFields;
  Dir toward = initial<Dir>(fields, "toward");
  float size = initial<float>(fields, "size");  // degrees
  Dir axis = initial<Dir>(fields, "axis");      // where its pole points
  Surface surface = initial<Surface>(fields, "surface");
  std::uint32_t detail = initial<std::uint32_t>(fields, "detail");
  std::uint32_t seed = initial<std::uint32_t>(fields, "seed");
  Paint low = initial<Paint>(fields, "low");
  Paint high = initial<Paint>(fields, "high");
  float atmosphere = initial<float>(fields, "atmosphere");  // of the planet's radius
  Paint atmosphere_colour = initial<Paint>(fields, "atmosphere");
  float clouds = initial<float>(fields, "clouds");
  Paint night = initial<Paint>(fields, "night");
  float rings_inner = initial<float>(fields, "rings", 0);  // radii (0 with outer 0: none)
  float rings_outer = initial<float>(fields, "rings", 1);  // equal to inner: none
  float rings_opacity = initial<float>(fields, "rings", 2);
  Paint ring = initial<Paint>(fields, "ring");
  bool operator==(const Planet&) const = default;
};

// Each face coloured and named with an arrow and a grid.
struct Calibration {
  static constexpr const auto& fields = kCalibrationFields;
  bool operator==(const Calibration&) const = default;
};

// One layer kind with its fields; the variant's index is the kind's tag.
struct Body {
  using Variant = std::variant<Gradient, Light, Band, Noise, Sun, Clouds, Terrain, Water,
                               Lava, Haze, Stars, Nebula, Galaxy, Planet, Calibration>;
  Variant value;

  // The 15 kinds' defaults in catalogue order: gradient, sun, clouds, haze,
  // terrain, water, lava, stars, nebula, galaxy, planet, light, band, noise,
  // calibration.
  static std::vector<Body> all();
  // The default body of the kind with exactly this word, or nothing.
  static std::optional<Body> from_word(std::string_view word);
  // The kinds' words in catalogue order.
  static std::span<const std::string_view> catalogue_words();

  std::size_t tag() const { return value.index(); }
  std::string_view word() const;
  // Add for light, sun and stars; normal for every other kind.
  Blend default_blend() const;

  bool operator==(const Body&) const = default;
};

struct Layer {
  static constexpr const auto& fields = kLayerFields;
  // The editor shows opacity, then blend; hidden is the row's check box.
  static constexpr std::array<std::uint8_t, 2> rows = {2, 1};
  Body body;
  float opacity = initial<float>(fields, "opacity");
  bool hidden = false;
  Blend blend = initial<Blend>(fields, "blend");  // Layer::of gives the kind's own

  // A shown layer at full opacity with the kind's default blend.
  static Layer of(Body body);
  bool operator==(const Layer&) const = default;
};

// The retro look: few colours, an ordered dither and big square pixels.
struct Crunch {
  std::uint32_t colours = 64;  // 2 to 256
  std::uint32_t pixels = 0;    // 0 (the export's own face size) or 8 to 4096
  float dither = 0;            // 0 to 1
  bool operator==(const Crunch&) const = default;
};

struct Turn {
  float yaw = 0;
  float pitch = 0;
  float roll = 0;
  bool operator==(const Turn&) const = default;
};

struct Preset {
  std::string name = "Untitled";
  std::vector<std::string> notes;  // comment lines before the first layer
  Kind kind = Kind::abstract;
  std::uint32_t seed = 1;
  Turn turn;
  std::optional<Crunch> crunch;
  std::vector<Layer> layers = {Layer::of(Body{Gradient{}})};  // at most 32
  bool operator==(const Preset&) const = default;
};

// Appends a stop and re-sorts the stops by position, stably, under the total
// order of floats: stops at equal positions keep the order they were added in.
void add_stop(Gradient& gradient, Stop stop);

}  // namespace nimbrell::kesp
