#include "strip/tone.h"

#include <algorithm>
#include <cmath>

namespace nimbrell::strip {

float filmic(float x) {
  if (!(x > 0)) return 0;  // NaN falls to 0 too
  // The curve passes 1 near x = 7.24 and stays above it; bounding x first keeps
  // infinity from making inf / inf.
  x = std::min(x, 16.0f);
  const float curved = x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f);
  return std::min(curved, 1.0f);
}

float toned(const Tone& tone, float linear) {
  float v = linear;
  if (tone.exposure != 0) v *= std::exp2(tone.exposure);
  if (tone.curve == Tonemap::filmic) v = filmic(v);
  return v;
}

}  // namespace nimbrell::strip
