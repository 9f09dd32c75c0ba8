/*
 * Reads preset text in one pass, line by line. `parse` keeps the state: whether the version line
 * has been seen, which layer is open and where it began. Each keyword line becomes an `Op`, which
 * goes to `layer_op` while a layer is open and to `header_op` otherwise. `layer_op` searches field
 * tables, and the type of the matching entry picks the `read` overload that checks the arguments
 * and stores them. A failure travels back as an `Error` through every step, and fields are
 * assigned only after their line's checks have passed.
 */
#include "kesp/reader.h"

#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "kesp/catalogue.h"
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
    // The count is checked before any token is parsed, so a wrong count is reported ahead of a
    // malformed number.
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
    // Both ends are included. A NaN fails both comparisons and so ends in the error.
    if (lo <= value && value <= hi) return std::nullopt;
    return err(std::string(label) + " runs from " + num(lo) + " to " + num(hi));
  }

  // One number in [lo, hi], labelled by the keyword unless a label is given.
  Failure set(float& field, float lo, float hi, std::string_view label = {}) const {
    auto value = numbers<1>();
    if (!value) return value.error();
    // An empty label stands for "use the keyword", so a caller passes one only when the message
    // should name something else.
    if (auto failure = within(value.value()[0], lo, hi, label.empty() ? keyword_ : label))
      return failure;
    field = value.value()[0];
    return std::nullopt;
  }

  // Two numbers in the order of `Dir`'s members; no range is applied here.
  Failure set(Dir& field) const {
    auto value = numbers<2>();
    if (!value) return value.error();
    field = {value.value()[0], value.value()[1]};
    return std::nullopt;
  }

  // A colour token and an optional intensity, from the given tokens.
  Result<Paint, Error> paint(Tokens tokens) const {
    if (tokens.empty() || tokens.size() > 2) {
      return err(quoted(keyword_) + " takes a #rrggbb colour and maybe an intensity");
    }
    // When the intensity is left out, the one `Paint` starts with stays.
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

  // A flag keyword that takes no argument.
  Failure set_flag(bool& field) const {
    // The keyword's presence alone sets the flag, so repeating it changes nothing and no line can
    // clear it.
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
  // Takes exactly `#` and six hex digits in either case. `#ff8000` gives 255, 128, 0: for i = 1
  // the digits are token[3] and token[4], 8 * 16 + 0 = 128. On a bad digit the earlier channels
  // may already be written, so the caller must drop `rgb` when this returns false.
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

  // The keyword and arguments are views into the text and into the token list `parse` builds for
  // the line, so an `Op` must not outlive that line.
  std::uint32_t line_;
  std::string_view keyword_;
  Tokens args_;
};

// Each form's reading of a field's line into the open layer's kind.

// "{first}, {second} or {last}": an enumeration's words for its messages.
template <typename E>
std::string choices() {
  auto all = words(E{});
  std::string text;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The separator goes before each word but the first, and the last one gets " or ": three words
    // read "a, b or c", two read "a or b".
    if (i > 0) text += i + 1 == all.size() ? " or " : ", ";
    text += all[i];
  }
  return text;
}

// The range check of one number, labelled by the keyword unless the range says.
Failure within(const Op& op, float value, const field::Range& range) {
  // A range marked `any` accepts every value, so its `lo` and `hi` are not consulted.
  if (range.any) return std::nullopt;
  return op.within(value, range.lo, range.hi, range.label.empty() ? op.keyword() : range.label);
}

Failure check(const Op& op, float value, const field::Part& part) {
  // A part with a `whole_message` must be a whole number as well as in range, and that one message
  // covers both failures. 2.5 fails because truncating it gives 2.
  if (part.whole_message.empty()) return within(op, value, part.range);
  if (value == std::trunc(value) && part.range.holds(value)) return std::nullopt;
  return op.err(std::string(part.whole_message));
}

template <typename K, typename... F>
Failure read(const field::Number<F...>& f, K& kind, const Op& op) {
  auto value = op.numbers<1>();
  if (!value) return value.error();
  if (auto failure = within(op, value.value()[0], f.range)) return failure;
  f.at(kind) = value.value()[0];
  return std::nullopt;
}

template <typename K, typename... F>
Failure read(const field::Whole<F...>& f, K& kind, const Op& op) {
  if (op.args().size() != 1) return op.err(quoted(f.keyword) + " takes a whole number");
  auto value = op.whole(op.args()[0]);
  if (!value) return value.error();
  // The float is only for the range check. Above 16,777,216 it may round, but the field receives
  // the exact integer.
  if (auto failure = within(op, static_cast<float>(value.value()), f.range)) return failure;
  f.at(kind) = value.value();
  return std::nullopt;
}

