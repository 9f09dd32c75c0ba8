#include "kesp/reader.h"

#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "kesp/text_internal.h"
#include "kesp/writer.h"

namespace nimbrell::kesp {
namespace {

using Tokens = std::span<const std::string_view>;
using Failure = std::optional<Error>;

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

// One keyword line being applied: its number, keyword and arguments. Its
// methods read the arguments into fields and return the line's error, if any.
class Op {
 public:
  Op(std::uint32_t line, std::string_view keyword, Tokens args)
      : line_(line), keyword_(keyword), args_(args) {}

  std::string_view keyword() const { return keyword_; }
  Tokens args() const { return args_; }

  Error err(std::string message) const { return Error{line_, std::move(message)}; }

  // Exactly N numbers.
  template <std::size_t N>
  Result<std::array<float, N>, Error> numbers() const {
    if (args_.size() != N) {
      return err(quoted(keyword_) + " takes " + std::to_string(N) + (N == 1 ? " number" : " numbers"));
    }
    std::array<float, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
      auto value = number(args_[i]);
      if (!value) return value.error();
      values[i] = value.value();
    }
    return values;
  }

  Result<float, Error> number(std::string_view token) const {
    if (auto value = detail::read_number(token)) return *value;
    return err(quoted(token) + " is not a number");
  }

  Result<std::uint32_t, Error> whole(std::string_view token) const {
    if (auto value = detail::read_whole(token)) return *value;
    return err(quoted(token) + " is not a whole number from 0");
  }

  // lo <= value <= hi, else "{label} runs from {lo} to {hi}".
  Failure within(float value, float lo, float hi, std::string_view label) const {
    if (lo <= value && value <= hi) return std::nullopt;
    return err(std::string(label) + " runs from " + num(lo) + " to " + num(hi));
  }

  // One number in [lo, hi], labelled by the keyword unless a label is given.
  Failure set(float& field, float lo, float hi, std::string_view label = {}) const {
    auto value = numbers<1>();
    if (!value) return value.error();
    if (auto failure = within(value.value()[0], lo, hi, label.empty() ? keyword_ : label))
      return failure;
    field = value.value()[0];
    return std::nullopt;
  }

  // One number, any finite value.
  Failure set_any(float& field) const {
    auto value = numbers<1>();
    if (!value) return value.error();
    field = value.value()[0];
    return std::nullopt;
  }

  Failure set(Dir& field) const {
    auto value = numbers<2>();
    if (!value) return value.error();
    field = {value.value()[0], value.value()[1]};
    return std::nullopt;
  }

  Failure set_glow(Glow& field, float strength_max, float reach_max) const {
    auto value = numbers<2>();
    if (!value) return value.error();
    auto [strength, reach] = value.value();
    if (auto failure = within(strength, 0, strength_max, "a glow's strength")) return failure;
    if (auto failure = within(reach, 0, reach_max, "a glow's reach")) return failure;
    field = {strength, reach};
    return std::nullopt;
  }

  // Two numbers, each checked against its own range and label.
  Failure set_pair(float& first, float first_lo, float first_hi, std::string_view first_label,
                   float& second, float second_lo, float second_hi,
                   std::string_view second_label) const {
    auto value = numbers<2>();
    if (!value) return value.error();
    auto [a, b] = value.value();
    if (auto failure = within(a, first_lo, first_hi, first_label)) return failure;
    if (auto failure = within(b, second_lo, second_hi, second_label)) return failure;
    first = a;
    second = b;
    return std::nullopt;
  }

  // A colour token and an optional intensity, from the given tokens.
  Result<Paint, Error> paint(Tokens tokens) const {
    if (tokens.empty() || tokens.size() > 2) {
      return err(quoted(keyword_) + " takes a #rrggbb colour and maybe an intensity");
    }
    Paint paint;
    if (!read_colour(tokens[0], paint.rgb)) {
      return err(quoted(tokens[0]) + " is not a #rrggbb colour");
    }
    if (tokens.size() == 2) {
      auto intensity = number(tokens[1]);
      if (!intensity) return intensity.error();
      if (intensity.value() < 0) return err("an intensity is 0 or more");
      paint.intensity = intensity.value();
    }
    return paint;
  }

  Failure set(Paint& field) const {
    auto value = paint(args_);
    if (!value) return value.error();
    field = value.value();
    return std::nullopt;
  }

