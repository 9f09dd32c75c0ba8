/*
 * Pins down what a default preset holds, the words that name layer bodies and enumeration values,
 * where an added gradient stop lands, and what preset equality means. Everything runs on plain
 * values built in each test, so the tests share no state and can run in any order.
 */
#include "kesp/model.h"

#include <gtest/gtest.h>

#include <limits>

namespace nimbrell::kesp {
namespace {

TEST(Model, DefaultPreset) {
  Preset preset;
  EXPECT_EQ(preset.name, "Untitled");
  EXPECT_EQ(preset.seed, 1u);
  EXPECT_EQ(preset.kind, Kind::abstract);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments,
  // since the preprocessor groups by parentheses only.
  EXPECT_EQ(preset.turn, (Turn{0, 0, 0}));
  EXPECT_FALSE(preset.crunch);
  EXPECT_TRUE(preset.notes.empty());
  ASSERT_EQ(preset.layers.size(), 1u);
  const Layer& layer = preset.layers[0];
  EXPECT_EQ(layer.opacity, 1);
  EXPECT_FALSE(layer.hidden);
  EXPECT_EQ(layer.blend, Blend::normal);
  // get_if gives null when the body holds another type, so the assertion has to come before the
  // fields are read.
  const auto* gradient = std::get_if<Gradient>(&layer.body.value);
  ASSERT_NE(gradient, nullptr);
  EXPECT_EQ(gradient->toward, (Dir{0, 90}));
  EXPECT_EQ(gradient->stops, (std::vector<Stop>{{0, paint(0x1d2026)}, {1, paint(0x9fb4d0)}}));
}

}  // namespace
}  // namespace nimbrell::kesp

namespace nimbrell::kesp {
namespace {

TEST(Model, CatalogueOrderAndDefaultBlends) {
  std::vector<Body> all = Body::all();
  std::vector<std::string_view> words;
  for (const Body& body : all) words.push_back(body.word());
  EXPECT_EQ(words, (std::vector<std::string_view>{"gradient", "sun", "clouds", "haze", "terrain", "water",
                                                  "lava", "stars", "nebula", "galaxy", "planet", "light",
                                                  "band", "noise", "calibration"}));
  // Each word must lead back to a body equal to the catalogue's own, default fields included, not
  // merely to one of the same type.
  for (const Body& body : all) {
    bool adds = body.word() == "light" || body.word() == "sun" || body.word() == "stars";
    EXPECT_EQ(Layer::of(body).blend, adds ? Blend::add : Blend::normal) << body.word();
    auto again = Body::from_word(body.word());
    ASSERT_TRUE(again) << body.word();
    EXPECT_EQ(*again, body);
  }
  // Tags are the variant's order, not the catalogue's.
  EXPECT_EQ(Body{Light{}}.tag(), 1u);
  EXPECT_EQ(Body{Calibration{}}.tag(), 14u);
  EXPECT_EQ(std::get<Gradient>(all[0].value).stops.size(), 2u);
  // Lookup is exact: neither a capital nor a trailing space is forgiven.
  EXPECT_FALSE(Body::from_word("Gradient"));
  EXPECT_FALSE(Body::from_word("gradient "));
}

TEST(Model, EnumerationWords) {
  EXPECT_EQ(from_word<Blend>("screen"), Blend::screen);
  EXPECT_EQ(from_word<Kind>("landscape"), Kind::landscape);
  EXPECT_EQ(from_word<Shape>("rect"), Shape::rect);
  EXPECT_EQ(from_word<Surface>("lava"), Surface::lava);
  EXPECT_FALSE(from_word<Surface>("Lava"));
  EXPECT_FALSE(from_word<Blend>(" add"));
  EXPECT_EQ(word(Blend::multiply), "multiply");
  EXPECT_EQ(word(Kind::space), "space");
  EXPECT_EQ(word(Shape::disc), "disc");
  EXPECT_EQ(word(Surface::gas), "gas");
}

// A new stop goes after those already at its position, so blue 1 stays ahead of blue 2. The
// default stops at 0 (blue 0x26) and 1 end up around them, giving 3, 0x26, 1, 2 and then the stop
// at 1.
TEST(Model, AddedStopsKeepOrderAtEqualPositions) {
  Gradient g;
  add_stop(g, {0.5f, paint(0x000001)});
  add_stop(g, {0.5f, paint(0x000002)});
  // An ordinary < treats -0 and 0 as equal, which would put this stop second; landing first shows
  // that the sign of zero counts in the order.
  add_stop(g, {-0.0f, paint(0x000003)});
  ASSERT_EQ(g.stops.size(), 5u);
  EXPECT_EQ(g.stops[0].paint.rgb[2], 3);  // -0 before 0
  EXPECT_EQ(g.stops[1].paint.rgb[2], 0x26);
  EXPECT_EQ(g.stops[2].paint.rgb[2], 1);
  EXPECT_EQ(g.stops[3].paint.rgb[2], 2);
  EXPECT_EQ(g.stops[4].position, 1);
}

TEST(Model, EqualityIsFieldByField) {
  Preset a;
  Preset b = a;  // a deep copy
  EXPECT_EQ(a, b);
  std::get<Gradient>(b.layers[0].body.value).stops[1].paint.intensity = 2;
  EXPECT_NE(a, b);
  // The original still has intensity 1, so the copy does not share its layers or stops.
  EXPECT_EQ(std::get<Gradient>(a.layers[0].body.value).stops[1].paint.intensity, 1);

  // Starting again from a leaves one difference at a time, so each inequality is down to that
  // field alone.
  b = a;
  b.crunch = Crunch{};
  EXPECT_NE(a, b);

  b = a;
  b.layers[0].opacity = std::numeric_limits<float>::quiet_NaN();
  Preset c = b;
  EXPECT_NE(b, c);  // a NaN equals nothing, not even itself

  b = a;
  b.layers[0].body = Body{Calibration{}};
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace nimbrell::kesp