template <typename K, typename... F>
Failure read(const field::Colour<F...>& f, K& kind, const Op& op) {
  return op.set(f.at(kind));
}

template <typename K, typename... F>
Failure read(const field::Direction<F...>& f, K& kind, const Op& op) {
  return op.set(f.at(kind));
}

template <typename K, typename... F>
Failure read(const field::Flag<F...>& f, K& kind, const Op& op) {
  return op.set_flag(f.at(kind));
}

template <typename K, typename E, typename... F>
Failure read(const field::Choice<E, F...>& f, K& kind, const Op& op) {
  // The accepted words in the message come from the enumeration itself, so a new word appears
  // there without a change here.
  return op.set_word(f.at(kind), f.what, choices<E>());
}

template <typename K, typename... F>
Failure read(const field::Pair<F...>& f, K& kind, const Op& op) {
  auto value = op.numbers<2>();
  if (!value) return value.error();
  auto [a, b] = value.value();
  // Both parts are checked before either is stored, so a bad second number leaves the first field
  // as it was.
  if (auto failure = check(op, a, f.parts[0])) return failure;
  if (auto failure = check(op, b, f.parts[1])) return failure;
  f.at0(kind) = a;
  f.at1(kind) = b;
  return std::nullopt;
}

template <typename K, typename... F>
Failure read(const field::Extent<F...>& f, K& kind, const Op& op) {
  auto args = op.args();
  if (args.size() != 1 && args.size() != 2) return op.err(std::string(f.usage));
  std::array<float, 2> size{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto value = op.number(args[i]);
    if (!value) return value.error();
    size[i] = value.value();
  }
  // A single number serves for both sides: 30 alone is stored as width 30 and height 30.
  if (args.size() == 1) size[1] = size[0];
  for (float value : size) {
    if (!f.range.holds(value)) return op.err(std::string(f.range_message));
  }
  f.at_width(kind) = size[0];
  f.at_height(kind) = size[1];
  return std::nullopt;
}

template <typename K, typename... F>
Failure read(const field::Interval<F...>& f, K& kind, const Op& op) {
  auto value = op.numbers<3>();
  if (!value) return value.error();
  auto [lo, hi, third] = value.value();
  // The first part's range bounds both ends of the interval; the second part's range is not
  // consulted.
  const field::Range& bounds = f.parts[0].range;
  // Tests the ends and their order together, under one message. With bounds 0 to 5, the pair 2 3
  // passes, 3 3 passes too, and 3 2 fails. Written as a negated "all hold", it also turns away a
  // NaN.
  if (!(lo >= bounds.lo && lo <= bounds.hi && lo <= hi && hi <= bounds.hi)) {
    return op.err(std::string(f.order_message));
  }
  if (auto failure = check(op, third, f.parts[2])) return failure;
  f.at0(kind) = lo;
  f.at1(kind) = hi;
  f.at2(kind) = third;
  return std::nullopt;
}

template <typename K, typename... F>
Failure read(const field::NumberColour<F...>& f, K& kind, const Op& op) {
  // This must come first: both `args()[0]` and `subspan(1)` below need at least one argument.
  if (op.args().empty()) return op.err(std::string(f.usage));
  auto number = op.number(op.args()[0]);
  if (!number) return number.error();
  auto colour = op.paint(op.args().subspan(1));
  if (!colour) return colour.error();
  // The range is checked after the colour is parsed, so a line wrong in both reports the colour.
  if (auto failure = check(op, number.value(), f.number)) return failure;
  f.at_number(kind) = number.value();
  f.at_colour(kind) = colour.value();
  return std::nullopt;
}

template <typename K, typename... F>
Failure read(const field::Stops<F...>& f, K& kind, const Op& op) {
  if (op.args().empty()) return op.err(std::string(f.usage));
  auto position = op.number(op.args()[0]);
  if (!position) return position.error();
  if (auto failure = within(op, position.value(), f.position)) return failure;
  auto paint = op.paint(op.args().subspan(1));
  if (!paint) return paint.error();
  // Counted before adding, so the eighth stop is accepted and the ninth refused.
  if (f.at(kind).size() >= kMaxStops) return op.err("a gradient holds at most 8 stops");
  // The stops stay sorted by position after each line, so the text may list them in any order.
  add_stop(kind, Stop{position.value(), paint.value()});
  return Failure{};
}

// The open layer's kind takes a keyword when its table holds a field of that
// keyword, whatever the kind's other values (a disc light reads a spin too).
// `Unknown` marks a keyword the kind does not take; layer_op turns it into the
// layer's message.
struct Unknown {};
using Applied = std::variant<Failure, Unknown>;

