/*
 * Pins the exact text that write() gives for a preset, from single numbers and colours through the
 * header to the body of one layer at a time, then checks that parse() and write() agree on it. The
 * first tests compare with literal strings, so a changed default, line order or space shows as a
 * failure. Layers go through lines_of, which writes one in an otherwise default preset and cuts
 * its body out of the text. The last two tests write, read and write again, and compare texts
 * rather than presets, because rounding on the first write loses detail. The fixture test also
 * needs the environment variable NIMBRELL_TEST_DATA to name a folder that holds a fuzz folder.
 */
#include "kesp/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "kesp/reader.h"

namespace nimbrell::kesp {
namespace {

// Finite numbers get at most four decimals, no trailing zeros and no exponent. Rounding starts
// from the float's exact value: 0.12345f lies just above 0.12345 and so goes up to 0.1235, while
// 0.03125 is exactly halfway between 0.0312 and 0.0313 and goes to the even 2.
TEST(Writer, NumberFormat) {
  struct Case {
    float value;
    const char* text;
  };
  // 999999936 and 1e9 are neighbouring floats, 64 apart, so the two cases check that whole numbers
  // keep their digits on both sides of a billion.
  const Case cases[] = {
      {90, "90"},
      {-40, "-40"},
      {0, "0"},
      {-0.0f, "0"},
      {0.35f, "0.35"},
      {1.6f, "1.6"},
      {0.0078125f, "0.0078"},  // an exact tie goes to the even digit
      {0.12345f, "0.1235"},
      {0.03125f, "0.0312"},
      {0.00004f, "0"},
      {-0.00004f, "0"},  // a value that rounds to zero prints without a sign
      {-0.00006f, "-0.0001"},
      {2.5e9f, "2500000000"},
      {999999936, "999999936"},
      {1e9f, "1000000000"},
      {-100000, "-100000"},
      {0.01f, "0.01"},
      {1234.5678f, "1234.5677"},  // the float's exact value is 1234.567749…
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(num(c.value), c.text) << c.value;
}

// The intensity is left out only when its written text would be 1, which is why 1.00001 drops it
// while 0 still prints. Each colour byte fills two lowercase hex digits, so 0x0a gives 0a.
TEST(Writer, PaintFormat) {
  EXPECT_EQ(color_text({0xff, 0xf2, 0xdc}, 8), "#fff2dc 8");
  EXPECT_EQ(color_text({0xff, 0xff, 0xff}, 1), "#ffffff");
  EXPECT_EQ(color_text({0xc8, 0xd0, 0xe8}, 0.35f), "#c8d0e8 0.35");
  EXPECT_EQ(color_text({0, 0x0a, 0xab}, 0), "#000aab 0");
  EXPECT_EQ(color_text({1, 2, 3}, 2.5f), "#010203 2.5");
  EXPECT_EQ(color_text({1, 2, 3}, 1.00001f), "#010203");  // writes as 1
}

// A default preset is not empty: it holds one gradient layer with two stops. The turn line is
// written even at 0 0 0, and a blank line parts the header from the first layer.
TEST(Writer, DefaultPreset) {
  EXPECT_EQ(write(Preset{}),
            "kesp 1\nname Untitled\ntype abstract\nseed 1\nturn 0 0 0\n\n"
            "layer gradient {\n  toward 0 90\n  stop 0 #1d2026\n  stop 1 #9fb4d0\n}\n");
}

// The name loses its outer blanks but keeps the double space inside. An empty note becomes a bare
// #, and a note with a leading space ends up with two after the #. The seed is the largest 32-bit
// unsigned value, which a signed conversion would print as -1.
TEST(Writer, HeaderWithoutLayers) {
  Preset preset;
  preset.name = "  Spaced  Name \t";
  preset.notes = {"one", "", " indented"};
  preset.kind = Kind::space;
  preset.seed = 4294967295u;
  preset.turn = {1.5f, -2, 0.25f};
  preset.crunch = Crunch{64, 256, 0.35f};
  // Without this the default gradient layer would follow, and with it the blank line that ends the
  // header.
  preset.layers.clear();
  EXPECT_EQ(write(preset),
            "kesp 1\n# one\n#\n#  indented\nname Spaced  Name\ntype space\nseed 4294967295\n"
            "turn 1.5 -2 0.25\ncrunch 64 256 0.35\n");
}

// The lines written for one layer, between its `layer` line and its "}".
std::string lines_of(const Layer& layer) {
  Preset preset;
  preset.layers = {layer};
  std::string text = write(preset);
  // The header of a default preset has no brace, so the first match is the layer's own. Skipping 3
  // characters passes the opening, and taking 2 off the end drops the closing brace and its
  // newline. For a text of just "layer x {\n  a 1\n}\n", 18 characters long, open is 7 and the cut
  // is 6 characters from 10.
  std::size_t open = text.find(" {\n");
  return text.substr(open + 3, text.size() - open - 3 - 2);
}

// Each case states the whole body of a layer, so it fails on an optional line that should have
// been left out as well as on one that is missing.
TEST(Writer, ConditionalLines) {
  struct Case {
    const char* what;
    Layer layer;
    std::string lines;
  };
  // The body arrives by value and is changed through a reference to that copy, so each case starts
  // from fresh defaults.
  auto with = [](auto body, auto change) {
    change(body);
    return Layer::of(Body{body});
  };
  // A light writes "blend normal" when given it, but no blend line when left alone, so normal is
  // not its default.
  Layer hidden_normal_light = Layer::of(Body{Light{}});
  hidden_normal_light.hidden = true;
  hidden_normal_light.blend = Blend::normal;
  hidden_normal_light.opacity = 0.5f;
  Layer add_gradient = Layer::of(Body{Gradient{}});
  add_gradient.blend = Blend::add;
  // A calibration layer writes no lines of its own here, so the empty body expected below shows
  // that the opacity line was dropped.
  Layer nearly_opaque = Layer::of(Body{Calibration{}});
  nearly_opaque.opacity = 0.99999f;

  const Case cases[] = {
      {"a hidden light blending normally", hidden_normal_light,
       "  hidden\n  blend normal\n  opacity 0.5\n  shape disc\n  toward 0 30\n  size 10\n  softness 1\n"
       "  color #ffffff 2\n"},
      {"a gradient blending by add", add_gradient,
       "  blend add\n  toward 0 90\n  stop 0 #1d2026\n  stop 1 #9fb4d0\n"},
      {"an opacity that writes as 1", nearly_opaque, ""},
      {"a rect light", with(Light{}, [](Light& l) { l.shape = Shape::rect; l.height = 5; l.spin = 15; l.round = 2; l.glow.strength = 0.5f; }),
       "  shape rect\n  toward 0 30\n  size 10 5\n  spin 15\n  round 2\n  softness 1\n  glow 0.5 10\n"
       "  color #ffffff 2\n"},
      {"a ring light, glow strength writing as 0", with(Light{}, [](Light& l) { l.shape = Shape::ring; l.spin = 5; l.glow.strength = 0.00001f; }),
       "  shape ring\n  toward 0 30\n  size 10\n  thickness 2\n  softness 1\n  color #ffffff 2\n"},
      {"a floor band", with(Band{}, [](Band& b) { b.floor = true; }),
       "  toward 0 90\n  at 0\n  width 4\n  softness 3\n  floor\n  color #e8dcc8\n"},
      {"noise with seed and contrast", with(Noise{}, [](Noise& n) { n.seed = 3; n.contrast = 2; }),
       "  scale 3\n  detail 4\n  seed 3\n  contrast 2\n  low #000000\n  high #ffffff\n"},
      {"the default sun", Layer::of(Body{Sun{}}),
       "  toward 30 20\n  size 1.5\n  softness 0.4\n  glow 0.35 12\n  color #fff2dc 8\n  light 1.5\n"},
      {"the default terrain", Layer::of(Body{Terrain{}}),
       "  scale 1500\n  height 450\n  detail 7\n  ridges 0.5\n  power 1.6\n  eye 30\n  low #7a6a4c\n"
       "  high #9c8a70\n  cliff #5c524a\n  cliffs 38\n  grain 0.4\n  ambient 1\n"},
      {"a terrain with every optional line", with(Terrain{}, [](Terrain& t) {
         // Only the step count of the terrace is set, so the 0.3 in "terrace 4 0.3" is a default.
         // The snow colour appears together with the snowline.
         t.seed = 9; t.terrace_steps = 4; t.craters = 0.2f; t.dunes_spacing = 50; t.dunes_height = 0.3f;
         t.basin_radius = 900; t.basin_depth = 0.5f; t.snowline = 0.35f; }),
       "  scale 1500\n  height 450\n  detail 7\n  seed 9\n  ridges 0.5\n  power 1.6\n  terrace 4 0.3\n"
       "  craters 0.2\n  dunes 50 0.3\n  basin 900 0.5\n  eye 30\n  low #7a6a4c\n  high #9c8a70\n"
       "  cliff #5c524a\n  cliffs 38\n  snow #eef0f4\n  snowline 0.35\n  grain 0.4\n  ambient 1\n"},
      {"a planet with rings", with(Planet{}, [](Planet& p) {
         p.rings_inner = 1.4f; p.rings_outer = 2.2f; p.rings_opacity = 0.7f; p.atmosphere = 0.1f;
         p.clouds = 0.5f; p.night.intensity = 2; }),
       "  toward -20 15\n  size 12\n  axis 0 80\n  surface rock\n  detail 6\n  low #4a5a7a\n  high #b8a88a\n"
       "  atmosphere 0.1 #6aa0ff\n  clouds 0.5\n  night #ffc070 2\n  rings 1.4 2.2 0.7\n  ring #c8b898\n"},
      {"a planet whose rings are equal", with(Planet{}, [](Planet& p) {
         // Equal radii leave no width, so both the rings line and the ring colour go, although the
         // opacity is 0.7.
         p.rings_inner = 2; p.rings_outer = 2; p.rings_opacity = 0.7f; p.surface = Surface::gas; }),
       "  toward -20 15\n  size 12\n  axis 0 80\n  surface gas\n  detail 6\n  low #4a5a7a\n  high #b8a88a\n"},
      {"the default water", Layer::of(Body{Water{}}), "  level 60\n  color #1a3340\n  mirror 0.2\n  ripples 0.4\n"},
      {"the default lava", Layer::of(Body{Lava{}}),
       "  level 40\n  color #ff6a1a 3\n  crust #241410\n  scale 40\n  glow 1 120\n"},
      {"the default haze", Layer::of(Body{Haze{}}), "  color #c4ccd6\n  density 0.3\n  height 800\n  sun 0.5\n"},
      {"stars with a seed", with(Stars{}, [](Stars& s) { s.seed = 5; }),
       "  density 6\n  size 0.12\n  brightness 6\n  spikes 0.15\n  seed 5\n  warm #ffc890\n  cool #b0c8ff\n"},
      {"the default nebula", Layer::of(Body{Nebula{}}),
       "  scale 2\n  detail 6\n  warp 0.8\n  cover 0.5\n  dust 0.4\n  inner #ff9a6a 1.5\n  outer #6a2a9a\n"},
      {"the default galaxy", Layer::of(Body{Galaxy{}}),
       "  toward 20 60\n  width 10\n  scale 4\n  dust 0.5\n  color #e8dcf0 0.8\n"},
      {"the default clouds", Layer::of(Body{Clouds{}}),
       "  height 1500\n  scale 1800\n  cover 0.45\n  softness 0.3\n  detail 5\n  color #ffffff\n  shade #8a93a6\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.layer), c.lines) << c.what;
}

// Whatever the preset holds, writing, reading and writing again gives the same
// text, even for values with more decimals than the format keeps.
TEST(Writer, RoundTripIsStable) {
  Preset preset;
  preset.name = "Odd Values";
  preset.turn = {0.123456f, -0.00004f, 1e-30f};
  Light light;
  // The strength writes as 0, which drops the whole glow line and the 33.33333 with it. The preset
  // read back therefore differs from this one, though its text must not.
  light.glow = {0.00001f, 33.33333f};
  light.color.intensity = 1.00001f;
  Terrain terrain;
  terrain.terrace_steps = 0.00002f;
  terrain.snowline = 0.99999f;
  terrain.dunes_height = 0.00004f;
  Planet planet;
  // The radii differ as floats but both write as 2. A writer that compared the floats would print
  // rings the first time and none after reading them back.
  planet.rings_inner = 2.00001f;
  planet.rings_outer = 2.00004f;
  planet.night.intensity = 0.00003f;
  preset.layers = {Layer::of(Body{light}), Layer::of(Body{terrain}), Layer::of(Body{planet})};
  preset.layers[0].opacity = 0.999999f;

  std::string first = write(preset);
  auto read = parse(first);
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(write(read.value()), first);
  // These show that the values above did reach the cases where a line is dropped; a writer that
  // printed every line could pass the comparison alone.
  EXPECT_EQ(first.find("glow"), std::string::npos);
  EXPECT_EQ(first.find("snowline"), std::string::npos);
  EXPECT_EQ(first.find("rings"), std::string::npos);
  EXPECT_EQ(first.find("opacity"), std::string::npos);
}

}  // namespace
}  // namespace nimbrell::kesp

namespace nimbrell::kesp {
namespace {

// Every input that ever troubled the reader or writer is kept: it must read,
// and its canonical text must read back and write the same text again.
TEST(Writer, FuzzFixturesRoundTrip) {
  const char* data = std::getenv("NIMBRELL_TEST_DATA");
  // Stops here because building a path from a null pointer is undefined.
  ASSERT_NE(data, nullptr);
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(data) / "fuzz")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto first = parse(text);
    if (!first) continue;  // a fixture may be one the reader must refuse without crashing
    ++count;
    // The fixture itself need not be in canonical form, so the second text is compared with this
    // one and not with the input.
    std::string written = write(first.value());
    auto again = parse(written);
    ASSERT_TRUE(again.ok()) << entry.path() << ": " << again.error().display();
    EXPECT_EQ(write(again.value()), written) << entry.path();
  }
  // Without this, an empty folder or a reader that refused every fixture would pass with nothing
  // checked.
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace nimbrell::kesp
