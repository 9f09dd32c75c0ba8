/*
 * Checks the reader of the .kesp text format from both sides. A table of faulty texts goes through
 * one parameterised test, which compares the line number and the exact message. The remaining
 * tests parse good texts through read() and pick out layer bodies with body() to check defaults,
 * sorting, limits and number parsing. The small builders at the top fix where each line lands, and
 * the expected line numbers in the table are counted from them.
 */
#include "kesp/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace nimbrell::kesp {
namespace {

const std::string kHead = "kesp 1\nname T\n";

// A text whose only layer has the given body lines.
std::string in_layer(std::string_view kind, std::string_view lines) {
  return kHead + "layer " + std::string(kind) + " {\n" + std::string(lines) + "\n}\n";
}

std::string gradient(std::string_view lines) { return in_layer("gradient", "stop 0 #000000\n" + std::string(lines)); }

// A text the reader must refuse, with the 1-based line it should blame and the whole message.
struct Broken {
  std::string text;
  std::uint32_t line;
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in Broken's namespace.
void PrintTo(const Broken& b, std::ostream* os) { *os << "line " << b.line << ": " << b.message; }

class ReaderRefuses : public testing::TestWithParam<Broken> {};

TEST_P(ReaderRefuses, WithLineAndMessage) {
  const Broken& c = GetParam();
  auto read = parse(c.text);
  // Stops here if the text was accepted, as there would be no error to look at below.
  ASSERT_FALSE(read.ok()) << c.text;
  EXPECT_EQ(read.error().line, c.line) << c.text;
  EXPECT_EQ(read.error().message, c.message) << c.text;
}

// The list of kinds exactly as the message gives it, so a new kind has to be added here in the
// same place.
const std::string kKinds =
    "gradient, sun, clouds, haze, terrain, water, lava, stars, nebula, galaxy, planet, light, "
    "band, noise, calibration";

std::string layers(int count) {
  std::string text = kHead;
  for (int i = 0; i < count; ++i) text += "layer calibration {\n}\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderRefuses, testing::Values(
  // The format line.
  Broken{"", 1, "empty: a .kesp starts with `kesp 1`"},
  Broken{"\n  \n\t\n", 1, "empty: a .kesp starts with `kesp 1`"},
  Broken{"\n\nkesp 2\n", 3, "version 2: this Nimbrell reads version 1"},
  Broken{"kesp 007\n", 1, "version 7: this Nimbrell reads version 1"},
  Broken{"kesp one\n", 1, "`one` is not a version number"},
  Broken{"kesp 1 2\n", 1, "a .kesp starts with `kesp 1`"},
  Broken{"# hello\nkesp 1\n", 1, "a .kesp starts with `kesp 1`"},
  Broken{"Kesp 1\n", 1, "a .kesp starts with `kesp 1`"},
  // Header lines.
  Broken{"kesp 1\nname   \n", 2, "`name` takes the preset's name"},
  Broken{"kesp 1\ntype\n", 2, "`type` takes abstract, space or landscape"},
  Broken{"kesp 1\ntype Space\n", 2, "`Space` is not a type: abstract, space or landscape"},
  Broken{"kesp 1\nseed 1 2\n", 2, "`seed` takes a whole number"},
  Broken{"kesp 1\nseed -1\n", 2, "`-1` is not a whole number from 0"},
  Broken{"kesp 1\nseed 4294967296\n", 2, "`4294967296` is not a whole number from 0"},
  Broken{"kesp 1\nseed 1.0\n", 2, "`1.0` is not a whole number from 0"},
  Broken{"kesp 1\nturn 0 0\n", 2, "`turn` takes 3 numbers"},
  Broken{"kesp 1\nturn 0 x 0\n", 2, "`x` is not a number"},
  Broken{"kesp 1\ncrunch 64 0\n", 2, "`crunch` takes colours, a face's pixels (0 its own) and the dither"},
  Broken{"kesp 1\ncrunch 1 0 0.5\n", 2, "crunch's colours run from 2 to 256"},
  Broken{"kesp 1\ncrunch 1 x y\n", 2, "crunch's colours run from 2 to 256"},
  Broken{"kesp 1\ncrunch 64 7 0.5\n", 2, "crunch's pixels are 0 (the export's own) or 8 to 4096"},
  Broken{"kesp 1\ncrunch 64 4097 x\n", 2, "crunch's pixels are 0 (the export's own) or 8 to 4096"},
  Broken{"kesp 1\ncrunch 64 -8 0.5\n", 2, "`-8` is not a whole number from 0"},
  Broken{"kesp 1\ncrunch 64 8 1.5\n", 2, "crunch's dither runs from 0 to 1"},
  Broken{"kesp 1\ncrunch 64 8 nan\n", 2, "`nan` is not a number"},
  Broken{"kesp 1\nstop 0 #000000\n", 2, "`stop` is not an operation here"},
  Broken{"kesp 1\n} x\n", 2, "a `}` with no layer open"},
  // Layers.
  Broken{"kesp 1\nlayer gradient{\n}\n", 2, "a layer opens as `layer <kind> {`"},
  Broken{"kesp 1\nlayer gradient { x\n}\n", 2, "a layer opens as `layer <kind> {`"},
  Broken{"kesp 1\nlayer Gradient {\n}\n", 2, "`Gradient` is not a kind of layer: " + kKinds},
  Broken{"kesp 1\n\nlayer gradient {\n  toward 0 90\n}\n", 3, "a gradient needs at least one stop"},
  Broken{"kesp 1\nlayer sun {\n  size 2\n", 2, "this layer's `{` is never closed"},
  Broken{in_layer("sun", "} }"), 4, "`}` stands alone on its line"},
  Broken{layers(33), 67, "more than 32 layers"},
  Broken{in_layer("water", "snow #ffffff"), 4, "`snow` is not an operation of a water layer"},
  Broken{in_layer("sun", "name X"), 4, "`name` is not an operation of a sun layer"},
  Broken{in_layer("calibration", "layer sun {"), 4, "`layer` is not an operation of a calibration layer"},
  // Common keywords.
  Broken{in_layer("sun", "hidden yes"), 4, "`hidden` takes nothing"},
  Broken{in_layer("sun", "blend"), 4, "`blend` takes normal, add, multiply or screen"},
  Broken{in_layer("sun", "blend lighten"), 4, "`lighten` is not a blend: normal, add, multiply or screen"},
  Broken{in_layer("sun", "opacity"), 4, "`opacity` takes 1 number"},
  Broken{in_layer("sun", "opacity nan"), 4, "`nan` is not a number"},
  Broken{in_layer("sun", "opacity inf"), 4, "`inf` is not a number"},
  Broken{in_layer("sun", "opacity 1e40"), 4, "`1e40` is not a number"},
  Broken{in_layer("sun", "opacity 0x1"), 4, "`0x1` is not a number"},
  Broken{in_layer("sun", "opacity 1.5"), 4, "opacity runs from 0 to 1"},
  // Numbers, colours, paints.
  Broken{in_layer("sun", "toward 1"), 4, "`toward` takes 2 numbers"},
  Broken{in_layer("sun", "toward . 1"), 4, "`.` is not a number"},
  Broken{in_layer("sun", "toward 1e 1"), 4, "`1e` is not a number"},
  Broken{in_layer("sun", "toward 1 --1"), 4, "`--1` is not a number"},
  Broken{in_layer("sun", "color"), 4, "`color` takes a #rrggbb colour and maybe an intensity"},
  Broken{in_layer("sun", "color #fff 1 2"), 4, "`color` takes a #rrggbb colour and maybe an intensity"},
  Broken{in_layer("sun", "color #fffff"), 4, "`#fffff` is not a #rrggbb colour"},
  Broken{in_layer("sun", "color ffffff"), 4, "`ffffff` is not a #rrggbb colour"},
  Broken{in_layer("sun", "color #ffffgf"), 4, "`#ffffgf` is not a #rrggbb colour"},
  Broken{in_layer("sun", "color #ffffff x"), 4, "`x` is not a number"},
  Broken{in_layer("sun", "color #ffffff -1"), 4, "an intensity is 0 or more"},
  // Gradient stops.
  Broken{in_layer("gradient", "stop"), 4, "`stop` takes a position, a #rrggbb colour and maybe an intensity"},
  Broken{in_layer("gradient", "stop 0.5"), 4, "`stop` takes a #rrggbb colour and maybe an intensity"},
  Broken{in_layer("gradient", "stop 1.5 #000000"), 4, "a stop's position runs from 0 to 1"},
  Broken{in_layer("gradient", "stop 1.5 nope"), 4, "a stop's position runs from 0 to 1"},
  Broken{in_layer("gradient", "stop x #000000"), 4, "`x` is not a number"},
  Broken{gradient("stop 0 #000000\nstop 0 #000000\nstop 0 #000000\nstop 0 #000000\n"
                  "stop 0 #000000\nstop 0 #000000\nstop 0 #000000\nstop 0 #000000"),
         12, "a gradient holds at most 8 stops"},
  // Light.
  Broken{in_layer("light", "shape"), 4, "`shape` takes disc, ring or rect"},
  Broken{in_layer("light", "shape square"), 4, "`square` is not a shape: disc, ring or rect"},
  Broken{in_layer("light", "size 1 2 3"), 4, "`size` takes a radius, or a width and a height"},
  Broken{in_layer("light", "size 400"), 4, "a size runs from 0 to 360 degrees"},
  Broken{in_layer("light", "size 10 -1"), 4, "a size runs from 0 to 360 degrees"},
  Broken{in_layer("light", "size 400 x"), 4, "`x` is not a number"},
  Broken{in_layer("light", "round 181"), 4, "round runs from 0 to 180"},
  Broken{in_layer("light", "glow 2 10"), 4, "a glow's strength runs from 0 to 1"},
  Broken{in_layer("light", "glow 0.5 200"), 4, "a glow's reach runs from 0 to 180"},
  Broken{in_layer("light", "glow 2 x"), 4, "`x` is not a number"},
  // Kinds' own ranges and labels.
  Broken{in_layer("sun", "size 91"), 4, "a sun's size runs from 0 to 90"},
  Broken{in_layer("stars", "size 11"), 4, "a star's size runs from 0 to 10"},
  Broken{in_layer("planet", "size 0"), 4, "a planet's size runs from 0.01 to 89"},
  Broken{in_layer("noise", "scale 0.005"), 4, "scale runs from 0.01 to 1000"},
  Broken{in_layer("terrain", "scale 0.5"), 4, "scale runs from 1 to 100000"},
  Broken{in_layer("water", "level -100001"), 4, "level runs from -100000 to 100000"},
  Broken{in_layer("stars", "density 0"), 4, "density runs from 0.001 to 1000"},
  Broken{in_layer("clouds", "softness 2"), 4, "softness runs from 0 to 1"},
  Broken{in_layer("lava", "glow 11 10"), 4, "a glow's strength runs from 0 to 10"},
  Broken{in_layer("noise", "detail"), 4, "`detail` takes a whole number"},
  Broken{in_layer("noise", "detail 2.0"), 4, "`2.0` is not a whole number from 0"},
  Broken{in_layer("noise", "detail 9"), 4, "detail runs from 1 to 8"},
  Broken{in_layer("noise", "detail 0"), 4, "detail runs from 1 to 8"},
  Broken{in_layer("noise", "seed"), 4, "`seed` takes a whole number"},
  Broken{in_layer("galaxy", "seed -3"), 4, "`-3` is not a whole number from 0"},
  Broken{in_layer("band", "floor 1"), 4, "`floor` takes nothing"},
  Broken{in_layer("terrain", "terrace 2.5 0.3"), 4, "a terrace's steps are a whole number from 0 to 64"},
  Broken{in_layer("terrain", "terrace 65 0.3"), 4, "a terrace's steps are a whole number from 0 to 64"},
  Broken{in_layer("terrain", "terrace 4 2"), 4, "a terrace's softness runs from 0 to 1"},
  Broken{in_layer("terrain", "dunes 0 0.5"), 4, "dunes' spacing runs from 1 to 100000"},
  Broken{in_layer("terrain", "dunes 10 2"), 4, "dunes' height runs from 0 to 1"},
  Broken{in_layer("terrain", "basin -1 0.5"), 4, "a basin's radius runs from 0 to 100000"},
  Broken{in_layer("terrain", "basin 10 1.5"), 4, "a basin's depth runs from 0 to 1"},
  Broken{in_layer("planet", "surface"), 4, "`surface` takes rock, gas, ice or lava"},
  Broken{in_layer("planet", "surface water"), 4, "`water` is not a surface: rock, gas, ice or lava"},
  Broken{in_layer("planet", "atmosphere"), 4, "`atmosphere` takes a thickness, a #rrggbb colour and maybe an intensity"},
  Broken{in_layer("planet", "atmosphere 0.5"), 4, "`atmosphere` takes a #rrggbb colour and maybe an intensity"},
  Broken{in_layer("planet", "atmosphere 2 #ffffff"), 4, "an atmosphere's thickness runs from 0 to 1"},
  Broken{in_layer("planet", "rings 2 1 0.5"), 4, "rings run from 1 to 20 of the planet's radii, the inner first"},
  Broken{in_layer("planet", "rings 0.5 2 0.5"), 4, "rings run from 1 to 20 of the planet's radii, the inner first"},
  Broken{in_layer("planet", "rings 2 21 0.5"), 4, "rings run from 1 to 20 of the planet's radii, the inner first"},
  Broken{in_layer("planet", "rings 1 2 1.5"), 4, "the rings' opacity runs from 0 to 1"},
  Broken{in_layer("planet", "rings 1 2"), 4, "`rings` takes 3 numbers"}));

// Parses a text that should be good. A refusal is recorded with the reader's message and an empty
// Preset is returned, so the test goes on and its later checks fail as well.
Preset read(std::string_view text) {
  auto result = parse(text);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().display());
  return result.ok() ? std::move(result).value() : Preset{};
}

