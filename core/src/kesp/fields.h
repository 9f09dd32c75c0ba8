// The forms a layer field takes in the catalogue (kesp/catalogue.h). A field is
// declared once with everything that the reader, the writer, the layer panel and
// the model need to know about it: its keyword, its default, the range the reader
// accepts and the label of the reader's range message, when the writer writes it,
// the panel's control (form, range, step, display) with its label and hover text,
// and how to reach it in its kind's struct.
//
// Each form has a deduction guide, so that a table's entry names only its form.
//
// A field reaches its value through `at`, a generic lambda (`NIMBRELL_AT` in the
// catalogue), so a
// kind's table can be declared before the kind's struct and the struct's members
// can take their defaults from the table (`initial`). Two gates are lambdas over
// the kind's value: `only` (the field exists for this value at all: a rectangle's
// spin; the panel shows no row and the writer no line otherwise) and `write_if`
// (the writer writes the line; otherwise the field is left at its default, which
// is what the reader gives it back).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "kesp/values.h"

namespace nimbrell::kesp {

// The value a reader gets back from the writer's text of `value` (num, then read).
// The writer's conditions test this rather than the stored value, so that a value
// printing as its condition's boundary (a glow's strength of 0.00001 prints "0")
// is left out at once and a second writing gives the same text.
float written(float value);

namespace field {

// What the reader accepts: lo <= value <= hi, else "{label} runs from {lo} to
// {hi}" (the label is the keyword when empty). `any` takes every finite value.
struct Range {
  float lo = 0;
  float hi = 0;
  std::string_view label = {};
  bool any = false;

  constexpr bool holds(float value) const { return any || (lo <= value && value <= hi); }
};
inline constexpr Range kAny{0, 0, {}, true};

// How the panel shows a number.
enum class Widget : std::uint8_t {
  slider,        // a horizontal slider over [lo, hi], two decimals
  drag,          // a drag field over [lo, hi] by `speed` a point
  metres,        // a drag over [lo, 100000], speed the larger of 0.1 and 1 % of the value, " m"
  whole_slider,  // a whole-number slider over [lo, hi]
  whole_drag,    // a whole-number drag over [lo, hi], the float shown as its whole part
  seed,          // a whole-number drag over 0 to 4294967295, speed 1
};
// What a drag field's number is shown as.
enum class Unit : std::uint8_t {
  none,
  degrees,    // suffix "°"
  metres,     // suffix " m"
  thousands,  // suffix " k"
  times,      // prefix "×": an intensity
};

struct Control {
  Widget widget = Widget::drag;
  float lo = 0;
  float hi = 0;
  float speed = 0;
  int decimals = 2;
  Unit unit = Unit::none;
};

constexpr Control slider(float lo, float hi) { return {Widget::slider, lo, hi, 0, 2, Unit::none}; }
constexpr Control drag(float lo, float hi, float speed, int decimals, Unit unit = Unit::none) {
  return {Widget::drag, lo, hi, speed, decimals, unit};
}
// An angle: speed 0.2, "°".
constexpr Control degrees(float lo, float hi, int decimals = 2) {
  return drag(lo, hi, 0.2f, decimals, Unit::degrees);
}
// A length from `min` to 100000 metres, one decimal.
constexpr Control metres(float min) { return {Widget::metres, min, 100000, 0, 1, Unit::metres}; }
constexpr Control whole_slider(float lo, float hi) { return {Widget::whole_slider, lo, hi, 0, 0}; }
constexpr Control whole_drag(float lo, float hi, float speed) {
  return {Widget::whole_drag, lo, hi, speed, 0};
}
inline constexpr Control kSeed{Widget::seed, 0, 4294967295.0f, 1, 0};
// A direction's halves (and the box's turn, whose roll goes round like a yaw):
// yaw −180 to 180 and pitch −90 to 90, speed 0.5, "°".
inline constexpr Control kYaw = drag(-180, 180, 0.5f, 1, Unit::degrees);
inline constexpr Control kPitch = drag(-90, 90, 0.5f, 1, Unit::degrees);
// A paint's intensity beside its colour button.
inline constexpr Control kIntensity = drag(0, 64, 0.01f, 2, Unit::times);
inline constexpr const char* kIntensityHover =
    "Intensity: above 1 is brighter than white (RGBM keeps up to 4×, HDR and EXR any)";

// A row's label: one text, or one per planet surface (rock, gas, ice, lava).
struct Label {
  const char* text = nullptr;
  std::array<const char*, 4> by_surface{};

