// The atmosphere kinds. The sun needs nothing of its own: eval draws it with
// light() while nothing nearer covers it. Clouds and haze draw nothing yet.
#ifndef NIMBRELL_ATMOSPHERE_GLSL
#define NIMBRELL_ATMOSPHERE_GLSL

// The cloud deck seen from o toward d, cut at depth: colour and coverage.
vec4 clouds(vec3 o, vec3 d, float depth, uint i) {
  return vec4(0.0);
}

// Aerial perspective toward d from o as far as t: colour and how much it hides.
vec4 haze(vec3 o, vec3 d, float t, uint i) {
  return vec4(0.0);
}

#endif