// Gives the body of one layer as type T. A missing layer or another kind throws, which GoogleTest
// reports as a failure. The reference points into the preset, which must outlive it.
template <typename T>
const T& body(const Preset& preset, std::size_t layer = 0) {
  return std::get<T>(preset.layers.at(layer).body.value);
}

TEST(Reader, FormatLineAloneGivesDefaultHeaderAndNoLayers) {
  // Also shows that CRLF endings, a blank first line, leading space and repeated spaces between
  // tokens are all accepted.
  Preset preset = read("\r\n kesp   1 \r\n");
  EXPECT_EQ(preset.name, "Untitled");
  EXPECT_EQ(preset.seed, 1u);
  EXPECT_EQ(preset.kind, Kind::abstract);
  EXPECT_EQ(preset.turn, (Turn{0, 0, 0}));
  EXPECT_FALSE(preset.crunch);
  EXPECT_TRUE(preset.notes.empty());
  EXPECT_TRUE(preset.layers.empty());
}

TEST(Reader, NotesAreTheCommentsBeforeTheFirstLayer) {
  Preset preset = read(
      "kesp 1\n#x\n# x\n#  x\n#\nname N\n"
      "layer calibration {\n# inside\n}\n# after\nlayer calibration {\n}\n");
  // Exactly one space after the # is dropped: `#x` and `# x` both give "x", `#  x` keeps one
  // space, and a bare # gives an empty note. Comments inside or after a layer are not kept.
  EXPECT_EQ(preset.notes, (std::vector<std::string>{"x", "x", " x", ""}));
}

