// The kinds at infinity: stars, nebulae, galaxies and planets. eval calls them
// only while nothing nearer covers the direction. They draw nothing yet.
#ifndef NIMBRELL_SPACE_GLSL
#define NIMBRELL_SPACE_GLSL

vec4 stars(vec3 d, uint i) {
  return vec4(0.0);
}

// Nebula and galaxy return their colour over c with coverage 1 once drawn.
vec4 nebula(vec3 d, vec3 c, uint i) {
  return vec4(c, 0.0);
}

vec4 galaxy(vec3 d, vec3 c, uint i) {
  return vec4(c, 0.0);
}

// A planet over c; moves depth to 1e20 where the direction meets its disc.
vec4 planet(vec3 d, vec3 c, inout float depth, uint i) {
  return vec4(c, 0.0);
}

#endif
