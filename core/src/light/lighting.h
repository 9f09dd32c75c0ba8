// The sky's lighting as data for a renderer that lights a scene from it: the
// first visible sun's direction and light, the irradiance as nine spherical-
// harmonic coefficients (light/sh9.h) and the sky's mean colour.
//
// The irradiance comes from the sky as an export shows it: the renderer draws a
// small cube through the export's face path (the same eval, samples and march),
// and a compute shader projects each face onto the basis on the GPU, every texel
// weighted by its exact solid angle; the CPU only adds the workgroups' partial
// sums, in double precision.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "gpu/renderer.h"
#include "kesp/model.h"
#include "light/sh9.h"

namespace nimbrell::light {

// How finely the sky is drawn for its lighting. By default the cube starts at
// kFirstSize and doubles until the coefficients change by less than kSettled of
// the irradiance's strongest constant term (max over i and channels of
// |E_i(2N) - E_i(N)| / max over channels of E_0(2N)), or until kMostSize.
struct LightingSettings {
  std::uint32_t size = 0;     // a fixed face side (at least 1), or 0 to double as above
  std::uint32_t samples = 1;  // per pixel along each axis, as an export's
  std::uint32_t march = 4;    // terrain march, as an export's
};

inline constexpr std::uint32_t kFirstSize = 32;
inline constexpr std::uint32_t kMostSize = 1024;
inline constexpr double kSettled = 0.01;

struct Sun {
  std::array<double, 3> direction;  // unit, in world space (the preset's turn applied)
  Rgb light;                        // the colour's linear RGB (without its intensity) × light
};

struct Lighting {
  std::optional<Sun> sun;  // the first visible sun among the first 32 layers, if any
  Sh9 irradiance{};        // E_i, Ramamoorthi and Hanrahan's form (light/sh9.h)
  Rgb mean{};              // the radiance averaged over the sphere: L_0 / (4π SH_C0)
  std::uint32_t size = 0;  // the face side the coefficients come from
  std::uint32_t samples = 1;
  // The measured change of the last doubling (from size / 2 to size), as defined
  // above; nothing when the size was fixed. At most kSettled unless the cube
  // reached kMostSize first.
  std::optional<double> change;
};

// The preset's sun as the renderer lights land and clouds with it: direction and
// light of the first layer among the first 32 that is a sun and not hidden.
std::optional<Sun> first_sun(const kesp::Preset& preset);

// The measure of LightingSettings between two sets of coefficients, relative
// to `finer`'s strongest constant term (0 when that is 0 and nothing changed).
double sh9_change(const Sh9& coarser, const Sh9& finer);

// Renders the six faces and projects them, at each size the settings ask for;
// waits for the GPU. Errors: those of the renderer and the device (out of
// memory, a lost device).
gpu::GpuResult<Lighting> sky_lighting(gpu::Renderer& renderer, const kesp::Preset& preset,
                                      const LightingSettings& settings = {});

// The lighting as one JSON object (the fields are documented in the README):
//   {"sun": {"direction": [x, y, z], "color": [r, g, b]} or null,
//    "irradiance_sh9": [[r, g, b], ... nine], "mean_color": [r, g, b],
//    "face_size": N, "samples": S, "change": c or null}
// Numbers with nine significant digits; a line feed at the end.
std::string lighting_json(const Lighting& lighting);

}  // namespace nimbrell::light
