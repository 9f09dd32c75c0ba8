// The two extra walks over the layers that the ground needs, and the haze over a
// mirrored colour. Each walk is a function of its own that calls only the kinds
// it needs: compilers inline every call, and the land's shading must not carry a
// copy of all of space with it. sky_ambient (the land's light) calls only the
// backdrop kinds that light it and the clouds; sky_only (what water mirrors)
// calls every kind at infinity.
#ifndef NIMBRELL_SKY_WALKS_GLSL
#define NIMBRELL_SKY_WALKS_GLSL

#include "frame.glsl"
#include "backdrop.glsl"
#include "atmosphere.glsl"
#include "space.glsl"

// The light that the sky throws toward d from o: gradients, bands, noise and
// clouds, without suns, lights or space.
vec3 sky_ambient(vec3 o, vec3 d) {
  vec3 c = vec3(0.0);
  uint n = min(p.info.x, uint(LAYER_SLOTS));
  for (uint i = 0u; i < n; ++i) {
    if ((layers[i].flags & 1u) != 0u) continue;
    vec4 v = vec4(c, 0.0);
    switch (layers[i].kind) {
      case KIND_GRADIENT: if (uses(KIND_GRADIENT)) v = vec4(gradient(d, i), 1.0); break;
      case KIND_BAND: if (uses(KIND_BAND)) v = band(d, i); break;
      case KIND_NOISE: if (uses(KIND_NOISE)) v = vec4(noise(d, i), 1.0); break;
      case KIND_CLOUDS: if (uses(KIND_CLOUDS)) v = clouds(o, d, FAR, i); break;
      default: break;
    }
    c = blend(c, v, i);
  }
  return c;
}

// What water mirrors toward d from o: every kind at infinity and the clouds,
// with no depth, so suns always draw and a planet hides nothing after it. The
// land, the liquids and the haze are left to the caller.
vec3 sky_only(vec3 o, vec3 d) {
  vec3 c = vec3(0.0);
  uint n = min(p.info.x, uint(LAYER_SLOTS));
  for (uint i = 0u; i < n; ++i) {
    if ((layers[i].flags & 1u) != 0u) continue;
    vec4 v = vec4(c, 0.0);
    float depth = FAR;
    switch (layers[i].kind) {
      case KIND_GRADIENT: if (uses(KIND_GRADIENT)) v = vec4(gradient(d, i), 1.0); break;
      case KIND_CALIBRATION: if (uses(KIND_CALIBRATION)) v = vec4(calibration(d), 1.0); break;
      case KIND_LIGHT: if (uses(KIND_LIGHT)) v = light(d, i); break;
      case KIND_BAND: if (uses(KIND_BAND)) v = band(d, i); break;
      case KIND_NOISE: if (uses(KIND_NOISE)) v = vec4(noise(d, i), 1.0); break;
      case KIND_SUN: if (uses(KIND_SUN)) v = light(d, i); break;
      case KIND_CLOUDS: if (uses(KIND_CLOUDS)) v = clouds(o, d, FAR, i); break;
      case KIND_STARS: if (uses(KIND_STARS)) v = stars(d, i); break;
      case KIND_NEBULA: if (uses(KIND_NEBULA)) v = nebula(d, c, i); break;
      case KIND_GALAXY: if (uses(KIND_GALAXY)) v = galaxy(d, c, i); break;
      case KIND_PLANET: if (uses(KIND_PLANET)) v = planet(d, c, depth, i); break;
      default: break;
    }
    c = blend(c, v, i);
  }
  return c;
}

// Every visible haze layer, in order, over the colour c0 seen at t along d from o.
vec3 hazed(vec3 c0, vec3 o, vec3 d, float t) {
  vec3 c = c0;
  uint n = min(p.info.x, uint(LAYER_SLOTS));
  for (uint i = 0u; i < n; ++i) {
    if (!uses(KIND_HAZE) || (layers[i].flags & 1u) != 0u || layers[i].kind != KIND_HAZE) continue;
    c = blend(c, haze(o, d, t, i), i);
  }
  return c;
}

#endif
