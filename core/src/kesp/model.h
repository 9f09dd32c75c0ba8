// The preset model: one sky-box design as plain values. Every type here owns its
// text and lists, copies deeply and compares field by field (floats by value, so a
// NaN never equals anything). Units: angles in degrees, lengths in metres,
// fractions 0 to 1. The ranges in the comments are what the reader accepts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nimbrell::kesp {

inline constexpr std::size_t kMaxLayers = 32;  // layers a preset holds at most
inline constexpr std::size_t kMaxStops = 8;    // stops a gradient holds at most

// A colour: sRGB bytes and a multiplier (1 the colour itself, never negative).
struct Paint {
  std::array<std::uint8_t, 3> rgb{};  // red, green, blue as written #rrggbb
  float intensity = 1;                // 0 or more
  bool operator==(const Paint&) const = default;
};

// Builds a paint from 0xrrggbb.
constexpr Paint paint(std::uint32_t hex, float intensity = 1) {
  return {{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
           static_cast<std::uint8_t>(hex)},
          intensity};
}

struct Stop {
  float position = 0;  // 0 to 1 along the gradient
  Paint paint;
  bool operator==(const Stop&) const = default;
};

// A direction on the sky: yaw round the horizon, pitch above it (0, 0 is +Z).
struct Dir {
  float yaw = 0;
  float pitch = 0;
  bool operator==(const Dir&) const = default;
};

struct Glow {
  float strength = 0;  // 0 none
  float reach = 0;     // degrees, or metres for lava
  bool operator==(const Glow&) const = default;
};

enum class Kind : std::uint8_t { abstract, space, landscape };
enum class Blend : std::uint8_t { normal, add, multiply, screen };
enum class Shape : std::uint8_t { disc, ring, rect };
enum class Surface : std::uint8_t { rock, gas, ice, lava };

// The words of the text format, in enumerator order.
std::span<const std::string_view> words(Kind);
std::span<const std::string_view> words(Blend);
std::span<const std::string_view> words(Shape);
std::span<const std::string_view> words(Surface);

template <typename E>
std::string_view word(E value) {
  return words(E{})[static_cast<std::size_t>(value)];
}

// The enumerator whose word matches exactly (lower case, no surrounding spaces).
template <typename E>
std::optional<E> from_word(std::string_view w) {
  auto all = words(E{});
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == w) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The backdrop: a colour ramp from the direction opposite `toward` (position 0)
// to `toward` (position 1).
struct Gradient {
  std::vector<Stop> stops = {{0, paint(0x1d2026)}, {1, paint(0x9fb4d0)}};  // 1 to 8
  Dir toward{0, 90};
  bool operator==(const Gradient&) const = default;
};

// A soft shape of light: a softbox, a ring light, a strip.
struct Light {
  Shape shape = Shape::disc;
  Dir toward{0, 30};
  float width = 10;      // 0 to 360 degrees; a disc's or ring's radius
  float height = 10;     // 0 to 360 degrees; a rectangle's height
  float spin = 0;        // degrees, a rectangle turned about its middle
  float round = 0;       // 0 to 180 degrees, a rectangle's corner radius
  float thickness = 2;   // 0 to 180 degrees, a ring's thickness
  float softness = 1;    // 0 to 180 degrees of edge fade; 0 sharp
  Glow glow{0, 10};      // strength 0 to 1, reach 0 to 180 degrees
  Paint color = paint(0xffffff, 2);
  bool operator==(const Light&) const = default;
};

// A band of colour round a circle of the sky: a horizon line or a floor.
struct Band {
  Dir toward{0, 90};     // the pole of the band's circle
  float at = 0;          // -90 to 90 degrees above the circle
  float width = 4;       // 0 to 180 degrees
  float softness = 3;    // 0 to 180 degrees
  Paint color = paint(0xe8dcc8);
  bool floor = false;    // fill everything below it too
  bool operator==(const Band&) const = default;
};

// Soft blots of colour over the whole sphere.
struct Noise {
  Paint low = paint(0x000000);
  Paint high = paint(0xffffff);
  float scale = 3;          // 0.01 to 1000 blots round the sphere
  std::uint32_t detail = 4; // 1 to 8 octaves
  std::uint32_t seed = 0;
  float contrast = 1;       // 0 to 100
  bool operator==(const Noise&) const = default;
};

struct Sun {
  Dir toward{30, 20};
  float size = 1.5f;      // 0 to 90 degrees
  float softness = 0.4f;  // 0 to 180 degrees
  Glow glow{0.35f, 12};   // strength 0 to 1, reach 0 to 180 degrees
  Paint color = paint(0xfff2dc, 8);
  float light = 1.5f;     // 0 to 100: how strongly it lights land and clouds
  bool operator==(const Sun&) const = default;
};

// A cloud deck at a height above the eye.
struct Clouds {
  Paint color = paint(0xffffff);
  Paint shade = paint(0x8a93a6);
  float height = 1500;      // 1 to 100000 metres above the eye
  float scale = 1800;       // 1 to 100000 metres, a cloud's size
  float cover = 0.45f;      // 0 to 1
  float softness = 0.3f;    // 0 to 1
  std::uint32_t detail = 5; // 1 to 8
  std::uint32_t seed = 0;
  bool operator==(const Clouds&) const = default;
};