TEST(Reader, HeaderValues) {
  Preset preset = read(
      "kesp 1\nname   Two  Words #1   \ntype landscape\nseed +0007\nturn 10 -20.5 .5\n"
      "crunch 64 8 0.35\nseed 4294967295\n");
  // Only the ends of a name are trimmed. Inner spaces stay as written, and a # inside the name
  // does not start a comment.
  EXPECT_EQ(preset.name, "Two  Words #1");
  EXPECT_EQ(preset.kind, Kind::landscape);
  // The value is the largest a 32-bit seed can hold; one more is refused in the table. The earlier
  // `+0007` shows that a plus sign and leading zeros are allowed.
  EXPECT_EQ(preset.seed, 4294967295u);  // the last line wins
  EXPECT_EQ(preset.turn, (Turn{10, -20.5f, 0.5f}));
  EXPECT_EQ(preset.crunch, (Crunch{64, 8, 0.35f}));
  EXPECT_EQ(read("kesp 1\ncrunch 256 0 0\n").crunch, (Crunch{256, 0, 0}));
}

TEST(Reader, WhiteSpaceIsUnicodeWhiteSpace) {
  // No-break space, ideographic space and a tab between tokens; an em space at the end.
  Preset preset = read("kesp 1\nname\xc2\xa0Wide\xe3\x80\x80Name\xe2\x80\x83\nseed\t9\n");
  // The ideographic space is kept because it lies inside the name, while the no-break space ends
  // the keyword and the em space is trimmed.
  EXPECT_EQ(preset.name, "Wide\xe3\x80\x80Name");
  EXPECT_EQ(preset.seed, 9u);
}

