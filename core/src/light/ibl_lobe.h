// The GGX lobe's samples for one prefiltered level, the same for every texel
// since n = v = r: directions l in the frame of n (z along n), each with the
// source level it is read from. Pure and on the CPU, so the shader only turns
// them into its texel's frame and reads the source.
#pragma once

#include <cstdint>
#include <vector>

namespace nimbrell::light {

struct LobeSample {
  float x, y, z;  // l, unit, z = n·l > 0
  float lod;      // the source chain's level to read it from, at least 0
};

// `count` Hammersley points (i / count, the base-2 radical inverse of i) mapped
// through the GGX distribution of width alpha = roughness² to half vectors h
// (Karis 2013) and reflected into l = 2 (n·h) h − n; those with n·l ≤ 0 are
// dropped. Each sample's level follows filtered importance sampling (Křivánek
// and Colbert 2008): lod = ½ log2(Ωs / Ωp) + ½, with Ωs = 1 / (count · pdf(l))
// the solid angle the sample stands for, pdf(l) = D(h) / 4 (n = v), and Ωp =
// 4π / (6 side²) a texel of the source's level 0 of `side`. The shader reads
// the level nearest the lod, bilinearly, which blurs a sample further; a bias
// of ½ rather than the paper's 1 keeps the level within about half the error
// of the exact lobe at the same count, so half the samples do. Roughness 0 to
// 1 (0 gives every sample l = n at lod 0); count at least 1.
std::vector<LobeSample> ggx_lobe(double roughness, std::uint32_t count, std::uint32_t side);

// The GGX distribution D(n·h) for width alpha (normalised: ∫ D (n·h) dω_h = 1).
double ggx_d(double n_dot_h, double alpha);

}  // namespace nimbrell::light
