// The catalogue of layer fields: for every kind, its fields in the order the
// writer writes them, each declared once with its keyword, default, the range the
// reader accepts, when the writer writes it, and the layer panel's control, label
// and hover text (the forms are in kesp/fields.h). The reader, the writer, the
// layer panel and the model's defaults all read these tables, so a field's facts
// live here and nowhere else. The panel's ranges may be narrower than the
// reader's (a terrain's power slides from 0.2 to 5 and reads from 0.1 to 8); they
// never reach outside them.
#pragma once

#include <tuple>

#include "kesp/fields.h"

// Reaches `member` (a member or a member of one: `glow.strength`) of a kind.
#define NIMBRELL_AT(member) [](auto& kind) -> auto& { return kind.member; }

namespace nimbrell::kesp {
namespace catalogue {

using namespace field;

inline constexpr const char* kBlendNames[] = {"Normal", "Add", "Multiply", "Screen"};
inline constexpr const char* kShapeNames[] = {"Disc", "Ring", "Rectangle"};
// The order matters beyond this list: the planet's `low` and `high` fields each give four labels
// in the same order, so Rock goes with Seas and Land, Gas with Dark bands and Light bands, Ice
// with Cracks and Ice, Lava with Crust and Glow. A surface added or moved here needs the same
// change in both label lists.
inline constexpr const char* kSurfaceNames[] = {"Rock", "Gas", "Ice", "Lava"};
// Shared by the light and the sun. The band words its own, since it has two edges.
inline constexpr const char* kEdgeSoftness = "How wide its edge's fade is, degrees: 0 sharp.";
inline constexpr const char* kHaloHover =
    "A halo round it: how strong (0 none) and how far it reaches, degrees.";
// The ranges and controls of a halo's strength and reach, in that order. The zeros are
// placeholders that halo() replaces. Lava's glow does not use these parts: its strength runs to 10
// and its reach is in metres, not degrees.
inline constexpr std::array<Part, 2> kHalo = {
    Part{0, Range{0, 1, "a glow's strength"}, drag(0, 1, 0.005f, 3)},
    Part{0, Range{0, 180, "a glow's reach"}, degrees(0, 180)}};

// A halo of the given defaults, as the light and the sun have.
constexpr std::array<Part, 2> halo(float strength, float reach) {
  // A copy, so the shared kHalo keeps its zeros. Index 0 is the strength and 1 the reach, the
  // order in which the Pair fields then name their two members; halo(0.35f, 12) is a strength of
  // 0.35 reaching 12 degrees.
  auto parts = kHalo;
  parts[0].init = strength;
  parts[1].init = reach;
  return parts;
}

// A generic lambda, so it compiles against whatever layer type has a `shape`. It guards `spin` and
// `round`, which mean nothing on a disc or a ring; both add a nonzero condition after it.
inline constexpr auto kRect = [](const auto& light) { return light.shape == Shape::rect; };
// Guards the light's `thickness`, whose default of 2 is a real thickness, so there is no off value
// to test as there is for `spin` and `round`.
inline constexpr auto kRing = [](const auto& light) { return light.shape == Shape::ring; };
// One condition shared by the snow's colour and the snowline, so the two go together. The
// snowline's default of 1 means no snow and fails it; 0.7 passes.
inline constexpr auto kSnowShown = below(NIMBRELL_AT(snowline), 1);
// The radii are compared after written(), not as they stand, so two radii that differ in memory
// but come out equal from it count as no rings. The comparison is strict: 0 and 0 fail, 1.5 and
// 1.5 fail, 1.5 and 2.2 pass. It guards both the rings and their colour.
inline constexpr auto kRingsShown = [](const auto& planet) {
  return written(planet.rings_outer) > written(planet.rings_inner);
};

// Builds the seed field for the kinds that have one; `hover` may be null, as the galaxy and the
// planet pass it. The default of 0 is also the value the nonzero condition leaves out. The two
// must stay equal, or a seed left out of a file would come back as a different one.
constexpr auto seed(const char* hover) {
  return Whole{"seed", 0, kAny, kSeed, "Seed", hover, NIMBRELL_AT(seed),
               nonzero(NIMBRELL_AT(seed))};
}
// Each kind gives its own default, from 4 for noise to 7 for terrain, while the 1 to 8 limit is
// shared by the reader and the slider. There is no condition here, unlike seed(). In the tables
// this name is found before a `detail` namespace in nimbrell itself, so such a namespace would
// have to be named in full there.
constexpr auto detail(std::uint32_t init, const char* hover = nullptr) {
  return Whole{"detail", init, Range{1, 8}, whole_slider(1, 8), "Detail", hover,
               NIMBRELL_AT(detail)};
}

}  // namespace catalogue

// The fields every layer has, whatever its kind. The panel shows `hidden` as the
// "Shown" check box of the layer's row rather than in the layer's editor.
inline constexpr auto kLayerFields = [] {
  using namespace catalogue;
  // The tuple is built in a lambda called on the spot so that the using directive stays local; it
  // also brings in the names of `field`, which the catalogue namespace uses in turn. The blend's
  // condition compares with the default of the layer's own kind, not with the Blend::normal given
  // above it, so a normal blend is still written on a kind whose default is another. The opacity's
  // condition leaves out 1, which is its default, and the two must change together.
  return std::tuple{
      Flag{"hidden", "Shown", nullptr, NIMBRELL_AT(hidden)},
      Choice{"blend", Blend::normal, "a blend", kBlendNames, "Blend",
             "How it goes over the layers above it: in place of them, added (light), multiplied "
             "(tints, shadows) or screened (lightens).",
             NIMBRELL_AT(blend),
             [](const auto& layer) { return layer.blend != layer.body.default_blend(); }},
      Number{"opacity", 1, Range{0, 1}, slider(0, 1), "Opacity", nullptr, NIMBRELL_AT(opacity),
             Always{}, unless(NIMBRELL_AT(opacity), 1)},
  };
}();

// The fields of a gradient from one pole of the sphere to the opposite one.
inline constexpr auto kGradientFields = [] {
  using namespace catalogue;
  // With the default direction straight up, the stop at 0 puts 0x1d2026 straight down and the stop
  // at 1 puts 0x9fb4d0 overhead. Turning `toward` to 0 0 would lay the same two colours from
  // behind to straight ahead. The first drag is for a stop's position and the second for its
  // intensity, which goes up to 16.
  return std::tuple{
      Direction{"toward", Dir{0, 90}, "Toward",
                "Where the last stop is: yaw and pitch in degrees. 0 90 is straight up.",
                NIMBRELL_AT(toward)},
      Stops{"stop", {Stop{0, paint(0x1d2026)}, Stop{1, paint(0x9fb4d0)}},
            Range{0, 1, "a stop's position"},
            "`stop` takes a position, a #rrggbb colour and maybe an intensity",
            drag(0, 1, 0.002f, 3), "Position: 0 at the opposite pole, 1 toward the direction",
            drag(0, 16, 0.01f, 2, Unit::times),
            "Intensity: above 1 is brighter than white (HDR, RGBM)", NIMBRELL_AT(stops)},
  };
}();

// One `size` keyword fills two members, width and height, and accepts either one radius or two
// numbers. The reader's 0 to 360 covers both numbers, while the panel stops the height and the
// radius at 180.
inline constexpr auto kLightFields = [] {
  using namespace catalogue;
  // The glow's condition looks at the strength alone, so with a strength of 0 a changed reach is
  // not written and comes back as 10. The spin accepts any number, since an angle may go past a
  // full turn, though the panel's drag covers one turn, -180 to 180.
  return std::tuple{
      Choice{"shape", Shape::disc, "a shape", kShapeNames, "Shape", nullptr, NIMBRELL_AT(shape)},
      Direction{"toward", Dir{0, 30}, "Toward",
                "Where its middle is: yaw and pitch in degrees. 0 0 is straight ahead (+Z).",
                NIMBRELL_AT(toward)},
      Extent{"size", {10, 10}, Range{0, 360}, "`size` takes a radius, or a width and a height",
             "a size runs from 0 to 360 degrees", {degrees(0, 360, 1), degrees(0, 180, 1)},
             degrees(0, 180), "Size",
             "Width and height in degrees. 360 wide goes all the way round: a band of light.",
             "Radius", NIMBRELL_AT(width), NIMBRELL_AT(height)},
      Number{"spin", 0, kAny, drag(-180, 180, 0.5f, 1, Unit::degrees), "Spin",
             "Turned about its middle, degrees.", NIMBRELL_AT(spin), kRect,
             nonzero(NIMBRELL_AT(spin))},
      Number{"round", 0, Range{0, 180}, degrees(0, 90), "Round", "Its corners' radius, degrees.",
             NIMBRELL_AT(round), kRect, nonzero(NIMBRELL_AT(round))},
      Number{"thickness", 2, Range{0, 180}, degrees(0, 180), "Thickness", nullptr,
             NIMBRELL_AT(thickness), kRing},
      Number{"softness", 1, Range{0, 180}, degrees(0, 90), "Softness", kEdgeSoftness,
             NIMBRELL_AT(softness)},
      Pair{"glow", halo(0, 10), "Glow", kHaloHover, NIMBRELL_AT(glow.strength),
           NIMBRELL_AT(glow.reach), nonzero(NIMBRELL_AT(glow.strength))},
      Colour{"color", paint(0xffffff, 2), "Colour", nullptr, NIMBRELL_AT(color)},
  };
}();

// The band is placed by its pole, not by its middle: `toward` sets the circle and `at` moves the
// band off it along the way to the pole.
inline constexpr auto kBandFields = [] {
  using namespace catalogue;
  // With the default pole straight up, `at` is the height above the horizon: 10 puts the middle 10
  // degrees up, -90 straight down. A tilted pole tilts the whole band with it, so `at` is then no
  // longer a pitch.
  return std::tuple{
      Direction{"toward", Dir{0, 90}, "Toward",
                "The pole of the circle the band goes round: 0 90 puts it on the horizon.",
                NIMBRELL_AT(toward)},
      Number{"at", 0, Range{-90, 90}, degrees(-90, 90), "At",
             "Its middle, degrees above the circle (toward the pole).", NIMBRELL_AT(at)},
      Number{"width", 4, Range{0, 180}, degrees(0, 180), "Width", nullptr, NIMBRELL_AT(width)},
      Number{"softness", 3, Range{0, 180}, degrees(0, 90), "Softness",
             "How wide its edges' fade is, degrees: 0 sharp.", NIMBRELL_AT(softness)},
      Flag{"floor", "Floor", "Fill everything below it too.", NIMBRELL_AT(floor)},
      Colour{"color", paint(0xe8dcc8), "Colour", nullptr, NIMBRELL_AT(color)},
  };
}();

// The fields of a noise pattern coloured between `low` and `high`.
inline constexpr auto kNoiseFields = [] {
  using namespace catalogue;
  // The scale stops at 0.01 in both the reader and the panel, so it never reaches 0. The
  // contrast's condition leaves out 1, the same number as its default; a new default needs a new
  // number in the condition too.
  return std::tuple{
      Number{"scale", 3, Range{0.01f, 1000}, drag(0.01f, 1000, 0.02f, 2), "Scale",
             "How many blots go round the sphere: 1 a few huge ones, 20 many small.",
             NIMBRELL_AT(scale)},
      detail(4, "Octaves added up: more is finer detail."),
      seed("Added to the preset's seed: another pattern."),
      Number{"contrast", 1, Range{0, 100}, drag(0, 100, 0.01f, 2), "Contrast", nullptr,
             NIMBRELL_AT(contrast), Always{}, unless(NIMBRELL_AT(contrast), 1)},
      Colour{"low", paint(0x000000), "Low", nullptr, NIMBRELL_AT(low)},
      Colour{"high", paint(0xffffff), "High", nullptr, NIMBRELL_AT(high)},
  };
}();

// The disc's look and the light it throws are separate: `color` carries the intensity seen in the
// sky, 8 by default, and `light` scales what falls on the land.
inline constexpr auto kSunFields = [] {
  using namespace catalogue;
  // Unlike the light's, this glow has no condition. Its default strength is 0.35, so leaving out a
  // strength of 0 would bring the glow back when the file is read.
  return std::tuple{
      Direction{"toward", Dir{30, 20}, "Toward",
                "Where it is: yaw and pitch in degrees. It lights the land, the clouds and the "
                "planets from there.",
                NIMBRELL_AT(toward)},
      Number{"size", 1.5f, Range{0, 90, "a sun's size"}, degrees(0, 90), "Radius", nullptr,
             NIMBRELL_AT(size)},
      Number{"softness", 0.4f, Range{0, 180}, degrees(0, 90), "Softness", kEdgeSoftness,
             NIMBRELL_AT(softness)},
      Pair{"glow", halo(0.35f, 12), "Glow", kHaloHover, NIMBRELL_AT(glow.strength),
           NIMBRELL_AT(glow.reach)},
      Colour{"color", paint(0xfff2dc, 8), "Colour",
             "The disc's colour and intensity: a sun is far brighter than white.",
             NIMBRELL_AT(color)},
      Number{"light", 1.5f, Range{0, 100}, drag(0, 100, 0.01f, 2), "Light",
             "How strongly it lights the land and the clouds, times its colour.",
             NIMBRELL_AT(light)},
  };
}();

// The keyword is what stands in a file and the label is what the panel shows, and they may differ:
// `color` is labelled Lit here. Changing a keyword changes which files can be read; changing a
// label does not.
inline constexpr auto kCloudsFields = [] {
  using namespace catalogue;
  // Both the height and the scale are in metres from 1 up, and their ratio sets the look. By
  // default a cloud of 1800 m hangs 1500 m up, so one overhead is wider than it is high above the
  // eye.
  return std::tuple{
      Number{"height", 1500, Range{1, 100000}, metres(1), "Height",
             "Metres above the eye. The lower against their size, the flatter the sky looks.",
             NIMBRELL_AT(height)},
      Number{"scale", 1800, Range{1, 100000}, metres(1), "Scale", "A cloud's size, metres.",
             NIMBRELL_AT(scale)},
      Number{"cover", 0.45f, Range{0, 1}, slider(0, 1), "Cover", "How much of the sky they cover.",
             NIMBRELL_AT(cover)},
      Number{"softness", 0.3f, Range{0, 1}, slider(0, 1), "Softness", nullptr,
             NIMBRELL_AT(softness)},
      detail(5),
      seed("Added to the preset's seed: other clouds."),
      Colour{"color", paint(0xffffff), "Lit", "Their colour where the sun lights them.",
             NIMBRELL_AT(color)},
      Colour{"shade", paint(0x8a93a6), "Shade", "Their shaded side.", NIMBRELL_AT(shade)},
  };
}();

// Several features here are off by default and are left out of the file while off: terraces,
// craters, dunes, the basin and snow. Each is judged by one member, and the settings that go with
// it are dropped too.
inline constexpr auto kTerrainFields = [] {
  using namespace catalogue;
  // At the default scale of 1500 the map repeats every 8 x 1500 = 12000 metres. A snowline of 0.7
  // with the default height of 450 starts the snow 315 metres above the lowest valley. `cliff` is
  // a colour and `cliffs` an angle, two keywords one letter apart. While the snowline is 1, a
  // changed snow colour is not written, so it is lost when the file is read again.
  return std::tuple{
      Number{"scale", 1500, Range{1, 100000}, metres(1), "Scale",
             "The largest hills' size, metres. The map repeats every 8 of them, to the horizon.",
             NIMBRELL_AT(scale)},
      Number{"height", 450, Range{1, 100000}, metres(1), "Height",
             "The highest peak above the lowest valley, metres.", NIMBRELL_AT(height)},
      detail(7),
      seed("Added to the preset's seed: other land."),
      Number{"ridges", 0.5f, Range{0, 1}, slider(0, 1), "Ridges",
             "0 rolling hills, 1 sharp ridged mountains.", NIMBRELL_AT(ridges)},
      Number{"power", 1.6f, Range{0.1f, 8}, slider(0.2f, 5), "Power",
             "The heights raised to this: above 1 flat valleys and steep peaks, below 1 "
             "plateaus.",
             NIMBRELL_AT(power)},
      Pair{"terrace",
           {Part{0, Range{0, 64}, whole_drag(0, 64, 0.1f),
                 "a terrace's steps are a whole number from 0 to 64"},
            Part{0.3f, Range{0, 1, "a terrace's softness"}, drag(0, 1, 0.005f, 2)}},
           "Terraces", "Steps (0 none) and how soft their edges are: canyons and mesas.",
           NIMBRELL_AT(terrace_steps), NIMBRELL_AT(terrace_softness),
           positive(NIMBRELL_AT(terrace_steps))},
      Number{"craters", 0, Range{0, 1}, slider(0, 1), "Craters",
             "Bowls with raised rims, 0 none: a moon.", NIMBRELL_AT(craters), Always{},
             positive(NIMBRELL_AT(craters))},
      // A spacing of 0 with a height of 0 is the dunes' off state, never written.
      Pair{"dunes",
           {Part{0, Range{1, 100000, "dunes' spacing"}, metres(1)},
            Part{0, Range{0, 1, "dunes' height"}, drag(0, 1, 0.005f, 2)}},
           "Dunes",
           "Wind-blown ridges with sharp crests: how far apart in metres, and how high (0 none "
           "to 1 as high as the hills).",
           NIMBRELL_AT(dunes_spacing), NIMBRELL_AT(dunes_height),
           positive(NIMBRELL_AT(dunes_height))},
      Pair{"basin",
           {Part{0, Range{0, 100000, "a basin's radius"}, metres(0)},
            Part{0, Range{0, 1, "a basin's depth"}, drag(0, 1, 0.005f, 2)}},
           "Basin",
           "Lowers the land round the eye: a radius in metres, and how far down (0 to 1). A "
           "valley to stand in.",
           NIMBRELL_AT(basin_radius), NIMBRELL_AT(basin_depth),
           positive(NIMBRELL_AT(basin_depth))},
      Number{"eye", 30, Range{0, 100000}, metres(0), "Eye",
             "The eye's height above the ground (or the water) under it, metres.",
             NIMBRELL_AT(eye)},
      Colour{"low", paint(0x7a6a4c), "Low", "The valleys' colour.", NIMBRELL_AT(low)},
      Colour{"high", paint(0x9c8a70), "High", "The heights' colour.", NIMBRELL_AT(high)},
      Colour{"cliff", paint(0x5c524a), "Cliff", "Bare rock where it is steep.", NIMBRELL_AT(cliff)},
      Number{"cliffs", 38, Range{0, 90}, degrees(0, 90), "Cliffs",
             "How steep before the rock shows, degrees.", NIMBRELL_AT(cliffs)},
      Colour{"snow", paint(0xeef0f4), "Snow", nullptr, NIMBRELL_AT(snow), kSnowShown},
      Number{"snowline", 1, Range{0, 1}, slider(0, 1), "Snowline",
             "Where the snow starts, 0 to 1 of the height: 1 none.", NIMBRELL_AT(snowline),
             Always{}, kSnowShown},
      Number{"grain", 0.4f, Range{0, 1}, slider(0, 1), "Grain",
             "Colour variation and small bumps over the land.", NIMBRELL_AT(grain)},
      Number{"ambient", 1, Range{0, 10}, drag(0, 10, 0.01f, 2), "Ambient",
             "How much the sky lights the shadows: 0 black.", NIMBRELL_AT(ambient)},
  };
}();

// The level is measured from the terrain's lowest valley, not from the eye, and may be negative.
inline constexpr auto kWaterFields = [] {
  using namespace catalogue;
  // The default of 60 against the terrain's default height of 450 puts the surface a little over
  // an eighth of the way up, so the lowest valleys are under water and the peaks stand clear.
  return std::tuple{
      Number{"level", 60, Range{-100000, 100000}, metres(-100000), "Level",
             "Metres above the lowest valley.", NIMBRELL_AT(level)},
      Colour{"color", paint(0x1a3340), "Colour", "Its depths, seen looking down into it.",
             NIMBRELL_AT(color)},
      Number{"mirror", 0.2f, Range{0, 1}, slider(0, 1), "Mirror",
             "How much it mirrors looking down; it always mirrors more at a glancing angle.",
             NIMBRELL_AT(mirror)},
      Number{"ripples", 0.4f, Range{0, 1}, slider(0, 1), "Ripples", nullptr, NIMBRELL_AT(ripples)},
  };
}();

// Mind the labels: the keyword `color` is shown as Glow, while the keyword `glow` is shown as
// Light.
inline constexpr auto kLavaFields = [] {
  using namespace catalogue;
  // The glow is a Pair like the light's and the sun's, but its reach is a height in metres and its
  // strength goes up to 10, so it gives its own parts. It has no condition, since its default
  // strength is 1 and a 0 has to be kept.
  return std::tuple{
      Number{"level", 40, Range{-100000, 100000}, metres(-100000), "Level",
             "Metres above the lowest valley.", NIMBRELL_AT(level)},
      Colour{"color", paint(0xff6a1a, 3), "Glow", "The molten rock's colour, usually past white.",
             NIMBRELL_AT(color)},
      Colour{"crust", paint(0x241410), "Crust", nullptr, NIMBRELL_AT(crust)},
      Number{"scale", 40, Range{1, 100000}, metres(1), "Scale", "The crust's plates' size, metres.",
             NIMBRELL_AT(scale)},
      Pair{"glow",
           {Part{1, Range{0, 10, "a glow's strength"}, drag(0, 10, 0.01f, 2)},
            Part{120, Range{0, 100000, "a glow's reach"}, metres(0)}},
           "Light",
           "The light it throws on the land: how strong, and how high it reaches in metres.",
           NIMBRELL_AT(glow.strength), NIMBRELL_AT(glow.reach)},
  };
}();

// Density and height work together: one is the thickness at the lowest valley, the other how
// quickly that fades with height.
inline constexpr auto kHazeFields = [] {
  using namespace catalogue;
  // By default the haze is 0.3 per kilometre at the lowest valley and about a third of that, 0.1,
  // at 800 metres above it.
  return std::tuple{
      Colour{"color", paint(0xc4ccd6), "Colour", nullptr, NIMBRELL_AT(color)},
      Number{"density", 0.3f, Range{0, 100}, drag(0, 100, 0.002f, 3), "Density",
             "How thick it is at the lowest valley, per kilometre: 0.1 thin, 1 thick.",
             NIMBRELL_AT(density)},
      Number{"height", 800, Range{1, 100000}, metres(1), "Height",
             "How fast it thins upward: metres in which it falls to a third.", NIMBRELL_AT(height)},
      Number{"sun", 0.5f, Range{0, 1}, slider(0, 1), "Sun", "How much it glows toward the sun.",
             NIMBRELL_AT(sun)},
  };
}();

// The density is in thousands of stars, so the numbers in a file are a thousandth of the count.
inline constexpr auto kStarsFields = [] {
  using namespace catalogue;
  // The default density of 6 is 6000 stars, the least, 0.001, is a single star, and the most,
  // 1000, is a million. Size, brightness and spikes describe the brightest stars; `warm` and
  // `cool` are the two ends of the colours.
  return std::tuple{
      Number{"density", 6, Range{0.001f, 1000}, drag(0.001f, 1000, 0.05f, 3, Unit::thousands),
             "Density", "How many: thousands of stars over the whole sky.", NIMBRELL_AT(density)},
      Number{"size", 0.12f, Range{0, 10, "a star's size"}, drag(0, 10, 0.002f, 3, Unit::degrees),
             "Size",
             "The brightest stars' radius, degrees. None is ever smaller than a pixel: a faint "
             "star dims instead.",
             NIMBRELL_AT(size)},
      Number{"brightness", 6, Range{0, 1000}, drag(0, 1000, 0.05f, 2), "Brightness",
             "The brightest stars' intensity.", NIMBRELL_AT(brightness)},
      Number{"spikes", 0.15f, Range{0, 1}, slider(0, 1), "Spikes",
             "How many of the brightest have spikes.", NIMBRELL_AT(spikes)},
      seed("Added to the preset's seed: other stars."),
      Colour{"warm", paint(0xffc890), "Warm", "The coolest stars' colour.", NIMBRELL_AT(warm)},
      Colour{"cool", paint(0xb0c8ff), "Cool", "The hottest stars' colour.", NIMBRELL_AT(cool)},
  };
}();

// The same scale, detail and seed fields as noise, with a warp that swirls the pattern and two
// colours that follow how dense the gas is.
inline constexpr auto kNebulaFields = [] {
  using namespace catalogue;
  // The sliders for warp, cover and dust cover the reader's whole range. The inner colour's
  // intensity of 1.5 makes the densest gas brighter than white's level, while the outer one gives
  // no intensity.
  return std::tuple{
      Number{"scale", 2, Range{0.01f, 1000}, drag(0.01f, 1000, 0.02f, 2), "Scale",
             "How many clouds go round the sky: 1 one huge one, 10 many.", NIMBRELL_AT(scale)},
      detail(6),
      seed("Added to the preset's seed: another nebula."),
      Number{"warp", 0.8f, Range{0, 4}, slider(0, 4), "Warp", "How much the gas is swirled.",
             NIMBRELL_AT(warp)},
      Number{"cover", 0.5f, Range{0, 1}, slider(0, 1), "Cover", "How much of the sky it fills.",
             NIMBRELL_AT(cover)},
      Number{"dust", 0.4f, Range{0, 1}, slider(0, 1), "Dust",
             "Dark lanes through it, hiding what is behind.", NIMBRELL_AT(dust)},
      Colour{"inner", paint(0xff9a6a, 1.5f), "Inner", "The densest gas's colour.",
             NIMBRELL_AT(inner)},
      Colour{"outer", paint(0x6a2a9a), "Outer", "The thin gas's colour.", NIMBRELL_AT(outer)},
  };
}();

// Placed by its pole, as the band is, so `toward` is not where the galaxy is seen.
inline constexpr auto kGalaxyFields = [] {
  using namespace catalogue;
  // The default pole is 60 degrees up, so the circle is tilted 30 degrees from the horizon and
  // climbs to 30 degrees at its highest.
  return std::tuple{
      Direction{"toward", Dir{20, 60}, "Toward",
                "The pole of the circle it goes round: 0 90 puts it round the horizon.",
                NIMBRELL_AT(toward)},
      Number{"width", 10, Range{0, 180}, degrees(0, 180), "Width", nullptr, NIMBRELL_AT(width)},
      Number{"scale", 4, Range{0.01f, 1000}, drag(0.01f, 1000, 0.02f, 2), "Scale",
             "How clumpy it is: 1 a few big clouds, 10 many small.", NIMBRELL_AT(scale)},
      Number{"dust", 0.5f, Range{0, 1}, slider(0, 1), "Dust", "The dark lane splitting it.",
             NIMBRELL_AT(dust)},
      seed(nullptr),
      Colour{"color", paint(0xe8dcf0, 0.8f), "Colour", nullptr, NIMBRELL_AT(color)},
  };
}();

// One table serves all four surfaces: `low` and `high` keep their keywords and members, and just
// their labels change with the surface.
inline constexpr auto kPlanetFields = [] {
  using namespace catalogue;
  // The atmosphere, the night lights and the rings are each judged by one test, and their colours
  // go with them: at a thickness of 0 the atmosphere's colour is not written, nor is the night
  // colour at an intensity of 0 or the ring colour without rings. The rings' default radii of 0
  // lie below the reader's least of 1, so that test is also what keeps an unreadable line out of
  // the file.
  return std::tuple{
      Direction{"toward", Dir{-20, 15}, "Toward",
                "Where its middle is: yaw and pitch in degrees. 0 -90 is straight down.",
                NIMBRELL_AT(toward)},
      Number{"size", 12, Range{0.01f, 89, "a planet's size"},
             drag(0.01f, 89, 0.1f, 2, Unit::degrees), "Radius",
             "How big it looks, degrees. Huge and below: the view from orbit.", NIMBRELL_AT(size)},
      Direction{"axis", Dir{0, 80}, "Pole",
                "Where its pole points: yaw and pitch. Bands, rings and the clouds turn about it.",
                NIMBRELL_AT(axis)},
      Choice{"surface", Surface::rock, "a surface", kSurfaceNames, "Surface", nullptr,
             NIMBRELL_AT(surface)},
      detail(6),
      seed(nullptr),
      Colour{"low", paint(0x4a5a7a), Label{{"Seas", "Dark bands", "Cracks", "Crust"}}, nullptr,
             NIMBRELL_AT(low)},
      Colour{"high", paint(0xb8a88a), Label{{"Land", "Light bands", "Ice", "Glow"}}, nullptr,
             NIMBRELL_AT(high)},
      NumberColour{"atmosphere",
                   Part{0, Range{0, 1, "an atmosphere's thickness"}, drag(0, 1, 0.002f, 3)},
                   paint(0x6aa0ff),
                   "`atmosphere` takes a thickness, a #rrggbb colour and maybe an intensity",
                   "Atmosphere", "How thick (0 none, 1 its radius) and its glow's colour.",
                   NIMBRELL_AT(atmosphere), NIMBRELL_AT(atmosphere_colour),
                   positive(NIMBRELL_AT(atmosphere))},
      Number{"clouds", 0, Range{0, 1}, slider(0, 1), "Clouds",
             "How much of it the cloud shell covers.", NIMBRELL_AT(clouds), Always{},
             positive(NIMBRELL_AT(clouds))},
      Colour{"night", paint(0xffc070, 0), "Night lights",
             "Lights on the night side's land: intensity 0 none.", NIMBRELL_AT(night),
             positive(NIMBRELL_AT(night.intensity))},
      // Rings of 0, 0, 0 are the off state, never written: outer must pass inner.
      Interval{"rings",
               {Part{0, Range{1, 20}, drag(1, 20, 0.01f, 2)},
                Part{0, Range{1, 20}, drag(1, 20, 0.01f, 2)},
                Part{0, Range{0, 1, "the rings' opacity"}, drag(0, 1, 0.005f, 2)}},
               "rings run from 1 to 20 of the planet's radii, the inner first", "Rings",
               "Inner and outer radius, in the planet's radii (equal: none), and how solid.",
               NIMBRELL_AT(rings_inner), NIMBRELL_AT(rings_outer), NIMBRELL_AT(rings_opacity),
               kRingsShown},
      Colour{"ring", paint(0xc8b898), "Ring colour", nullptr, NIMBRELL_AT(ring), kRingsShown},
  };
}();

// An empty tuple, so this kind can be walked like the others and yields no fields of its own; the
// shared kLayerFields still apply to its layer.
inline constexpr std::tuple<> kCalibrationFields{};

}  // namespace nimbrell::kesp

#undef NIMBRELL_AT