// A height-mapped land round the eye.
struct Terrain {
  float scale = 1500;             // 1 to 100000 metres; the map repeats every 8
  float height = 450;             // 1 to 100000 metres, peak above lowest valley
  std::uint32_t detail = 7;       // 1 to 8
  std::uint32_t seed = 0;
  float ridges = 0.5f;            // 0 to 1
  float power = 1.6f;             // 0.1 to 8
  float terrace_steps = 0;        // a whole number 0 to 64; 0 none
  float terrace_softness = 0.3f;  // 0 to 1
  float craters = 0;              // 0 to 1
  float dunes_spacing = 0;        // 1 to 100000 metres (0 with height 0: off)
  float dunes_height = 0;         // 0 to 1
  float basin_radius = 0;         // 0 to 100000 metres
  float basin_depth = 0;          // 0 to 1
  float eye = 30;                 // 0 to 100000 metres above the ground
  Paint low = paint(0x7a6a4c);
  Paint high = paint(0x9c8a70);
  Paint cliff = paint(0x5c524a);
  float cliffs = 38;              // 0 to 90 degrees
  Paint snow = paint(0xeef0f4);
  float snowline = 1;             // 0 to 1 of the height; 1 none
  float grain = 0.4f;             // 0 to 1
  float ambient = 1;              // 0 to 10
  bool operator==(const Terrain&) const = default;
};

// A flat sea or lake over the terrain.
struct Water {
  float level = 60;        // -100000 to 100000 metres above the lowest valley
  Paint color = paint(0x1a3340);
  float mirror = 0.2f;     // 0 to 1
  float ripples = 0.4f;    // 0 to 1
  bool operator==(const Water&) const = default;
};

// A molten sea over the terrain.
struct Lava {
  float level = 40;        // -100000 to 100000 metres
  Paint color = paint(0xff6a1a, 3);
  Paint crust = paint(0x241410);
  float scale = 40;        // 1 to 100000 metres, the crust's plates
  Glow glow{1, 120};       // strength 0 to 10, reach 0 to 100000 metres
  bool operator==(const Lava&) const = default;
};

// Air that thickens toward the ground.
struct Haze {
  Paint color = paint(0xc4ccd6);
  float density = 0.3f;   // 0 to 100 per kilometre at the lowest valley
  float height = 800;     // 1 to 100000 metres in which it falls to a third
  float sun = 0.5f;       // 0 to 1
  bool operator==(const Haze&) const = default;
};

struct Stars {
  Paint warm = paint(0xffc890);
  Paint cool = paint(0xb0c8ff);
  float density = 6;       // 0.001 to 1000 thousand stars
  float size = 0.12f;      // 0 to 10 degrees
  float brightness = 6;    // 0 to 1000
  float spikes = 0.15f;    // 0 to 1
  std::uint32_t seed = 0;
  bool operator==(const Stars&) const = default;
};

// Coloured gas over the whole sky.
struct Nebula {
  Paint inner = paint(0xff9a6a, 1.5f);
  Paint outer = paint(0x6a2a9a);
  float scale = 2;          // 0.01 to 1000
  std::uint32_t detail = 6; // 1 to 8
  std::uint32_t seed = 0;
  float warp = 0.8f;        // 0 to 4
  float cover = 0.5f;       // 0 to 1
  float dust = 0.4f;        // 0 to 1
  bool operator==(const Nebula&) const = default;
};

// A galaxy's band of light across the sky.
struct Galaxy {
  Dir toward{20, 60};       // the pole of the band
  Paint color = paint(0xe8dcf0, 0.8f);
  float width = 10;         // 0 to 180 degrees
  float scale = 4;          // 0.01 to 1000
  float dust = 0.5f;        // 0 to 1
  std::uint32_t seed = 0;
  bool operator==(const Galaxy&) const = default;
};

// A planet or moon seen from afar.
struct Planet {
  Dir toward{-20, 15};
  float size = 12;                 // 0.01 to 89 degrees
  Dir axis{0, 80};                 // where its pole points
  Surface surface = Surface::rock;
  std::uint32_t detail = 6;        // 1 to 8
  std::uint32_t seed = 0;
  Paint low = paint(0x4a5a7a);
  Paint high = paint(0xb8a88a);
  float atmosphere = 0;            // 0 to 1 of the planet's radius
  Paint atmosphere_colour = paint(0x6aa0ff);
  float clouds = 0;                // 0 to 1
  Paint night = paint(0xffc070, 0);
  float rings_inner = 0;           // 1 to 20 radii (0 with outer 0: none)
  float rings_outer = 0;           // inner to 20 radii; equal to inner: none
  float rings_opacity = 0;         // 0 to 1
  Paint ring = paint(0xc8b898);
  bool operator==(const Planet&) const = default;
};

// Each face coloured and named with an arrow and a grid.
struct Calibration {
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
  Body body;
  float opacity = 1;  // 0 to 1
  bool hidden = false;
  Blend blend = Blend::normal;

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
