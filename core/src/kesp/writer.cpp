#include "kesp/writer.h"

#include <charconv>
#include <cmath>

#include "kesp/text_internal.h"

namespace nimbrell::kesp {
namespace {

// The value a reader gets back from num(value). The writer's conditions test
// this rather than the stored value, so that a value printing as its condition's
// boundary (a glow's strength of 0.00001 prints "0") is left out at once and a
// second writing gives the same text.
float as_written(float value) {
  return detail::read_number(num(value)).value_or(value);
}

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
  void indent(bool on) { indent_ = on ? "  " : ""; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  std::string_view indent_;
};

std::string paint_text(const Paint& paint) { return color_text(paint.rgb, paint.intensity); }

std::string whole(std::uint32_t value) { return std::to_string(value); }

void toward(Text& t, std::string_view keyword, const Dir& dir) {
  t.line(keyword, num(dir.yaw), num(dir.pitch));
}

void write_body(Text& t, const Gradient& g) {
  toward(t, "toward", g.toward);
  for (const Stop& stop : g.stops) t.line("stop", num(stop.position), paint_text(stop.paint));
}

void write_body(Text& t, const Light& l) {
  t.line("shape", word(l.shape));
  toward(t, "toward", l.toward);
  switch (l.shape) {
    case Shape::rect:
      t.line("size", num(l.width), num(l.height));
      if (as_written(l.spin) != 0) t.line("spin", num(l.spin));
      if (as_written(l.round) != 0) t.line("round", num(l.round));
      break;
    case Shape::ring:
      t.line("size", num(l.width));
      t.line("thickness", num(l.thickness));
      break;
    case Shape::disc:
      t.line("size", num(l.width));
      break;
  }
  t.line("softness", num(l.softness));
  if (as_written(l.glow.strength) != 0) t.line("glow", num(l.glow.strength), num(l.glow.reach));
  t.line("color", paint_text(l.color));
}

void write_body(Text& t, const Band& b) {
  toward(t, "toward", b.toward);
  t.line("at", num(b.at));
  t.line("width", num(b.width));
  t.line("softness", num(b.softness));
  if (b.floor) t.line("floor");
  t.line("color", paint_text(b.color));
}

void write_body(Text& t, const Noise& n) {
  t.line("scale", num(n.scale));
  t.line("detail", whole(n.detail));
  if (n.seed != 0) t.line("seed", whole(n.seed));
  if (as_written(n.contrast) != 1) t.line("contrast", num(n.contrast));
  t.line("low", paint_text(n.low));
  t.line("high", paint_text(n.high));
}

void write_body(Text& t, const Sun& s) {
  toward(t, "toward", s.toward);
  t.line("size", num(s.size));
  t.line("softness", num(s.softness));
  t.line("glow", num(s.glow.strength), num(s.glow.reach));
  t.line("color", paint_text(s.color));
  t.line("light", num(s.light));
}

void write_body(Text& t, const Clouds& c) {
  t.line("height", num(c.height));
  t.line("scale", num(c.scale));
  t.line("cover", num(c.cover));
  t.line("softness", num(c.softness));
  t.line("detail", whole(c.detail));
  if (c.seed != 0) t.line("seed", whole(c.seed));
  t.line("color", paint_text(c.color));
  t.line("shade", paint_text(c.shade));
}

void write_body(Text& t, const Terrain& r) {
  t.line("scale", num(r.scale));
  t.line("height", num(r.height));
  t.line("detail", whole(r.detail));
  if (r.seed != 0) t.line("seed", whole(r.seed));
  t.line("ridges", num(r.ridges));
  t.line("power", num(r.power));
  if (as_written(r.terrace_steps) > 0)
    t.line("terrace", num(r.terrace_steps), num(r.terrace_softness));
  if (as_written(r.craters) > 0) t.line("craters", num(r.craters));
  if (as_written(r.dunes_height) > 0) t.line("dunes", num(r.dunes_spacing), num(r.dunes_height));
  if (as_written(r.basin_depth) > 0) t.line("basin", num(r.basin_radius), num(r.basin_depth));
  t.line("eye", num(r.eye));
  t.line("low", paint_text(r.low));
  t.line("high", paint_text(r.high));
  t.line("cliff", paint_text(r.cliff));
  t.line("cliffs", num(r.cliffs));
  if (as_written(r.snowline) < 1) {
    t.line("snow", paint_text(r.snow));
    t.line("snowline", num(r.snowline));
  }
  t.line("grain", num(r.grain));
  t.line("ambient", num(r.ambient));
}

void write_body(Text& t, const Water& w) {
  t.line("level", num(w.level));
  t.line("color", paint_text(w.color));
  t.line("mirror", num(w.mirror));
  t.line("ripples", num(w.ripples));
}

void write_body(Text& t, const Lava& l) {
  t.line("level", num(l.level));
  t.line("color", paint_text(l.color));
  t.line("crust", paint_text(l.crust));
  t.line("scale", num(l.scale));
  t.line("glow", num(l.glow.strength), num(l.glow.reach));
}

void write_body(Text& t, const Haze& h) {
  t.line("color", paint_text(h.color));
  t.line("density", num(h.density));
  t.line("height", num(h.height));
  t.line("sun", num(h.sun));
}

void write_body(Text& t, const Stars& s) {
  t.line("density", num(s.density));
  t.line("size", num(s.size));
  t.line("brightness", num(s.brightness));
  t.line("spikes", num(s.spikes));
  if (s.seed != 0) t.line("seed", whole(s.seed));
  t.line("warm", paint_text(s.warm));
  t.line("cool", paint_text(s.cool));
}

void write_body(Text& t, const Nebula& n) {
  t.line("scale", num(n.scale));
  t.line("detail", whole(n.detail));
  if (n.seed != 0) t.line("seed", whole(n.seed));
  t.line("warp", num(n.warp));
  t.line("cover", num(n.cover));
  t.line("dust", num(n.dust));
  t.line("inner", paint_text(n.inner));
  t.line("outer", paint_text(n.outer));
}

void write_body(Text& t, const Galaxy& g) {
  toward(t, "toward", g.toward);
  t.line("width", num(g.width));
  t.line("scale", num(g.scale));
  t.line("dust", num(g.dust));
  if (g.seed != 0) t.line("seed", whole(g.seed));
  t.line("color", paint_text(g.color));
}

void write_body(Text& t, const Planet& p) {
  toward(t, "toward", p.toward);
  t.line("size", num(p.size));
  toward(t, "axis", p.axis);
  t.line("surface", word(p.surface));
  t.line("detail", whole(p.detail));
  if (p.seed != 0) t.line("seed", whole(p.seed));
  t.line("low", paint_text(p.low));
  t.line("high", paint_text(p.high));
  if (as_written(p.atmosphere) > 0)
    t.line("atmosphere", num(p.atmosphere), paint_text(p.atmosphere_colour));
  if (as_written(p.clouds) > 0) t.line("clouds", num(p.clouds));
  if (as_written(p.night.intensity) > 0) t.line("night", paint_text(p.night));
  if (as_written(p.rings_outer) > as_written(p.rings_inner)) {
    t.line("rings", num(p.rings_inner), num(p.rings_outer), num(p.rings_opacity));
    t.line("ring", paint_text(p.ring));
  }
}

void write_body(Text&, const Calibration&) {}

}  // namespace

std::string num(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Room for the largest float's 39 digits, a sign, a point and four decimals.
  char buffer[64];
  char* end;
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
  if (as_written(intensity) != 1) {
    text += ' ';
    text += num(intensity);
  }
  return text;
}

std::string write(const Preset& preset) {
  Text t;
  t.line("kesp", "1");
  for (const std::string& note : preset.notes) {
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
    if (layer.hidden) t.line("hidden");
    if (layer.blend != layer.body.default_blend()) t.line("blend", word(layer.blend));
    if (as_written(layer.opacity) != 1) t.line("opacity", num(layer.opacity));
    std::visit([&](const auto& body) { write_body(t, body); }, layer.body.value);
    t.indent(false);
    t.line("}");
  }
  return t.take();
}

}  // namespace nimbrell::kesp
