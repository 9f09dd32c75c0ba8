// The catalogue of layer fields walked kind by kind, through the real writer and
// reader: every value a panel control can leave in a field is written as text the
// reader takes back unchanged, every kind's defaults survive the same trip, and
// no kind has two fields of one keyword or two rows of one label.
#include "kesp/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <type_traits>
#include <string>
#include <vector>

#include "kesp/model.h"
#include "kesp/reader.h"
#include "kesp/writer.h"

namespace nimbrell::kesp {
namespace {

// The field exists for this value and the writer writes its line.
template <typename F, typename K>
bool written_out(const F& f, const K& kind) {
  if constexpr (requires { f.only; }) {
    if (!f.only(kind)) return false;
  }
  if constexpr (requires { f.write_if; }) {
    if (!f.write_if(kind)) return false;
  }
  return true;
}

Preset preset_of(const Layer& layer) {
  Preset preset;
  preset.layers = {layer};
  return preset;
}
Preset preset_of(const auto& kind) { return preset_of(Layer::of(Body{kind})); }

// What a newly read layer of the same kind holds.
Layer fresh_of(const Layer& layer) { return Layer::of(*Body::from_word(layer.body.word())); }
template <typename K>
K fresh_of(const K&) {
  return K{};
}

// `to` with field `f` as `from` holds it.
template <typename F, typename K>
K with_field_of(const F& f, K to, const K& from) {
  if constexpr (requires { f.at(to); }) f.at(to) = f.at(from);
  if constexpr (requires { f.at0(to); }) f.at0(to) = f.at0(from);
  if constexpr (requires { f.at1(to); }) f.at1(to) = f.at1(from);
  if constexpr (requires { f.at2(to); }) f.at2(to) = f.at2(from);
  if constexpr (requires { f.at_width(to); }) f.at_width(to) = f.at_width(from);
  if constexpr (requires { f.at_height(to); }) f.at_height(to) = f.at_height(from);
  if constexpr (requires { f.at_number(to); }) f.at_number(to) = f.at_number(from);
  if constexpr (requires { f.at_colour(to); }) f.at_colour(to) = f.at_colour(from);
  return to;
}

// Writes a layer of `kind`, reads it back and writes it again: the text is
// stable, and the layer reads back equal, except that field `f`, when the writer
// leaves it out, reads back as a new layer of the kind holds it.
template <typename F, typename K>
void expect_round_trip(const F& f, const K& kind, const std::string& what) {
  SCOPED_TRACE(what);
  std::string text = write(preset_of(kind));
  auto read = parse(text);
  ASSERT_TRUE(read.ok()) << read.error().display() << "\n" << text;
  EXPECT_EQ(write(read.value()), text);
  K expected = written_out(f, kind) ? kind : with_field_of(f, kind, fresh_of(kind));
  EXPECT_EQ(read.value(), preset_of(expected)) << text;
}

std::string name(std::string_view kind, std::string_view keyword, float value) {
  return std::string(kind) + " " + std::string(keyword) + " " + num(value);
}

// The values a control can leave: its two ends.
std::vector<float> ends(const field::Control& control) { return {control.lo, control.hi}; }

// Every value a control of field `f` can leave, set into `base` one at a time.
template <typename K, typename F>
void each_control_end(const K& base, const F& f, std::string_view word) {
  auto trip = [&](K kind, float shown) {
    expect_round_trip(f, kind, name(word, f.keyword, shown));
  };
  if constexpr (requires { f.control; f.range; }) {  // Number, Whole
    for (float v : ends(f.control)) {
      K kind = base;
      if constexpr (std::is_same_v<decltype(F::init), float>) {
        f.at(kind) = v;
      } else {  // the seed's end, 4294967295, is no float
        f.at(kind) = v >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(v);
      }
      trip(kind, v);
    }
  } else if constexpr (requires { f.at(base).intensity; }) {  // Colour
    for (float v : ends(field::kIntensity)) {
      K kind = base;
      f.at(kind) = paint(0x010203, v);
      trip(kind, v);
    }
  } else if constexpr (requires { f.at(base).yaw; }) {  // Direction
    for (std::size_t end = 0; end < 2; ++end) {
      K kind = base;
      f.at(kind) = {ends(field::kYaw)[end], ends(field::kPitch)[end]};
      trip(kind, f.at(kind).yaw);
    }
  } else if constexpr (requires { f.names; }) {  // Choice
    for (std::size_t i = 0; i < f.names.size(); ++i) {
      K kind = base;
      f.at(kind) = static_cast<std::decay_t<decltype(f.init)>>(i);
      trip(kind, static_cast<float>(i));
    }
  } else if constexpr (requires { f.at0(base); f.at1(base); f.parts.size() == 2; } &&
                       !requires { f.at2(base); }) {  // Pair
    for (std::size_t end = 0; end < 2; ++end) {
      K kind = base;
      f.at0(kind) = ends(f.parts[0].control)[end];
      f.at1(kind) = ends(f.parts[1].control)[end];
      trip(kind, f.at0(kind));
    }
  } else if constexpr (requires { f.at2(base); }) {  // Interval: the second from the first
    const auto& p = f.parts;
    const float cases[][3] = {{p[0].control.lo, p[0].control.lo, p[2].control.lo},
                              {p[0].control.lo, p[1].control.hi, p[2].control.hi},
                              {p[0].control.hi, p[1].control.hi, p[2].control.lo}};
    for (const auto& c : cases) {
      K kind = base;
      f.at0(kind) = c[0];
      f.at1(kind) = c[1];
      f.at2(kind) = c[2];
      trip(kind, c[1]);
    }
  } else if constexpr (requires { f.radius; }) {  // Extent, by the shape as it stands
    for (std::size_t end = 0; end < 2; ++end) {
      K kind = base;
      if (kind.shape == Shape::rect) {
        f.at_width(kind) = ends(f.size[0])[end];
        f.at_height(kind) = ends(f.size[1])[end];
      } else {
        f.at_width(kind) = f.at_height(kind) = ends(f.radius)[end];
      }
      trip(kind, f.at_width(kind));
    }
  } else if constexpr (requires { f.at_number(base); }) {  // NumberColour
    for (float v : ends(f.number.control)) {
      K kind = base;
      f.at_number(kind) = v;
      f.at_colour(kind) = paint(0x040506, 3);
      trip(kind, v);
    }
  } else if constexpr (requires { f.position_control; }) {  // Stops
    K kind = base;
    f.at(kind) = {Stop{f.position_control.lo, paint(0x070809, f.intensity_control.lo)},
                  Stop{f.position_control.hi, paint(0x0a0b0c, f.intensity_control.hi)}};
    trip(kind, f.position_control.hi);
  } else {  // Flag
    K kind = base;
    f.at(kind) = true;
    trip(kind, 1);
  }
}

// Each kind's default, and the light's other shapes: their fields differ.
std::vector<Body> kinds_and_shapes() {
  std::vector<Body> bodies = Body::all();
  for (Shape shape : {Shape::ring, Shape::rect}) {
    Light light;
    light.shape = shape;
    bodies.push_back(Body{light});
  }
  return bodies;
}

TEST(Catalogue, EveryEndOfEveryControlIsWrittenAndReadBack) {
  for (const Body& body : kinds_and_shapes()) {
    std::visit(
        [&](const auto& kind) {
          using K = std::decay_t<decltype(kind)>;
          field::each(K::fields, [&](const auto& f) {
            if constexpr (requires { f.only; }) {
              if (!f.only(kind)) return;
            }
            each_control_end(kind, f, body.word());
          });
        },
        body.value);
  }
  // The fields every layer has, over a kind that adds and one that does not.
  for (const Body& body : {Body{Sun{}}, Body{Noise{}}}) {
    Layer layer = Layer::of(body);
    field::each(Layer::fields, [&](const auto& f) { each_control_end(layer, f, body.word()); });
  }
}

// The defaults are the reader's own: a new layer writes, reads back equal, and
// every default the writer writes out lies inside the reader's range (the off
// states left out, a dunes' spacing or rings of 0, need not).
TEST(Catalogue, EveryDefaultIsReadBackUnchanged) {
  for (const Body& body : kinds_and_shapes()) {
    std::visit(
        [&](const auto& kind) {
          std::string text = write(preset_of(kind));
          auto read = parse(text);
          ASSERT_TRUE(read.ok()) << read.error().display() << "\n" << text;
          EXPECT_EQ(read.value(), preset_of(kind)) << text;
        },
        body.value);
  }
  Preset every;
  every.layers.clear();
  for (const Body& body : Body::all()) every.layers.push_back(Layer::of(body));
  auto read = parse(write(every));
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(read.value(), every);
}

// The reader takes the first field of a keyword, so a second would never be
// read; and two rows of one label could not be told apart.
TEST(Catalogue, KeywordsAndLabelsAreUniqueWithinAKind) {
  for (const Body& body : kinds_and_shapes()) {
    for (std::size_t surface = 0; surface < 4; ++surface) {
      SCOPED_TRACE(testing::Message() << body.word() << ", surface " << surface);
      std::set<std::string_view> keywords;
      std::multiset<std::string> labels;
      std::visit(
          [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            field::each(K::fields, [&](const auto& f) {
              EXPECT_TRUE(keywords.insert(f.keyword).second) << f.keyword;
              if constexpr (requires { f.only; }) {
                if (!f.only(kind)) return;
              }
              if constexpr (requires { f.radius_label; }) {
                labels.insert(kind.shape == Shape::rect ? f.size_label.text : f.radius_label.text);
              } else if constexpr (!requires { f.position_control; }) {
                labels.insert(f.label.of(static_cast<Surface>(surface)));
              }
            });
          },
          body.value);
      for (const std::string& label : labels) EXPECT_EQ(labels.count(label), 1u) << label;
    }
  }
}

// Every form's control stays inside the range the reader accepts, so the panel
// can never make a text the reader refuses; checked on the tables themselves,
// beside the round trips above, so that a narrower reader range is caught even
// where a round trip would go through a writer's condition.
TEST(Catalogue, ControlRangesLieInsideTheReadersRanges) {
  auto inside = [](const field::Control& control, const field::Range& range,
                   std::string_view what) {
    if (range.any) return;
    EXPECT_LE(range.lo, control.lo) << what;
    EXPECT_GE(range.hi, control.hi) << what;
  };
  for (const Body& body : Body::all()) {
    std::visit(
        [&](const auto& kind) {
          using K = std::decay_t<decltype(kind)>;
          field::each(K::fields, [&](const auto& f) {
            std::string what = std::string(body.word()) + " " + std::string(f.keyword);
            if constexpr (requires { f.control; f.range; }) inside(f.control, f.range, what);
            if constexpr (requires { f.parts; }) {
              for (const field::Part& part : f.parts) inside(part.control, part.range, what);
            }
            if constexpr (requires { f.number.control; }) {
              inside(f.number.control, f.number.range, what);
            }
            if constexpr (requires { f.radius; }) {
              inside(f.radius, f.range, what);
              for (const field::Control& side : f.size) inside(side, f.range, what);
            }
            if constexpr (requires { f.position_control; }) {
              inside(f.position_control, f.position, what);
              EXPECT_GE(f.intensity_control.lo, 0) << what;
            }
          });
        },
        body.value);
  }
  EXPECT_GE(field::kIntensity.lo, 0);  // "an intensity is 0 or more"
}

}  // namespace
}  // namespace nimbrell::kesp
