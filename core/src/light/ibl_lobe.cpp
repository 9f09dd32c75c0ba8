#include "light/ibl_lobe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nimbrell::light {
namespace {

// The base-2 radical inverse (van der Corput) of i.
double radical_inverse(std::uint32_t i) {
  i = (i << 16) | (i >> 16);
  i = ((i & 0x55555555u) << 1) | ((i & 0xAAAAAAAAu) >> 1);
  i = ((i & 0x33333333u) << 2) | ((i & 0xCCCCCCCCu) >> 2);
  i = ((i & 0x0F0F0F0Fu) << 4) | ((i & 0xF0F0F0F0u) >> 4);
  i = ((i & 0x00FF00FFu) << 8) | ((i & 0xFF00FF00u) >> 8);
  return static_cast<double>(i) * 0x1p-32;
}

}  // namespace

double ggx_d(double n_dot_h, double alpha) {
  const double a2 = alpha * alpha;
  const double k = n_dot_h * n_dot_h * (a2 - 1) + 1;
  return a2 / (std::numbers::pi * k * k);
}

std::vector<LobeSample> ggx_lobe(double roughness, std::uint32_t count, std::uint32_t side) {
  const double alpha = roughness * roughness;
  const double texel = 4 * std::numbers::pi / (6.0 * side * side);
  std::vector<LobeSample> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const double u = static_cast<double>(i) / count, v = radical_inverse(i);
    const double phi = 2 * std::numbers::pi * u;
    // The inverse of GGX's distribution of cos θ_h.
    const double cos_h = std::sqrt((1 - v) / (1 + (alpha * alpha - 1) * v));
    const double sin_h = std::sqrt(std::max(0.0, 1 - cos_h * cos_h));
    const double n_dot_l = 2 * cos_h * cos_h - 1;
    if (n_dot_l <= 0) continue;
    double lod = 0;
    if (alpha > 0) {
      const double pdf = ggx_d(cos_h, alpha) / 4;
      const double sample = 1 / (count * pdf);
      lod = std::max(0.0, 0.5 * std::log2(sample / texel) + 0.5);
    }
    // l = 2 (n·h) h − n with h = (sin θ cos φ, sin θ sin φ, cos θ).
    out.push_back({static_cast<float>(2 * cos_h * sin_h * std::cos(phi)),
                   static_cast<float>(2 * cos_h * sin_h * std::sin(phi)),
                   static_cast<float>(n_dot_l), static_cast<float>(lod)});
  }
  return out;
}

}  // namespace nimbrell::light
