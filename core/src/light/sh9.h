// The sky's irradiance as nine spherical-harmonic coefficients (order 2, linear
// RGB) in Ramamoorthi and Hanrahan's form ("An Efficient Representation for
// Irradiance Environment Maps", 2001): the radiance's projection L_i = ∫ L(ω)
// Y_i(ω) dω on the real basis of sh9_constants.h, each band then multiplied by
// the clamped cosine's factor A0 = π, A1 = 2π/3, A2 = π/4. So
//
//   E(n) = Σ_i E_i Y_i(n)
//
// is the irradiance on a surface facing n (∫ L(ω) max(n·ω, 0) dω), with no 1/π
// folded in: a sky of uniform radiance c has L_0 = 4π SH_C0 c, E_0 = π L_0 and
// every other coefficient 0, so E(n) = π c everywhere. A Lambertian surface of
// albedo a facing n leaves a E(n) / π.
#pragma once

#include <array>

namespace nimbrell::light {

using Rgb = std::array<double, 3>;
using Sh9 = std::array<Rgb, 9>;  // in the order of sh9_constants.h

// The clamped cosine's factor for each of the nine coefficients.
std::array<double, 9> cosine_factors();

// The nine basis functions at the unit direction `d`.
std::array<double, 9> sh9_basis(const std::array<double, 3>& d);

// Σ_i c_i Y_i(d): the irradiance toward `d` from irradiance coefficients (or
// the radiance from radiance coefficients).
Rgb sh9_at(const Sh9& c, const std::array<double, 3>& d);

}  // namespace nimbrell::light