  Failure set_seed(std::uint32_t& field) const {
    if (args_.size() != 1) return err("`seed` takes a whole number");
    auto value = whole(args_[0]);
    if (!value) return value.error();
    field = value.value();
    return std::nullopt;
  }

  Failure set_detail(std::uint32_t& field) const {
    if (args_.size() != 1) return err("`detail` takes a whole number");
    auto value = whole(args_[0]);
    if (!value) return value.error();
    if (value.value() < 1 || value.value() > 8) return err("detail runs from 1 to 8");
    field = value.value();
    return std::nullopt;
  }

  // A flag keyword that takes no argument.
  Failure set_flag(bool& field) const {
    if (!args_.empty()) return err(quoted(keyword_) + " takes nothing");
    field = true;
    return std::nullopt;
  }

  // One word of an enumeration, with the enumeration's two messages.
  template <typename E>
  Failure set_word(E& field, std::string_view what, std::string_view choices) const {
    if (args_.size() != 1) return err(quoted(keyword_) + " takes " + std::string(choices));
    auto value = from_word<E>(args_[0]);
    if (!value) return err(quoted(args_[0]) + " is not " + std::string(what) + ": " + std::string(choices));
    field = *value;
    return std::nullopt;
  }

 private:
  static bool read_colour(std::string_view token, std::array<std::uint8_t, 3>& rgb) {
    if (token.size() != 7 || token[0] != '#') return false;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    for (std::size_t i = 0; i < 3; ++i) {
      int high = hex(token[1 + 2 * i]);
      int low = hex(token[2 + 2 * i]);
      if (high < 0 || low < 0) return false;
      rgb[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
  }

  std::uint32_t line_;
  std::string_view keyword_;
  Tokens args_;
};

// Each kind's keywords. `nullopt` from `unknown` marks a keyword the kind does
// not take; apply() turns that into the layer's message.
struct Unknown {};
using Applied = std::variant<Failure, Unknown>;

Applied apply(Gradient& g, const Op& op) {
  auto k = op.keyword();
  if (k == "toward") return op.set(g.toward);
  if (k == "stop") {
    if (op.args().empty()) return op.err("`stop` takes a position, a #rrggbb colour and maybe an intensity");
    auto position = op.number(op.args()[0]);
    if (!position) return position.error();
    if (auto failure = op.within(position.value(), 0, 1, "a stop's position")) return failure;
    auto paint = op.paint(op.args().subspan(1));
    if (!paint) return paint.error();
    if (g.stops.size() >= kMaxStops) return op.err("a gradient holds at most 8 stops");
    add_stop(g, Stop{position.value(), paint.value()});
    return Failure{};
  }
  return Unknown{};
}

Applied apply(Light& l, const Op& op) {
  auto k = op.keyword();
  if (k == "shape") return op.set_word(l.shape, "a shape", "disc, ring or rect");
  if (k == "toward") return op.set(l.toward);
  if (k == "size") {
    auto args = op.args();
    if (args.size() != 1 && args.size() != 2) return op.err("`size` takes a radius, or a width and a height");
    std::array<float, 2> size{};
    for (std::size_t i = 0; i < args.size(); ++i) {
      auto value = op.number(args[i]);
      if (!value) return value.error();
      size[i] = value.value();
    }
    if (args.size() == 1) size[1] = size[0];
    for (float value : size) {
      if (!(value >= 0 && value <= 360)) return op.err("a size runs from 0 to 360 degrees");
    }
    l.width = size[0];
    l.height = size[1];
    return Failure{};
  }
  if (k == "spin") return op.set_any(l.spin);
  if (k == "round") return op.set(l.round, 0, 180);
  if (k == "thickness") return op.set(l.thickness, 0, 180);
  if (k == "softness") return op.set(l.softness, 0, 180);
  if (k == "glow") return op.set_glow(l.glow, 1, 180);
  if (k == "color") return op.set(l.color);
  return Unknown{};
}

Applied apply(Band& b, const Op& op) {
  auto k = op.keyword();
  if (k == "toward") return op.set(b.toward);
  if (k == "at") return op.set(b.at, -90, 90);
  if (k == "width") return op.set(b.width, 0, 180);
  if (k == "softness") return op.set(b.softness, 0, 180);
  if (k == "floor") return op.set_flag(b.floor);
  if (k == "color") return op.set(b.color);
  return Unknown{};
}

Applied apply(Noise& n, const Op& op) {
  auto k = op.keyword();
  if (k == "low") return op.set(n.low);
  if (k == "high") return op.set(n.high);
  if (k == "scale") return op.set(n.scale, 0.01f, 1000);
  if (k == "detail") return op.set_detail(n.detail);
  if (k == "seed") return op.set_seed(n.seed);
  if (k == "contrast") return op.set(n.contrast, 0, 100);
  return Unknown{};
}

Applied apply(Sun& s, const Op& op) {
  auto k = op.keyword();
  if (k == "toward") return op.set(s.toward);
  if (k == "size") return op.set(s.size, 0, 90, "a sun's size");
  if (k == "softness") return op.set(s.softness, 0, 180);
  if (k == "glow") return op.set_glow(s.glow, 1, 180);
  if (k == "color") return op.set(s.color);
  if (k == "light") return op.set(s.light, 0, 100);
  return Unknown{};
}

Applied apply(Clouds& c, const Op& op) {
  auto k = op.keyword();
  if (k == "color") return op.set(c.color);
  if (k == "shade") return op.set(c.shade);
  if (k == "height") return op.set(c.height, 1, 100000);
  if (k == "scale") return op.set(c.scale, 1, 100000);
  if (k == "cover") return op.set(c.cover, 0, 1);
  if (k == "softness") return op.set(c.softness, 0, 1);
  if (k == "detail") return op.set_detail(c.detail);
  if (k == "seed") return op.set_seed(c.seed);
  return Unknown{};
}

Applied apply(Terrain& t, const Op& op) {
  auto k = op.keyword();
  if (k == "scale") return op.set(t.scale, 1, 100000);
  if (k == "height") return op.set(t.height, 1, 100000);
  if (k == "detail") return op.set_detail(t.detail);
  if (k == "seed") return op.set_seed(t.seed);
  if (k == "ridges") return op.set(t.ridges, 0, 1);
  if (k == "power") return op.set(t.power, 0.1f, 8);
  if (k == "terrace") {
    auto value = op.numbers<2>();
    if (!value) return value.error();
    auto [steps, softness] = value.value();
    if (!(steps == std::trunc(steps) && steps >= 0 && steps <= 64)) {
      return op.err("a terrace's steps are a whole number from 0 to 64");
    }
    if (auto failure = op.within(softness, 0, 1, "a terrace's softness")) return failure;
    t.terrace_steps = steps;
    t.terrace_softness = softness;
    return Failure{};
  }
  if (k == "craters") return op.set(t.craters, 0, 1);
  if (k == "dunes") {
    return op.set_pair(t.dunes_spacing, 1, 100000, "dunes' spacing", t.dunes_height, 0, 1,
                       "dunes' height");
  }
  if (k == "basin") {
    return op.set_pair(t.basin_radius, 0, 100000, "a basin's radius", t.basin_depth, 0, 1,
                       "a basin's depth");
  }
  if (k == "eye") return op.set(t.eye, 0, 100000);
  if (k == "low") return op.set(t.low);
  if (k == "high") return op.set(t.high);
  if (k == "cliff") return op.set(t.cliff);
  if (k == "snow") return op.set(t.snow);
  if (k == "cliffs") return op.set(t.cliffs, 0, 90);
  if (k == "snowline") return op.set(t.snowline, 0, 1);
  if (k == "grain") return op.set(t.grain, 0, 1);
  if (k == "ambient") return op.set(t.ambient, 0, 10);
  return Unknown{};
}

Applied apply(Water& w, const Op& op) {
  auto k = op.keyword();
  if (k == "level") return op.set(w.level, -100000, 100000);
  if (k == "color") return op.set(w.color);
  if (k == "mirror") return op.set(w.mirror, 0, 1);
  if (k == "ripples") return op.set(w.ripples, 0, 1);
  return Unknown{};
}

Applied apply(Lava& l, const Op& op) {
  auto k = op.keyword();
  if (k == "level") return op.set(l.level, -100000, 100000);
  if (k == "color") return op.set(l.color);
  if (k == "crust") return op.set(l.crust);
  if (k == "scale") return op.set(l.scale, 1, 100000);
  if (k == "glow") return op.set_glow(l.glow, 10, 100000);
  return Unknown{};
}

Applied apply(Haze& h, const Op& op) {
  auto k = op.keyword();
  if (k == "color") return op.set(h.color);
  if (k == "density") return op.set(h.density, 0, 100);
  if (k == "height") return op.set(h.height, 1, 100000);
  if (k == "sun") return op.set(h.sun, 0, 1);
  return Unknown{};
}

Applied apply(Stars& s, const Op& op) {
  auto k = op.keyword();
  if (k == "warm") return op.set(s.warm);
  if (k == "cool") return op.set(s.cool);
  if (k == "density") return op.set(s.density, 0.001f, 1000);
  if (k == "size") return op.set(s.size, 0, 10, "a star's size");
  if (k == "brightness") return op.set(s.brightness, 0, 1000);
  if (k == "spikes") return op.set(s.spikes, 0, 1);
  if (k == "seed") return op.set_seed(s.seed);
  return Unknown{};
}

Applied apply(Nebula& n, const Op& op) {
  auto k = op.keyword();
  if (k == "inner") return op.set(n.inner);
  if (k == "outer") return op.set(n.outer);
  if (k == "scale") return op.set(n.scale, 0.01f, 1000);
  if (k == "detail") return op.set_detail(n.detail);
  if (k == "seed") return op.set_seed(n.seed);
  if (k == "warp") return op.set(n.warp, 0, 4);
  if (k == "cover") return op.set(n.cover, 0, 1);
  if (k == "dust") return op.set(n.dust, 0, 1);
  return Unknown{};
}

Applied apply(Galaxy& g, const Op& op) {
  auto k = op.keyword();
  if (k == "toward") return op.set(g.toward);
  if (k == "color") return op.set(g.color);
  if (k == "width") return op.set(g.width, 0, 180);
  if (k == "scale") return op.set(g.scale, 0.01f, 1000);
  if (k == "dust") return op.set(g.dust, 0, 1);
  if (k == "seed") return op.set_seed(g.seed);
  return Unknown{};
}

Applied apply(Planet& p, const Op& op) {
  auto k = op.keyword();
  if (k == "toward") return op.set(p.toward);
  if (k == "size") return op.set(p.size, 0.01f, 89, "a planet's size");
  if (k == "axis") return op.set(p.axis);
  if (k == "surface") return op.set_word(p.surface, "a surface", "rock, gas, ice or lava");
  if (k == "detail") return op.set_detail(p.detail);
  if (k == "seed") return op.set_seed(p.seed);
  if (k == "low") return op.set(p.low);
  if (k == "high") return op.set(p.high);
  if (k == "atmosphere") {
    if (op.args().empty()) {
      return op.err("`atmosphere` takes a thickness, a #rrggbb colour and maybe an intensity");
    }
    auto thickness = op.number(op.args()[0]);
    if (!thickness) return thickness.error();
    auto colour = op.paint(op.args().subspan(1));
    if (!colour) return colour.error();
    if (auto failure = op.within(thickness.value(), 0, 1, "an atmosphere's thickness")) return failure;
    p.atmosphere = thickness.value();
    p.atmosphere_colour = colour.value();
    return Failure{};
  }
  if (k == "clouds") return op.set(p.clouds, 0, 1);
  if (k == "night") return op.set(p.night);
  if (k == "ring") return op.set(p.ring);
  if (k == "rings") {
    auto value = op.numbers<3>();
    if (!value) return value.error();
    auto [inner, outer, opacity] = value.value();
    if (!(inner >= 1 && inner <= 20 && inner <= outer && outer <= 20)) {
      return op.err("rings run from 1 to 20 of the planet's radii, the inner first");
    }
    if (auto failure = op.within(opacity, 0, 1, "the rings' opacity")) return failure;
    p.rings_inner = inner;
    p.rings_outer = outer;
    p.rings_opacity = opacity;
    return Failure{};
  }
  return Unknown{};
}

Applied apply(Calibration&, const Op&) { return Unknown{}; }

// Applies one keyword line to the open layer.
Failure layer_op(Layer& layer, const Op& op) {
  auto k = op.keyword();
  if (k == "hidden") return op.set_flag(layer.hidden);
  if (k == "blend") return op.set_word(layer.blend, "a blend", "normal, add, multiply or screen");
  if (k == "opacity") return op.set(layer.opacity, 0, 1);
  Applied applied = std::visit([&](auto& body) { return apply(body, op); }, layer.body.value);
  if (auto* failure = std::get_if<Failure>(&applied)) return *failure;
  return op.err(quoted(k) + " is not an operation of a " + std::string(layer.body.word()) + " layer");
}

// Header keywords, while no layer is open.
Failure header_op(Preset& preset, const Op& op, std::string_view line) {
  auto k = op.keyword();
  auto args = op.args();
  if (k == "name") {
    std::string_view name = detail::trim(line.substr(k.size()));
    if (name.empty()) return op.err("`name` takes the preset's name");
    preset.name = std::string(name);
    return std::nullopt;
  }
  if (k == "type") return op.set_word(preset.kind, "a type", "abstract, space or landscape");
  if (k == "seed") return op.set_seed(preset.seed);
  if (k == "turn") {
    auto value = op.numbers<3>();
    if (!value) return value.error();
    preset.turn = {value.value()[0], value.value()[1], value.value()[2]};
    return std::nullopt;
  }
  if (k == "crunch") {
    if (args.size() != 3) {
      return op.err("`crunch` takes colours, a face's pixels (0 its own) and the dither");
    }
    auto colours = op.whole(args[0]);
    if (!colours) return colours.error();
    if (colours.value() < 2 || colours.value() > 256) return op.err("crunch's colours run from 2 to 256");
    auto pixels = op.whole(args[1]);
    if (!pixels) return pixels.error();
    if (pixels.value() != 0 && (pixels.value() < 8 || pixels.value() > 4096)) {
      return op.err("crunch's pixels are 0 (the export's own) or 8 to 4096");
    }
    auto dither = op.number(args[2]);
    if (!dither) return dither.error();
    if (auto failure = op.within(dither.value(), 0, 1, "crunch's dither")) return failure;
    preset.crunch = Crunch{colours.value(), pixels.value(), dither.value()};
    return std::nullopt;
  }
  return op.err(quoted(k) + " is not an operation here");
}

// The catalogue's words joined, for the unknown-kind message.
std::string kinds_list() {
  std::string list;
  for (std::string_view word : Body::catalogue_words()) {
    if (!list.empty()) list += ", ";
    list += word;
  }
  return list;
}

}  // namespace

std::string Error::display() const { return "line " + std::to_string(line) + ": " + message; }

Result<Preset, Error> parse(std::string_view text) {
  Preset preset;
  preset.layers.clear();
  std::optional<Layer> open;
  std::uint32_t open_line = 0;
  bool format_read = false;
  bool layer_closed = false;

  std::uint32_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view raw = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = detail::trim(raw);
    if (line.empty()) continue;
    std::vector<std::string_view> tokens = detail::split(line);

    if (!format_read) {
      if (tokens.size() != 2 || tokens[0] != "kesp") return Error{number, "a .kesp starts with `kesp 1`"};
      auto version = detail::read_whole(tokens[1]);
      if (!version) return Error{number, quoted(tokens[1]) + " is not a version number"};
      if (*version != 1) {
        return Error{number, "version " + std::to_string(*version) + ": this Nimbrell reads version 1"};
      }
      format_read = true;
      continue;
    }

    if (line.front() == '#') {
      if (!open && !layer_closed) {
        std::string_view note = line.substr(1);
        if (!note.empty() && note.front() == ' ') note.remove_prefix(1);
        preset.notes.emplace_back(note);
      }
      continue;
    }

    std::string_view keyword = tokens[0];
    Op op(number, keyword, Tokens(tokens).subspan(1));
    if (open) {
      if (keyword == "}") {
        if (tokens.size() != 1) return Error{number, "`}` stands alone on its line"};
        if (auto* gradient = std::get_if<Gradient>(&open->body.value); gradient && gradient->stops.empty()) {
          return Error{open_line, "a gradient needs at least one stop"};
        }
        preset.layers.push_back(std::move(*open));
        open.reset();
        layer_closed = true;
        continue;
      }
      if (auto failure = layer_op(*open, op)) return *failure;
      continue;
    }

    if (keyword == "}") return Error{number, "a `}` with no layer open"};
    if (keyword == "layer") {
      if (tokens.size() != 3 || tokens[2] != "{") return Error{number, "a layer opens as `layer <kind> {`"};
      auto body = Body::from_word(tokens[1]);
      if (!body) return Error{number, quoted(tokens[1]) + " is not a kind of layer: " + kinds_list()};
      if (preset.layers.size() >= kMaxLayers) return Error{number, "more than 32 layers"};
      if (auto* gradient = std::get_if<Gradient>(&body->value)) gradient->stops.clear();
      open = Layer::of(std::move(*body));
      open_line = number;
      continue;
    }
    if (auto failure = header_op(preset, op, line)) return *failure;
  }

  if (!format_read) return Error{1, "empty: a .kesp starts with `kesp 1`"};
  if (open) return Error{open_line, "this layer's `{` is never closed"};
  return preset;
}

}  // namespace nimbrell::kesp