TEST(Reader, LayerStartsFromTheCatalogueDefaults) {
  Preset preset = read(kHead + "layer gradient {\n  stop 1 #FFfF00 2\n  stop 0 #000000\n  stop 0.5 #0a0b0c\n}\n"
                       "layer light {\n  size 7\n}\nlayer sun {\n  blend normal\n  hidden\n  opacity 0.25\n}\n");
  ASSERT_EQ(preset.layers.size(), 3u);
  const Gradient& g = body<Gradient>(preset, 0);
  EXPECT_EQ(g.toward, (Dir{0, 90}));
  // The stops are written as 1, 0, 0.5 and come back sorted by position. Three and no more shows
  // that stops in the text replace any the default gradient has.
  ASSERT_EQ(g.stops.size(), 3u);
  EXPECT_EQ(g.stops[0], (Stop{0, paint(0x000000)}));
  EXPECT_EQ(g.stops[1], (Stop{0.5f, paint(0x0a0b0c)}));
  EXPECT_EQ(g.stops[2], (Stop{1, paint(0xffff00, 2)}));

  // A copy, because its size is changed below.
  Light light = body<Light>(preset, 1);
  EXPECT_EQ(preset.layers[1].blend, Blend::add);
  // A single size sets both width and height.
  EXPECT_EQ(light.width, 7);
  EXPECT_EQ(light.height, 7);
  // Putting the size back to 10 and comparing with a default Light shows that `size` touched no
  // other field.
  light.width = light.height = 10;
  EXPECT_EQ(light, Light{});

  EXPECT_EQ(preset.layers[2].blend, Blend::normal);
  EXPECT_TRUE(preset.layers[2].hidden);
  EXPECT_EQ(preset.layers[2].opacity, 0.25f);
  // blend, hidden and opacity belong to the layer, so the sun's own body is still the default.
  EXPECT_EQ(body<Sun>(preset, 2), Sun{});
}

