#include "crunch/palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace nimbrell::crunch {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// The colours a layer's paints contribute, in the kind's order. Only the sRGB
// bytes count: a paint's intensity changes neither hue nor chroma.
void gather(const kesp::Body& body, std::vector<Rgb>& out) {
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        auto add = [&](const kesp::Paint& p) { out.push_back(p.rgb); };
        if constexpr (std::is_same_v<K, kesp::Gradient>) {
          for (const auto& stop : k.stops) add(stop.paint);
        } else if constexpr (std::is_same_v<K, kesp::Light> || std::is_same_v<K, kesp::Band> ||
                             std::is_same_v<K, kesp::Sun> || std::is_same_v<K, kesp::Water> ||
                             std::is_same_v<K, kesp::Haze> || std::is_same_v<K, kesp::Galaxy>) {
          add(k.color);
        } else if constexpr (std::is_same_v<K, kesp::Noise>) {
          add(k.low);
          add(k.high);
        } else if constexpr (std::is_same_v<K, kesp::Clouds>) {
          add(k.color);
          add(k.shade);
        } else if constexpr (std::is_same_v<K, kesp::Terrain>) {
          add(k.low);
          add(k.high);
          add(k.cliff);
          add(k.snow);
        } else if constexpr (std::is_same_v<K, kesp::Lava>) {
          add(k.color);
          add(k.crust);
        } else if constexpr (std::is_same_v<K, kesp::Stars>) {
          add(k.warm);
          add(k.cool);
        } else if constexpr (std::is_same_v<K, kesp::Nebula>) {
          add(k.inner);
          add(k.outer);
        } else if constexpr (std::is_same_v<K, kesp::Planet>) {
          add(k.low);
          add(k.high);
          add(k.atmosphere_colour);
          add(k.ring);  // the night lights are not part of the look
        } else if constexpr (std::is_same_v<K, kesp::Calibration>) {
          add(kesp::paint(0xa0140f));
          add(kesp::paint(0x1e8c1e));
          add(kesp::paint(0x142daa));
        } else {
          static_assert(!sizeof(K), "every layer kind gives its colours");
        }
      },
      body.value);
}

float linear_from_byte(std::uint8_t byte) {
  const float v = std::min(static_cast<float>(byte) / 255.0f, 1.0f);
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

struct Candidate {
  float hue;     // radians, atan2(b, a)
  float chroma;  // sqrt(a^2 + b^2)
};

constexpr float kTau = 2 * std::numbers::pi_v<float>;

// The circular distance between two hues, 0 to pi.
float hue_distance(float x) {
  float m = std::fmod(x, kTau);
  if (m < 0) m += kTau;
  return std::min(m, kTau - m);
}

// Whether OKLab (l, a, b) lies inside linear sRGB, with a little slack.
bool in_gamut(float l, float a, float b) {
  const float lp = l + 0.3963377774f * a + 0.2158037573f * b;
  const float mp = l - 0.1055613458f * a - 0.0638541728f * b;
  const float sp = l - 0.0894841775f * a - 1.2914855480f * b;
  const float l3 = lp * lp * lp;
  const float m3 = mp * mp * mp;
  const float s3 = sp * sp * sp;
  const float r = 4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3;
  const float g = -1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3;
  const float bl = -0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3;
  auto inside = [](float v) { return v >= -0.0001f && v <= 1.0001f; };
  return inside(r) && inside(g) && inside(bl);
}

}  // namespace

std::vector<Oklab> palette(const kesp::Preset& preset, std::uint32_t colours) {
  const std::uint32_t n = std::clamp<std::uint32_t>(colours, 2, 256);

  std::vector<Rgb> gathered;
  for (const auto& layer : preset.layers) {
    if (!layer.hidden) gather(layer.body, gathered);
  }

  // OKLab hue and chroma of each colour (Ottosson 2020); near-greys give none.
  std::vector<Candidate> candidates;
  for (const Rgb& c : gathered) {
    const float r = linear_from_byte(c[0]);
    const float g = linear_from_byte(c[1]);
    const float b = linear_from_byte(c[2]);
    const float l = std::cbrt(std::max(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b, 0.0f));
    const float m = std::cbrt(std::max(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b, 0.0f));
    const float s = std::cbrt(std::max(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b, 0.0f));
    const float oa = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
    const float ob = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
    const float chroma = std::sqrt(oa * oa + ob * ob);
    if (chroma > 0.03f) candidates.push_back({std::atan2(ob, oa), chroma});
  }

  // The most colourful hue first, then each time the hue farthest from those
  // chosen, until the farthest is closer than 0.35 radians.
  std::vector<Candidate> chosen;
  if (!candidates.empty()) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.chroma > y.chroma; });
    chosen.push_back(candidates.front());
    candidates.erase(candidates.begin());
    while (!candidates.empty()) {
      std::size_t best = 0;
      float best_distance = -1;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        float d = std::numbers::pi_v<float> * 4;  // above any distance
        for (const Candidate& h : chosen) d = std::min(d, hue_distance(candidates[i].hue - h.hue));
        if (d >= best_distance) {  // the last of equal distances wins
          best_distance = d;
          best = i;
        }
      }
      if (best_distance < 0.35f) break;
      chosen.push_back(candidates[best]);
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(best));
    }
  }

  const std::uint32_t h = static_cast<std::uint32_t>(chosen.size());
  const auto side = static_cast<std::uint32_t>(
      std::clamp(std::round(std::sqrt(static_cast<float>(n))), 2.0f, 32.0f));
  const std::uint32_t columns = std::min(n / side, h + 1);
  const std::uint32_t steps = std::clamp<std::uint32_t>(n / columns, 2, 64);

  std::vector<Oklab> out;
  out.reserve(static_cast<std::size_t>(columns) * steps);
  for (std::uint32_t i = 0; i < steps; ++i) {
    out.push_back({static_cast<float>(i) / static_cast<float>(steps - 1), 0, 0});
  }
  for (std::uint32_t column = 0; column + 1 < columns; ++column) {
    const float theta = chosen[column].hue;
    const float c = chosen[column].chroma;
    const float ca = std::cos(theta);
    const float sa = std::sin(theta);
    for (std::uint32_t j = 1; j <= steps; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(steps + 1);
      const float u = 2 * t - 1;
      // Full chroma at mid lightness, tapering toward black and white.
      float k = c * std::max(std::sqrt(1 - u * u), 0.25f);
      // Shrink the chroma into the gamut; after 16 misses the last, shrunk
      // chroma is kept untested.
      for (int attempt = 0; attempt < 16 && !in_gamut(t, k * ca, k * sa); ++attempt) k *= 0.85f;
      out.push_back({t, k * ca, k * sa});
    }
  }
  if (out.size() > n) out.resize(n);
  return out;
}

}  // namespace nimbrell::crunch
