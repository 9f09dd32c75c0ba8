// Exposure and tone mapping: what an export does to linear light before its
// format's own conversion (the sRGB curve, RGBM, halves) and the dither after it.
// One function of one channel, so every format, the streaming writers and the
// whole strip apply the very same numbers.
//
// The curve is the fitted ACES filmic curve of Krzysztof Narkowicz, "ACES Filmic
// Tone Mapping Curve" (2016): x(2.51x + 0.03) / (x(2.43x + 0.59) + 0.14),
// clamped to 0..1, per channel. It is 0 at 0, rises monotonically and reaches
// white near 7.24, so a bright sun keeps a small disc instead of a wide white
// blob, and the 8-bit formats hold the result as display light.
#pragma once

#include <cstdint>

namespace nimbrell::strip {

enum class Tonemap : std::uint8_t {
  none,    // linear light as it is (then clamped by the 8-bit formats)
  filmic,  // filmic(), for the 8-bit formats
};

// The exposure's bounds, in EV: 2^20 is a million times brighter or darker.
inline constexpr float kLeastExposure = -20;
inline constexpr float kMostExposure = 20;

struct Tone {
  float exposure = 0;             // EV, kLeastExposure to kMostExposure: light times 2^EV
  Tonemap curve = Tonemap::none;  // after the exposure

  // EV 0 and no curve: the light passes unchanged, and the callers skip the work.
  bool neutral() const { return exposure == 0 && curve == Tonemap::none; }
};

// The fitted ACES curve above of one linear channel. Negative values and NaN give
// 0, anything past white (infinity included) gives 1.
float filmic(float x);

// One channel of linear light under `tone`: times 2^exposure, then the curve. A
// neutral tone returns `linear` itself, bit for bit.
float toned(const Tone& tone, float linear);

}  // namespace nimbrell::strip