TEST(Reader, EqualStopPositionsKeepTheirOrder) {
  // The blue byte numbers the stops, so the checks below can tell apart stops at equal positions.
  Preset preset = read(in_layer("gradient", "stop 0.5 #000001\nstop 0 #000000\nstop 0.5 #000002\nstop -0 #000003"));
  const auto& stops = body<Gradient>(preset).stops;
  ASSERT_EQ(stops.size(), 4u);
  // An ordinary < treats -0 and 0 as equal and would leave the earlier 0 in front, so the sort has
  // to tell them apart by sign. Among the two stops at 0.5 the one written first stays first.
  EXPECT_EQ(stops[0].paint.rgb[2], 3);  // -0 sorts before 0
  EXPECT_EQ(stops[1].paint.rgb[2], 0);
  EXPECT_EQ(stops[2].paint.rgb[2], 1);
  EXPECT_EQ(stops[3].paint.rgb[2], 2);
}

// Values that lie right on a limit must pass: 64 terrace steps, rings with inner and outer both 1,
// a size of 360 by 0. The table of refusals holds the values just past several of these.
TEST(Reader, EdgeValuesAccepted) {
  Preset preset = read(kHead +
                       "layer terrain {\n  terrace 64 1\n  dunes 1 1\n  basin 0 0\n}\n"
                       "layer planet {\n  rings 1 1 0\n  atmosphere 0.5 #102030 3\n}\n"
                       "layer sun {\n  color #ffffff -0\n}\n"
                       "layer light {\n  shape rect\n  size 360 0\n  spin -1e5\n}\n");
  const Terrain& t = body<Terrain>(preset, 0);
  EXPECT_EQ(t.terrace_steps, 64);
  EXPECT_EQ(t.terrace_softness, 1);
  EXPECT_EQ(t.dunes_spacing, 1);
  const Planet& p = body<Planet>(preset, 1);
  EXPECT_EQ(p.rings_inner, 1);
  EXPECT_EQ(p.rings_outer, 1);
  EXPECT_EQ(p.atmosphere, 0.5f);
  EXPECT_EQ(p.atmosphere_colour, paint(0x102030, 3));
  // -0 passes the rule that an intensity is 0 or more, and its sign is kept.
  EXPECT_TRUE(std::signbit(body<Sun>(preset, 2).color.intensity));
  const Light& l = body<Light>(preset, 3);
  EXPECT_EQ(l.shape, Shape::rect);
  EXPECT_EQ(l.width, 360);
  EXPECT_EQ(l.height, 0);
  EXPECT_EQ(l.spin, -100000);
}