  constexpr Label(const char* fixed) : text(fixed) {}
  constexpr Label(std::array<const char*, 4> surfaces) : text(surfaces[0]), by_surface(surfaces) {}
  constexpr const char* of(Surface surface) const {
    return by_surface[0] ? by_surface[static_cast<std::size_t>(surface)] : text;
  }
};

struct Always {
  constexpr bool operator()(const auto&) const { return true; }
};

// Writer conditions on a field's own value, as written.
template <typename At>
constexpr auto nonzero(At at) {
  return [at](const auto& kind) {
    if constexpr (std::is_floating_point_v<std::decay_t<decltype(at(kind))>>) {
      return written(at(kind)) != 0;
    } else {
      return at(kind) != 0;
    }
  };
}
template <typename At>
constexpr auto positive(At at) {
  return [at](const auto& kind) { return written(at(kind)) > 0; };
}
template <typename At>
constexpr auto below(At at, float limit) {
  return [at, limit](const auto& kind) { return written(at(kind)) < limit; };
}
template <typename At>
constexpr auto unless(At at, float value) {
  return [at, value](const auto& kind) { return written(at(kind)) != value; };
}

// One number a line: `{keyword} {value}`.
template <typename At, typename Only = Always, typename WriteIf = Always>
struct Number {
  std::string_view keyword;
  float init;
  Range range;
  Control control;
  Label label;
  const char* hover;
  At at;
  Only only = {};
  WriteIf write_if = {};
};

template <typename At, typename Only = Always, typename WriteIf = Always>
Number(std::string_view, float, Range, Control, Label, const char*, At, Only = {}, WriteIf = {})
    -> Number<At, Only, WriteIf>;

// A whole number (a seed, a count of octaves): `{keyword} {n}`. The reader's
// messages are "`{keyword}` takes a whole number", "`{token}` is not a whole
// number from 0" and the range's.
template <typename At, typename WriteIf = Always>
struct Whole {
  std::string_view keyword;
  std::uint32_t init;
  Range range;
  Control control;
  Label label;
  const char* hover;
  At at;
  WriteIf write_if = {};
};

template <typename At, typename WriteIf = Always>
Whole(std::string_view, std::uint32_t, Range, Control, Label, const char*, At, WriteIf = {})
    -> Whole<At, WriteIf>;

// A colour with its intensity: `{keyword} #rrggbb [intensity]`.
template <typename At, typename WriteIf = Always>
struct Colour {
  std::string_view keyword;
  Paint init;
  Label label;
  const char* hover;
  At at;
  WriteIf write_if = {};
};

template <typename At, typename WriteIf = Always>
Colour(std::string_view, Paint, Label, const char*, At, WriteIf = {}) -> Colour<At, WriteIf>;

// A direction: `{keyword} {yaw} {pitch}`, any finite values. The panel shows a
// field named `toward` among the rows every kind has.
template <typename At>
struct Direction {
  std::string_view keyword;
  Dir init;
  Label label;
  const char* hover;
  At at;
};

template <typename At>
Direction(std::string_view, Dir, Label, const char*, At) -> Direction<At>;

// A flag: `{keyword}` alone, written only when set; it cannot be unset in text.
template <typename At>
struct Flag {
  std::string_view keyword;
  Label label;
  const char* hover;
  At at;
};

template <typename At>
Flag(std::string_view, Label, const char*, At) -> Flag<At>;

// One word of an enumeration: `{keyword} {word}`. The reader's messages are
// "`{keyword}` takes {choices}" and "`{word}` is not {what}: {choices}".
template <typename E, typename At, typename WriteIf = Always>
struct Choice {
  std::string_view keyword;
  E init;
  std::string_view what;                  // "a shape"
  std::span<const char* const> names;     // the panel's names in enumerator order
  Label label;
  const char* hover;
  At at;
  WriteIf write_if = {};
};

template <typename E, typename At, typename WriteIf = Always>
Choice(std::string_view, E, std::string_view, std::span<const char* const>, Label, const char*, At,
       WriteIf = {}) -> Choice<E, At, WriteIf>;

// One number of a pair or a triple.
struct Part {
  float init;
  Range range;
  Control control;
  // Not empty: the number must also be whole, else this message.
  std::string_view whole_message = {};
};

// Two numbers in one line, each with its own range: `{keyword} {a} {b}`. The panel
// writes both back inside the reader's ranges when either is edited.
template <typename At0, typename At1, typename WriteIf = Always>
struct Pair {
  std::string_view keyword;
  std::array<Part, 2> parts;
  Label label;
  const char* hover;
  At0 at0;
  At1 at1;
  WriteIf write_if = {};
};

template <typename At0, typename At1, typename WriteIf = Always>
Pair(std::string_view, std::array<Part, 2>, Label, const char*, At0, At1, WriteIf = {})
    -> Pair<At0, At1, WriteIf>;

// A light's size: a radius (width and height alike) or, for a rectangle, a width
// and a height, each within `range`, with messages of its own. The panel shows a
// rectangle's "Size" as two fields and any other shape's "Radius" as one.
template <typename AtWidth, typename AtHeight>
struct Extent {
  std::string_view keyword;
  std::array<float, 2> init;
  Range range;
  std::string_view usage;          // the reader's message for a wrong count
  std::string_view range_message;  // the reader's message for a value outside the range
  std::array<Control, 2> size;     // the rectangle's width and height
  Control radius;                  // the other shapes' radius
  Label size_label;
  const char* size_hover;
  Label radius_label;
  AtWidth at_width;
  AtHeight at_height;
};

template <typename AtWidth, typename AtHeight>
Extent(std::string_view, std::array<float, 2>, Range, std::string_view, std::string_view,
       std::array<Control, 2>, Control, Label, const char*, Label, AtWidth, AtHeight)
    -> Extent<AtWidth, AtHeight>;

// Three numbers in one line where the first two bound an interval: lo <= first
// <= second <= hi (the ones of `parts[0].range`), else `order_message`.
template <typename At0, typename At1, typename At2, typename WriteIf = Always>
struct Interval {
  std::string_view keyword;
  std::array<Part, 3> parts;
  std::string_view order_message;
  Label label;
  const char* hover;
  At0 at0;
  At1 at1;
  At2 at2;
  WriteIf write_if = {};
};

template <typename At0, typename At1, typename At2, typename WriteIf = Always>
Interval(std::string_view, std::array<Part, 3>, std::string_view, Label, const char*, At0, At1,
         At2, WriteIf = {}) -> Interval<At0, At1, At2, WriteIf>;

// A number and then a colour with its intensity in one line:
// `{keyword} {number} #rrggbb [intensity]`.
template <typename AtNumber, typename AtColour, typename WriteIf = Always>
struct NumberColour {
  std::string_view keyword;
  Part number;
  Paint colour;
  std::string_view usage;  // the reader's message for a line without arguments
  Label label;
  const char* hover;
  AtNumber at_number;
  AtColour at_colour;
  WriteIf write_if = {};
};

template <typename AtNumber, typename AtColour, typename WriteIf = Always>
NumberColour(std::string_view, Part, Paint, std::string_view, Label, const char*, AtNumber,
             AtColour, WriteIf = {}) -> NumberColour<AtNumber, AtColour, WriteIf>;

// A gradient's stops: each line `{keyword} {position} #rrggbb [intensity]` adds one.
template <typename At>
struct Stops {
  std::string_view keyword;
  std::array<Stop, 2> init;
  Range position;  // of each stop
  std::string_view usage;
  Control position_control;  // its range runs from the previous stop to the next
  const char* position_hover;
  Control intensity_control;
  const char* intensity_hover;
  At at;
};

template <typename At>
Stops(std::string_view, std::array<Stop, 2>, Range, std::string_view, Control, const char*,
      Control, const char*, At) -> Stops<At>;

// The default of the field with `keyword` in `fields` (a kind's table), as a T:
// part `part` of a pair or triple. A keyword the table lacks or a type that does
// not match fails to compile.
template <typename T, typename Fields>
consteval T initial(const Fields& fields, std::string_view keyword, std::size_t part = 0) {
  const T* found = nullptr;
  auto look = [&](const auto& f) {
    if (f.keyword != keyword) return;
    using F = std::decay_t<decltype(f)>;
    if constexpr (requires { f.parts; }) {
      if constexpr (std::is_same_v<T, float>) found = &f.parts[part].init;
    } else if constexpr (requires { f.number; f.colour; }) {
      if constexpr (std::is_same_v<T, float>) found = &f.number.init;
      if constexpr (std::is_same_v<T, Paint>) found = &f.colour;
    } else if constexpr (requires { f.init; }) {
      using Init = decltype(F::init);
      if constexpr (std::is_same_v<Init, std::array<float, 2>> && std::is_same_v<T, float>) {
        found = &f.init[part];
      } else if constexpr (std::is_same_v<Init, T>) {
        found = &f.init;
      }
    }
  };
  std::apply([&](const auto&... f) { (look(f), ...); }, fields);
  if (!found) throw "the catalogue holds no such field of this type";
  return *found;
}

// Calls `visit` with each field of a kind's table, in the table's order.
template <typename Fields, typename Visit>
constexpr void each(const Fields& fields, Visit&& visit) {
  std::apply([&](const auto&... f) { (visit(f), ...); }, fields);
}

// Calls `visit` with the field whose keyword is `keyword`; false when none is.
template <typename Fields, typename Visit>
constexpr bool find(const Fields& fields, std::string_view keyword, Visit&& visit) {
  return std::apply(
      [&](const auto&... f) { return ((f.keyword == keyword ? (visit(f), true) : false) || ...); },
      fields);
}

// Calls `visit` with field `index` of the table.
template <typename Fields, typename Visit>
constexpr void at_index(const Fields& fields, std::size_t index, Visit&& visit) {
  std::size_t i = 0;
  std::apply([&](const auto&... f) { ((i++ == index ? visit(f) : void()), ...); }, fields);
}

}  // namespace field
}  // namespace nimbrell::kesp
