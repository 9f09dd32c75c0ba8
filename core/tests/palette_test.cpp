/*
 * Checks the colour list that palette() builds from a preset and a requested count: a grey column
 * first, then a column of shades for each hue it picks. The helpers build presets from raw sRGB
 * colours, and reference() works out hue and chroma in double precision without calling the code
 * under test. The tests then look entries up by position, so they depend on the order greys, first
 * hue, second hue and so on. Hues are angles in radians and are compared to within 1e-4.
 */
#include "crunch/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace nimbrell;
using crunch::Oklab;
using crunch::palette;
using kesp::paint;

// OKLab hue and chroma of an sRGB colour, in double precision.
struct HueChroma {
  double hue, chroma;
};
// Splits 0xRRGGBB into bytes, makes them linear, and takes cube roots of three weighted mixes
// before forming a and bb. A grey gives values near zero for both, so the returned hue only means
// something for a colour with real chroma.
HueChroma reference(std::uint32_t hex) {
  auto lin = [](int byte) {
    const double v = byte / 255.0;
    // The sRGB curve is a straight line near black and a power above it: byte 10 is 0.0392 and is
    // divided by 12.92, byte 11 is 0.0431 and takes the power.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double r = lin((hex >> 16) & 0xFF), g = lin((hex >> 8) & 0xFF), b = lin(hex & 0xFF);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  const double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  const double bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  return {std::atan2(bb, a), std::hypot(a, bb)};
}

kesp::Preset with_layers(std::vector<kesp::Body> bodies) {
  kesp::Preset p;
  // Cleared so that the preset holds just the given bodies, whatever a default Preset starts with.
  p.layers.clear();
  for (auto& b : bodies) p.layers.push_back(kesp::Layer::of(std::move(b)));
  return p;
}

kesp::Body gradient(std::vector<std::uint32_t> colours) {
  kesp::Gradient g;
  // Default stops would add their own colours to the ones a test names, so they go first. The new
  // stops sit at 0, 0.1, 0.2 and so on, which keeps a short list within 0 to 1.
  g.stops.clear();
  float at = 0;
  for (auto c : colours) {
    g.stops.push_back({at, paint(c)});
    at += 0.1f;
  }
  return kesp::Body{g};
}

// Counts entries whose a and b are exactly zero. The exact comparison is deliberate: a nearly grey
// shade of a hue column must not be counted as part of the grey column.
std::size_t greys(const std::vector<Oklab>& p) {
  std::size_t n = 0;
  for (const auto& e : p) n += (e.a == 0 && e.b == 0);
  return n;
}

double hue_of(const Oklab& e) { return std::atan2(e.b, e.a); }

// The first steps entries must run evenly from black to white: for 4 steps l is 0, 1/3, 2/3 and 1.
// steps has to be at least 2, since the divisor is steps - 1. A failed ASSERT leaves only this
// helper, not the calling test.
void expect_grey_column(const std::vector<Oklab>& p, std::size_t steps) {
  ASSERT_GE(p.size(), steps);
  for (std::size_t i = 0; i < steps; ++i) {
    EXPECT_EQ(p[i].a, 0.0f);
    EXPECT_EQ(p[i].b, 0.0f);
    EXPECT_FLOAT_EQ(p[i].l, static_cast<float>(i) / static_cast<float>(steps - 1));
  }
}

TEST(Palette, TwoColoursOrFewerAreBlackAndWhite) {
  const auto preset = with_layers({gradient({0xff0000, 0x00ff00, 0x0000ff})});
  // Requests of 0 and 1 are raised to the same two entries as 2, so a caller never gets an empty
  // list here.
  for (std::uint32_t n : {0u, 1u, 2u}) {
    const auto p = palette(preset, n);
    ASSERT_EQ(p.size(), 2u) << n;
    EXPECT_EQ(p[0], (Oklab{0, 0, 0}));
    EXPECT_EQ(p[1], (Oklab{1, 0, 0}));
  }
}

TEST(Palette, AboveTwoHundredFiftySixBehavesAsTwoHundredFiftySix) {
  const auto preset = with_layers({gradient({0xff0000, 0x00ff00, 0x0000ff, 0xffff00})});
  EXPECT_EQ(palette(preset, 300), palette(preset, 256));
}

TEST(Palette, GreysOnlyGiveAGreyColumn) {
  // #838383 and a faint tint, both of chroma 0.03 or less.
  const auto preset = with_layers({gradient({0x000000, 0x838383, 0x807f80, 0xffffff})});
  auto p = palette(preset, 16);
  ASSERT_EQ(p.size(), 16u);
  expect_grey_column(p, 16);
  p = palette(preset, 100);  // the column stops at 64
  ASSERT_EQ(p.size(), 64u);
  expect_grey_column(p, 64);
}

TEST(Palette, SixteenColoursWithThreeHues) {
  // The stops are not in order of chroma, so the column order checked below cannot depend on a
  // sorted input.
  const auto preset = with_layers({gradient({0x2040ff, 0xff2010, 0x20c020})});
  const auto p = palette(preset, 16);
  ASSERT_EQ(p.size(), 16u);
  // 16 entries split into 4 greys and 3 columns of 4 shades, so the columns start at 4, 8 and 12.
  expect_grey_column(p, 4);
  EXPECT_FLOAT_EQ(p[1].l, 1.0f / 3);
  for (std::size_t column = 0; column < 3; ++column) {
    for (std::size_t j = 0; j < 4; ++j) {
      const Oklab& e = p[4 + column * 4 + j];
      // Shades avoid both ends: with 4 in a column l is 0.2, 0.4, 0.6 and 0.8, because black and
      // white already stand in the grey column.
      EXPECT_FLOAT_EQ(e.l, static_cast<float>(j + 1) / 5) << column << " " << j;
      EXPECT_GT(std::hypot(e.a, e.b), 0.0f);
    }
  }
  // The most colourful first (blue), then the farthest hue from it.
  const HueChroma blue = reference(0x2040ff), red = reference(0xff2010), green = reference(0x20c020);
  // The expected order rests on these chromas, so they are asserted before the positions are
  // compared.
  ASSERT_GT(blue.chroma, red.chroma);
  ASSERT_GT(red.chroma, green.chroma);
  EXPECT_NEAR(hue_of(p[4]), blue.hue, 1e-4);
  // Hues wrap around, so a plain difference can mislead: 3.0 and -3.0 differ by 6.0, yet are only
  // 0.28 apart on the circle. std::remainder brings the difference into -pi to pi before the
  // absolute value is taken.
  const double to_red = std::abs(std::remainder(red.hue - blue.hue, 2 * M_PI));
  const double to_green = std::abs(std::remainder(green.hue - blue.hue, 2 * M_PI));
  const HueChroma second = to_red >= to_green ? red : green;
  const HueChroma third = to_red >= to_green ? green : red;
  EXPECT_NEAR(hue_of(p[8]), second.hue, 1e-4);
  EXPECT_NEAR(hue_of(p[12]), third.hue, 1e-4);
}

TEST(Palette, TwoHundredFiftySixWithTwoHuesHoldsFewerThanAsked) {
  const auto preset = with_layers({gradient({0xff4000, 0x0040ff})});
  const auto p = palette(preset, 256);
  // 64 greys and two columns of 64 shades make 192. The list is not padded to 256.
  ASSERT_EQ(p.size(), 192u);
  expect_grey_column(p, 64);
  // Together with the grey column above, this shows that no entry of the hue columns is grey.
  EXPECT_EQ(greys(p), 64u);
  for (std::size_t j = 0; j < 64; ++j) EXPECT_FLOAT_EQ(p[64 + j].l, static_cast<float>(j + 1) / 65);
}

TEST(Palette, HuesCloserThanTheThresholdGiveOne) {
  const HueChroma a = reference(0xff0000), b = reference(0xff3000);
  ASSERT_LT(std::abs(a.hue - b.hue), 0.35);
  // The stronger colour is given second in the gradient below, so finding its hue in the result
  // shows that chroma decides and not the order of the stops.
  ASSERT_GT(a.chroma, b.chroma);
  const auto p = palette(with_layers({gradient({0xff3000, 0xff0000})}), 16);
  // One hue: S = 4, C = 2, L = 8.
  ASSERT_EQ(p.size(), 16u);
  expect_grey_column(p, 8);
  for (std::size_t j = 8; j < 16; ++j) EXPECT_NEAR(hue_of(p[j]), a.hue, 1e-4);
}

TEST(Palette, HiddenLayersAndIntensitiesDoNotCount) {
  auto base = with_layers({gradient({0xff2010})});
  auto hidden = base;
  hidden.layers.push_back(kesp::Layer::of(gradient({0x20c020})));
  hidden.layers.back().hidden = true;
  EXPECT_EQ(palette(hidden, 16), palette(base, 16));

  kesp::Sun dim, bright;
  // The two suns differ only in the intensity of the same colour, 1 against 8, and must give equal
  // lists.
  dim.color = paint(0xffa020, 1);
  bright.color = paint(0xffa020, 8);
  EXPECT_EQ(palette(with_layers({kesp::Body{dim}}), 16), palette(with_layers({kesp::Body{bright}}), 16));
}

TEST(Palette, CalibrationGivesItsThreeFixedHues) {
  const auto p = palette(with_layers({kesp::Body{kesp::Calibration{}}}), 16);
  ASSERT_EQ(p.size(), 16u);
  expect_grey_column(p, 4);
  std::vector<double> want = {reference(0xa0140f).hue, reference(0x1e8c1e).hue, reference(0x142daa).hue};
  for (std::size_t column = 0; column < 3; ++column) {
    // The first shade of a column stands for its hue. The columns may come in any order, so each
    // hue is searched for among the three wanted ones.
    const double h = hue_of(p[4 + column * 4]);
    bool found = false;
    for (double w : want) found |= std::abs(h - w) < 1e-4;
    EXPECT_TRUE(found) << h;
  }
}

// Each body sets one field to red and, where the kind has other colours that count, sets those to
// grey so they cannot bring in a hue of their own. A red hue column then proves that the field was
// read.
TEST(Palette, EachKindGivesTheColoursOfItsTable) {
  const auto grey = paint(0x808080);
  const auto red = paint(0xff2010);
  struct Case {
    const char* what;
    kesp::Body body;
    bool hue;
  };
  auto light = [&] { kesp::Light k; k.color = red; return kesp::Body{k}; };
  auto band = [&] { kesp::Band k; k.color = red; return kesp::Body{k}; };
  auto noise = [&] { kesp::Noise k; k.low = grey; k.high = red; return kesp::Body{k}; };
  auto clouds = [&] { kesp::Clouds k; k.color = grey; k.shade = red; return kesp::Body{k}; };
  auto terrain = [&] {
    kesp::Terrain k;
    k.low = k.high = k.cliff = grey;
    k.snow = red;
    return kesp::Body{k};
  };
  auto water = [&] { kesp::Water k; k.color = red; return kesp::Body{k}; };
  auto lava = [&] { kesp::Lava k; k.color = grey; k.crust = red; return kesp::Body{k}; };
  auto haze = [&] { kesp::Haze k; k.color = red; return kesp::Body{k}; };
  auto stars = [&] { kesp::Stars k; k.warm = grey; k.cool = red; return kesp::Body{k}; };
  auto nebula = [&] { kesp::Nebula k; k.inner = grey; k.outer = red; return kesp::Body{k}; };
  auto galaxy = [&] { kesp::Galaxy k; k.color = red; return kesp::Body{k}; };
  // Puts red either in the ring or in the night colour, with the rest grey. The night colour must
  // not count, so that planet yields greys alone.
  auto planet = [&](bool ring) {
    kesp::Planet k;
    k.low = k.high = k.atmosphere_colour = k.ring = grey;
    (ring ? k.ring : k.night) = red;
    return kesp::Body{k};
  };
  const Case cases[] = {
      {"light", light(), true},        {"band", band(), true},     {"noise", noise(), true},
      {"clouds", clouds(), true},      {"terrain", terrain(), true}, {"water", water(), true},
      {"lava", lava(), true},          {"haze", haze(), true},     {"stars", stars(), true},
      {"nebula", nebula(), true},      {"galaxy", galaxy(), true}, {"planet ring", planet(true), true},
      {"planet night", planet(false), false},
  };
  for (const Case& c : cases) {
    const auto p = palette(with_layers({c.body}), 16);
    // One hue: 8 greys and 8 colours; none: 16 greys.
    EXPECT_EQ(greys(p), c.hue ? 8u : 16u) << c.what;
    // With a hue, entry 8 is the first shade after the 8 greys. Without one it is a grey, whose
    // angle says nothing.
    if (c.hue) {
      EXPECT_NEAR(hue_of(p[8]), reference(0xff2010).hue, 1e-4) << c.what;
    }
  }
}

// Converts every entry back to linear RGB and checks that each channel lies within 0 to 1. The
// five strong colours used are ones whose shades could easily leave that range at some values of
// l.
TEST(Palette, HueColoursStayInsideTheGamut) {
  const auto preset = with_layers({gradient({0xff00ff, 0x00ffff, 0xffff00, 0x0000ff, 0xff0000})});
  const auto p = palette(preset, 64);
  for (const Oklab& e : p) {
    const double lp = e.l + 0.3963377774 * e.a + 0.2158037573 * e.b;
    const double mp = e.l - 0.1055613458 * e.a - 0.0638541728 * e.b;
    const double sp = e.l - 0.0894841775 * e.a - 1.2914855480 * e.b;
    // Cubing undoes the cube roots taken on the way into OKLab.
    const double l = lp * lp * lp, m = mp * mp * mp, s = sp * sp * sp;
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    for (double v : {r, g, b}) {
      // The margin of 0.001 allows for float entries and rounding at the edge of the gamut, where
      // a channel sits right at 0 or 1.
      EXPECT_GE(v, -0.001);
      EXPECT_LE(v, 1.001);
    }
  }
}

}  // namespace
