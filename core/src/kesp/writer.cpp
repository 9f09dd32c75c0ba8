/*
 * Turns a preset into its canonical text. write puts the heading lines first, then one braced
 * block for each layer, and gathers everything in a Text. Inside a block, write_fields walks the
 * field table of the layer and then that of its body; wanted decides whether a field appears, and
 * the overload of line for the field's form lays out its values. Numbers and colours pass through
 * num and color_text, so equal values print alike wherever they stand.
 */
#include "kesp/writer.h"

#include <charconv>
#include <cmath>

#include "kesp/catalogue.h"
#include "kesp/text_internal.h"

namespace nimbrell::kesp {
namespace {

class Text {
 public:
  // A line of its own: the keyword, then each value after one space.
  template <typename... Values>
  void line(std::string_view keyword, const Values&... values) {
    out_ += indent_;
    out_ += keyword;
    ((out_ += ' ', out_ += values), ...);
    out_ += '\n';
  }

  void raw(std::string_view text) { out_ += text; }
  // Affects later calls of line only; raw text is never indented. The view points at a literal, so
  // it cannot dangle.
  void indent(bool on) { indent_ = on ? "  " : ""; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  std::string_view indent_;
};

std::string paint_text(const Paint& paint) { return color_text(paint.rgb, paint.intensity); }

std::string whole(std::uint32_t value) { return std::to_string(value); }

// Each form's line, when the field exists for the kind's value and its condition
// holds; the lines go in the table's order.
template <typename K, typename F>
bool wanted(const F& f, const K& kind) {
  // Both tests are settled at compile time: a field type without the member has no such condition.
  // A false answer from only returns before write_if is called.
  if constexpr (requires { f.only; }) {
    if (!f.only(kind)) return false;
  }
  if constexpr (requires { f.write_if; }) {
    if (!f.write_if(kind)) return false;
  }
  return true;
}

template <typename K, typename... F>
void line(Text& t, const field::Number<F...>& f, const K& kind) {
  t.line(f.keyword, num(f.at(kind)));
}
template <typename K, typename... F>
void line(Text& t, const field::Whole<F...>& f, const K& kind) {
  t.line(f.keyword, whole(f.at(kind)));
}
template <typename K, typename... F>
void line(Text& t, const field::Colour<F...>& f, const K& kind) {
  t.line(f.keyword, paint_text(f.at(kind)));
}
template <typename K, typename... F>
void line(Text& t, const field::Direction<F...>& f, const K& kind) {
  t.line(f.keyword, num(f.at(kind).yaw), num(f.at(kind).pitch));
}
template <typename K, typename... F>
void line(Text& t, const field::Flag<F...>& f, const K& kind) {
  // The keyword's presence is the value, so a false flag leaves no line at all.
  if (f.at(kind)) t.line(f.keyword);
}
template <typename K, typename E, typename... F>
void line(Text& t, const field::Choice<E, F...>& f, const K& kind) {
  t.line(f.keyword, word(f.at(kind)));
}
template <typename K, typename... F>
void line(Text& t, const field::Pair<F...>& f, const K& kind) {
  t.line(f.keyword, num(f.at0(kind)), num(f.at1(kind)));
}
// A rectangle's width and height; any other shape's radius alone.
template <typename K, typename... F>
void line(Text& t, const field::Extent<F...>& f, const K& kind) {
  // Instantiates only for kinds with a shape member. A height held by a disc or ring is not
  // written.
  if (kind.shape == Shape::rect) {
    t.line(f.keyword, num(f.at_width(kind)), num(f.at_height(kind)));
  } else {
    t.line(f.keyword, num(f.at_width(kind)));
  }
}
template <typename K, typename... F>
void line(Text& t, const field::Interval<F...>& f, const K& kind) {
  t.line(f.keyword, num(f.at0(kind)), num(f.at1(kind)), num(f.at2(kind)));
}
template <typename K, typename... F>
void line(Text& t, const field::NumberColour<F...>& f, const K& kind) {
  t.line(f.keyword, num(f.at_number(kind)), paint_text(f.at_colour(kind)));
}
template <typename K, typename... F>
void line(Text& t, const field::Stops<F...>& f, const K& kind) {
  // One line for each stop under the same keyword, in stored order; an empty list writes nothing.
  for (const Stop& stop : f.at(kind)) t.line(f.keyword, num(stop.position), paint_text(stop.paint));
}

template <typename K>
void write_fields(Text& t, const K& kind) {
  field::each(K::fields, [&](const auto& f) {
    if (wanted(f, kind)) line(t, f, kind);
  });
}

}  // namespace

// The value after a trip through the text: 1.00001 prints as "1" and comes back as 1. read_number
// refuses "NaN" and "inf", so those fall back to the value itself.
float written(float value) { return detail::read_number(num(value)).value_or(value); }

std::string num(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Room for the largest float's 39 digits, a sign, a point and four decimals.
  char buffer[64];
  char* end;
  // The bound keeps the cast within 64 bits. Whole values from 10^9 up take the other branch: 2e9
  // gives "2000000000.0000", and the trimming stops at the point, so the zeros before it survive.
  if (std::trunc(value) == value && std::fabs(value) < 1e9f) {
    end = std::to_chars(buffer, std::end(buffer), static_cast<std::int64_t>(value)).ptr;
  } else {
    // Fixed point with four decimals, rounded from the float's exact value.
    end = std::to_chars(buffer, std::end(buffer), value, std::chars_format::fixed, 4).ptr;
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  std::string text(buffer, end);
  // A value that rounds to zero reads back as a zero; print it without a sign so
  // that it prints the same the second time.
  if (text == "-0") return "0";
  return text;
}

std::string color_text(std::array<std::uint8_t, 3> rgb, float intensity) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text = "#";
  for (std::uint8_t byte : rgb) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  // Compares the value as it will be read back, so 1.00001 is left out too, where a plain
  // comparison would append a redundant " 1".
  if (written(intensity) != 1) {
    text += ' ';
    text += num(intensity);
  }
  return text;
}

std::string write(const Preset& preset) {
  Text t;
  t.line("kesp", "1");
  for (const std::string& note : preset.notes) {
    // Through line, an empty note would become "# " with a trailing space.
    if (note.empty()) {
      t.raw("#\n");
    } else {
      t.line("#", note);
    }
  }
  t.line("name", detail::trim(preset.name));
  t.line("type", word(preset.kind));
  t.line("seed", whole(preset.seed));
  t.line("turn", num(preset.turn.yaw), num(preset.turn.pitch), num(preset.turn.roll));
  if (preset.crunch) {
    const Crunch& c = *preset.crunch;
    t.line("crunch", whole(c.colours), whole(c.pixels), num(c.dither));
  }
  for (const Layer& layer : preset.layers) {
    t.raw("\n");
    t.line("layer", layer.body.word(), "{");
    t.indent(true);
    write_fields(t, layer);
    // The visit hands over the body's concrete type, which selects that type's own field table.
    // These lines follow the fields common to the layer.
    std::visit([&](const auto& body) { write_fields(t, body); }, layer.body.value);
    // Must come before the brace, or it and the next layer's heading would be indented.
    t.indent(false);
    t.line("}");
  }
  return t.take();
}

}  // namespace nimbrell::kesp