// The most a preset may hold; 33 are refused in the table.
TEST(Reader, ThirtyTwoLayersRead) { EXPECT_EQ(read(layers(32)).layers.size(), 32u); }

// The comparison is exact, so a token must become the nearest float and not just a close one.
// Values too small for a float become zero, while values too large are refused as not being
// numbers.
TEST(Reader, NumbersReadToTheNearestFloat) {
  struct Case {
    std::string token;
    float value;
  };
  // 1e-40 is below the normal range but still has a float of its own, and 3.4028235e38 is the
  // largest finite one. The exponent -99999999999 does not fit a 32-bit int, yet must still give a
  // zero.
  const Case cases[] = {
      {"5.", 5},         {".5", 0.5f},      {"+.5e+1", 5},     {"-2E-1", -0.2f},
      {"0.1", 0.1f},     {"1e-40", 1e-40f}, {"1e-50", 0},      {"-1e-99999999999", -0.0f},
      {"0000.25", 0.25f}, {"3.4028235e38", 3.4028235e38f},
  };
  for (const Case& c : cases) {
    Preset preset = read("kesp 1\nturn " + c.token + " 0 0\n");
    EXPECT_EQ(preset.turn.yaw, c.value) << c.token;
    // 0 and -0 compare equal, so the sign is checked apart: a tiny negative number must become -0.
    EXPECT_EQ(std::signbit(preset.turn.yaw), std::signbit(c.value)) << c.token;
  }
  // Names such as infinity and NaN, a decimal comma, a second point or sign, and an exponent
  // without digits before it are refused, and the message quotes the token as written.
  for (const char* token : {"3.5e38", "1e99999999999", "infinity", "NaN", "1,5", "1.2.3", "+-1", "e5"}) {
    auto result = parse("kesp 1\nturn " + std::string(token) + " 0 0\n");
    ASSERT_FALSE(result.ok()) << token;
    EXPECT_EQ(result.error().message, "`" + std::string(token) + "` is not a number");
  }
}

}  // namespace
}  // namespace nimbrell::kesp