template <typename K>
Applied apply(K& kind, const Op& op) {
  // Two results are kept apart: `known` says whether the table has the keyword, `failure` whether
  // its arguments were bad. An empty `failure` alone would not tell success from an unknown
  // keyword.
  Failure failure;
  bool known = field::find(K::fields, op.keyword(),
                           [&](const auto& f) { failure = read(f, kind, op); });
  if (!known) return Unknown{};
  return failure;
}

// Applies one keyword line to the open layer.
Failure layer_op(Layer& layer, const Op& op) {
  auto k = op.keyword();
  Failure failure;
  // The fields shared by all layers are tried first, so they win over a kind's field with the same
  // keyword.
  if (field::find(Layer::fields, k, [&](const auto& f) { failure = read(f, layer, op); })) {
    return failure;
  }
  // `visit` hands `apply` the concrete kind, which selects that kind's own table.
  Applied applied = std::visit([&](auto& body) { return apply(body, op); }, layer.body.value);
  if (auto* failure = std::get_if<Failure>(&applied)) return *failure;
  return op.err(quoted(k) + " is not an operation of a " + std::string(layer.body.word()) + " layer");
}

// Header keywords, while no layer is open.
Failure header_op(Preset& preset, const Op& op, std::string_view line) {
  // Runs whenever no layer is open, so these keywords are also accepted between and after layers.
  // A repeated keyword replaces the earlier value.
  auto k = op.keyword();
  auto args = op.args();
  if (k == "name") {
    // Taken from the line rather than the tokens, so spacing inside the name survives. Cutting off
    // `k.size()` characters works because the line is already trimmed and begins with the keyword.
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
    // 0 is let through separately because it lies outside 8 to 4096; 1 to 7 are refused.
    if (pixels.value() != 0 && (pixels.value() < 8 || pixels.value() > 4096)) {
      return op.err("crunch's pixels are 0 (the export's own) or 8 to 4096");
    }
    auto dither = op.number(args[2]);
    if (!dither) return dither.error();
    if (auto failure = op.within(dither.value(), 0, 1, "crunch's dither")) return failure;
    // Assigned only once all three values have passed, so `crunch` is either complete or absent.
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
  // A new `Preset` comes with a gradient layer. Without this it would precede the layers read from
  // the text; a text with no layers gives an empty list.
  preset.layers.clear();
  // Holds the layer being read until its `}`; only then does it join `preset.layers`.
  std::optional<Layer> open;
  std::uint32_t open_line = 0;
  bool format_read = false;
  bool layer_closed = false;

  std::uint32_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view raw = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Without a final newline, `at` moves to the end of the text and the loop stops after this
    // line.
    at = end == std::string_view::npos ? text.size() : end + 1;
    // Counted before blank lines are skipped, so error numbers match the lines an editor shows.
    ++number;
    // Drops the carriage return of a Windows line ending.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = detail::trim(raw);
    if (line.empty()) continue;
    std::vector<std::string_view> tokens = detail::split(line);

    // The first line that isn't blank must be the version line; even a comment ahead of it is an
    // error.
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

    // Only a `#` at the start of a line makes a comment, so colours among the arguments are
    // unaffected.
    if (line.front() == '#') {
      // Comments before the first layer are kept as notes; those inside or after a layer are
      // dropped.
      if (!open && !layer_closed) {
        std::string_view note = line.substr(1);
        // Removes one space at most, so any further indentation stays part of the note.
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
        // The stops were emptied when the layer opened, so a gradient block without a `stop` line
        // ends here. The error names the opening line, not the `}`.
        if (auto* gradient = std::get_if<Gradient>(&open->body.value); gradient && gradient->stops.empty()) {
          return Error{open_line, "a gradient needs at least one stop"};
        }
        preset.layers.push_back(std::move(*open));
        // Moving the layer out leaves the optional engaged; without the reset, later lines would
        // still go to the closed layer.
        open.reset();
        layer_closed = true;
        continue;
      }
      if (auto failure = layer_op(*open, op)) return *failure;
      continue;
    }

    if (keyword == "}") return Error{number, "a `}` with no layer open"};
    if (keyword == "layer") {
      // The brace must be a token of its own at the end of the line.
      if (tokens.size() != 3 || tokens[2] != "{") return Error{number, "a layer opens as `layer <kind> {`"};
      auto body = Body::from_word(tokens[1]);
      if (!body) return Error{number, quoted(tokens[1]) + " is not a kind of layer: " + kinds_list()};
      // Only closed layers are in the list, so with 32 stored the opening of a 33rd fails.
      if (preset.layers.size() >= kMaxLayers) return Error{number, "more than 32 layers"};
      // Removes the default stops, so that the text's own stops don't mix with them.
      if (auto* gradient = std::get_if<Gradient>(&body->value)) gradient->stops.clear();
      // Starts with the kind's default blend, which a `blend` line inside the block can replace.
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
