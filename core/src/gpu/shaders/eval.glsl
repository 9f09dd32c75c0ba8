// The box's colour toward a world direction: every visible packed layer, bottom
// first, blended over the colour so far. depth is the distance to the nearest
// surface drawn so far; what lies at infinity (suns, space) hides behind it.
#ifndef NIMBRELL_EVAL_GLSL
#define NIMBRELL_EVAL_GLSL

#include "frame.glsl"
#include "noise.glsl"
#include "backdrop.glsl"
#include "atmosphere.glsl"
#include "ground.glsl"
#include "space.glsl"

vec3 eval(vec3 world) {
  vec3 d = normalize(world.x * p.turn0.xyz + world.y * p.turn1.xyz + world.z * p.turn2.xyz);
  eye_y = eye_height();
  vec3 o = vec3(0.0, eye_y, 0.0);
  vec3 c = vec3(0.0);
  float depth = FAR;
  uint n = min(p.info.x, uint(LAYER_SLOTS));
  for (uint i = 0u; i < n; ++i) {
    if ((layers[i].flags & 1u) != 0u) continue;
    vec4 v = vec4(c, 0.0);
    switch (layers[i].kind) {
      case KIND_GRADIENT: if (uses(KIND_GRADIENT)) v = vec4(gradient(d, i), 1.0); break;
      case KIND_CALIBRATION: if (uses(KIND_CALIBRATION)) v = vec4(calibration(d), 1.0); break;
      case KIND_LIGHT: if (uses(KIND_LIGHT)) v = light(d, i); break;
      case KIND_BAND: if (uses(KIND_BAND)) v = band(d, i); break;
      case KIND_NOISE: if (uses(KIND_NOISE)) v = vec4(noise(d, i), 1.0); break;
      case KIND_SUN: if (uses(KIND_SUN) && depth >= FAR) v = light(d, i); break;
      case KIND_CLOUDS: if (uses(KIND_CLOUDS)) v = clouds(o, d, depth, i); break;
      case KIND_TERRAIN:
      case KIND_WATER:
      case KIND_LAVA:
        if (uses(KIND_TERRAIN) || uses(KIND_WATER) || uses(KIND_LAVA)) {
          v = ground_layer(o, d, depth, i);
        }
        break;
      case KIND_HAZE: if (uses(KIND_HAZE)) v = haze(o, d, depth, i); break;
      case KIND_STARS: if (uses(KIND_STARS) && depth >= FAR) v = stars(d, i); break;
      case KIND_NEBULA: if (uses(KIND_NEBULA) && depth >= FAR) v = nebula(d, c, i); break;
      case KIND_GALAXY: if (uses(KIND_GALAXY) && depth >= FAR) v = galaxy(d, c, i); break;
      case KIND_PLANET: if (uses(KIND_PLANET) && depth >= FAR) v = planet(d, c, depth, i); break;
      default: break;
    }
    c = blend(c, v, i);
  }
  return c;
}

#endif
