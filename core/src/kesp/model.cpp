/*
 * Ties each layer body's variant index, its tag, to its keyword, its default value and its place
 * in the catalogue. Text goes through a linear search of the word table to a tag, and the tag
 * picks the alternative to construct. The listing functions walk a separate catalogue order, so
 * display order can change without renumbering tags.
 */
#include "kesp/model.h"

#include <algorithm>
#include <array>
#include <bit>

namespace nimbrell::kesp {
namespace {

constexpr std::string_view kKindWords[] = {"abstract", "space", "landscape"};
constexpr std::string_view kBlendWords[] = {"normal", "add", "multiply", "screen"};
constexpr std::string_view kShapeWords[] = {"disc", "ring", "rect"};
constexpr std::string_view kSurfaceWords[] = {"rock", "gas", "ice", "lava"};

// By tag.
constexpr std::string_view kBodyWords[] = {
    "gradient", "light", "band",  "noise",  "sun",    "clouds", "terrain",    "water",
    "lava",     "haze",  "stars", "nebula", "galaxy", "planet", "calibration"};
// Checks the count only; the words must also follow the order of the variant's alternatives,
// because an index here selects the type to construct.
static_assert(std::size(kBodyWords) == std::variant_size_v<Body::Variant>);

// Tags in catalogue order.
constexpr std::size_t kCatalogue[] = {0, 4, 5, 9, 6, 7, 8, 10, 11, 12, 13, 1, 2, 3, 14};

// Built at compile time: the second catalogue entry is tag 4, so the second word is "sun".
constexpr auto kCatalogueWords = [] {
  std::array<std::string_view, std::size(kCatalogue)> words{};
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = kBodyWords[kCatalogue[i]];
  return words;
}();

template <std::size_t... I>
Body default_body(std::size_t tag, std::index_sequence<I...>) {
  Body body;
  ((tag == I ? (body.value.emplace<I>(), 0) : 0), ...);
  return body;
}

Body default_body(std::size_t tag) {
  return default_body(tag, std::make_index_sequence<std::variant_size_v<Body::Variant>>{});
}

// IEEE total order as an integer key: negative zero before positive zero.
std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  // Flips the lower 31 bits of negatives, so larger magnitudes sort lower: -0.0 becomes -1 and
  // +0.0 stays 0.
  return bits ^ ((bits >> 31) & 0x7fffffff);
}

}  // namespace

std::span<const std::string_view> words(Kind) { return kKindWords; }
std::span<const std::string_view> words(Blend) { return kBlendWords; }
std::span<const std::string_view> words(Shape) { return kShapeWords; }
std::span<const std::string_view> words(Surface) { return kSurfaceWords; }

std::vector<Body> Body::all() {
  std::vector<Body> bodies;
  bodies.reserve(std::size(kCatalogue));
  for (std::size_t tag : kCatalogue) bodies.push_back(default_body(tag));
  return bodies;
}

std::optional<Body> Body::from_word(std::string_view word) {
  for (std::size_t tag = 0; tag < std::size(kBodyWords); ++tag) {
    if (kBodyWords[tag] == word) return default_body(tag);
  }
  return std::nullopt;
}

std::span<const std::string_view> Body::catalogue_words() { return kCatalogueWords; }

std::string_view Body::word() const { return kBodyWords[tag()]; }

Blend Body::default_blend() const {
  bool adds = std::holds_alternative<Light>(value) || std::holds_alternative<Sun>(value) ||
              std::holds_alternative<Stars>(value);
  return adds ? Blend::add : Blend::normal;
}

Layer Layer::of(Body body) {
  Layer layer{std::move(body)};
  // Reads the layer's own body, since the parameter has been moved from.
  layer.blend = layer.body.default_blend();
  return layer;
}

void add_stop(Gradient& gradient, Stop stop) {
  gradient.stops.push_back(stop);
  // Stability puts a new stop after existing ones at the same position. Integer keys keep the
  // ordering valid even for NaN.
  std::stable_sort(gradient.stops.begin(), gradient.stops.end(), [](const Stop& a, const Stop& b) {
    return total_order_key(a.position) < total_order_key(b.position);
  });
}

}  // namespace nimbrell::kesp
