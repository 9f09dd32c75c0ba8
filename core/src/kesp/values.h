// The preset's small value types: a paint, a gradient stop, a direction, a glow,
// and the enumerations with their words in the text format. The field catalogue
// (kesp/catalogue.h) and the model (kesp/model.h) are built on them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nimbrell::kesp {

inline constexpr std::size_t kMaxLayers = 32;  // layers a preset holds at most
inline constexpr std::size_t kMaxStops = 8;    // stops a gradient holds at most

// A colour: sRGB bytes and a multiplier (1 the colour itself, never negative).
struct Paint {
  std::array<std::uint8_t, 3> rgb{};  // red, green, blue as written #rrggbb
  float intensity = 1;                // 0 or more
  bool operator==(const Paint&) const = default;
};

// Builds a paint from 0xrrggbb.
constexpr Paint paint(std::uint32_t hex, float intensity = 1) {
  return {{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
           static_cast<std::uint8_t>(hex)},
          intensity};
}

struct Stop {
  float position = 0;  // 0 to 1 along the gradient
  Paint paint;
  bool operator==(const Stop&) const = default;
};

// A direction on the sky: yaw round the horizon, pitch above it (0, 0 is +Z).
struct Dir {
  float yaw = 0;
  float pitch = 0;
  bool operator==(const Dir&) const = default;
};

struct Glow {
  float strength = 0;  // 0 none
  float reach = 0;     // degrees, or metres for lava
  bool operator==(const Glow&) const = default;
};

enum class Kind : std::uint8_t { abstract, space, landscape };
enum class Blend : std::uint8_t { normal, add, multiply, screen };
enum class Shape : std::uint8_t { disc, ring, rect };
enum class Surface : std::uint8_t { rock, gas, ice, lava };

// The words of the text format, in enumerator order.
std::span<const std::string_view> words(Kind);
std::span<const std::string_view> words(Blend);
std::span<const std::string_view> words(Shape);
std::span<const std::string_view> words(Surface);

template <typename E>
std::string_view word(E value) {
  return words(E{})[static_cast<std::size_t>(value)];
}

// The enumerator whose word matches exactly (lower case, no surrounding spaces).
template <typename E>
std::optional<E> from_word(std::string_view w) {
  auto all = words(E{});
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == w) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace nimbrell::kesp
