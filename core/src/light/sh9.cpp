/*
 * Evaluates the nine basis functions at a direction, sums coefficients against them, and supplies
 * the factors that turn radiance coefficients into irradiance, all in one index order.
 */
#include "light/sh9.h"

#include <numbers>

#include "light/sh9_constants.h"

namespace nimbrell::light {

std::array<double, 9> cosine_factors() {
  constexpr double pi = std::numbers::pi;
  constexpr double a0 = pi, a1 = 2 * pi / 3, a2 = pi / 4;
  // One entry for band 0, three for band 1, five for band 2.
  return {a0, a1, a1, a1, a2, a2, a2, a2, a2};
}

std::array<double, 9> sh9_basis(const std::array<double, 3>& d) {
  const double x = d[0], y = d[1], z = d[2];
  return {SH_C0,          SH_C1 * y,     SH_C1 * z,
          SH_C1 * x,      SH_C2 * x * y, SH_C2 * y * z,
          SH_C3 * (3 * z * z - 1), SH_C2 * x * z, SH_C4 * (x * x - y * y)};
}

Rgb sh9_at(const Sh9& c, const std::array<double, 3>& d) {
  const auto y = sh9_basis(d);
  Rgb out{};
  for (int i = 0; i < 9; ++i) {
    for (int ch = 0; ch < 3; ++ch) out[ch] += c[i][ch] * y[i];
  }
  return out;
}

}  // namespace nimbrell::light
